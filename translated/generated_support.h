#pragma once
// The helpers that generated translated code calls besides the guest ABI:
// the F byte for PUSH AF, the fast work-RAM and high-RAM paths of plain
// loads and stores, and the timed read of the read-modify-write forms.
// Inline so that the hot paths cost no call.
#include "core/bus.h"
#include "core/guest_abi.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"
#include "translated/one_hit_kill.h"

inline void compose_flags_register(GuestContext* ctx) {
    ctx->f = static_cast<u8>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) | (ctx->f_c ? 0x10 : 0));
}

// Work RAM and high RAM take the bus's own direct path (mem_read8); the
// picture-unit registers and DIV come from the I/O copy in benchmark mode
// only.
inline u8 fast_read8(GuestContext* ctx, u16 address) {
    if (benchmark_mode && !ctx->dma.active) {
        if (address >= 0xFF40 && address <= 0xFF4B) return ctx->io[address - 0xFF00];
        if (address == 0xFF04) return static_cast<u8>(ctx->div_counter >> 8);
    }
    return mem_read8(ctx, address);
}

inline void fast_write8(GuestContext* ctx, u16 address, u8 value) { mem_write8(ctx, address, value); }

// Always through the bus, so it sees the machine after the lead cycles.
inline u8 timed_read8(GuestContext* ctx, u16 address, u8 lead) {
    guest_tick(ctx, lead);
    const u8 value = mem_read8(ctx, address);
    guest_tick(ctx, 1);
    return value;
}
inline u8 timed_read8_7(GuestContext* ctx, u16 address) { return timed_read8(ctx, address, 7); }
inline u8 timed_read8_11(GuestContext* ctx, u16 address) { return timed_read8(ctx, address, 11); }
