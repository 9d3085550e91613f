// Guest time: counters, budget, clock, the units clocked per tick, and the
// lazy catch-up of the picture and sound units.
#include "core/guest_time.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "audio/apu.h"
#include "audio/apu_debug.h"
#include "core/dma.h"
#include "core/guest_context.h"
#include "core/switches.h"
#include "core/timer.h"
#include "video/ppu.h"

u32 tick_trace_last_cycles = 0;

namespace {

inline bool enabled_interrupt_pending(const GuestContext* ctx) {
    return (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0;
}

inline void budget_check(GuestContext* ctx) {
    if (ctx->cycle_budget != 0 && ctx->cycles - ctx->budget_start >= ctx->cycle_budget) ctx->stopped = 1;
}

inline void stop_rule(GuestContext* ctx) {
    if (ctx->frame_done || (ctx->ime && enabled_interrupt_pending(ctx))) ctx->stopped = 1;
}

inline bool clock_cartridge(const GuestContext* ctx) {
    return ctx->rom && ctx->rom_size >= 0x148 && (ctx->rom[0x0147] == 0x0F || ctx->rom[0x0147] == 0x10);
}

void flush_span(GuestContext* ctx) {
    ctx->tick_budget = 0;  // the inline path only extends a span it was given
    if (ctx->apu_pending_cycles != 0) {
        apu_catch_up(ctx, ctx->apu_pending_div, ctx->apu_pending_cycles, ctx->apu_pending_double_speed != 0,
                     ctx->apu_pending_phase);
        ctx->apu_pending_cycles = 0;
        ctx->apu_cycles_to_event = 0;
    }
}

// A span ends where something reads the sound unit (its registers, a DIV
// write, a speed switch, a saved state, the end of a run: see
// guest_sync_units) or at kSpanLimit CPU cycles. A long span produces the
// same samples in the same order as short ones; only the sound trace, whose
// sample lines carry the cycle count, needs each span to end at its sample.
constexpr u32 kSpanLimit = 0x10000;

inline bool spans_end_at_samples() { return audio_debug_trace_on(); }

void sound_step(GuestContext* ctx, u32 c, u32 t, u16 d0, u8 r0) {
    const u8 ds = ctx->cgb_double_speed ? 1 : 0;
    if (eager_audio) {
        flush_span(ctx);
        apu_catch_up(ctx, d0, c, ds != 0, r0);
        return;
    }
    const bool at_samples = spans_end_at_samples();
    if (ctx->apu_pending_cycles != 0 && ctx->apu_pending_double_speed == ds) {
        ctx->apu_pending_cycles += c;
        if (at_samples ? ctx->apu_cycles_to_event <= t : ctx->apu_pending_cycles >= kSpanLimit)
            flush_span(ctx);
        else
            ctx->apu_cycles_to_event -= t;
        return;
    }
    flush_span(ctx);
    // Without sample ends a span may start while the unit is off: its
    // catch-up does nothing then, as no span would.
    const u32 e = at_samples ? apu_cycles_until_sample(ctx->apu) : 0xFFFFFFFFu;
    if (at_samples && e == 0xFFFFFFFFu) return;
    ctx->apu_pending_div = d0;
    ctx->apu_pending_phase = r0;
    ctx->apu_pending_double_speed = ds;
    ctx->apu_pending_cycles = c;
    if (at_samples && e <= t)
        flush_span(ctx);
    else
        ctx->apu_cycles_to_event = e - t;
}

// Lag allowed after a catch-up: at least one catch-up a frame, so the
// wrapping difference never grows large.
constexpr u32 kMaxQuietDots = kFrameCycles;

void ppu_catch_up(GuestContext* ctx) {
    for (;;) {
        const u32 d = ctx->cycles - ctx->last_sync_cycles;
        if (d != 0) {
            ctx->last_sync_cycles = ctx->cycles;
            if (ctx->ppu) ppu_step(ctx->ppu, ctx, d);
        }
        if (ctx->stall_cycles == 0 || ctx->stall_guard != 0) break;
        const u32 s = ctx->stall_cycles;
        ctx->stall_cycles = 0;
        ctx->stall_guard = 1;
        guest_tick_slow(ctx, s);
        ctx->stall_guard = 0;
    }
    const u32 q = ctx->ppu ? ppu_quiet_dots(ctx->ppu, ctx) : kMaxQuietDots;
    ctx->ppu_quiet = q < kMaxQuietDots ? q : kMaxQuietDots;
}


// Parts that touch what the picture unit reads without a catch-up of their
// own (OAM DMA, general-purpose HDMA, stall cycles) and the picture trace
// keep it stepping with every tick.
inline bool ppu_must_follow(const GuestContext* ctx) {
    return ctx->dma.start_pending || ctx->dma.active || ctx->hdma.active || ctx->stall_guard || ctx->ppu_trace_file ||
           exact_guest_time;
}

// The tick budget (see guest_tick): the CPU cycles before the nearest of the
// picture unit's next visible event, the timer's next overflow, the next
// sound sample and the end of the run's cycle budget, or 0 once the frame
// is done or while anything runs that the inline path does not do.
u32 tick_budget_now(const GuestContext* ctx) {
    if ((ctx->dma.active | ctx->dma.start_pending | ctx->serial_active | ctx->tima_reload | ctx->stall_cycles |
         benchmark_mode | trace_enabled | exact_guest_time) != 0 ||
        instruction_limit != 0 || ppu_must_follow(ctx))
        return 0;
    if (ctx->rtc.active == 1 && clock_cartridge(ctx)) return 0;
    if (ctx->frame_done) return 0;  // every tick stops the run
    const bool ds = ctx->cgb_double_speed != 0;
    const u32 r0 = ctx->cgb_system_cycle_remainder == 1 ? 1 : 0;
    // Real-time cycles q are 2q - r0 CPU cycles in double speed.
    auto cpu_cycles = [&](u64 q) -> u64 { return ds ? (q ? 2 * q - r0 : 0) : q; };
    u64 budget = 0xFFFFFFFFu;
    if (ctx->cycle_budget != 0) {
        const u32 used = ctx->cycles - ctx->budget_start;
        if (used >= ctx->cycle_budget) return 0;
        budget = cpu_cycles(ctx->cycle_budget - used);
    }
    const u32 lag = ctx->cycles - ctx->last_sync_cycles;
    if (lag >= ctx->ppu_quiet) return 0;
    budget = std::min<u64>(budget, cpu_cycles(ctx->ppu_quiet - lag));
    const u8 tac = ctx->io[0x07];
    if (tac & 4) {
        const u32 period = 1u << guest_time_detail::kTimerShift[tac & 3];
        const u64 to_overflow = u64{255u - ctx->io[0x05]} * period + period - (ctx->div_counter & (period - 1));
        budget = std::min<u64>(budget, to_overflow);
    }
    if (ctx->apu) {
        if (eager_audio || ctx->apu_pending_cycles == 0 || ctx->apu_pending_double_speed != ctx->cgb_double_speed)
            return 0;
        if (spans_end_at_samples())
            budget = std::min<u64>(budget, cpu_cycles(ctx->apu_cycles_to_event));
        else if (ctx->apu_pending_cycles >= kSpanLimit)
            return 0;
        else
            budget = std::min<u64>(budget, kSpanLimit - ctx->apu_pending_cycles);
    }
    return static_cast<u32>(budget);
}

// Real-time cycles q are 2q - r0 CPU cycles in double speed.
inline u64 cpu_cycles_for(const GuestContext* ctx, u64 q) {
    if (!ctx->cgb_double_speed) return q;
    return q ? 2 * q - (ctx->cgb_system_cycle_remainder == 1 ? 1 : 0) : 0;
}

inline void apply_ei_delay(GuestContext* ctx) {
    if (ctx->ime_pending) {
        ctx->ime = 1;
        ctx->ime_pending = 0;
    }
}

}  // namespace

void rtc_advance_second(GuestContext* ctx) {
    RtcState& r = ctx->rtc;
    if (++r.s < 60) return;
    r.s = 0;
    if (++r.m < 60) return;
    r.m = 0;
    if (++r.h < 24) return;
    r.h = 0;
    const u32 day = ((r.dh & 1u) << 8) | r.dl;
    r.dl = static_cast<u8>((day + 1) & 0xFF);
    if (day == 511)
        r.dh = static_cast<u8>((r.dh & 0x7E) | 0x80);
    else
        r.dh = static_cast<u8>((r.dh & 0xFE) | (((day + 1) >> 8) & 1));
}

void tick(GuestContext* ctx, u32 c) {
    ctx->ppu_quiet = 0;  // the caller may have changed anything since
    ctx->tick_budget = 0;
    guest_tick(ctx, c);
    guest_sync_units(ctx);
}

void guest_tick_slow(GuestContext* ctx, u32 c) {
    ctx->tick_budget = 0;
    const u8 r0 = ctx->cgb_system_cycle_remainder;
    u32 t;
    if (ctx->cgb_double_speed) {
        t = c / 2 + ((r0 == 1 && (c & 1)) ? 1 : 0);
        ctx->cgb_system_cycle_remainder = static_cast<u8>((c & 1) ^ r0);
    } else {
        ctx->cgb_system_cycle_remainder = 0;
        t = c;
        if (benchmark_mode) {
            const bool busy = ctx->dma.start_pending || ctx->dma.active || ctx->serial_active ||
                              (ctx->io[0x07] & 4) || ctx->tima_reload;
            if (c == 4 && !busy && ((ctx->cycles + 4) & 0x3FC) != 0 &&
                !(ctx->ime && enabled_interrupt_pending(ctx))) {
                ctx->cycles += 4;
                ctx->total_cycles += 4;
                ctx->frame_cycles += 4;
                budget_check(ctx);
                if (ctx->lcd_off) {
                    ctx->lcd_off_cycles += 4;
                    ctx->total_lcd_off_cycles += 4;
                }
                ctx->div_counter = static_cast<u16>(ctx->div_counter + 4);
                ctx->io[0x04] = static_cast<u8>(ctx->div_counter >> 8);
                apply_ei_delay(ctx);
                return;
            }
            ctx->cycles += c;
            ctx->total_cycles += c;
            ctx->frame_cycles += c;
            budget_check(ctx);
            if (ctx->lcd_off) {
                ctx->lcd_off_cycles += c;
                ctx->total_lcd_off_cycles += c;
            }
            if (ctx->dma.start_pending || ctx->dma.active) oam_dma_advance(ctx, c);
            serial_advance(ctx, c);
            timer_advance(ctx, c);
            if ((ctx->cycles & 0x3FF) < c || (ctx->ime && enabled_interrupt_pending(ctx))) {
                ppu_catch_up(ctx);
                stop_rule(ctx);
            }
            apply_ei_delay(ctx);
            return;
        }
    }

    if (instruction_limit != 0) {
        ++instruction_counter;
        if (instruction_counter >= instruction_limit) {
            std::printf("Instruction limit reached (%llu)\n", static_cast<unsigned long long>(instruction_limit));
            if (limit_exit_callback) limit_exit_callback();
            guest_limit_exit();
        }
    }
    if (trace_enabled == 1 && ctx->cycles - tick_trace_last_cycles >= 10000) {
        tick_trace_last_cycles = ctx->cycles;
        std::fprintf(stderr, "[TICK] Cycles: %u, PC: 0x%04X, IME: %d, IF: 0x%02X, IE: 0x%02X\n", ctx->cycles, ctx->pc,
                     ctx->ime, ctx->io[0x0F], ctx->io[kIoIE]);
    }
    ctx->cycles += t;
    ctx->total_cycles += t;
    ctx->frame_cycles += t;
    budget_check(ctx);
    if (ctx->lcd_off) {
        ctx->lcd_off_cycles += t;
        ctx->total_lcd_off_cycles += t;
    }
    if (ctx->rtc.active == 1 && clock_cartridge(ctx)) {
        // Below one second between ticks; the mask only bounds a value
        // restored from a damaged file, which would otherwise loop for ages.
        ctx->rtc.last_time = (ctx->rtc.last_time & 0x3FFFFF) + t;
        while (ctx->rtc.last_time >= 0x400000) {
            rtc_advance_second(ctx);
            ctx->rtc.last_time -= 0x400000;
        }
    }
    if (ctx->dma.start_pending || ctx->dma.active) oam_dma_advance(ctx, c);
    serial_advance(ctx, c);
    const u16 d0 = ctx->div_counter;
    timer_advance(ctx, c);
    if (t != 0 && (ppu_must_follow(ctx) || ctx->cycles - ctx->last_sync_cycles >= ctx->ppu_quiet)) ppu_catch_up(ctx);
    stop_rule(ctx);
    if (c != 0 && ctx->apu) sound_step(ctx, c, t, d0, r0);
    apply_ei_delay(ctx);
    ctx->tick_budget = tick_budget_now(ctx);
}

u32 guest_halt_span(const GuestContext* ctx) {
    // Whatever is stepped cycle by cycle or watched tick by tick keeps the
    // 4-cycle steps.
    if ((ctx->dma.active | ctx->dma.start_pending | ctx->tima_reload | ctx->stall_cycles | ctx->frame_done |
         benchmark_mode | trace_enabled | exact_guest_time) != 0 ||
        instruction_limit != 0 || ppu_must_follow(ctx))
        return 0;
    // A span tick catches the picture unit up only once its lag reaches the
    // quiet time; the one that does is the step that reaches its event.
    const u32 lag = ctx->cycles - ctx->last_sync_cycles;
    if (lag >= ctx->ppu_quiet) return 0;
    u64 event = cpu_cycles_for(ctx, ctx->ppu_quiet - lag);
    const u8 tac = ctx->io[0x07];
    if (tac & 4) {
        const u32 period = 1u << guest_time_detail::kTimerShift[tac & 3];
        const u64 to_overflow = u64{255u - ctx->io[0x05]} * period + period - (ctx->div_counter & (period - 1));
        // The request follows the overflow by the 4-cycle reload.
        event = std::min<u64>(event, to_overflow + 4);
    }
    if (ctx->serial_active) event = std::min<u64>(event, ctx->serial_cycles_remaining);
    if (ctx->apu) {
        // Sound spans keep to the length they have between instructions.
        if (eager_audio || spans_end_at_samples() || ctx->apu_pending_cycles >= kSpanLimit) return 0;
        event = std::min<u64>(event, kSpanLimit - ctx->apu_pending_cycles);
    }
    if (event == 0) return 0;
    return static_cast<u32>((event + 3) & ~u64{3});
}

void guest_sync_ppu(GuestContext* ctx) { ppu_catch_up(ctx); }

void guest_sync_deferred(GuestContext* ctx) {
    if (!benchmark_mode && ctx->last_sync_cycles != ctx->cycles) ppu_catch_up(ctx);
}

void guest_sync_units(GuestContext* ctx) {
    guest_sync_deferred(ctx);
    apu_flush_pending(ctx);
}

void apu_flush_pending(GuestContext* ctx) {
    if (ctx && ctx->apu && ctx->apu_pending_cycles != 0) flush_span(ctx);
}
