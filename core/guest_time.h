#pragma once
// Guest time: every guest instruction ends its cycles here.
#include "core/types.h"

struct GuestContext;

// Advances guest time by CPU cycles (halved for real-time parts in double speed).
void tick(GuestContext* ctx, u32 cycles);
// Brings the picture unit up to ctx->cycles and runs owed HDMA stall cycles.
void guest_sync_ppu(GuestContext* ctx);
// Hands the deferred sound span to the sound unit.
void apu_flush_pending(GuestContext* ctx);
// The FF04 write (declared with the timer too).
void div_write(GuestContext* ctx);
// One second of the MBC3 clock.
void rtc_advance_second(GuestContext* ctx);

// cycles at the last [TICK] line, shared by all contexts.
extern u32 tick_trace_last_cycles;
