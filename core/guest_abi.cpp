// Guest ABI instruction helpers.
#include "core/guest_abi.h"

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/oam_bug.h"
#include "core/timed_access.h"

namespace {

// Carries out guest instructions on the context: arithmetic and flags, shifts, stack traffic,
// jumps, HALT and STOP. The arithmetic and shift helpers change registers and flags and leave the
// ticking to their caller. Most helpers that touch memory have two paths: if the whole cost fits
// one span and the bytes lie in plain memory, the effect is applied at once with a single tick;
// otherwise the cycles are split around each access and the OAM hooks run between them. Both paths
// must give the same registers and the same cycle total, so a change to one needs the same change
// in the other.
inline u8 carry_in(const GuestContext* ctx) { return ctx->f_c ? 1 : 0; }

inline void set_flags(GuestContext* ctx, bool z, bool n, bool h, bool c) {
    ctx->f_z = z;
    ctx->f_n = n;
    ctx->f_h = h;
    ctx->f_c = c;
}

// Arguments are evaluated before the flags are overwritten, so cb_rl and cb_rr still shift in the
// old carry.
inline u8 shift_result(GuestContext* ctx, u8 result, bool carry) {
    set_flags(ctx, result == 0, false, false, carry);
    return result;
}

// IME is left out on purpose of the test: guest_halt needs the answer while IME is clear.
inline bool interrupt_pending(const GuestContext* ctx) {
    return (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0;
}

inline bool in_oam_area(u16 address) { return address >= 0xFE00 && address <= 0xFEFF; }

// A return whose whole `cycles` are one span with the stack in RAM: the pop,
// the new pc and one tick. False (nothing done) otherwise.
bool whole_return(GuestContext* ctx, u32 cycles) {
    u8 *low, *high;
    if (!timed_access_detail::one_span(ctx, cycles) ||
        !plain_pair(ctx, ctx->sp, static_cast<u16>(ctx->sp + 1), &low, &high))
        return false;
    ctx->pc = static_cast<u16>((*high << 8) | *low);
    ctx->sp = static_cast<u16>(ctx->sp + 2);
    guest_tick(ctx, cycles);
    return true;
}

// Both carries come from an unsigned addition to the low byte, even for a negative offset. SP =
// FFF8 with e = FE (-2) gives 8 + E = 0x16 and F8 + FE = 0x1F6, so H and C are both set. Call it
// before SP changes.
void sp_e8_flags(GuestContext* ctx, u8 e) {
    ctx->f_z = 0;
    ctx->f_n = 0;
    ctx->f_h = ((ctx->sp & 0xF) + (e & 0xF)) > 0xF;
    ctx->f_c = ((ctx->sp & 0xFF) + e) > 0xFF;
}

}  // namespace

void alu_add8(GuestContext* ctx, u8 v) {
    const unsigned sum = ctx->a + v;
    // The flags need the old A, so A is stored last. 3A + C6 = 0x100 leaves A = 0 with Z, H and C
    // set.
    set_flags(ctx, (sum & 0xFF) == 0, false, ((ctx->a & 0xF) + (v & 0xF)) > 0xF, sum > 0xFF);
    ctx->a = static_cast<u8>(sum);
}

void alu_adc8(GuestContext* ctx, u8 v) {
    const unsigned cin = carry_in(ctx);
    const unsigned sum = ctx->a + v + cin;
    // The incoming carry counts in the half carry too: 0F + 00 + 1 sets H.
    set_flags(ctx, (sum & 0xFF) == 0, false, ((ctx->a & 0xF) + (v & 0xF) + cin) > 0xF, sum > 0xFF);
    ctx->a = static_cast<u8>(sum);
}

void alu_sub8(GuestContext* ctx, u8 v) {
    const u8 r = static_cast<u8>(ctx->a - v);
    set_flags(ctx, r == 0, true, (v & 0xF) > (ctx->a & 0xF), v > ctx->a);
    ctx->a = r;
}

void alu_sbc8(GuestContext* ctx, u8 v) {
    const int cin = carry_in(ctx);
    // Kept as an int so that a borrow shows as a negative value. 00 - FF - 1 is -256: the low byte
    // is 0, so Z is set together with C.
    const int diff = ctx->a - v - cin;
    set_flags(ctx, (diff & 0xFF) == 0, true, ((v & 0xF) + cin) > (ctx->a & 0xF), diff < 0);
    ctx->a = static_cast<u8>(diff);
}

void alu_and8(GuestContext* ctx, u8 v) {
    ctx->a &= v;
    // AND sets H, while OR and XOR clear it.
    set_flags(ctx, ctx->a == 0, false, true, false);
}

void alu_or8(GuestContext* ctx, u8 v) {
    ctx->a |= v;
    set_flags(ctx, ctx->a == 0, false, false, false);
}

void alu_xor8(GuestContext* ctx, u8 v) {
    ctx->a ^= v;
    set_flags(ctx, ctx->a == 0, false, false, false);
}

// The flags of alu_sub8, with A left as it was.
void alu_cp8(GuestContext* ctx, u8 v) {
    const u8 r = static_cast<u8>(ctx->a - v);
    set_flags(ctx, r == 0, true, (v & 0xF) > (ctx->a & 0xF), v > ctx->a);
}

// C is left alone, so a loop can count with it and keep a carry across steps. alu_dec8 does the
// same.
u8 alu_inc8(GuestContext* ctx, u8 v) {
    const u8 r = static_cast<u8>(v + 1);
    ctx->f_z = r == 0;
    ctx->f_n = 0;
    ctx->f_h = (v & 0xF) == 0xF;
    return r;
}

u8 alu_dec8(GuestContext* ctx, u8 v) {
    const u8 r = static_cast<u8>(v - 1);
    ctx->f_z = r == 0;
    ctx->f_n = 1;
    ctx->f_h = (v & 0xF) == 0;
    return r;
}

void alu_add_hl(GuestContext* ctx, u16 v) {
    const u32 sum = static_cast<u32>(ctx->hl) + v;
    ctx->f_n = 0;
    // H is the carry out of bit 11: 0FFF + 1 sets it. Z keeps its old value.
    ctx->f_h = ((ctx->hl & 0xFFF) + (v & 0xFFF)) > 0xFFF;
    ctx->f_c = sum > 0xFFFF;
    ctx->hl = static_cast<u16>(sum);
}

u8 cb_rlc(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>((v << 1) | (v >> 7)), v & 0x80); }
u8 cb_rrc(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>((v >> 1) | (v << 7)), v & 1); }
u8 cb_rl(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>((v << 1) | carry_in(ctx)), v & 0x80); }
u8 cb_rr(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>((v >> 1) | (carry_in(ctx) << 7)), v & 1); }
u8 cb_sla(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>(v << 1), v & 0x80); }
// Bit 7 is kept as the sign: 0x81 becomes 0xC0 with C set.
u8 cb_sra(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>((v >> 1) | (v & 0x80)), v & 1); }
u8 cb_swap(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>((v << 4) | (v >> 4)), false); }
u8 cb_srl(GuestContext* ctx, u8 v) { return shift_result(ctx, static_cast<u8>(v >> 1), v & 1); }

