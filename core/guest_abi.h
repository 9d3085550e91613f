#pragma once
// Guest ABI: the instruction helpers that translated code, the interpreter
// and the native RAM handlers call. Untimed helpers only compute and set the
// flag bytes; the caller ticks. Timed helpers perform the whole instruction
// with its bus accesses at the cycle where the hardware makes them.
#include "core/types.h"

struct GuestContext;

// 8-bit arithmetic and logic on A.
void alu_add8(GuestContext* ctx, u8 v);
void alu_adc8(GuestContext* ctx, u8 v);
void alu_sub8(GuestContext* ctx, u8 v);
void alu_sbc8(GuestContext* ctx, u8 v);
void alu_and8(GuestContext* ctx, u8 v);
void alu_or8(GuestContext* ctx, u8 v);
void alu_xor8(GuestContext* ctx, u8 v);
void alu_cp8(GuestContext* ctx, u8 v);
// Return the result; the caller stores it.
u8 alu_inc8(GuestContext* ctx, u8 v);
u8 alu_dec8(GuestContext* ctx, u8 v);
void alu_add_hl(GuestContext* ctx, u16 v);

// CB-prefixed operations return the result and store nothing.
u8 cb_rlc(GuestContext* ctx, u8 v);
u8 cb_rrc(GuestContext* ctx, u8 v);
u8 cb_rl(GuestContext* ctx, u8 v);
u8 cb_rr(GuestContext* ctx, u8 v);
u8 cb_sla(GuestContext* ctx, u8 v);
u8 cb_sra(GuestContext* ctx, u8 v);
u8 cb_swap(GuestContext* ctx, u8 v);
u8 cb_srl(GuestContext* ctx, u8 v);
void cb_bit(GuestContext* ctx, u8 bit, u8 v);

// Rotates of A (Z always 0) and decimal adjust.
void op_rlca(GuestContext* ctx);
void op_rrca(GuestContext* ctx);
void op_rla(GuestContext* ctx);
void op_rra(GuestContext* ctx);
void op_daa(GuestContext* ctx);

// Stack and control transfer, timed.
void push_and_jump(GuestContext* ctx, u16 value, u8 lead, bool set_pc, u16 new_pc);
u16 pop_and_jump(GuestContext* ctx, u8 lead, bool set_pc);
void op_push16(GuestContext* ctx, u16 value);            // 16 cycles
u16 op_pop16(GuestContext* ctx);                         // 12 cycles
void op_call(GuestContext* ctx, u16 target, u16 return_address);          // 24
void op_call_fetched(GuestContext* ctx, u16 target, u16 return_address);  // 12, fetch already ticked
void op_rst(GuestContext* ctx, u8 vector, u16 return_address);            // 16
void op_ret(GuestContext* ctx);        // 16
void op_ret_taken(GuestContext* ctx);  // 20
void op_reti(GuestContext* ctx);       // 16
// cycles 0 sets pc without time.
void op_jump(GuestContext* ctx, u16 target, u8 cycles);
// An unconditional jump to its own address (an idle loop): op_jump, with
// the iterations that only move counters taken as one tick.
void op_jump_self(GuestContext* ctx, u16 target, u8 cycles);

// Register-pair and memory-stepping forms, timed.
void op_inc16(GuestContext* ctx, u16* pair);  // 8
void op_dec16(GuestContext* ctx, u16* pair);  // 8
u8 op_ld_a_hl_step(GuestContext* ctx, i8 delta);             // 8; caller stores A
void op_ld_hl_step_a(GuestContext* ctx, u8 value, i8 delta);  // 8
void op_add_sp_e8(GuestContext* ctx, u16 operand_address);    // 16
void op_ld_hl_sp_e8(GuestContext* ctx, u16 operand_address);  // 12

// HALT and STOP. guest_halt ticks `cycles` itself; after guest_stop the
// caller ticks the instruction's 4 cycles.
void guest_halt(GuestContext* ctx, u16 next_pc, u32 cycles);
void guest_stop(GuestContext* ctx);
