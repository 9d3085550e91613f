// Sound unit timing: spans of CPU cycles become sound cycles, the 512 Hz
// frame sequencer runs on divider falling edges, and 44,100 samples come out
// per 4,194,304 sound cycles in both CPU speeds.
#include <algorithm>

#include "audio/apu.h"
#include "audio/apu_debug.h"
#include "audio/apu_internal.h"
#include "core/guest_context.h"

using namespace apu_detail;

namespace {

// At most one sample falls due per chunk of this many sound cycles.
u32 cycles_to_next_sample(u32 phase) {
    // Keeps the unsigned subtraction below from wrapping.
    if (phase >= kSoundClock) return 1;
    // Rounds up, so the sample falls due within the chunk. From phase 0 this gives 96 cycles,
    // which leaves a phase of 96 * 44,100 - 4,194,304 = 39,296, and the next sample then takes 95.
    const u32 c = (kSoundClock - phase + kSampleRate - 1) / kSampleRate;
    return c ? c : 1;
}

// Advances a square or wave timer; division keeps a long-accumulated timer
// (after a frequency change) from looping.
u32 advance_timer(u32& timer, u32 chunk, u32 period) {
    timer += chunk;
    if (timer < period) return 0;
    // The remainder stays in the timer, so no time is lost between chunks. A timer of 90 plus a
    // chunk of 95 with period 64 makes 185: 2 steps, 57 left.
    const u32 steps = timer / period;
    timer -= steps * period;
    return steps;
}

void clock_lfsr(ApuState* a, u32 clocks) {
    u32 lfsr = a->ch4_lfsr;
    const bool narrow = (a->nr43 & 0x08) != 0;
    if (!narrow && lfsr < 0x8000) {
        // Up to 14 clocks at once: each shifts in bit 0 XOR bit 1, and the
        // first 14 of those come from bits the clocks have not yet replaced.
        while (clocks >= 14) {
            // Old bit 14 drops to bit 0 and the 14 feedback bits fill bits 1 to 14. From 0x7FFF
            // this gives 0x0001, the same as 14 single clocks.
            lfsr = (lfsr >> 14) | (((lfsr ^ (lfsr >> 1)) & 0x3FFF) << 1);
            clocks -= 14;
        }
        if (clocks != 0) lfsr = (lfsr >> clocks) | (((lfsr ^ (lfsr >> 1)) & ((1u << clocks) - 1)) << (15 - clocks));
        a->ch4_lfsr = static_cast<u16>(lfsr);
        return;
    }
    // Narrow mode also copies the feedback into bit 6, where later clocks soon read it, so these
    // clocks run one at a time.
    for (u32 i = 0; i < clocks; ++i) {
        const u32 b = (lfsr ^ (lfsr >> 1)) & 1;
        lfsr = (lfsr >> 1) | (b << 14);
        if (narrow) lfsr = (lfsr & ~0x40u) | (b << 6);
    }
    a->ch4_lfsr = static_cast<u16>(lfsr & 0x7FFF);
}

void length_step(u8 enable, i32& length, u8& enabled) {
    // Only the move from 1 to 0 stops the channel. A counter already at 0 stays there until a
    // length write or a trigger reloads it.
    if (enable && length > 0 && --length == 0) enabled = 0;
}

// Runs at 64 Hz, so a period of 3 changes the volume every 3/64 of a second. At 0 or 15 the volume
// holds, and reaching 0 does not disable the channel.
void envelope_step(u8 nrx2, u8 enabled, i32& timer, i32& volume) {
    const i32 period = nrx2 & 7;
    if (!enabled || period == 0 || timer <= 0) return;
    if (--timer != 0) return;
    timer = period;
    if (nrx2 & 0x08) {
        if (volume < 15) ++volume;
    } else if (volume > 0) {
        --volume;
    }
}

u16 sweep_next(u16 f, u8 nr10) {
    const u8 shift = nr10 & 7;
    return (nr10 & 0x08) ? static_cast<u16>(f - (f >> shift)) : static_cast<u16>(f + (f >> shift));
}

void sweep_step(ApuState* a) {
    if (!a->ch1_sweep_enabled || !a->ch1_enabled) return;
    if (--a->ch1_sweep_timer > 0) return;
    const u8 period = (a->nr10 >> 4) & 7;
    const u8 shift = a->nr10 & 7;
    a->ch1_sweep_timer = period ? period : 8;
    // Shift 0 skips the overflow check entirely (the system's rule).
    if (period == 0 || shift == 0) return;
    // Works from the shadow, not from nr13 and nr14, so a frequency the game wrote since the
    // trigger is replaced by the sweep result.
    const u16 f = sweep_next(a->ch1_sweep_shadow, a->nr10);
    if (f > 2047) {
        a->ch1_enabled = 0;
        return;
    }
    a->ch1_sweep_shadow = f;
    // The timer period is computed from these registers, so the new frequency has to be written
    // back. The upper five bits of nr14 are kept.
    a->nr13 = static_cast<u8>(f & 0xFF);
    a->nr14 = static_cast<u8>((a->nr14 & 0xF8) | (f >> 8));
    // Tests one sweep further without storing it. With shift 1, 1200 becomes 1800 and is stored,
    // but the following 2700 overflows, so the channel stops now.
    if (sweep_next(f, a->nr10) >= 2048) a->ch1_enabled = 0;
}

// Centres the level on 0: volume 15 gives +15 in the high part of the duty, and volume 0 gives
// -15, the same as the low part.
int square_output(u8 nrx1, u8 nrx2, u8 enabled, i32 pos, i32 volume) {
    if (nrx2 < 8) return 0;
    if (enabled && duty_high(nrx1, pos)) return (volume & 15) * 2 - 15;
    return -15;
}

// Floor would leave negative outputs stuck between -255 and -1 under a
// constant input; truncation lets both signs decay to 0.
i64 high_pass(i32 in, i32& prev_in, i32& prev_out) {
    // Each step keeps 255/256 of the last output. An input that jumps from 0 to 7680 and stays
    // there gives 7680, then 7650, and so on towards 0.
    const i64 out = static_cast<i64>(in) - prev_in + static_cast<i64>(prev_out) * 32640 / 32768;
    prev_in = in;
    prev_out = static_cast<i32>(out);
    return out;
}

i16 clamp16(i64 v) { return static_cast<i16>(std::clamp<i64>(v, -32768, 32767)); }

void produce_sample(GuestContext* ctx, ApuState* a) {
    if (apu_sample_counter) apu_sample_counter();

    int ch[4];
    ch[0] = square_output(a->nr11, a->nr12, a->ch1_enabled, a->ch1_duty_pos, a->ch1_volume);
    ch[1] = square_output(a->nr21, a->nr22, a->ch2_enabled, a->ch2_duty_pos, a->ch2_volume);
    // Wave levels 0 to 15 become -15 to 0, so this channel never adds a positive value.
    if (!(a->nr30 & 0x80)) ch[2] = 0;
    else if (!a->ch3_enabled) ch[2] = -15;
    else ch[2] = wave_level(a) - 15;
    if (a->nr42 < 8) ch[3] = 0;
    else if (a->ch4_enabled && !(a->ch4_lfsr & 1)) ch[3] = (a->ch4_volume & 15) * 2 - 15;
    else ch[3] = -15;

    i32 left = 0, right = 0;
    for (int i = 0; i < 4; ++i) {
        // The high nibble of nr51 routes channels 1 to 4 to the left, the low nibble to the right.
        if (a->nr51 & (0x10 << i)) left += ch[i];
        if (a->nr51 & (0x01 << i)) right += ch[i];
    }
    left *= (((a->nr50 >> 4) & 7) + 1) * 64;
    right *= ((a->nr50 & 7) + 1) * 64;

    const i64 out_left = high_pass(left, a->hp_in_left, a->hp_out_left);
    const i64 out_right = high_pass(right, a->hp_in_right, a->hp_out_right);
    // A full mix reaches 30,720, but a swing from one extreme to the other can take the filter to
    // 61,440. The filter keeps its unclamped value, so clipping does not disturb its decay.
    const i16 l = clamp16(out_left);
    const i16 r = clamp16(out_right);
    a->last_left = l;
    a->last_right = r;
    if (apu_debug_sampling) apu_debug_sample(ctx, a, l, r, out_left, out_right, ch);
    apu_emit_sample(ctx, l, r);
}

}  // namespace