// C is not touched. The mask keeps the shift within the byte.
void cb_bit(GuestContext* ctx, u8 bit, u8 v) {
    ctx->f_z = ((v >> (bit & 7)) & 1) == 0;
    ctx->f_n = 0;
    ctx->f_h = 1;
}

void op_rlca(GuestContext* ctx) {
    ctx->a = cb_rlc(ctx, ctx->a);
    // The accumulator forms clear Z even when A becomes 0, unlike the CB forms they borrow.
    ctx->f_z = 0;
}
void op_rrca(GuestContext* ctx) {
    ctx->a = cb_rrc(ctx, ctx->a);
    ctx->f_z = 0;
}
void op_rla(GuestContext* ctx) {
    ctx->a = cb_rl(ctx, ctx->a);
    ctx->f_z = 0;
}
void op_rra(GuestContext* ctx) {
    ctx->a = cb_rr(ctx, ctx->a);
    ctx->f_z = 0;
}

void op_daa(GuestContext* ctx) {
    // Wider than 8 bits so that the 0x60 correction can carry out.
    unsigned t = ctx->a;
    // After a subtraction only the flags decide the correction, and C stays as it was. 15 - 06
    // leaves 0F with H set, which becomes 09.
    if (ctx->f_n) {
        if (ctx->f_h) t = (t - 6) & 0xFF;
        if (ctx->f_c) t -= 0x60;
    } else {
        if (ctx->f_h || (ctx->a & 0x0F) > 9) t += 6;
        // Tested after the low digit is corrected. 9A first becomes A0, then 0x100: A ends as 0
        // with Z and C set.
        if (ctx->f_c || t >= 0xA0) t += 0x60;
        if (t >= 0x100) ctx->f_c = 1;
    }
    ctx->a = static_cast<u8>(t);
    ctx->f_z = ctx->a == 0;
    ctx->f_h = 0;
}

