#pragma once
// Native handlers for code that runs from RAM: the high-RAM OAM-DMA wait
// loop, control flow in the I/O area, and a fixed set of 64 opcodes in work
// and high RAM. Each returns true when it performed the instruction (pc and
// time advanced) and false, having changed nothing, when it declines.
#include "core/types.h"

struct GuestContext;

bool exec_hram_dma_wait_idiom(GuestContext* ctx, u16 pc);
bool exec_io_region_control_flow(GuestContext* ctx, u16 pc);
bool exec_ram_instruction(GuestContext* ctx, u16 pc);

// cc 0 NZ, 1 Z, 2 NC, 3 C; anything else is false.
bool condition_holds(const GuestContext* ctx, u8 cc);
// tick(cycles - 1), the hooked bus access, tick(1).
void mem_write8_timed(GuestContext* ctx, u16 address, u8 value, u8 cycles);
u8 mem_read8_timed(GuestContext* ctx, u16 address, u8 cycles);
