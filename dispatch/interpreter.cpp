#include "dispatch/interpreter.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/bus.h"
#include "core/entry_trace_hook.h"
#include "core/guest_abi.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"
#include "core/timed_access.h"
#include "dispatch/fallback.h"
#include "dispatch/ram_handlers.h"
#include "dispatch/ram_opcode.h"
#include "translated/page_dispatch.h"

// clang-format off
const u8 interp_base_cycles[256] = {
//   x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     4, 12,  8,  8,  4,  4,  8,  4, 20,  8,  8,  8,  4,  4,  8,  4,  // 0x
     4, 12,  8,  8,  4,  4,  8,  4, 12,  8,  8,  8,  4,  4,  8,  4,  // 1x
     8, 12,  8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,  // 2x
     8, 12,  8,  8, 12, 12, 12,  4,  8,  8,  8,  8,  4,  4,  8,  4,  // 3x
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 4x
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 5x
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 6x
     8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,  // 7x
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 8x
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 9x
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // Ax
     4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // Bx
     8, 12, 12, 16, 12, 16,  8, 16,  8, 16, 12,  4, 12, 24,  8, 16,  // Cx
     8, 12, 12,  4, 12, 16,  8, 16,  8, 16, 12,  4, 12,  4,  8, 16,  // Dx
    12, 12,  8,  4,  4, 16,  8, 16, 16,  4, 16,  4,  4,  4,  8, 16,  // Ex
    12, 12,  8,  4,  4, 16,  8, 16, 12,  8, 16,  4,  4,  4,  8, 16,  // Fx
};
// clang-format on

namespace {

constexpr u8 cb_cycles_of(int x) {
    if ((x & 7) != 6) return 8;
    return (x >= 0x40 && x < 0x80) ? 12 : 16;
}

struct CbTable {
    u8 v[256];
    constexpr CbTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = cb_cycles_of(i);
    }
};
constexpr CbTable kCbTable{};

}  // namespace

const u8 interp_cb_cycles[256] = {
#define CB16(r) kCbTable.v[r], kCbTable.v[r + 1], kCbTable.v[r + 2], kCbTable.v[r + 3], kCbTable.v[r + 4], \
        kCbTable.v[r + 5], kCbTable.v[r + 6], kCbTable.v[r + 7], kCbTable.v[r + 8], kCbTable.v[r + 9],     \
        kCbTable.v[r + 10], kCbTable.v[r + 11], kCbTable.v[r + 12], kCbTable.v[r + 13], kCbTable.v[r + 14], \
        kCbTable.v[r + 15]
    CB16(0x00), CB16(0x10), CB16(0x20), CB16(0x30), CB16(0x40), CB16(0x50), CB16(0x60), CB16(0x70),
    CB16(0x80), CB16(0x90), CB16(0xA0), CB16(0xB0), CB16(0xC0), CB16(0xD0), CB16(0xE0), CB16(0xF0),
#undef CB16
};