void push_and_jump(GuestContext* ctx, u16 value, u8 lead, bool set_pc, u16 new_pc) {
    // A stack in work or high RAM: no OAM hook acts and no unit sees the
    // bytes, so inside the tick budget the whole push is one span.
    u8 *high, *low;
    // The high byte goes to the higher address: pushing 1234 with SP = D000 puts 12 at CFFF and 34
    // at CFFE.
    const u16 sp1 = static_cast<u16>(ctx->sp - 1), sp2 = static_cast<u16>(ctx->sp - 2);
    if (timed_access_detail::one_span(ctx, lead + 8u) && plain_pair(ctx, sp1, sp2, &high, &low)) {
        *high = static_cast<u8>(value >> 8);
        *low = static_cast<u8>(value);
        ctx->sp = sp2;
        if (set_pc) ctx->pc = new_pc;
        guest_tick(ctx, lead + 8u);
        return;
    }
    // The split path also adds up to lead + 8. The lead must be at least 4, or this unsigned
    // subtraction wraps.
    guest_tick(ctx, lead - 4u);
    oam_bug_write(ctx, ctx->sp);
    guest_tick(ctx, 4);
    ctx->sp = static_cast<u16>(ctx->sp - 1);
    oam_bug_write(ctx, ctx->sp);
    guest_tick(ctx, 3);
    // The hook is off because oam_bug_write has already run for this address; leaving it on would
    // apply the corruption twice.
    mem_write8_ex(ctx, ctx->sp, static_cast<u8>(value >> 8), false);
    guest_tick(ctx, 1);
    ctx->sp = static_cast<u16>(ctx->sp - 1);
    oam_bug_write(ctx, ctx->sp);
    guest_tick(ctx, 3);
    mem_write8_ex(ctx, ctx->sp, static_cast<u8>(value), false);
    // The new pc is set before the last cycle, so whatever that tick runs sees it.
    if (set_pc) ctx->pc = new_pc;
    guest_tick(ctx, 1);
}

// Takes lead + 8 cycles on both paths, low byte first. Callers that need trailing cycles add them:
// op_ret has 4 + 8 + 4 = 16.
u16 pop_and_jump(GuestContext* ctx, u8 lead, bool set_pc) {
    u8 *low_byte, *high_byte;
    if (timed_access_detail::one_span(ctx, lead + 8u) &&
        plain_pair(ctx, ctx->sp, static_cast<u16>(ctx->sp + 1), &low_byte, &high_byte)) {
        const u16 value = static_cast<u16>((*high_byte << 8) | *low_byte);
        ctx->sp = static_cast<u16>(ctx->sp + 2);
        if (set_pc) ctx->pc = value;
        guest_tick(ctx, lead + 8u);
        return value;
    }
    guest_tick(ctx, lead);
    const u16 a = ctx->sp;
    // As in the push, the hook runs at the start of the access, and the read three cycles later
    // goes unhooked.
    oam_bug_read(ctx, a);
    guest_tick(ctx, 3);
    const u8 low = mem_read8_ex(ctx, a, false);
    ctx->sp = static_cast<u16>(ctx->sp + 1);
    guest_tick(ctx, 1);
    const u16 b = ctx->sp;
    oam_bug_read(ctx, b);
    guest_tick(ctx, 3);
    const u8 high = mem_read8_ex(ctx, b, false);
    ctx->sp = static_cast<u16>(ctx->sp + 1);
    const u16 value = static_cast<u16>((high << 8) | low);
    if (set_pc) ctx->pc = value;
    guest_tick(ctx, 1);
    return value;
}

void op_push16(GuestContext* ctx, u16 value) { push_and_jump(ctx, value, 8, false, 0); }
u16 op_pop16(GuestContext* ctx) { return pop_and_jump(ctx, 4, false); }
void op_call(GuestContext* ctx, u16 target, u16 return_address) { push_and_jump(ctx, return_address, 16, true, target); }
// Charges 12 cycles where op_call charges 24, for callers that have already ticked the instruction
// fetch.
void op_call_fetched(GuestContext* ctx, u16 target, u16 return_address) {
    push_and_jump(ctx, return_address, 4, true, target);
}
void op_rst(GuestContext* ctx, u8 vector, u16 return_address) { push_and_jump(ctx, return_address, 8, true, vector); }