u32 apu_cycles_until_sample(const ApuState* apu) {
    if (!apu || !powered(apu)) return 0xFFFFFFFFu;
    return cycles_to_next_sample(apu->sample_phase);
}

void apu_div_event(ApuState* apu, u16 old_divider, bool double_speed) {
    if (!apu || !powered(apu)) return;
    // Clearing the divider makes a falling edge only if the watched bit was 1. It is bit 12, or
    // bit 13 in double speed, where the divider runs twice as fast.
    if (old_divider & (double_speed ? 0x2000 : 0x1000)) apu_frame_sequencer_step(apu);
}

void apu_frame_sequencer_step(ApuState* a) {
    // Of the eight steps, the even ones clock the lengths (256 Hz), 2 and 6 the sweep (128 Hz) and
    // 7 the envelopes (64 Hz).
    const u32 s = (a->frame_seq_step + 1) & 7;
    a->frame_seq_step = s;
    if ((s & 1) == 0) {
        length_step(a->ch1_length_enable, a->ch1_length, a->ch1_enabled);
        length_step(a->ch2_length_enable, a->ch2_length, a->ch2_enabled);
        length_step(a->ch3_length_enable, a->ch3_length, a->ch3_enabled);
        length_step(a->ch4_length_enable, a->ch4_length, a->ch4_enabled);
    }
    if (s == 2 || s == 6) sweep_step(a);
    if (s == 7) {
        envelope_step(a->nr12, a->ch1_enabled, a->ch1_envelope_timer, a->ch1_volume);
        envelope_step(a->nr22, a->ch2_enabled, a->ch2_envelope_timer, a->ch2_volume);
        envelope_step(a->nr42, a->ch4_enabled, a->ch4_envelope_timer, a->ch4_volume);
    }
}

