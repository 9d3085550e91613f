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
// The same once the caller has read opcode `op` at `pc` in work or high RAM
// (with the checks above passed); false only where exec_ram_instruction is.
bool exec_ram_opcode(GuestContext* ctx, u16 pc, u8 op);

namespace ram_handlers_detail {
// The opcodes exec_ram_opcode performs, bit (op & 63) of word op >> 6.
constexpr u64 kTakenOpcodes[4] = {
    // 00, INC/DEC/LD r,n for B C D E H L A, JR, JR cc, LD (HL+/-),A and A,(HL+/-)
    (1ull << 0x00) | (1ull << 0x04) | (1ull << 0x05) | (1ull << 0x06) | (1ull << 0x0C) |
        (1ull << 0x0D) | (1ull << 0x0E) | (1ull << 0x14) | (1ull << 0x15) | (1ull << 0x16) | (1ull << 0x18) |
        (1ull << 0x1C) | (1ull << 0x1D) | (1ull << 0x1E) | (1ull << 0x20) | (1ull << 0x22) | (1ull << 0x24) |
        (1ull << 0x25) | (1ull << 0x26) | (1ull << 0x28) | (1ull << 0x2A) | (1ull << 0x2C) | (1ull << 0x2D) |
        (1ull << 0x2E) | (1ull << 0x30) | (1ull << 0x32) | (1ull << 0x38) | (1ull << 0x3A) | (1ull << 0x3C) |
        (1ull << 0x3D) | (1ull << 0x3E),
    // LD B,B (the test breakpoint), LD (HL),A, LD A,(HL)
    (1ull << (0x40 - 0x40)) | (1ull << (0x77 - 0x40)) | (1ull << (0x7E - 0x40)),
    // XOR A
    1ull << (0xAF - 0x80),
    // jumps, calls, returns, LDH, LD (nn),A and A,(nn), AND/OR/XOR/CP n, ADD SP and LD HL,SP+e
    (1ull << (0xC0 - 0xC0)) | (1ull << (0xC2 - 0xC0)) | (1ull << (0xC3 - 0xC0)) | (1ull << (0xC4 - 0xC0)) |
        (1ull << (0xC8 - 0xC0)) | (1ull << (0xC9 - 0xC0)) | (1ull << (0xCA - 0xC0)) | (1ull << (0xCC - 0xC0)) |
        (1ull << (0xCD - 0xC0)) | (1ull << (0xD0 - 0xC0)) | (1ull << (0xD2 - 0xC0)) | (1ull << (0xD4 - 0xC0)) |
        (1ull << (0xD8 - 0xC0)) | (1ull << (0xD9 - 0xC0)) | (1ull << (0xDA - 0xC0)) | (1ull << (0xDC - 0xC0)) |
        (1ull << (0xE0 - 0xC0)) | (1ull << (0xE2 - 0xC0)) | (1ull << (0xE6 - 0xC0)) | (1ull << (0xE8 - 0xC0)) |
        (1ull << (0xE9 - 0xC0)) | (1ull << (0xEA - 0xC0)) | (1ull << (0xEE - 0xC0)) | (1ull << (0xF0 - 0xC0)) |
        (1ull << (0xF2 - 0xC0)) | (1ull << (0xF6 - 0xC0)) | (1ull << (0xF8 - 0xC0)) | (1ull << (0xFA - 0xC0)) |
        (1ull << (0xFE - 0xC0)),
};
}  // namespace ram_handlers_detail

constexpr bool ram_handler_takes(u8 op) { return (ram_handlers_detail::kTakenOpcodes[op >> 6] >> (op & 63)) & 1; }
