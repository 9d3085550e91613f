/*
 * Performs one guest instruction fetched from RAM: a switch on the opcode reads operand bytes over
 * the bus, updates registers and flags in the context, moves pc and spends the instruction's
 * cycles. Register opcodes finish through advance, while jumps with a split last cycle go through
 * split_jump. Calls and returns sit in a helper that takes the following addresses instead of pc,
 * so that other regions can share it. A false result comes before the context is touched, so the
 * caller can still run the instruction another way.
 */
#pragma once
// The bodies of the RAM handlers (see ram_handlers.h), inline so that the
// interpreter, having read an opcode in work RAM, runs its handler from the
// same dispatch without a second decode.
#include "core/bus.h"
#include "core/guest_abi.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"
#include "core/timed_access.h"
#include "dispatch/ram_handlers.h"

// cc 0 NZ, 1 Z, 2 NC, 3 C; anything else is false.
inline bool condition_holds(const GuestContext* ctx, u8 cc) {
    // Callers pass (op >> 3) & 3: for 28, JR Z, 0x28 >> 3 is 5 and the low two bits give 1.
    switch (cc) {
    case 0: return ctx->f_z == 0;
    case 1: return ctx->f_z != 0;
    case 2: return ctx->f_c == 0;
    case 3: return ctx->f_c != 0;
    default: return false;
    }
}

// tick(cycles - 1), the hooked bus access, tick(1).
inline void mem_write8_timed(GuestContext* ctx, u16 address, u8 value, u8 cycles) {
    // cycles must be at least 1, since the subtraction is unsigned and 0 would wrap. With 12, the
    // access comes after 11 cycles.
    timed_write(ctx, address, value, cycles - 1u, 1);
}

inline u8 mem_read8_timed(GuestContext* ctx, u16 address, u8 cycles) { return timed_read(ctx, address, cycles - 1u, 1); }

namespace ram_handlers_detail {

// The offset is signed and counts from the end of the two-byte instruction: at C000, FE is -2 and
// gives C000 again, while 05 gives C007.
inline u16 rel_target(u16 pc, u8 e) { return static_cast<u16>(pc + 2 + static_cast<i8>(e)); }

// pc moves before the time is spent, so whatever the tick runs sees the next instruction's
// address.
inline void advance(GuestContext* ctx, u16 pc, u16 length, u32 cycles) {
    ctx->pc = static_cast<u16>(pc + length);
    guest_tick_inline(ctx, cycles);
}

// tick(lead), pc = target, tick(1): the new pc is visible inside the last
// cycle, to nothing when the whole is one span.
inline void split_jump(GuestContext* ctx, u32 lead, u16 target) {
    // Both paths spend lead + 1 cycles, so callers pass one less than the instruction's total: 15
    // for a 16-cycle JP.
    if (timed_access_detail::one_span(ctx, lead + 1)) {
        ctx->pc = target;
        guest_tick_inline(ctx, lead + 1);
        return;
    }
    guest_tick_inline(ctx, lead);
    ctx->pc = target;
    guest_tick_inline(ctx, 1);
}

// Register by index B C D E H L - A; never 6, the (HL) operand, which is
// timed by its caller.
inline u8& reg_by_index(GuestContext* ctx, u8 index) {
    // The index is bits 3 to 5 of the opcode: 3C gives 7, which is A. The result is a reference,
    // so callers change the register in place. Index 6 would silently land on A.
    switch (index) {
    case 0: return ctx->b;
    case 1: return ctx->c;
    case 2: return ctx->d;
    case 3: return ctx->e;
    case 4: return ctx->h;
    case 5: return ctx->l;
    default: return ctx->a;
    }
}

// CALL, CALL cc, RET, RET cc and RETI: the same in the I/O area and in RAM.
// next1 and next3 follow the opcode; false for any other opcode.
inline bool exec_call_or_return(GuestContext* ctx, u8 op, u16 next1, u16 next3) {
    switch (op) {
    case 0xCD:
        // next3, the address after the three-byte call, is what the callee returns to.
        push_and_jump(ctx, next3, 16, true, mem_read16(ctx, next1));
        return true;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
        // The operand is read whether or not the call is taken; an untaken call spends 11 + 1 = 12
        // cycles.
        const u16 nn = mem_read16(ctx, next1);
        if (condition_holds(ctx, (op >> 3) & 3)) push_and_jump(ctx, next3, 16, true, nn);
        else split_jump(ctx, 11, next3);
        return true;
    }
    case 0xC9:
        op_ret(ctx);
        return true;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
        // RET cc is one byte long, so next1 is the following instruction here, not an operand.
        // Untaken, it costs 7 + 1 = 8 cycles.
        if (condition_holds(ctx, (op >> 3) & 3)) op_ret_taken(ctx);
        else split_jump(ctx, 7, next1);
        return true;
    case 0xD9:
        op_reti(ctx);
        return true;
    default:
        return false;
    }
}

