/*
 * Runs guest code located in RAM, the high page and the I/O region natively instead of through the
 * interpreter's fetch path. Each entry point returns true once it has moved pc and ticked the time
 * itself, and false to make the caller try the next handler or interpret. The wait-loop handler
 * collapses a whole countdown into one tick, while the others run one instruction per call.
 */
#include "dispatch/ram_handlers.h"

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "dispatch/ram_opcode.h"

using namespace ram_handlers_detail;

namespace {

struct WaitPattern {
    u8 bytes[8];
    u8 length;
    // Highest start address at which the pattern still ends by 0xFFFE: 0xFFF7 + 8 - 1 = 0xFFFE.
    u16 pc_limit;
    u16 ret_offset;
};

// The tails of the standard high-RAM OAM-DMA routine, longest first.
constexpr WaitPattern kWaitPatterns[3] = {
    {{0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9}, 8, 0xFFF7, 7},  // LDH (46),A; LD A,28; loop; RET
    {{0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9}, 6, 0xFFF9, 5},              // LD A,28; loop; RET
    {{0x3D, 0x20, 0xFD, 0xC9}, 4, 0xFFFB, 3},                          // DEC A; JR NZ,-3; RET
};

// Compares the bytes now in memory on every call, so a routine that was overwritten simply stops
// matching.
bool matches(GuestContext* ctx, u16 pc, const WaitPattern& p) {
    for (u8 i = 0; i < p.length; ++i)
        if (mem_read8(ctx, static_cast<u16>(pc + i)) != p.bytes[i]) return false;
    return true;
}

}  // namespace

bool exec_hram_dma_wait_idiom(GuestContext* ctx, u16 pc) {
    if (!ctx || pc < 0xFF80 || pc > 0xFFFE) return false;
    for (u32 k = 0; k < 3; ++k) {
        const WaitPattern& p = kWaitPatterns[k];
        if (pc > p.pc_limit || !matches(ctx, pc, p)) continue;
        u32 cycles;
        if (k == 0) {
            // Start the DMA as the LDH would, with its own address on the bus.
            ctx->pc = pc;
            mem_write8(ctx, 0xFF46, ctx->a);
            cycles = 656;
        } else if (k == 1) {
            cycles = 644;
        } else {
            // A is the live loop counter here. Each pass costs 4 + 12 cycles and the last 4 + 8,
            // so A = 0x28 gives 39 * 16 + 12 = 636. A = 0 wraps to 255 and gives 256 passes.
            cycles = static_cast<u32>(static_cast<u8>(ctx->a - 1)) * 16 + 12;
        }
        // State after the final DEC A from 1 to 0; carry stays as it was, since DEC does not touch
        // it.
        ctx->a = 0;
        ctx->f_z = 1;
        ctx->f_n = 1;
        ctx->f_h = 0;
        // Must point at the RET before the tick, because a stop during the tick leaves here and
        // resumes from pc.
        ctx->pc = static_cast<u16>(pc + p.ret_offset);
        guest_tick(ctx, cycles);
        if (ctx->stopped) return true;  // the RET runs at the next dispatch
        pop_and_jump(ctx, 4, true);
        guest_tick(ctx, 4);
        return true;
    }
    return false;
}

bool exec_io_region_control_flow(GuestContext* ctx, u16 pc) {
    if (!ctx || pc < 0xFF00 || pc > 0xFF7F || ctx->dma.active) return false;
    const u8 op = mem_read8(ctx, pc);
    const u16 next1 = static_cast<u16>(pc + 1);
    const u16 next3 = static_cast<u16>(pc + 3);
    switch (op) {
    case 0x00:
        advance(ctx, pc, 1, 4);
        return true;
    case 0xF3:
        ctx->ime = 0;
        ctx->ime_pending = 0;  // a DI also cancels an EI still pending
        advance(ctx, pc, 1, 4);
        return true;
    case 0xFB:
        ctx->ime = 1;  // at once here, not through ime_pending
        advance(ctx, pc, 1, 4);
        return true;
    case 0x18: {
        const u8 e = mem_read8(ctx, next1);
        ctx->pc = rel_target(pc, e);
        guest_tick(ctx, 12);
        return true;
    }
    case 0x20: case 0x28: case 0x30: case 0x38: {
        const u8 e = mem_read8(ctx, next1);
        if (condition_holds(ctx, (op >> 3) & 3)) {
            ctx->pc = rel_target(pc, e);
            guest_tick(ctx, 12);
        } else {
            advance(ctx, pc, 2, 8);
        }
        return true;
    }
    case 0xC3:
        split_jump(ctx, 15, mem_read16(ctx, next1));
        return true;
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
        const u16 nn = mem_read16(ctx, next1);
        const bool t = condition_holds(ctx, (op >> 3) & 3);
        // One cycle short of the full 16 taken or 12 not taken.
        split_jump(ctx, t ? 15 : 11, t ? nn : next3);
        return true;
    }
    case 0xCD:
    case 0xC4: case 0xCC: case 0xD4: case 0xDC:
    case 0xC9:
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
    case 0xD9:
        return exec_call_or_return(ctx, op, next1, next3);
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        // The vector is in the opcode: 0xEF & 0x38 = 0x28. The return address is the byte after
        // it.
        push_and_jump(ctx, next1, 8, true, op & 0x38);
        return true;
    case 0xE9:
        split_jump(ctx, 3, ctx->hl);
        return true;
    default:
        return false;
    }
}

bool exec_ram_instruction(GuestContext* ctx, u16 pc) {
    if (!ctx) return false;
    // High RAM stays executable during a DMA, work RAM and its echo do not.
    const bool hram = pc >= 0xFF80 && pc <= 0xFFFE;
    const bool wram = pc >= 0xC000 && pc <= 0xFDFF && !ctx->dma.active;
    if (!hram && !wram) return false;
    const u8 op = mem_read8(ctx, pc);
    if (!ram_handler_takes(op)) return false;
    return exec_ram_opcode(ctx, pc, op);
}

// Skips the null, region, DMA and opcode checks above, so the caller must have made them.
bool exec_ram_opcode(GuestContext* ctx, u16 pc, u8 op) { return ram_handlers_detail::ram_opcode(ctx, pc, op); }