namespace {

inline u8 fetch8(GuestContext* ctx) {
    const u16 at = ctx->pc;
    ctx->pc = static_cast<u16>(at + 1);
    return mem_read8(ctx, at);
}

inline u16 fetch16(GuestContext* ctx) {
    const u16 at = ctx->pc;
    ctx->pc = static_cast<u16>(at + 2);
    return mem_read16(ctx, at);
}

inline u8 get_reg(GuestContext* ctx, u8 index) { return ram_handlers_detail::reg_by_index(ctx, index); }

// interp_set_register, inlined where the index is a constant.
[[gnu::always_inline]] inline void set_reg(GuestContext* ctx, u8 index, u8 value) {
    switch (index & 7) {
    case 0: ctx->b = value; break;
    case 1: ctx->c = value; break;
    case 2: ctx->d = value; break;
    case 3: ctx->e = value; break;
    case 4: ctx->h = value; break;
    case 5: ctx->l = value; break;
    case 6: mem_write8(ctx, ctx->hl, value); break;
    default: ctx->a = value; break;
    }
}

inline void trace_jump(GuestContext* ctx, u16 target) {
    if (ctx->entry_trace_enabled) trace_entry(ctx, target < 0x4000 ? 0 : ctx->rom_bank, target);
}

inline void alu_op(GuestContext* ctx, u8 which, u8 v) {
    switch (which) {
    case 0: alu_add8(ctx, v); break;
    case 1: alu_adc8(ctx, v); break;
    case 2: alu_sub8(ctx, v); break;
    case 3: alu_sbc8(ctx, v); break;
    case 4: alu_and8(ctx, v); break;
    case 5: alu_xor8(ctx, v); break;
    case 6: alu_or8(ctx, v); break;
    default: alu_cp8(ctx, v); break;
    }
}

inline u8 cb_shift(GuestContext* ctx, u8 which, u8 v) {
    switch (which) {
    case 0: return cb_rlc(ctx, v);
    case 1: return cb_rrc(ctx, v);
    case 2: return cb_rl(ctx, v);
    case 3: return cb_rr(ctx, v);
    case 4: return cb_sla(ctx, v);
    case 5: return cb_sra(ctx, v);
    case 6: return cb_swap(ctx, v);
    default: return cb_srl(ctx, v);
    }
}

u16* pair_by_index(GuestContext* ctx, u8 index) {
    switch (index) {
    case 0: return &ctx->bc;
    case 1: return &ctx->de;
    case 2: return &ctx->hl;
    default: return &ctx->sp;
    }
}

// Returns the cycles still to tick, or a negative value when a control
// transfer was taken and the block ends.
constexpr int kLeft = -1;

// The instruction's `cycles` as one span (see core/timed_access.h): its
// accesses may all come first and its time be one tick.
inline bool whole(const GuestContext* ctx, u32 cycles) { return timed_access_detail::one_span(ctx, cycles); }

// JP nn, JP cc,nn, CALL nn and CALL cc,nn as one span: the operand from
// ROM or RAM, the push to a stack in RAM. False (nothing done) otherwise.
bool whole_jump(GuestContext* ctx, bool taken, bool call) {
    const u32 cycles = !taken ? 12 : call ? 24 : 16;
    u16 nn;
    if (!whole(ctx, cycles) || !pure_word(ctx, ctx->pc, &nn)) return false;
    const u16 next = static_cast<u16>(ctx->pc + 2);
    if (taken && call) {
        u8 *high, *low;
        if (!plain_pair(ctx, static_cast<u16>(ctx->sp - 1), static_cast<u16>(ctx->sp - 2), &high, &low)) return false;
        *high = static_cast<u8>(next >> 8);
        *low = static_cast<u8>(next);
        ctx->sp = static_cast<u16>(ctx->sp - 2);
    }
    if (taken) trace_jump(ctx, nn);
    ctx->pc = taken ? nn : next;
    guest_tick_inline(ctx, cycles);
    return true;
}

// Read-modify-write of (HL) in RAM as one span of `cycles`.
template <class Op>
bool whole_modify(GuestContext* ctx, u32 cycles, Op op) {
    if (!whole(ctx, cycles)) return false;
    u8* p = bus_detail::plain_ram(ctx, ctx->hl);
    if (!p) return false;
    *p = op(*p);
    guest_tick_inline(ctx, cycles);
    return true;
}

// The instruction CB x; one function per x, so that x is decoded once.
template <u8 x>
[[gnu::flatten]] int execute_cb_op(GuestContext* ctx) {
    const u8 r = x & 7;
    const u8 sel = (x >> 3) & 7;
    if (r == 6 && x >= 0x40 && x < 0x80) {
        cb_bit(ctx, sel, timed_read(ctx, ctx->hl, 11, 1));
        return 0;
    }
    if (r == 6 && whole_modify(ctx, 16, [&](u8 v) {
            if (x < 0x40) return cb_shift(ctx, sel, v);
            return x < 0xC0 ? static_cast<u8>(v & ~(1u << sel)) : static_cast<u8>(v | (1u << sel));
        }))
        return 0;
    u8 v;
    if (r == 6) {
        v = timed_read(ctx, ctx->hl, 11, 1);
    } else {
        v = get_reg(ctx, r);
    }
    u8 result;
    if (x < 0x40) {
        result = cb_shift(ctx, sel, v);
    } else if (x < 0x80) {
        cb_bit(ctx, sel, v);
        return r == 6 ? 0 : interp_cb_cycles[x];
    } else if (x < 0xC0) {
        result = static_cast<u8>(v & ~(1u << sel));
    } else {
        result = static_cast<u8>(v | (1u << sel));
    }
    if (r == 6) {
        mem_write8(ctx, ctx->hl, result);
        guest_tick_inline(ctx, 4);
        return 0;
    }
    set_reg(ctx, r, result);
    return interp_cb_cycles[x];
}

template <std::size_t... X>
constexpr std::array<int (*)(GuestContext*), 256> cb_ops(std::index_sequence<X...>) {
    return {execute_cb_op<static_cast<u8>(X)>...};
}
constexpr std::array<int (*)(GuestContext*), 256> kCbOps = cb_ops(std::make_index_sequence<256>{});

int execute_cb(GuestContext* ctx) { return kCbOps[fetch8(ctx)](ctx); }

// The regular blocks, 0x40-0xBF: LD r,r' / HALT and the ALU with A. Small
// enough to inline into the per-opcode steps below, unlike the switch.
[[gnu::always_inline]] inline int execute_block(GuestContext* ctx, u8 op) {
    const int o = interp_base_cycles[op];
    if (op < 0x80) {
        if (op == 0x76) {
            guest_halt(ctx, ctx->pc, 4);
            return kLeft;
        }
        const u8 dst = (op >> 3) & 7;
        const u8 src = op & 7;
        if (src == 6) {
            const u8 v = timed_read(ctx, ctx->hl, 7, 1);
            set_reg(ctx, dst, v);
            return 0;
        }
        if (dst == 6) {
            timed_write(ctx, ctx->hl, get_reg(ctx, src), 7, 1);
            return 0;
        }
        if (op == 0x40 && stop_on_test_breakpoint == 1) ctx->stopped = 1;
        set_reg(ctx, dst, get_reg(ctx, src));
        return o;
    }
    const u8 src = op & 7;
    if (src == 6) {
        const u8 v = timed_read(ctx, ctx->hl, 7, 1);
        alu_op(ctx, (op >> 3) & 7, v);
        return 0;
    }
    alu_op(ctx, (op >> 3) & 7, get_reg(ctx, src));
    return o;
}

// Inlined into the per-opcode steps below, where the switch folds away.
[[gnu::always_inline]] inline int execute(GuestContext* ctx, u8 op, u16 at) {
    if (op >= 0x40 && op < 0xC0) return execute_block(ctx, op);
    const int o = interp_base_cycles[op];
    switch (op) {
    // --- 8-bit loads with an immediate, INC r / DEC r
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        set_reg(ctx, (op >> 3) & 7, fetch8(ctx));
        return o;
    case 0x36: {
        const u8 n = fetch8(ctx);
        timed_write(ctx, ctx->hl, n, 11, 1);
        return 0;
    }
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
        const u8 r = (op >> 3) & 7;
        set_reg(ctx, r, alu_inc8(ctx, get_reg(ctx, r)));
        return o;
    }
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
        const u8 r = (op >> 3) & 7;
        set_reg(ctx, r, alu_dec8(ctx, get_reg(ctx, r)));
        return o;
    }
    case 0x34: case 0x35: {
        if (whole_modify(ctx, 12, [&](u8 v) { return op == 0x34 ? alu_inc8(ctx, v) : alu_dec8(ctx, v); })) return 0;
        const u8 v = timed_read(ctx, ctx->hl, 7, 1);
        mem_write8(ctx, ctx->hl, op == 0x34 ? alu_inc8(ctx, v) : alu_dec8(ctx, v));
        guest_tick_inline(ctx, 4);
        return 0;
    }

