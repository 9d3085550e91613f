// Sound unit state, registers, power control, triggers and save state.
#include "audio/apu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/apu_debug.h"
#include "audio/apu_internal.h"
#include "core/guest_context.h"

using namespace apu_detail;

// Keeps the register side of the sound unit: reads return stored bits with the unreadable ones
// forced to 1, and writes store the byte and apply its side effects at once, such as loading a
// length counter or triggering a channel. The code that moves time forward works on the same
// ApuState record, so a write changes what the next run of cycles does. Bit 7 of nr52 is the gate:
// while it is clear, only NR52 itself and wave RAM take writes. Saving copies the record as raw
// bytes; loading copies it back and then forces counters, indexes and timers into range.
void (*apu_sample_counter)() = nullptr;

ApuState* apu_create() {
    // Zeroed memory leaves bit 7 of nr52 clear, so a new unit is powered off until apu_reset or a
    // write to NR52 turns it on.
    auto* apu = static_cast<ApuState*>(std::calloc(1, sizeof(ApuState)));
    if (apu) apu->reserved_a4 = 95;
    return apu;
}

void apu_reset(ApuState* apu) {
    // Runs even for a null unit. With tracing on, the "reset" line below then becomes the first
    // line of a new trace file.
    audio_debug_close_files();
    if (!apu) return;
    std::memset(apu, 0, sizeof(*apu));
    // Step 7 counts as the last one done, so the first sequencer step after a reset is step 0.
    apu->frame_seq_step = 7;
    apu->reserved_a4 = 95;
    apu->nr10 = 0x80; apu->nr11 = 0xBF; apu->nr12 = 0xF3; apu->nr13 = 0x00; apu->nr14 = 0xBF;
    apu->nr21 = 0x3F; apu->nr22 = 0x00; apu->nr23 = 0x00; apu->nr24 = 0xBF;
    apu->nr30 = 0x7F; apu->nr31 = 0xFF; apu->nr32 = 0x9F; apu->nr33 = 0x00; apu->nr34 = 0xBF;
    apu->nr41 = 0xFF; apu->nr42 = 0x00; apu->nr43 = 0x00; apu->nr44 = 0xBF;
    // Bit 7 of nr52 leaves the unit powered. The enabled flags are still 0 from the memset, so
    // NR52 reads back as 0xF0, not 0xF1.
    apu->nr50 = 0x77; apu->nr51 = 0xF3; apu->nr52 = 0xF1;
    apu_trace_state(nullptr, apu, "reset");
}

void apu_destroy(ApuState* apu) {
    audio_debug_close_files();
    std::free(apu);
}

// The OR masks set the bits a game cannot read back. NR14 holding 0x87 reads as 0xBF and holding
// 0xC7 reads as 0xFF, so only its length enable bit shows. Addresses without a case, such as NR13,
// read 0xFF.
u8 apu_read(GuestContext* ctx, u16 address) {
    if (!ctx || !ctx->apu) return 0xFF;
    const ApuState* a = ctx->apu;
    if (address >= 0xFF30 && address <= 0xFF3F) return a->wave_ram[address & 0xF];
    switch (address) {
    case 0xFF10: return a->nr10 | 0x80;
    case 0xFF11: return a->nr11 | 0x3F;
    case 0xFF16: return a->nr21 | 0x3F;
    case 0xFF12: return a->nr12;
    case 0xFF17: return a->nr22;
    case 0xFF21: return a->nr42;
    case 0xFF22: return a->nr43;
    case 0xFF14: return a->nr14 | 0xBF;
    case 0xFF19: return a->nr24 | 0xBF;
    case 0xFF1E: return a->nr34 | 0xBF;
    case 0xFF23: return a->nr44 | 0xBF;
    case 0xFF1A: return a->nr30 | 0x7F;
    case 0xFF1C: return a->nr32 | 0x9F;
    case 0xFF24: return a->nr50;
    case 0xFF25: return a->nr51;
    case 0xFF26:
        if (!powered(a)) return 0x70;
        // The low bits come from the live enabled flags, so a channel stopped by its length
        // counter or by the sweep shows at once. Channels 1 and 3 running give 0xF5.
        return static_cast<u8>(0xF0 | (a->ch1_enabled & 1) | (a->ch2_enabled & 1) << 1 |
                               (a->ch3_enabled & 1) << 2 | (a->ch4_enabled & 1) << 3);
    default: return 0xFF;
    }
}

