// PLACEHOLDER guest time: counters and picture-unit catch-up only.
#include "core/guest_time.h"

#include "core/guest_context.h"
#include "video/ppu.h"

void tick(GuestContext* ctx, u32 cycles) {
    ctx->cycles += cycles;
    ctx->total_cycles += cycles;
    ctx->frame_cycles += cycles;
    guest_sync_ppu(ctx);
}

void guest_sync_ppu(GuestContext* ctx) {
    const u32 diff = ctx->cycles - ctx->last_sync_cycles;
    if (diff && ctx->ppu) {
        ctx->last_sync_cycles = ctx->cycles;
        ppu_step(ctx->ppu, ctx, diff);
    }
}

void apu_flush_pending(GuestContext*) {}

u32 tick_trace_last_cycles = 0;
void rtc_advance_second(GuestContext*) {}