    // --- loads through BC, DE, HL+/-, nn and the high page
    case 0x02: case 0x12:
        timed_write(ctx, op == 0x02 ? ctx->bc : ctx->de, ctx->a, 7, 1);
        return 0;
    case 0x0A: case 0x1A:
        ctx->a = timed_read(ctx, op == 0x0A ? ctx->bc : ctx->de, 7, 1);
        return 0;
    case 0x22: case 0x32:
        op_ld_hl_step_a(ctx, ctx->a, op == 0x22 ? 1 : -1);
        return 0;
    case 0x2A: case 0x3A:
        ctx->a = op_ld_a_hl_step(ctx, op == 0x2A ? 1 : -1);
        return 0;
    case 0xE0: {
        const u8 n = fetch8(ctx);
        timed_write(ctx, static_cast<u16>(0xFF00 + n), ctx->a, 11, 1);
        return 0;
    }
    case 0xF0: {
        const u8 n = fetch8(ctx);
        ctx->a = timed_read(ctx, static_cast<u16>(0xFF00 + n), 11, 1);
        return 0;
    }
    case 0xE2:
        timed_write(ctx, static_cast<u16>(0xFF00 + ctx->c), ctx->a, 7, 1);
        return 0;
    case 0xF2:
        ctx->a = timed_read(ctx, static_cast<u16>(0xFF00 + ctx->c), 7, 1);
        return 0;
    case 0xEA: {
        const u16 nn = fetch16(ctx);
        timed_write(ctx, nn, ctx->a, 15, 1);
        return 0;
    }
    case 0xFA: {
        const u16 nn = fetch16(ctx);
        ctx->a = timed_read(ctx, nn, 15, 1);
        return 0;
    }

