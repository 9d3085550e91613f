// STUB bodies until the timer lands; signatures are final.
#include "core/timer.h"

#include "core/guest_context.h"

void timer_advance(GuestContext* ctx, u32 cycles) { timer_step_cycles(ctx, cycles); }
void timer_step_cycles(GuestContext* ctx, u32 cycles) { ctx->div_counter = static_cast<u16>(ctx->div_counter + cycles); }
void div_write(GuestContext* ctx) { ctx->div_counter = 0; }
void tac_write(GuestContext* ctx, u8 value) { ctx->io[0x07] = value; }
void tima_increment(GuestContext*) {}
void tima_write(GuestContext* ctx, u8 value) { ctx->io[0x05] = value; }
void tma_write(GuestContext* ctx, u8 value) { ctx->io[0x06] = value; }
void serial_control_write(GuestContext* ctx, u8 value) { ctx->io[0x02] = value; }
void serial_advance(GuestContext*, u32) {}
