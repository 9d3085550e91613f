#pragma once
// A 16-bank MBC1 image, filled with 0xFF, whose code reaches its targets only
// in ways a trace from reset cannot follow: a jump into the middle of an
// instruction that also runs whole, a jump into bytes the program also reads
// as data, a call into a bank chosen through work RAM, and the one-hit-kill
// hook addresses of bank 13 reached through JP (HL). Each result is stored to
// work RAM at $C010-$C017.
#include <vector>

#include "support/rom_builder.h"

namespace coverage {

constexpr u16 kMain = 0x0150;
constexpr u16 kEnd = 0x2FF0;          // JR $
constexpr u16 kJumpHl = 0x0280;       // JP (HL): called to reach HL
constexpr u16 kOverlap = 0x0300;      // LD BC,$073E; RET, and at +1 LD A,7; RET
constexpr u16 kTable = 0x0400;        // bytes read as data, then run: LD A,$99; RET
constexpr int kBanks = 16;
constexpr int kSelectedBank = 5;      // LD A,$55; LD H,A; RET at 0x4000
constexpr u16 kResults = 0xC010;
constexpr u8 kEBefore = 0x12;         // E before each hooked instruction

inline RomBuilder build() {
    RomBuilder rom(kBanks * 0x4000, 0x01);
    for (size_t i = 0x150; i < rom.bytes.size(); ++i) rom.bytes[i] = 0xFF;
    for (u16 v = 0; v < 0x40; v += 8) rom.bytes[v] = 0xC9;      // RST vectors: RET
    for (u16 v = 0x40; v <= 0x60; v += 8) rom.bytes[v] = 0xD9;  // interrupt vectors: RETI
    rom.at(0x100, {0x00, 0xC3, kMain & 0xFF, kMain >> 8});
    rom.at(kJumpHl, {0xE9});
    rom.at(kOverlap, {0x01, 0x3E, 0x07, 0xC9});
    rom.at(kTable, {0x3E, 0x99, 0xC9});
    rom.at(kEnd, {0x18, 0xFE});
    std::vector<u8> m = {
        0x31, 0xF0, 0xDF,                    // LD SP,$DFF0
        0xCD, 0x00, 0x03,                    // CALL kOverlap: BC = $073E
        0x79, 0xEA, 0x10, 0xC0,              // LD A,C; LD ($C010),A
        0x21, 0x00, 0x03, 0x23,              // LD HL,kOverlap; INC HL
        0xCD, 0x80, 0x02,                    // CALL kJumpHl: LD A,7 inside the LD BC
        0xEA, 0x11, 0xC0,                    // LD ($C011),A
        0xFA, 0x00, 0x04, 0xEA, 0x12, 0xC0,  // LD A,(kTable); LD ($C012),A
        0x21, 0x00, 0x04,                    // LD HL,kTable
        0xCD, 0x80, 0x02,                    // CALL kJumpHl: the table runs
        0xEA, 0x13, 0xC0,                    // LD ($C013),A
        // The bank comes from work RAM, so the call site's bank is unknown.
        0x3E, kSelectedBank, 0xEA, 0x00, 0xC0, 0xFA, 0x00, 0xC0, 0xEA, 0x00, 0x20,
        0xCD, 0x00, 0x40,                    // CALL $4000
        0x7C, 0xEA, 0x14, 0xC0,              // LD A,H; LD ($C014),A
        0x3E, 13, 0xEA, 0x01, 0xC0, 0xFA, 0x01, 0xC0, 0xEA, 0x00, 0x20,
        0x01, 0x00, 0xC1,                    // LD BC,$C100
    };
    const u16 hooks[3] = {0x5F8E, 0x44E3, 0x49C2};
    for (int i = 0; i < 3; ++i) {
        const u16 h = hooks[i];
        const u8 slot = static_cast<u8>(0x15 + i);
        for (u8 b : {u8{0x1E}, kEBefore, u8{0x21}, static_cast<u8>(h), static_cast<u8>(h >> 8), u8{0xCD}, u8{0x80},
                     u8{0x02}, u8{0x7B}, u8{0xEA}, slot, u8{0xC0}})
            m.push_back(b);  // LD E,kEBefore; LD HL,hook; CALL kJumpHl; LD A,E; LD (slot),A
    }
    for (u8 b : {u8{0xC3}, static_cast<u8>(kEnd), static_cast<u8>(kEnd >> 8)}) m.push_back(b);
    for (size_t i = 0; i < m.size(); ++i) rom.bytes[kMain + i] = m[i];
    rom.code(kSelectedBank, 0x4000, {0x3E, 0x55, 0x67, 0xC9});
    rom.code(kSelectedBank + 1, 0x4000, {0x3E, 0x66, 0x67, 0xC9});  // another bank, other code
    // Bank 13's hook addresses: LD A,(BC); SUB E; RET.
    for (u16 h : hooks) rom.code(13, h, {0x0A, 0x93, 0xC9});
    return rom.fix_checksum();
}

}  // namespace coverage
