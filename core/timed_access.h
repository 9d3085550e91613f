#pragma once
// A bus access inside an instruction: `lead` cycles, the access, `tail`
// cycles. Work RAM and high RAM are read and written by the CPU alone (no
// unit touches them while no DMA runs) and ROM reads depend on nothing but
// the controller, which only the CPU writes; so when the whole span only
// moves counters (inside the tick budget) and no EI takes effect in it, the
// access can come first and the span be one tick: the same machine comes
// out. Every other access keeps its cycle.
#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"

namespace timed_access_detail {
inline bool one_span(const GuestContext* ctx, u32 cycles) {
    return cycles < ctx->tick_budget && !ctx->ime_pending && bus_detail::dma_idle(ctx);
}
}  // namespace timed_access_detail

// The hooked bus read (mem_read8) at cycle `lead`.
[[gnu::always_inline]] inline u8 timed_read(GuestContext* ctx, u16 address, u32 lead, u32 tail) {
    if (timed_access_detail::one_span(ctx, lead + tail)) {
        if (const u8* p = bus_detail::pure_byte(ctx, address)) {
            const u8 v = *p;
            guest_tick_inline(ctx, lead + tail);
            return v;
        }
    }
    guest_tick_inline(ctx, lead);
    const u8 v = mem_read8(ctx, address);
    guest_tick_inline(ctx, tail);
    return v;
}

// The hooked bus write (mem_write8) at cycle `lead`.
[[gnu::always_inline]] inline void timed_write(GuestContext* ctx, u16 address, u8 value, u32 lead, u32 tail) {
    if (timed_access_detail::one_span(ctx, lead + tail)) {
        if (u8* p = bus_detail::plain_ram(ctx, address)) {
            *p = value;
            guest_tick_inline(ctx, lead + tail);
            return;
        }
    }
    guest_tick_inline(ctx, lead);
    mem_write8(ctx, address, value);
    guest_tick_inline(ctx, tail);
}

// Two plain-RAM bytes at a and b (the stack), or null: both or neither.
inline bool plain_pair(GuestContext* ctx, u16 a, u16 b, u8** pa, u8** pb) {
    *pa = bus_detail::plain_ram(ctx, a);
    *pb = bus_detail::plain_ram(ctx, b);
    return *pa && *pb;
}

// The little-endian word at a, a+1 when both bytes are pure (see
// bus_detail::pure_byte), for operands read inside one span.
inline bool pure_word(GuestContext* ctx, u16 a, u16* out) {
    const u8* lo = bus_detail::pure_byte(ctx, a);
    const u8* hi = bus_detail::pure_byte(ctx, static_cast<u16>(a + 1));
    if (!lo || !hi) return false;
    *out = static_cast<u16>(*lo | (*hi << 8));
    return true;
}