void apu_run(GuestContext* ctx, ApuState* a, u32 n) {
    while (n > 0) {
        // Chunks end where a sample falls due, so the sample sees the channels at exactly that
        // moment. Disabled channels keep their timer and position.
        const u32 chunk = std::min(n, cycles_to_next_sample(a->sample_phase));
        if (a->ch1_enabled) {
            const u32 steps = advance_timer(a->ch1_timer, chunk, square_period(a->nr13, a->nr14));
            a->ch1_duty_pos = static_cast<i32>((static_cast<u32>(a->ch1_duty_pos) + steps) & 7);
        }
        if (a->ch2_enabled) {
            const u32 steps = advance_timer(a->ch2_timer, chunk, square_period(a->nr23, a->nr24));
            a->ch2_duty_pos = static_cast<i32>((static_cast<u32>(a->ch2_duty_pos) + steps) & 7);
        }
        if (a->ch3_enabled) {
            const u32 steps = advance_timer(a->ch3_timer, chunk, wave_period(a->nr33, a->nr34));
            a->ch3_position = (a->ch3_position + steps) & 31;
        }
        if (a->ch4_enabled) {
            const u32 divisor = noise_divisor(a->nr43);
            const u64 t = static_cast<u64>(a->ch4_timer) + chunk;
            if (t < divisor) {
                a->ch4_timer = static_cast<u32>(t);
                a->ch4_lfsr &= 0x7FFF;  // as a clocking of none would leave it
            } else {
                a->ch4_timer = static_cast<u32>(t % divisor);
                clock_lfsr(a, static_cast<u32>(t / divisor));
            }
        }
        a->sound_cycles += chunk;
        a->sample_phase += chunk * kSampleRate;
        // One subtraction is enough: the chunk was rounded up by less than one cycle, so the phase
        // exceeds the clock by less than 44,100.
        if (a->sample_phase >= kSoundClock) {
            a->sample_phase -= kSoundClock;
            produce_sample(ctx, a);
        }
        n -= chunk;
    }
}

void apu_emit_sample(GuestContext* ctx, i16 left, i16 right) {
    if (ctx && ctx->host.audio_sample) ctx->host.audio_sample(ctx, left, right);
}

// Splits the span at the divider's falling edges, so that each sequencer step lands between the
// right cycles. The final carry is not handed back; the caller has to keep its own phase.
void apu_catch_up(GuestContext* ctx, u16 div_at_start, u32 cycles, bool double_speed, u8 phase) {
    if (!ctx || !ctx->apu || cycles == 0 || !powered(ctx->apu)) return;
    ApuState* a = ctx->apu;
    const u32 period = double_speed ? 0x4000 : 0x2000;
    u32 d = div_at_start;
    u32 parity = phase & 1;
    u32 r = cycles;
    // CPU cycles to sound cycles: halved in double speed, the odd one carried.
    auto convert = [&](u32 m) -> u32 {
        if (!double_speed) return m;
        // With a carry of 1, 3 CPU cycles make 4, so 2 sound cycles and no carry. Carrying it
        // between pieces gives the same total as converting the span whole.
        const u64 sum = static_cast<u64>(parity) + m;
        parity = static_cast<u32>(sum & 1);
        return static_cast<u32>(sum >> 1);
    };
    while (r > 0) {
        // Cycles up to and including the one that brings the edge, from 1 to period. Starting at
        // 0x1FFE with 5 cycles in normal speed, k is 2: one cycle runs, the sequencer steps, one
        // more runs, and the last 3 reach no edge.
        const u32 k = period - (d % period);
        if (k > r) {
            apu_run(ctx, a, convert(r));
            break;
        }
        if (k >= 2) {
            apu_run(ctx, a, convert(k - 1));
            d += k - 1;
            r -= k - 1;
        }
        // Steps before the edge cycle itself is run, so that cycle already has the new lengths,
        // sweep and volumes.
        apu_frame_sequencer_step(a);
        apu_run(ctx, a, convert(1));
        d += 1;
        r -= 1;
    }
}
