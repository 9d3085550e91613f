// Timer, divider and serial port.
#include "core/timer.h"

#include "audio/apu.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"

namespace {

// Divider bit whose fall clocks TIMA, chosen by TAC bits 0-1. A bit of value m falls once every 2m
// cycles, so each kPeriod entry is twice its mask: 8 gives 16.
constexpr u16 kSelectMask[4] = {512, 8, 32, 128};
constexpr u32 kPeriod[4] = {1024, 16, 64, 256};

inline u8& tima(GuestContext* ctx) { return ctx->io[0x05]; }
inline u8 tac(const GuestContext* ctx) { return ctx->io[0x07]; }

inline bool timer_signal(u8 tac_value, u16 divider) {
    return (tac_value & 4) && (divider & kSelectMask[tac_value & 3]);
}

// tima_reload is 0 when idle, 4 down to 1 while an overflow waits for its reload, then 0x84, 0x83,
// 0x82, 0x81 for the four cycles after it.
inline void step_one_cycle(GuestContext* ctx) {
    u8 r = ctx->tima_reload;
    if (r >= 1 && r <= 127) {
        --r;
        if (r == 0) {
            tima(ctx) = ctx->io[0x06];
            ctx->io[0x0F] |= 0x04;
            r = 0x84;
        }
    } else if (r & 0x80) {
        // Exclusive with the branch above so the window is a full 4 cycles.
        r = (r & 0x7E) == 0 ? 0 : static_cast<u8>((r - 1) | 0x80);
    }
    // Stored before the edge test, because tima_increment may set it to 4 and a later store would
    // lose that.
    ctx->tima_reload = r;
    const u8 t = tac(ctx);
    const bool before = timer_signal(t, ctx->div_counter);
    ctx->div_counter = static_cast<u16>(ctx->div_counter + 1);
    if (before && !timer_signal(t, ctx->div_counter)) tima_increment(ctx);
}

}  // namespace

void tima_increment(GuestContext* ctx) {
    if (tima(ctx) == 0xFF) {
        tima(ctx) = 0;
        ctx->tima_reload = 4;
    } else {
        ++tima(ctx);
    }
}

void timer_step_cycles(GuestContext* ctx, u32 cycles) {
    for (u32 i = 0; i < cycles; ++i) step_one_cycle(ctx);
    ctx->io[0x04] = static_cast<u8>(ctx->div_counter >> 8);
}

void timer_advance(GuestContext* ctx, u32 cycles) {
    if (scalar_timer == 1) {
        timer_step_cycles(ctx, cycles);
        return;
    }
    u32 n = cycles;
    // A reload in flight acts on single cycles, so it is stepped, not jumped.
    while (ctx->tima_reload != 0 && n) {
        step_one_cycle(ctx);
        --n;
    }
    while (n) {
        const u8 t = tac(ctx);
        if (!(t & 4)) {
            ctx->div_counter = static_cast<u16>(ctx->div_counter + n);
            break;
        }
        const u32 period = kPeriod[t & 3];
        // Cycles to the next falling edge, 1 to period: divider 1000 with period 1024 gives 24.
        const u32 e = period - (ctx->div_counter % period);
        if (n < e) {
            ctx->div_counter = static_cast<u16>(ctx->div_counter + n);
            break;
        }
        // Falling edges within n; the first comes at e, so n = 24 and e = 24 give 1.
        const u32 k = (n - e) / period + 1;
        const u32 room = 256u - tima(ctx);
        if (k < room) {
            tima(ctx) = static_cast<u8>(tima(ctx) + k);
            ctx->div_counter = static_cast<u16>(ctx->div_counter + n);
            break;
        }
        // Jump exactly to the edge that overflows: TIMA 0xFE has room 2, so one full period
        // follows the first edge. k >= room ensures d <= n.
        const u32 d = (room - 1) * period + e;
        ctx->div_counter = static_cast<u16>(ctx->div_counter + d);
        tima(ctx) = 0;
        ctx->tima_reload = 4;
        n -= d;
        while (ctx->tima_reload != 0 && n) {
            step_one_cycle(ctx);
            --n;
        }
    }
    ctx->io[0x04] = static_cast<u8>(ctx->div_counter >> 8);
}

void div_write(GuestContext* ctx) {
    apu_flush_pending(ctx);
    const u16 old = ctx->div_counter;
    // Clearing the divider drops the selected bit, so TIMA counts once if that bit was high with
    // the timer on.
    const bool falling = timer_signal(tac(ctx), old);
    ctx->div_counter = 0;
    ctx->io[0x04] = 0;
    if (ctx->apu) apu_div_event(ctx->apu, old, ctx->cgb_double_speed != 0);
    if (falling) tima_increment(ctx);
}

void tac_write(GuestContext* ctx, u8 value) {
    const u8 old = tac(ctx);
    const u16 d = ctx->div_counter;
    bool increment;
    if ((value & 4) && !(old & 4)) {
        const u16 m = kSelectMask[value & 3];
        // Turning the timer on counts only if the bit fell on this very cycle: with mask 8,
        // divider 16 counts and 17 does not.
        increment = !(d & m) && (static_cast<u16>(d - 1) & m);
    } else {
        const bool was_high = timer_signal(old, d);
        const bool now_low = !timer_signal(value, d);
        increment = was_high && now_low;
        // On the CGB model, switching the timer off does not clock TIMA.
        if (ctx_is_cgb_model(ctx) && !(value & 4)) increment = false;
    }
    if (increment) tima_increment(ctx);
    ctx->io[0x07] = value;
}

void tima_write(GuestContext* ctx, u8 value) {
    // Just after a reload the write is dropped; during the countdown it cancels the reload and its
    // interrupt.
    if (ctx->tima_reload & 0x80) return;
    tima(ctx) = value;
    ctx->tima_reload = 0;
}

void tma_write(GuestContext* ctx, u8 value) {
    ctx->io[0x06] = value;
    if (ctx->tima_reload & 0x80) tima(ctx) = value;
}

void serial_control_write(GuestContext* ctx, u8 value) {
    u8 stored = value | 0x7C;
    if (!ctx_is_cgb_model(ctx)) stored |= 0x02;
    ctx->io[0x02] = stored;
    ctx->serial_active = 0;
    ctx->serial_fast_clock = 0;
    ctx->serial_cycles_remaining = 0;
    if ((stored & 0x81) == 0x81 && ctx->config.serial_enabled == 1) {
        ctx->serial_active = 1;
        ctx->serial_fast_clock = ctx_is_cgb_mode(ctx) ? ((stored >> 1) & 1) : 0;
        // Eight bits at 16 or 512 cycles each.
        ctx->serial_cycles_remaining = ctx->serial_fast_clock ? 128 : 4096;
    }
}

void serial_advance(GuestContext* ctx, u32 cycles) {
    if (!ctx->serial_active) return;
    if (ctx->serial_cycles_remaining > cycles) {
        ctx->serial_cycles_remaining -= cycles;
        return;
    }
    // Saved first, since 0xFF replaces it before the callback runs.
    const u8 sent = ctx->io[0x01];
    ctx->serial_active = 0;
    ctx->serial_cycles_remaining = 0;
    ctx->io[0x02] &= 0x7F;
    ctx->io[0x01] = 0xFF;
    ctx->io[0x0F] |= 0x08;
    if (ctx->host.serial_out) ctx->host.serial_out(ctx, sent);
}