    // --- 16-bit loads and arithmetic
    case 0x01: case 0x11: case 0x21: case 0x31:
        *pair_by_index(ctx, op >> 4) = fetch16(ctx);
        return o;
    case 0x08:
        mem_write16(ctx, fetch16(ctx), ctx->sp);
        return o;
    case 0xF9:
        ctx->sp = ctx->hl;
        return o;
    case 0x09: case 0x19: case 0x29: case 0x39:
        alu_add_hl(ctx, *pair_by_index(ctx, op >> 4));
        return o;
    case 0x03: case 0x13: case 0x23: case 0x33:
        op_inc16(ctx, pair_by_index(ctx, op >> 4));
        return 0;
    case 0x0B: case 0x1B: case 0x2B: case 0x3B:
        op_dec16(ctx, pair_by_index(ctx, op >> 4));
        return 0;
    case 0xE8: {
        const u16 at = ctx->pc;
        ctx->pc = static_cast<u16>(at + 1);
        op_add_sp_e8(ctx, at);
        return 0;
    }
    case 0xF8: {
        const u16 at = ctx->pc;
        ctx->pc = static_cast<u16>(at + 1);
        op_ld_hl_sp_e8(ctx, at);
        return 0;
    }
    case 0xC5: case 0xD5: case 0xE5:
        op_push16(ctx, *pair_by_index(ctx, (op >> 4) - 0xC));
        return 0;
    case 0xF5:
        ctx->f = static_cast<u8>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                 (ctx->f_c ? 0x10 : 0));
        op_push16(ctx, ctx->af & 0xFFF0);
        return 0;
    case 0xC1: case 0xD1: case 0xE1:
        *pair_by_index(ctx, (op >> 4) - 0xC) = op_pop16(ctx);
        return 0;
    case 0xF1:
        ctx->af = op_pop16(ctx) & 0xFFF0;
        ctx->f_z = (ctx->f >> 7) & 1;
        ctx->f_n = (ctx->f >> 6) & 1;
        ctx->f_h = (ctx->f >> 5) & 1;
        ctx->f_c = (ctx->f >> 4) & 1;
        return 0;

    // --- ALU with an immediate, rotates of A, flag operations
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        alu_op(ctx, (op >> 3) & 7, fetch8(ctx));
        return o;
    case 0x07: op_rlca(ctx); return o;
    case 0x0F: op_rrca(ctx); return o;
    case 0x17: op_rla(ctx); return o;
    case 0x1F: op_rra(ctx); return o;
    case 0x27: op_daa(ctx); return o;
    case 0x2F:
        ctx->a = static_cast<u8>(~ctx->a);
        ctx->f_n = ctx->f_h = 1;
        return o;
    case 0x37:
        ctx->f_n = ctx->f_h = 0;
        ctx->f_c = 1;
        return o;
    case 0x3F:
        ctx->f_n = ctx->f_h = 0;
        ctx->f_c = ctx->f_c ? 0 : 1;
        return o;
    case 0x00:
        return o;

    // --- interrupt control, STOP, CB prefix
    case 0xF3:
        ctx->ime = 0;
        ctx->ime_pending = 0;
        return o;
    case 0xFB:
        ctx->ime_pending = 1;  // takes effect at the end of this tick
        return o;
    case 0x10:
        guest_stop(ctx);
        ctx->pc = static_cast<u16>(ctx->pc + 1);  // the operand byte
        return o;
    case 0xCB:
        return execute_cb(ctx);

    // --- control transfers
    case 0x18: {
        const i8 e = static_cast<i8>(fetch8(ctx));
        const u16 target = static_cast<u16>(ctx->pc + e);
        trace_jump(ctx, target);
        ctx->pc = target;
        guest_tick_inline(ctx, 12);
        return kLeft;
    }
    case 0x20: case 0x28: case 0x30: case 0x38: {
        const i8 e = static_cast<i8>(fetch8(ctx));
        if (!condition_holds(ctx, (op >> 3) & 3)) return o;
        const u16 target = static_cast<u16>(ctx->pc + e);
        trace_jump(ctx, target);
        ctx->pc = target;
        guest_tick_inline(ctx, 12);
        return kLeft;
    }
    case 0xC3: {
        if (whole_jump(ctx, true, false)) return kLeft;
        const u16 nn = interp_fetch_imm16(ctx);
        trace_jump(ctx, nn);
        op_jump(ctx, nn, 4);
        return kLeft;
    }
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
        const bool taken = condition_holds(ctx, (op >> 3) & 3);
        if (whole_jump(ctx, taken, false)) return taken ? kLeft : 0;
        const u16 nn = interp_fetch_imm16(ctx);
        if (!taken) return 0;
        trace_jump(ctx, nn);
        op_jump(ctx, nn, 4);
        return kLeft;
    }
    case 0xCD: {
        if (whole_jump(ctx, true, true)) return kLeft;
        const u16 nn = interp_fetch_imm16(ctx);
        trace_jump(ctx, nn);
        op_call_fetched(ctx, nn, ctx->pc);
        return kLeft;
    }
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
        const bool taken = condition_holds(ctx, (op >> 3) & 3);
        if (whole_jump(ctx, taken, true)) return taken ? kLeft : 0;
        const u16 nn = interp_fetch_imm16(ctx);
        if (!taken) return 0;
        trace_jump(ctx, nn);
        op_call_fetched(ctx, nn, ctx->pc);
        return kLeft;
    }
    case 0xC9:
        op_ret(ctx);
        return kLeft;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
        if (!condition_holds(ctx, (op >> 3) & 3)) return o;
        op_ret_taken(ctx);
        return kLeft;
    case 0xD9:
        op_reti(ctx);
        return kLeft;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        op_rst(ctx, op & 0x38, ctx->pc);
        return kLeft;
    case 0xE9:
        trace_jump(ctx, ctx->hl);
        op_jump(ctx, ctx->hl, 4);
        return kLeft;

    default:
        // The eleven unused opcodes run as 4-cycle no-ops.
        std::fprintf(stderr, "[GB] Interpreter (0x%04X): Executed unused opcode 0x%02X\n",
                     static_cast<unsigned>(at), static_cast<unsigned>(op));
        return o;
    }
}

