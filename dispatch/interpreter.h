#pragma once
// SM83 interpreter for guest code without a translation. One call runs one
// basic block: until a control transfer is taken, until `stopped` is found
// set after an instruction, or after one instruction with `single_step`.
#include "core/types.h"

struct GuestContext;

void interpret(GuestContext* ctx, u16 pc);

// The operand of JP nn and CALL nn with its fetch timing (12 cycles in all).
u16 interp_fetch_imm16(GuestContext* ctx);
// Register index 0-7 = B C D E H L (HL) A; index 6 writes (HL), untimed.
void interp_set_register(GuestContext* ctx, u8 index, u8 value);

// T-cycles by opcode, conditionals at their not-taken counts.
extern const u8 interp_base_cycles[256];
// T-cycles by the byte after 0xCB.
extern const u8 interp_cb_cycles[256];