void op_ret(GuestContext* ctx) {
    // whole_return changes nothing when it refuses, so the split path can start from the same
    // state.
    if (!whole_return(ctx, 16)) {
        pop_and_jump(ctx, 4, true);
        guest_tick(ctx, 4);
    }
}

void op_ret_taken(GuestContext* ctx) {
    if (!whole_return(ctx, 20)) {
        pop_and_jump(ctx, 8, true);
        guest_tick(ctx, 4);
    }
}

void op_reti(GuestContext* ctx) {
    if (!whole_return(ctx, 16)) {
        pop_and_jump(ctx, 4, true);
        guest_tick(ctx, 4);
    }
    // IME comes on at once, without the delay of EI, and only after the return has used its
    // cycles. An interrupt already pending raises stopped.
    ctx->ime = 1;
    ctx->ime_pending = 0;
    if (interrupt_pending(ctx)) ctx->stopped = 1;
}

void op_jump(GuestContext* ctx, u16 target, u8 cycles) {
    // Zero cycles means that the caller does the ticking, and only pc moves.
    if (cycles == 0) {
        ctx->pc = target;
        return;
    }
    // The new pc is visible inside the last cycle, to nothing inside one span.
    if (timed_access_detail::one_span(ctx, cycles)) {
        ctx->pc = target;
        guest_tick(ctx, cycles);
        return;
    }
    guest_tick(ctx, cycles - 1u);
    ctx->pc = target;
    guest_tick(ctx, 1);
}