// One instruction read at `at` in work RAM with the bus free: the RAM
// handler where it takes the opcode, else the interpreter's own code. One
// function per opcode, so that the opcode is decoded once.
enum class Step : u8 { kNext, kEnd };
using StepFunction = Step (*)(GuestContext*, u16);

template <u8 Op>
[[gnu::flatten]] Step work_ram_step(GuestContext* ctx, u16 at) {
    if constexpr (ram_handler_takes(Op)) {
        if (ram_handlers_detail::ram_opcode(ctx, at, Op)) return Step::kNext;
    }
    ctx->pc = static_cast<u16>(at + 1);
    int rest;
    if constexpr (Op >= 0x40 && Op < 0xC0) rest = execute_block(ctx, Op);
    else rest = execute(ctx, Op, at);
    if (rest == kLeft) return Step::kEnd;
    guest_tick_inline(ctx, static_cast<u32>(rest));
    return Step::kNext;
}

template <std::size_t... Op>
constexpr std::array<StepFunction, 256> work_ram_steps(std::index_sequence<Op...>) {
    return {work_ram_step<static_cast<u8>(Op)>...};
}
constexpr std::array<StepFunction, 256> kWorkRamSteps = work_ram_steps(std::make_index_sequence<256>{});

[[gnu::always_inline]] inline bool try_native_handlers(GuestContext* ctx, u16 pc) {
    if (pc < 0xC000 || pc == 0xFFFF) return false;
    if (pc >= 0xFF00 && pc <= 0xFF7F && exec_io_region_control_flow(ctx, pc)) return true;
    if (pc >= 0xFF80 && exec_hram_dma_wait_idiom(ctx, pc)) return true;
    return exec_ram_instruction(ctx, pc);
}

}  // namespace