namespace {

// envelope_step does nothing while the register period is 0, so the 8 matters only if a later
// write sets a period without a trigger.
i32 envelope_period_or_8(u8 nrx2) { return (nrx2 & 7) ? (nrx2 & 7) : 8; }

// Clears by offset, from the start of the record through ch4_timer, which covers the channel
// registers, counters and flags. Wave RAM lies inside that range and must survive, hence the copy
// out and back. The filter history and reserved_a4 lie beyond it and keep their values.
void power_off(ApuState* a) {
    u8 wave[16];
    std::memcpy(wave, a->wave_ram, sizeof(wave));
    std::memset(a, 0, offsetof(ApuState, ch4_timer) + sizeof(a->ch4_timer));
    std::memcpy(a->wave_ram, wave, sizeof(wave));
    a->nr50 = a->nr51 = a->nr52 = 0;
    a->reserved_98 = 0;
    a->frame_seq_step = 7;
    a->sound_cycles = 0;
    a->sample_phase = 0;
    a->last_left = a->last_right = 0;
}

// Restarts channel 1 from its registers. The caller must store nr14 first, because the sweep
// shadow takes its upper three frequency bits from there. The length counter is reloaded only when
// it has run out.
void trigger_ch1(ApuState* a) {
    // At least 8 means one of the upper five bits is set: a starting volume or the upward envelope
    // direction. 0x08 starts at volume 0 and still enables the channel; 0x07 does not.
    a->ch1_enabled = a->nr12 >= 8;
    if (a->ch1_length == 0) a->ch1_length = 64;
    a->ch1_timer = 0;
    a->ch1_duty_pos = 0;
    a->ch1_volume = a->nr12 >> 4;
    a->ch1_envelope_timer = envelope_period_or_8(a->nr12);
    a->ch1_sweep_shadow = static_cast<u16>(frequency(a->nr13, a->nr14));
    const u8 period = (a->nr10 >> 4) & 7;
    const u8 shift = a->nr10 & 7;
    a->ch1_sweep_timer = period ? period : 8;
    a->ch1_sweep_enabled = (period != 0 || shift != 0) ? 1 : 0;
    // An upward sweep that would overflow disables the channel at the trigger itself. A shadow of
    // 1536 with shift 1 gives 1536 + 768 = 2304, which is past 2047. The result is only tested
    // here; the shadow keeps its value.
    if (shift) {
        const u16 s = a->ch1_sweep_shadow;
        const u16 f = (a->nr10 & 0x08) ? static_cast<u16>(s - (s >> shift)) : static_cast<u16>(s + (s >> shift));
        if (f >= 2048) a->ch1_enabled = 0;
    }
}

void trigger_ch2(ApuState* a) {
    a->ch2_enabled = a->nr22 >= 8;
    if (a->ch2_length == 0) a->ch2_length = 64;
    a->ch2_timer = 0;
    a->ch2_duty_pos = 0;
    a->ch2_volume = a->nr22 >> 4;
    a->ch2_envelope_timer = envelope_period_or_8(a->nr22);
}

void trigger_ch3(ApuState* a) {
    // Channel 3 has no envelope, so bit 7 of nr30 takes the place of the volume test.
    a->ch3_enabled = (a->nr30 & 0x80) ? 1 : 0;
    if (a->ch3_length == 0) a->ch3_length = 256;
    a->ch3_position = 0;
    a->ch3_timer = 0;
}

void trigger_ch4(ApuState* a) {
    a->ch4_enabled = a->nr42 >= 8;
    if (a->ch4_length == 0) a->ch4_length = 64;
    a->ch4_timer = 0;
    a->ch4_volume = a->nr42 >> 4;
    a->ch4_envelope_timer = envelope_period_or_8(a->nr42);
    // The register must not start at 0: bit 0 XOR bit 1 would then feed in zeros for ever.
    a->ch4_lfsr = 0x7FFF;
}

}  // namespace

