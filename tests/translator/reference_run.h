#pragma once
// The run loop of guest_run with every ROM address interpreted instead of
// handed to the page dispatchers: the reference that translated code must
// match at slice ends. RAM code goes through the same dispatcher (one pass at
// a time) on both sides, so only the translation differs.
#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/run_loop.h"
#include "dispatch/dispatcher.h"
#include "dispatch/fallback.h"
#include "dispatch/interpreter.h"

namespace reference {

inline bool interrupt_pending(const GuestContext* ctx) { return (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0; }

inline u32 run(GuestContext* ctx, u32 budget) {
    const bool budgeted = budget != 0 && budget != 0xFFFFFFFFu;
    const u32 start = ctx->cycles;
    const u32 saved_budget = ctx->cycle_budget, saved_start = ctx->budget_start;
    if (budgeted) {
        ctx->cycle_budget = budget;
        ctx->budget_start = start;
    }
    while (!ctx->frame_done) {
        if (budget != 0 && ctx->cycles - start >= budget) break;
        if (ctx->ime && interrupt_pending(ctx)) guest_service_interrupt(ctx);
        if (ctx->halted && interrupt_pending(ctx)) ctx->halted = 0;
        ctx->stopped = 0;
        if (ctx->stop_mode_active) {
            if (interrupt_pending(ctx) || (mem_read8(ctx, 0xFF00) & 0x0F) != 0x0F) {
                ctx->stop_mode_active = 0;
            } else {
                tick(ctx, 4);
                guest_sync_ppu(ctx);
                continue;
            }
        }
        if (ctx->halted) {
            guest_sync_deferred(ctx);
            tick(ctx, guest_halt_step(ctx, budgeted ? budget - (ctx->cycles - start) : 0xFFFFFFFFu));
            continue;
        }
        if (ctx->halt_bug) {
            interpret(ctx, ctx->pc);
        } else if (ctx->pc < 0x8000) {
            // Recorded like a fallback, so ROM instructions can be counted.
            record_fallback_and_interpret(ctx, rom_bank_for_address(ctx, ctx->pc), ctx->pc,
                                          FALLBACK_ADDRESS_NOT_COMPILED, 0);
        } else {
            ctx->single_step = 1;
            guest_dispatch(ctx, ctx->pc);
            ctx->single_step = 0;
        }
    }
    if (budgeted) {
        ctx->cycle_budget = saved_budget;
        ctx->budget_start = saved_start;
    }
    guest_sync_units(ctx);
    return ctx->cycles - start;
}

}  // namespace reference