u16 interp_fetch_imm16(GuestContext* ctx) {
    guest_tick_inline(ctx, 7);
    const u8 lo = fetch8(ctx);
    guest_tick_inline(ctx, 1);
    guest_tick_inline(ctx, 3);
    const u8 hi = fetch8(ctx);
    guest_tick_inline(ctx, 1);
    return static_cast<u16>(lo | (hi << 8));
}

void interp_set_register(GuestContext* ctx, u8 index, u8 value) { set_reg(ctx, index, value); }

namespace {

// The ROM pages' entry queries, for handing back to translated code.
struct RomQueries {
    PageEntryQuery page[0x80];
    constexpr RomQueries() : page() {
#define VESPER_ROUTE_QUERY(pg) if (0x##pg < 0x80) page[0x##pg & 0x7F] = translated_entry_page_##pg;
        VESPER_PAGE_DISPATCHERS(VESPER_ROUTE_QUERY)
#undef VESPER_ROUTE_QUERY
    }
};
constexpr RomQueries kRomQueries{};

// A fall-through that reaches translated ROM code ends the block there, so
// an interpreted stretch costs no more than its own instructions.
inline bool translated_next(GuestContext* ctx) {
    const u16 pc = ctx->pc;
    return pc < 0x8000 && kRomQueries.page[pc >> 8](pc, rom_bank_mapped(ctx, pc));
}

}  // namespace

