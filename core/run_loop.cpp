// PLACEHOLDER run loop: frame bookkeeping only; runs no guest code yet.
#include "core/run_loop.h"

#include "core/guest_context.h"
#include "video/ppu.h"

void guest_begin_frame(GuestContext* ctx) {
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
    if (ctx->ppu) ppu_begin_frame(ctx->ppu);
}

u32 guest_run(GuestContext*, u32) { return 0; }
u32 guest_step(GuestContext*, bool) { return 0; }

const u32* guest_framebuffer(GuestContext* ctx) { return ctx->ppu ? ppu_rgb_frame(ctx->ppu) : nullptr; }

void lcd_transition_note(GuestContext* ctx, bool on, u8, u8, u8, u8) { ctx->lcd_off = on ? 0 : 1; }
