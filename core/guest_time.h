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
// Hands the deferred sound span to the sound unit.
void apu_flush_pending(GuestContext* ctx);
// The FF04 write (declared with the timer too).
void div_write(GuestContext* ctx);
// One second of the MBC3 clock.
void rtc_advance_second(GuestContext* ctx);

// cycles at the last [TICK] line, shared by all contexts.
extern u32 tick_trace_last_cycles;

namespace guest_time_detail {
// DIV bits below the one the timer watches, by TAC & 3.
constexpr u16 kTimerLowBits[4] = {1023, 15, 63, 255};

inline bool clock_running(const GuestContext* ctx) {
    return ctx->rtc.active == 1 && ctx->rom && ctx->rom_size >= 0x148 &&
           (ctx->rom[0x0147] == 0x0F || ctx->rom[0x0147] == 0x10);
}

// Real-time cycles of `c` CPU cycles: halved in double speed, the odd one
// carried in the remainder.
inline u32 real_time_cycles(const GuestContext* ctx, u32 c) {
    if (!ctx->cgb_double_speed) return c;
    return c / 2 + ((ctx->cgb_system_cycle_remainder == 1 && (c & 1)) ? 1 : 0);
}

// True when `c` CPU cycles (`t` real-time ones) only move counters: no
// timer edge, no DMA, serial or clock step, no sound sample, nothing of the
// picture unit that can be seen, and none of the diagnostics that watch
// every tick.
inline bool counters_only(const GuestContext* ctx, u32 c, u32 t) {
    if ((ctx->dma.active | ctx->dma.start_pending | ctx->serial_active | ctx->tima_reload | benchmark_mode |
         trace_enabled | exact_guest_time) != 0 ||
        instruction_limit != 0)
        return false;
    if (ctx->cycles - ctx->last_sync_cycles + t >= ctx->ppu_quiet) return false;
    const u8 tac = ctx->io[0x07];
    if ((tac & 4) && (ctx->div_counter & kTimerLowBits[tac & 3]) + c > kTimerLowBits[tac & 3]) return false;
    if (ctx->apu && (ctx->apu_pending_cycles == 0 || ctx->apu_pending_double_speed != ctx->cgb_double_speed ||
                     ctx->apu_cycles_to_event <= t))
        return false;
    return !clock_running(ctx);
}
}  // namespace guest_time_detail

inline void guest_tick(GuestContext* ctx, u32 c) {
    const u32 t = guest_time_detail::real_time_cycles(ctx, c);
    if (!guest_time_detail::counters_only(ctx, c, t)) [[unlikely]] {
        guest_tick_slow(ctx, c);
        return;
    }
    // Exactly what guest_tick_slow does on this path, in its order.
    ctx->cgb_system_cycle_remainder =
        ctx->cgb_double_speed ? static_cast<u8>((c & 1) ^ ctx->cgb_system_cycle_remainder) : 0;
    ctx->cycles += t;
    ctx->total_cycles += t;
    ctx->frame_cycles += t;
    if (ctx->cycle_budget != 0 && ctx->cycles - ctx->budget_start >= ctx->cycle_budget) ctx->stopped = 1;
    if (ctx->lcd_off) {
        ctx->lcd_off_cycles += t;
        ctx->total_lcd_off_cycles += t;
    }
    ctx->div_counter = static_cast<u16>(ctx->div_counter + c);
    ctx->io[0x04] = static_cast<u8>(ctx->div_counter >> 8);
    if (ctx->frame_done || (ctx->ime && (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0)) ctx->stopped = 1;
    if (ctx->apu && c != 0) {
        ctx->apu_pending_cycles += c;
        ctx->apu_cycles_to_event -= t;
    }
    if (ctx->ime_pending) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}