// exec_ram_opcode's body.
[[gnu::always_inline]] inline bool ram_opcode(GuestContext* ctx, u16 pc, u8 op) {
    // Both addresses wrap at 16 bits: at FFFF, p1 is 0000.
    const u16 p1 = static_cast<u16>(pc + 1);
    const u16 p3 = static_cast<u16>(pc + 3);
    switch (op) {
    case 0x00:
        advance(ctx, pc, 1, 4);
        return true;
    case 0x40:
        advance(ctx, pc, 1, 4);
        // pc is already past the opcode and its 4 cycles are spent when the stop is requested.
        if (stop_on_test_breakpoint == 1) ctx->stopped = 1;
        return true;
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
        u8& r = reg_by_index(ctx, (op >> 3) & 7);
        // Half carry must come from the old value: 0F sets it and becomes 10. FF becomes 00 with Z
        // and H set. Carry is left alone.
        ctx->f_h = (r & 0x0F) == 0x0F;
        r = static_cast<u8>(r + 1);
        ctx->f_z = r == 0;
        ctx->f_n = 0;
        advance(ctx, pc, 1, 4);
        return true;
    }
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
        u8& r = reg_by_index(ctx, (op >> 3) & 7);
        // A borrow from bit 4 happens only when the old low nibble is 0: 10 becomes 0F with H set.
        // Carry is left alone here too.
        ctx->f_h = (r & 0x0F) == 0;
        r = static_cast<u8>(r - 1);
        ctx->f_z = r == 0;
        ctx->f_n = 1;
        advance(ctx, pc, 1, 4);
        return true;
    }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        reg_by_index(ctx, (op >> 3) & 7) = mem_read8(ctx, p1);
        advance(ctx, pc, 2, 8);
        return true;
    case 0xAF:
        ctx->a = 0;
        ctx->f_z = 1;
        ctx->f_n = ctx->f_h = ctx->f_c = 0;
        advance(ctx, pc, 1, 4);
        return true;
    case 0xE6: case 0xF6: case 0xEE: {
        const u8 n = mem_read8(ctx, p1);
        ctx->a = op == 0xE6 ? (ctx->a & n) : op == 0xF6 ? (ctx->a | n) : (ctx->a ^ n);
        ctx->f_z = ctx->a == 0;
        ctx->f_n = 0;
        // Of the three operations only AND sets half carry.
        ctx->f_h = op == 0xE6;
        ctx->f_c = 0;
        advance(ctx, pc, 2, 8);
        return true;
    }
    case 0xFE: {
        const u8 n = mem_read8(ctx, p1);
        ctx->f_z = ctx->a == n;
        ctx->f_n = 1;
        // The flags are those of A - n, but A keeps its value. With A = 3C and n = 2F, F > C sets
        // H, while 3C is not below 2F, so C stays clear.
        ctx->f_h = (n & 0x0F) > (ctx->a & 0x0F);
        ctx->f_c = ctx->a < n;
        advance(ctx, pc, 2, 8);
        return true;
    }
    case 0x18:
        ctx->pc = rel_target(pc, mem_read8(ctx, p1));
        guest_tick_inline(ctx, 12);
        return true;
    case 0x20: case 0x28: case 0x30: case 0x38: {
        const u8 e = mem_read8(ctx, p1);
        const bool t = condition_holds(ctx, (op >> 3) & 3);
        // Untaken, the jump still skips its offset byte and costs 8 cycles instead of 12.
        ctx->pc = t ? rel_target(pc, e) : static_cast<u16>(pc + 2);
        guest_tick_inline(ctx, t ? 12 : 8);
        return true;
    }
    case 0xC3:
        // No pc limit: at FFFE the operand comes from FFFF and 0000.
        split_jump(ctx, 15, mem_read16(ctx, p1));
        return true;
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
        // FFFD is the last pc whose two operand bytes, at FFFE and FFFF, fit below the wrap.
        if (pc > 0xFFFD) return false;
        const u16 nn = mem_read16(ctx, p1);
        const bool t = condition_holds(ctx, (op >> 3) & 3);
        op_jump(ctx, t ? nn : p3, t ? 16 : 12);
        return true;
    }
    case 0xE9:
        split_jump(ctx, 3, ctx->hl);
        return true;
    case 0xCD:
    case 0xC4: case 0xCC: case 0xD4: case 0xDC:
        // One lower than the limit for jumps, so that the return address pc + 3 is at most FFFF.
        if (pc > 0xFFFC) return false;
        return exec_call_or_return(ctx, op, p1, p3);
    case 0xC9:
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
    case 0xD9:
        return exec_call_or_return(ctx, op, p1, p3);
    case 0x77:
        // pc moves only after the access, so the write and its cycles run with pc still on this
        // instruction.
        mem_write8_timed(ctx, ctx->hl, ctx->a, 8);
        ctx->pc = p1;
        return true;
    case 0x7E:
        ctx->a = mem_read8_timed(ctx, ctx->hl, 8);
        ctx->pc = p1;
        return true;
    case 0x22: case 0x32:
        op_ld_hl_step_a(ctx, ctx->a, op == 0x22 ? 1 : -1);
        ctx->pc = p1;
        return true;
    case 0x2A: case 0x3A:
        ctx->a = op_ld_a_hl_step(ctx, op == 0x2A ? 1 : -1);
        ctx->pc = p1;
        return true;
    case 0xE2:
        mem_write8_timed(ctx, static_cast<u16>(0xFF00 + ctx->c), ctx->a, 8);
        ctx->pc = p1;
        return true;
    case 0xF2:
        ctx->a = mem_read8_timed(ctx, static_cast<u16>(0xFF00 + ctx->c), 8);
        ctx->pc = p1;
        return true;
    case 0xE0: {
        // The operand is fetched before any time passes; only the access to the FF00 page is
        // timed.
        const u8 n = mem_read8(ctx, p1);
        mem_write8_timed(ctx, static_cast<u16>(0xFF00 + n), ctx->a, 12);
        ctx->pc = static_cast<u16>(pc + 2);
        return true;
    }
    case 0xF0: {
        const u8 n = mem_read8(ctx, p1);
        ctx->a = mem_read8_timed(ctx, static_cast<u16>(0xFF00 + n), 12);
        ctx->pc = static_cast<u16>(pc + 2);
        return true;
    }
    case 0xEA: {
        if (pc > 0xFFFD) return false;
        mem_write8_timed(ctx, mem_read16(ctx, p1), ctx->a, 16);
        ctx->pc = p3;
        return true;
    }
    case 0xFA: {
        if (pc > 0xFFFD) return false;
        ctx->a = mem_read8_timed(ctx, mem_read16(ctx, p1), 16);
        ctx->pc = p3;
        return true;
    }
    case 0xE8:
        // pc moves first here, so the helper is given the operand's address in p1 instead of
        // deriving it from pc.
        ctx->pc = static_cast<u16>(pc + 2);
        op_add_sp_e8(ctx, p1);
        return true;
    case 0xF8:
        ctx->pc = static_cast<u16>(pc + 2);
        op_ld_hl_sp_e8(ctx, p1);
        return true;
    default:
        // A case added to this switch needs its bit in kTakenOpcodes too, because
        // ram_handler_takes answers from that table alone.
        return false;
    }
}

}  // namespace ram_handlers_detail