void apu_write(GuestContext* ctx, u16 address, u8 value) {
    if (!ctx || !ctx->apu || address < 0xFF10 || address > 0xFF3F) return;
    ApuState* a = ctx->apu;
    apu_trace_write(ctx, address, value);

    // Comes before the power check, so wave RAM can be written while the unit is off.
    if (address >= 0xFF30) {
        a->wave_ram[address & 0xF] = value;
        return;
    }
    if (address == 0xFF26) {
        const bool was_on = powered(a);
        a->nr52 = static_cast<u8>((a->nr52 & 0x0F) | (value & 0x80));
        if (!(value & 0x80)) {
            power_off(a);
            apu_trace_state(ctx, a, "nr52-power-off");
        } else {
            // Only a change from off to on restarts the sequencer and the sample phase. Writing
            // 0x80 to a running unit leaves its timing alone.
            if (!was_on) {
                a->reserved_98 = 0;
                a->sound_cycles = 0;
                a->sample_phase = 0;
                a->last_left = a->last_right = 0;
                a->frame_seq_step = 7;
            }
            apu_trace_state(ctx, a, "nr52-power-on");
        }
        return;
    }
    if (!powered(a)) return;

    switch (address) {
    case 0xFF10: a->nr10 = value; break;
    // The counter runs down to 0, so the register value is subtracted: 0x3F loads 1 and 0 loads
    // 64.
    case 0xFF11: a->nr11 = value; a->ch1_length = 64 - (value & 0x3F); break;
    // With the upper five bits clear the channel stops right away, and a larger value written
    // later does not restart it without a trigger.
    case 0xFF12: a->nr12 = value; if (value <= 7) a->ch1_enabled = 0; break;
    case 0xFF13: a->nr13 = value; break;
    case 0xFF14:
        a->nr14 = value;
        a->ch1_length_enable = (value >> 6) & 1;
        if (value & 0x80) { trigger_ch1(a); apu_trace_state(ctx, a, "trigger-ch1"); }
        break;
    case 0xFF16: a->nr21 = value; a->ch2_length = 64 - (value & 0x3F); break;
    case 0xFF17: a->nr22 = value; if (value <= 7) a->ch2_enabled = 0; break;
    case 0xFF18: a->nr23 = value; break;
    case 0xFF19:
        a->nr24 = value;
        a->ch2_length_enable = (value >> 6) & 1;
        if (value & 0x80) { trigger_ch2(a); apu_trace_state(ctx, a, "trigger-ch2"); }
        break;
    case 0xFF1A: a->nr30 = value; if (!(value & 0x80)) a->ch3_enabled = 0; break;
    case 0xFF1B: a->nr31 = value; a->ch3_length = 256 - value; break;
    case 0xFF1C: a->nr32 = value; break;
    case 0xFF1D: a->nr33 = value; break;
    case 0xFF1E:
        a->nr34 = value;
        a->ch3_length_enable = (value >> 6) & 1;
        if (value & 0x80) { trigger_ch3(a); apu_trace_state(ctx, a, "trigger-ch3"); }
        break;
    case 0xFF20: a->nr41 = value; a->ch4_length = 64 - (value & 0x3F); break;
    case 0xFF21: a->nr42 = value; if (value <= 7) a->ch4_enabled = 0; break;
    case 0xFF22: a->nr43 = value; break;
    case 0xFF23:
        a->nr44 = value;
        a->ch4_length_enable = (value >> 6) & 1;
        if (value & 0x80) { trigger_ch4(a); apu_trace_state(ctx, a, "trigger-ch4"); }
        break;
    case 0xFF24: a->nr50 = value; break;
    case 0xFF25: a->nr51 = value; break;
    default: break;  // FF15, FF1F, FF27-FF2F
    }
}

// Gives levels of 0 to 15 before centring, panning and master volume. Channel 1 at volume 10 and
// channel 2 at volume 5, both in the high part of their duty, give 0x5A.
u8 apu_read_pcm12(const ApuState* a) {
    if (!a || !powered(a)) return 0;
    u8 lo = 0, hi = 0;
    if (a->ch1_enabled && duty_high(a->nr11, a->ch1_duty_pos)) lo = a->ch1_volume & 0xF;
    if (a->ch2_enabled && duty_high(a->nr21, a->ch2_duty_pos)) hi = a->ch2_volume & 0xF;
    return static_cast<u8>(lo | hi << 4);
}

u8 apu_read_pcm34(const ApuState* a) {
    if (!a || !powered(a)) return 0;
    u8 lo = 0, hi = 0;
    if (a->ch3_enabled) lo = wave_level(a);
    // Noise is high while bit 0 of the shift register is 0, the same test that produce_sample
    // makes.
    if (a->ch4_enabled && !(a->ch4_lfsr & 1)) hi = a->ch4_volume & 0xF;
    return static_cast<u8>(lo | hi << 4);
}

void apu_last_sample(const ApuState* apu, i16* left, i16* right) {
    if (left) *left = apu ? apu->last_left : 0;
    if (right) *right = apu ? apu->last_right : 0;
}

u32 apu_state_size() { return kApuStateSize; }

bool apu_save_state(const ApuState* apu, u8* out, u64 size) {
    if (!apu || !out || size != kApuStateSize) return false;
    std::memcpy(out, apu, kApuStateSize);
    return true;
}

namespace {

u8 flag(u8 v) { return v ? 1 : 0; }
i32 clamp_i32(i32 v, i32 lo, i32 hi) { return std::clamp(v, lo, hi); }

// The largest filter input magnitude: four channels at 15, times 8 x 64.
constexpr i32 kMaxMix = 4 * 15 * 8 * 64;
// A bound the filter output can never exceed from real inputs (|step| x 256).
constexpr i32 kMaxFilterOut = 2 * kMaxMix * 256;
// Every timer stays below the longest period its channel can have.
constexpr u32 kMaxSquarePeriod = 2048 * 4;
constexpr u32 kMaxWavePeriod = 2048 * 2;
// The largest divisor at the largest shift: 112 << 15 = 3,670,016 cycles.
constexpr u32 kMaxNoiseDivisor = 112u << 15;

}  // namespace

