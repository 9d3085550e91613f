#pragma once
// Sound unit: four channels, frame sequencer, 44,100 Hz stereo samples.
// The whole state is one 192-byte record that save states copy byte for
// byte, so its layout is a file format: never reorder or resize a field.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

struct ApuState {
    u8 nr10, nr11, nr12, nr13, nr14;
    u8 pad_05[3];
    i32 ch1_length;
    u8 ch1_length_enable;
    u8 pad_0d[3];
    i32 ch1_volume;
    i32 ch1_envelope_timer;
    u8 ch1_enabled;
    u8 pad_19[3];
    i32 ch1_sweep_timer;
    u16 ch1_sweep_shadow;
    u8 ch1_sweep_enabled;
    u8 pad_23;
    u32 ch1_timer;  // sound cycles towards the next duty step
    i32 ch1_duty_pos;

    u8 nr21, nr22, nr23, nr24;
    u32 reserved_30;
    i32 ch2_length;
    u8 ch2_length_enable;
    u8 pad_39[3];
    i32 ch2_volume;
    i32 ch2_envelope_timer;
    u8 ch2_enabled;
    u8 pad_45[3];
    u32 ch2_timer;
    i32 ch2_duty_pos;

    u8 nr30, nr31, nr32, nr33, nr34;
    u8 wave_ram[16];  // two 4-bit samples per byte, high nibble first
    u8 pad_65[3];
    i32 ch3_length;
    u8 ch3_length_enable;
    u8 ch3_enabled;
    u8 pad_6e[2];
    u32 ch3_position;  // 0-31
    u32 ch3_timer;

    u8 nr41, nr42, nr43, nr44;
    i32 ch4_length;
    u8 ch4_length_enable;
    u8 pad_81[3];
    i32 ch4_volume;
    i32 ch4_envelope_timer;
    u16 ch4_lfsr;
    u8 ch4_enabled;
    u8 pad_8f;
    u32 ch4_timer;

    u8 nr50, nr51, nr52;  // nr52: bit 7 power, low nibble as last stored
    u8 pad_97;
    u32 reserved_98;  // 0 after power changes
    u32 frame_seq_step;  // last step performed, 0-7
    u32 sound_cycles;    // since the last power change, wraps
    u32 reserved_a4;     // 95 after creation and reset; nothing reads it
    u32 sample_phase;    // 0 to 4,194,303
    i32 hp_in_left, hp_in_right;
    i32 hp_out_left, hp_out_right;  // unclamped
    i16 last_left, last_right;
};

static_assert(sizeof(ApuState) == 192);
static_assert(offsetof(ApuState, ch1_length) == 8);
static_assert(offsetof(ApuState, ch1_sweep_timer) == 28);
static_assert(offsetof(ApuState, ch1_sweep_shadow) == 32);
static_assert(offsetof(ApuState, ch1_timer) == 36);
static_assert(offsetof(ApuState, nr21) == 44);
static_assert(offsetof(ApuState, reserved_30) == 48);
static_assert(offsetof(ApuState, ch2_duty_pos) == 76);
static_assert(offsetof(ApuState, nr30) == 80);
static_assert(offsetof(ApuState, wave_ram) == 85);
static_assert(offsetof(ApuState, ch3_length) == 104);
static_assert(offsetof(ApuState, ch3_position) == 112);
static_assert(offsetof(ApuState, nr41) == 120);
static_assert(offsetof(ApuState, ch4_lfsr) == 140);
static_assert(offsetof(ApuState, ch4_timer) == 144);
static_assert(offsetof(ApuState, nr50) == 148);
static_assert(offsetof(ApuState, reserved_98) == 152);
static_assert(offsetof(ApuState, frame_seq_step) == 156);
static_assert(offsetof(ApuState, reserved_a4) == 164);
static_assert(offsetof(ApuState, sample_phase) == 168);
static_assert(offsetof(ApuState, hp_in_left) == 172);
static_assert(offsetof(ApuState, hp_out_left) == 180);
static_assert(offsetof(ApuState, last_left) == 188);

constexpr u32 kApuStateSize = 192;
constexpr u32 kSoundClock = 4194304;  // sound cycles per second, both CPU speeds
constexpr u32 kSampleRate = 44100;

// Life cycle. apu_create gives null when memory runs out.
ApuState* apu_create();
void apu_reset(ApuState* apu);
void apu_destroy(ApuState* apu);

// FF10-FF3F. Without a sound unit reads give 0xFF and writes do nothing.
u8 apu_read(GuestContext* ctx, u16 address);
void apu_write(GuestContext* ctx, u16 address, u8 value);
// FF76/FF77: current 4-bit outputs of channels 1|2 and 3|4; 0 for null.
u8 apu_read_pcm12(const ApuState* apu);
u8 apu_read_pcm34(const ApuState* apu);
void apu_last_sample(const ApuState* apu, i16* left, i16* right);

u32 apu_state_size();
// Exactly kApuStateSize bytes or nothing; a load clamps every index and
// timer so restored garbage cannot read outside wave RAM or spin.
bool apu_save_state(const ApuState* apu, u8* out, u64 size);
bool apu_load_state(ApuState* apu, const u8* in, u64 size);

// Timing. `cycles` are CPU cycles that began with the divider at
// div_at_start; `phase` is the odd-cycle carry of the double-speed halving.
void apu_catch_up(GuestContext* ctx, u16 div_at_start, u32 cycles, bool double_speed, u8 phase);
// Sound cycles until the next sample; 0xFFFFFFFF without a unit or powered off.
u32 apu_cycles_until_sample(const ApuState* apu);
// A DIV write just cleared the divider that held old_divider.
void apu_div_event(ApuState* apu, u16 old_divider, bool double_speed);
void apu_frame_sequencer_step(ApuState* apu);
void apu_run(GuestContext* ctx, ApuState* apu, u32 sound_cycles);
void apu_emit_sample(GuestContext* ctx, i16 left, i16 right);

// Called once per generated sample when set. The frontend's audio statistics
// point it at their counter; null by default.
extern void (*apu_sample_counter)();
