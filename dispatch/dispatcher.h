#pragma once
// The top-level dispatcher: hands a guest program counter to a native RAM
// handler, the page dispatcher of its page, or the interpreter, and looks
// the next address up again until the context asks to leave.
#include "core/types.h"

struct GuestContext;

// Runs from pc until `stopped`, `halted` or `halt_bug` is set, or after one
// pass when `single_step` is set.
void guest_dispatch(GuestContext* ctx, u16 pc);

// The game's high-RAM OAM-DMA routine at FF80-FF89.
extern const u8 hram_dma_routine[10];
// Bit (pc - 0xFF80) set for the routine's entry addresses.
constexpr u16 kHramDmaRoutineEntries = 0x2D7;