void op_jump_self(GuestContext* ctx, u16 target, u8 cycles) {
    // Each iteration inside the tick budget moves counters only, and what
    // would stop the loop (an enabled interrupt with IME set; the frame end
    // and the end of the run's cycle budget lie beyond the budget) cannot
    // change in such a tick: so the iterations the budget covers are one
    // tick of their sum. One that could stop the loop at once, or any of
    // single stepping, a pending EI and DMA, keeps the plain jump.
    const bool may_stop = ctx->ime && (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0;
    // One cycle of the budget is kept back. A budget of 100 with 12 cycles per jump gives 99 / 12
    // = 8 iterations, so one tick of 96. The test for zero keeps the subtraction from wrapping.
    const u32 room = ctx->tick_budget > 0 ? ctx->tick_budget - 1u : 0;
    const u32 iterations = cycles != 0 ? room / cycles : 0;
    if (iterations != 0 && !may_stop && !ctx->single_step && !ctx->ime_pending && bus_detail::dma_idle(ctx)) {
        ctx->pc = target;
        guest_tick(ctx, iterations * cycles);
        return;
    }
    op_jump(ctx, target, cycles);
}

void op_inc16(GuestContext* ctx, u16* pair) {
    const u16 old = *pair;
    // The old value alone can trigger the OAM corruption, without any memory access: a pair
    // holding FE10 has to take the split path. The step wraps at 16 bits and sets no flags.
    if (timed_access_detail::one_span(ctx, 8) && !in_oam_area(old)) {
        *pair = static_cast<u16>(old + 1);
        guest_tick(ctx, 8);
        return;
    }
    guest_tick(ctx, 4);
    oam_bug_write(ctx, old);
    *pair = static_cast<u16>(old + 1);
    guest_tick(ctx, 4);
}

void op_dec16(GuestContext* ctx, u16* pair) {
    const u16 old = *pair;
    if (timed_access_detail::one_span(ctx, 8) && !in_oam_area(old)) {
        *pair = static_cast<u16>(old - 1);
        guest_tick(ctx, 8);
        return;
    }
    // The hook gets the value before the decrement, so FF00 passes as outside OAM although the
    // result is FEFF.
    guest_tick(ctx, 4);
    oam_bug_write(ctx, old);
    *pair = static_cast<u16>(old - 1);
    guest_tick(ctx, 4);
}

u8 op_ld_a_hl_step(GuestContext* ctx, i8 delta) {
    const u16 old = ctx->hl;
    if (timed_access_detail::one_span(ctx, 8)) {
        // ROM qualifies here as well as RAM, since a plain read of it has no side effects. The
        // caller stores the returned value in A.
        if (const u8* p = bus_detail::pure_byte(ctx, old)) {
            const u8 value = *p;
            ctx->hl = static_cast<u16>(old + delta);
            guest_tick(ctx, 8);
            return value;
        }
    }
    guest_tick(ctx, 4);
    // HL moves before the read, so the hook and the access use the saved old address.
    ctx->hl = static_cast<u16>(old + delta);
    oam_bug_read(ctx, old);
    guest_tick(ctx, 3);
    const u8 value = mem_read8_ex(ctx, old, false);
    guest_tick(ctx, 1);
    return value;
}

void op_ld_hl_step_a(GuestContext* ctx, u8 value, i8 delta) {
    const u16 old = ctx->hl;
    if (timed_access_detail::one_span(ctx, 8)) {
        // Only RAM qualifies for a write: one to 0000-7FFF must reach the cartridge controller
        // through the bus.
        if (u8* p = bus_detail::plain_ram(ctx, old)) {
            *p = value;
            ctx->hl = static_cast<u16>(old + delta);
            guest_tick(ctx, 8);
            return;
        }
    }
    guest_tick(ctx, 4);
    ctx->hl = static_cast<u16>(old + delta);
    oam_bug_write(ctx, old);
    guest_tick(ctx, 3);
    mem_write8_ex(ctx, old, value, false);
    guest_tick(ctx, 1);
}

void op_add_sp_e8(GuestContext* ctx, u16 operand_address) {
    if (timed_access_detail::one_span(ctx, 16)) {
        if (const u8* p = bus_detail::pure_byte(ctx, operand_address)) {
            // The flags are worked out from the old SP, so this comes before the addition.
            sp_e8_flags(ctx, *p);
            ctx->sp = static_cast<u16>(ctx->sp + static_cast<i8>(*p));
            guest_tick(ctx, 16);
            return;
        }
    }
    // The operand is read after cycle 7, and the other 9 make up the 16.
    guest_tick(ctx, 7);
    const u8 e = mem_read8(ctx, operand_address);
    guest_tick(ctx, 9);
    sp_e8_flags(ctx, e);
    ctx->sp = static_cast<u16>(ctx->sp + static_cast<i8>(e));
}

void op_ld_hl_sp_e8(GuestContext* ctx, u16 operand_address) {
    if (timed_access_detail::one_span(ctx, 12)) {
        if (const u8* p = bus_detail::pure_byte(ctx, operand_address)) {
            sp_e8_flags(ctx, *p);
            ctx->hl = static_cast<u16>(ctx->sp + static_cast<i8>(*p));
            guest_tick(ctx, 12);
            return;
        }
    }
    guest_tick(ctx, 7);
    const u8 e = mem_read8(ctx, operand_address);
    // 7 + 5 gives the same 12 cycles as the single span. SP itself does not change.
    guest_tick(ctx, 5);
    sp_e8_flags(ctx, e);
    ctx->hl = static_cast<u16>(ctx->sp + static_cast<i8>(e));
}

void guest_halt(GuestContext* ctx, u16 next_pc, u32 cycles) {
    // pc and the halt flags are set before the tick, so an H-blank reached inside it finds the CPU
    // halted and hdma_hblank_step copies nothing.
    ctx->pc = next_pc;
    if (ctx->ime) {
        ctx->halt_bug = 0;
        ctx->halted = 1;
    } else if (interrupt_pending(ctx)) {
        // IE and IF straight from the I/O array: a bus read would see 0xFF
        // while a DMG OAM DMA holds the bus.
        ctx->halted = 0;
        // With IME clear and an interrupt pending the CPU does not halt; the flag records the HALT
        // bug, in which the next byte is fetched twice.
        ctx->halt_bug = 1;
    } else {
        ctx->halt_bug = 0;
        ctx->halted = 1;
    }
    guest_tick(ctx, cycles);
}

void guest_stop(GuestContext* ctx) {
    if (!ctx) return;
    // A zero budget also keeps op_jump_self from batching iterations.
    ctx->tick_budget = 0;
    if (ctx_is_cgb_mode(ctx) && (ctx->io[0x4D] & 1)) {
        // Pending audio is flushed before the speed flips, while the old speed still applies to
        // it.
        apu_flush_pending(ctx);
        // The request bit is used up here; left set, the next STOP would switch the speed again.
        ctx->io[0x4D] &= static_cast<u8>(~1u);
        ctx->cgb_double_speed = !ctx->cgb_double_speed;
        ctx->stopped = 1;
        return;
    }
    ctx->stop_mode_active = 1;
    ctx->stopped = 1;
}