bool apu_load_state(ApuState* apu, const u8* in, u64 size) {
    // The size is checked before the copy, so a refused load leaves the unit unchanged.
    if (!apu || !in || size != kApuStateSize) return false;
    std::memcpy(apu, in, kApuStateSize);
    ApuState* a = apu;
    // Flags read as bits, counters within what the registers can load, and
    // timers within their longest period so no catch-up loops for long.
    a->ch1_length_enable = flag(a->ch1_length_enable);
    a->ch2_length_enable = flag(a->ch2_length_enable);
    a->ch3_length_enable = flag(a->ch3_length_enable);
    a->ch4_length_enable = flag(a->ch4_length_enable);
    a->ch1_enabled = flag(a->ch1_enabled);
    a->ch2_enabled = flag(a->ch2_enabled);
    a->ch3_enabled = flag(a->ch3_enabled);
    a->ch4_enabled = flag(a->ch4_enabled);
    a->ch1_sweep_enabled = flag(a->ch1_sweep_enabled);
    a->ch1_length = clamp_i32(a->ch1_length, 0, 64);
    a->ch2_length = clamp_i32(a->ch2_length, 0, 64);
    a->ch3_length = clamp_i32(a->ch3_length, 0, 256);
    a->ch4_length = clamp_i32(a->ch4_length, 0, 64);
    a->ch1_volume = clamp_i32(a->ch1_volume, 0, 15);
    a->ch2_volume = clamp_i32(a->ch2_volume, 0, 15);
    a->ch4_volume = clamp_i32(a->ch4_volume, 0, 15);
    a->ch1_envelope_timer = clamp_i32(a->ch1_envelope_timer, 0, 8);
    a->ch2_envelope_timer = clamp_i32(a->ch2_envelope_timer, 0, 8);
    a->ch4_envelope_timer = clamp_i32(a->ch4_envelope_timer, 0, 8);
    a->ch1_sweep_timer = clamp_i32(a->ch1_sweep_timer, 0, 8);
    a->ch1_sweep_shadow &= 0x7FF;
    a->ch1_duty_pos &= 7;
    a->ch2_duty_pos &= 7;
    a->ch3_position &= 31;
    a->ch4_lfsr &= 0x7FFF;
    // A frequency write leaves a timer above its new period until the next
    // run, so only values no register could make are cut down.
    if (a->ch1_timer >= kMaxSquarePeriod) a->ch1_timer %= square_period(a->nr13, a->nr14);
    // These divisors are never 0: the frequency is at most 2047, which still leaves a period of
    // (2048 - 2047) * 4 = 4.
    if (a->ch2_timer >= kMaxSquarePeriod) a->ch2_timer %= square_period(a->nr23, a->nr24);
    if (a->ch3_timer >= kMaxWavePeriod) a->ch3_timer %= wave_period(a->nr33, a->nr34);
    if (a->ch4_timer >= kMaxNoiseDivisor) a->ch4_timer %= noise_divisor(a->nr43);
    a->frame_seq_step &= 7;
    // apu_run subtracts kSoundClock only once per chunk, so the phase has to start below it.
    a->sample_phase %= kSoundClock;
    a->hp_in_left = clamp_i32(a->hp_in_left, -kMaxMix, kMaxMix);
    a->hp_in_right = clamp_i32(a->hp_in_right, -kMaxMix, kMaxMix);
    a->hp_out_left = clamp_i32(a->hp_out_left, -kMaxFilterOut, kMaxFilterOut);
    a->hp_out_right = clamp_i32(a->hp_out_right, -kMaxFilterOut, kMaxFilterOut);
    // Padding is zeroed so that stray bytes from the input do not pass into the next save.
    std::memset(a->pad_05, 0, sizeof(a->pad_05));
    std::memset(a->pad_0d, 0, sizeof(a->pad_0d));
    std::memset(a->pad_19, 0, sizeof(a->pad_19));
    a->pad_23 = 0;
    std::memset(a->pad_39, 0, sizeof(a->pad_39));
    std::memset(a->pad_45, 0, sizeof(a->pad_45));
    std::memset(a->pad_65, 0, sizeof(a->pad_65));
    std::memset(a->pad_6e, 0, sizeof(a->pad_6e));
    std::memset(a->pad_81, 0, sizeof(a->pad_81));
    a->pad_8f = 0;
    a->pad_97 = 0;
    return true;
}