namespace {

// One instruction whose opcode was read at `at`, pc past it, by the general
// path; one function per opcode, so that the opcode is decoded once. A
// fall-through into translated code ends the block (not after EI: the next
// instruction still runs before any interrupt).
template <u8 Op>
[[gnu::flatten]] Step fetched_step(GuestContext* ctx, u16 at) {
    int rest;
    if constexpr (Op >= 0x40 && Op < 0xC0) rest = execute_block(ctx, Op);
    else rest = execute(ctx, Op, at);
    if (rest == kLeft) return Step::kEnd;
    guest_tick_inline(ctx, static_cast<u32>(rest));
    if constexpr (Op != 0xFB) {
        if (translation_has_entries && translated_next(ctx)) return Step::kEnd;
    }
    return Step::kNext;
}

template <std::size_t... Op>
constexpr std::array<StepFunction, 256> fetched_steps(std::index_sequence<Op...>) {
    return {fetched_step<static_cast<u8>(Op)>...};
}
constexpr std::array<StepFunction, 256> kFetchedSteps = fetched_steps(std::make_index_sequence<256>{});

// The opcode at `at` after a HALT bug: read without advancing pc, so that
// it is read again as whatever follows it; no native handler is tried.
inline Step halt_bug_step(GuestContext* ctx, u16 at) {
    const u8 op = mem_read8(ctx, at);
    ctx->halt_bug = 0;
    return kFetchedSteps[op](ctx, at);
}

// One instruction at pc by the general path: work RAM with the bus free,
// a native handler, else a fetch through the bus.
[[gnu::always_inline]] inline Step step_at(GuestContext* ctx) {
    const u16 at = ctx->pc;
    if (at >= 0xC000) {
        if (at < 0xE000 && bus_detail::dma_idle(ctx)) return kWorkRamSteps[*bus_detail::plain_ram(ctx, at)](ctx, at);
        if (try_native_handlers(ctx, at)) return Step::kNext;
    }
    ctx->pc = static_cast<u16>(at + 1);
    return kFetchedSteps[mem_read8(ctx, at)](ctx, at);
}

// A block of a call without an instruction limit, trace or single step,
// none of which changes within a call: their checks are left out. Only a
// HALT sets halt_bug, and it ends the block, so only the first instruction
// can be a HALT-bug repeat.
u32 run_plain_block(GuestContext* ctx) {
    if (ctx->stopped) return 0;
    u32 count = 1;
    if (ctx->halt_bug) {
        if (halt_bug_step(ctx, ctx->pc) == Step::kEnd) return count;
    } else if (step_at(ctx) == Step::kEnd) {
        return count;
    }
    while (!ctx->stopped) {
        ++count;
        if (step_at(ctx) == Step::kEnd) break;
    }
    return count;
}

// A block with the per-instruction checks of an instruction limit, the
// register trace and single steps.
u32 run_checked_block(GuestContext* ctx) {
    u32 count = 0;
    while (!ctx->stopped) {
        if (instruction_limit != 0 && instruction_counter >= instruction_limit) {
            std::fprintf(stderr, "[LIMIT] Reached instruction limit %" PRIu64 "\n", instruction_limit);
            if (limit_exit_callback) limit_exit_callback();
            guest_limit_exit();
        }
        instruction_counter += 1;
        if (trace_enabled == 1) {
            std::fprintf(stderr,
                         "[GB] Interpreter (0x%04X): Regs A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X "
                         "SP=%04X HL=%04X\n",
                         ctx->pc, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, ctx->hl);
        }
        ++count;
        const Step step = ctx->halt_bug ? halt_bug_step(ctx, ctx->pc) : step_at(ctx);
        if (step == Step::kEnd || ctx->single_step) break;
    }
    return count;
}

}  // namespace

void interpret(GuestContext* ctx, u16 pc) {
    ctx->pc = pc;
    const u16 entry_bank = rom_bank_mapped(ctx, pc);
    const u32 c0 = ctx->cycles;
    if (ctx->entry_trace_enabled == 1) trace_entry(ctx, entry_bank, pc);
    u32 count;
    if (instruction_limit == 0 && trace_enabled != 1 && !ctx->single_step) {
        count = run_plain_block(ctx);
        // Nothing reads the counter while no limit is set: one add will do.
        instruction_counter += count;
    } else {
        count = run_checked_block(ctx);
    }
    interp_record_execution(ctx, entry_bank, pc, count, ctx->cycles - c0);
}
