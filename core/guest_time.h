#pragma once
// Guest time: every guest instruction ends its cycles here.
#include "core/guest_context.h"
#include "core/switches.h"
#include "core/types.h"

// Advances guest time by CPU cycles (halved for real-time parts in double
// speed). Every unit is up to date when it returns.
void tick(GuestContext* ctx, u32 cycles);
// The same advance, for the machine's own instruction code: the picture unit
// may be left behind while nothing it does can be seen (ctx->ppu_quiet);
// whatever reads it catches it up first (guest_sync_ppu).
inline void guest_tick(GuestContext* ctx, u32 cycles);
// Every case guest_tick does not do inline.
void guest_tick_slow(GuestContext* ctx, u32 cycles);
// Brings the picture unit up to ctx->cycles and runs owed HDMA stall cycles.
void guest_sync_ppu(GuestContext* ctx);
// The catch-up that per-tick stepping would already have made. Nothing in
// benchmark mode, whose picture unit follows at its own coarser points.
void guest_sync_deferred(GuestContext* ctx);
// Both of the above and the sound span handed over: every unit as per-tick
// stepping leaves it. At the ends of runs, steps and ticks.
void guest_sync_units(GuestContext* ctx);
// CPU cycles, a multiple of 4, that a halted CPU may pass in one tick: up
// to the first 4-cycle step that reaches the next event able to wake it or
// end the run (the picture unit's next visible event, frame end included,
// the timer's interrupt request, the end of a serial transfer, the end of
// a sound span), so that the tick leaves the machine as the 4-cycle steps
// would. The picture and sound units follow lazily. 0 when the run loop's
// own HALT step must be taken.
u32 guest_halt_span(const GuestContext* ctx);
// Hands the deferred sound span to the sound unit.
void apu_flush_pending(GuestContext* ctx);
// The FF04 write (declared with the timer too).
void div_write(GuestContext* ctx);
// One second of the MBC3 clock.
void rtc_advance_second(GuestContext* ctx);

// cycles at the last [TICK] line, shared by all contexts.
extern u32 tick_trace_last_cycles;

namespace guest_time_detail {
// log2 of the timer's period in CPU cycles, by TAC & 3.
constexpr u8 kTimerShift[4] = {10, 4, 6, 8};
}  // namespace guest_time_detail

// The common case: nothing but counters move, because the last full tick
// found every unit's next event, the end of the run's cycle budget and the
// end of the frame further than ctx->tick_budget CPU cycles away.
// guest_tick_slow recomputes the budget; anything that changes a unit's
// timing from outside a tick, and a finished frame, set it to 0. Always
// inlined, for the interpreter's instruction code; guest_tick leaves the
// choice to the compiler, as forced into the long functions of translated
// code it makes their compile many times slower.
[[gnu::always_inline]] inline void guest_tick_inline(GuestContext* ctx, u32 c) {
    if (c >= ctx->tick_budget) [[unlikely]] {
        guest_tick_slow(ctx, c);
        return;
    }
    ctx->tick_budget -= c;
    // Exactly what guest_tick_slow does when no event falls in the span.
    u32 t = c;
    if (ctx->cgb_double_speed) {
        const u8 r0 = ctx->cgb_system_cycle_remainder;
        t = c / 2 + ((r0 == 1 && (c & 1)) ? 1 : 0);
        ctx->cgb_system_cycle_remainder = static_cast<u8>((c & 1) ^ r0);
    } else {
        ctx->cgb_system_cycle_remainder = 0;
    }
    ctx->cycles += t;
    ctx->total_cycles += t;
    ctx->frame_cycles += t;
    if (ctx->lcd_off) {
        ctx->lcd_off_cycles += t;
        ctx->total_lcd_off_cycles += t;
    }
    const u32 d0 = ctx->div_counter;
    ctx->div_counter = static_cast<u16>(d0 + c);
    ctx->io[0x04] = static_cast<u8>(ctx->div_counter >> 8);
    const u8 tac = ctx->io[0x07];
    if (tac & 4) {
        // Falling edges of the watched DIV bit; the budget keeps TIMA short of 0xFF + 1.
        const u8 shift = guest_time_detail::kTimerShift[tac & 3];
        ctx->io[0x05] = static_cast<u8>(ctx->io[0x05] + (((d0 + c) >> shift) - (d0 >> shift)));
    }
    if (ctx->ime && (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0) ctx->stopped = 1;
    if (ctx->apu && c != 0) {
        ctx->apu_pending_cycles += c;
        ctx->apu_cycles_to_event -= t;
    }
    if (ctx->ime_pending) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}

inline void guest_tick(GuestContext* ctx, u32 c) { guest_tick_inline(ctx, c); }
