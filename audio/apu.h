#pragma once
// Sound unit. PLACEHOLDER until the real sound unit lands; the interface is
// what the core relies on.
#include "core/types.h"

struct GuestContext;
struct ApuState;

ApuState* apu_create();
void apu_reset(ApuState* apu);
void apu_destroy(ApuState* apu);
void apu_catch_up(GuestContext* ctx, u16 div_at_start, u32 cycles, bool double_speed, u8 phase);
u32 apu_cycles_until_sample(ApuState* apu);
u8 apu_read(GuestContext* ctx, u16 address);
void apu_write(GuestContext* ctx, u16 address, u8 value);
u8 apu_read_pcm12(ApuState* apu);
u8 apu_read_pcm34(ApuState* apu);
void apu_div_event(ApuState* apu, u16 old_divider, bool double_speed);
