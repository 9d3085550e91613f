#pragma once
// A synthetic MBC1 image of 16 banks whose ROM code runs every SM83
// instruction form (CB forms included), bound and unbound transfers, a bank
// switch with a bound jump, in-region loops and a cross-bank tail-call loop,
// and holds code at the one-hit-kill hook addresses of bank 13.
#include <initializer_list>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/rom_builder.h"

namespace synthetic {

constexpr u16 kMain = 0x0150;
constexpr u16 kEnd = 0x2FF0;            // JR $ once everything has run
constexpr u16 kStackLoop = 0x2800;      // 16 x (bank 1, CALL 0x4000: ping-pong until DE = 0), then LD B,B
constexpr u16 kStackLoopBody = 0x2880;  // bank 0 half of the ping-pong
constexpr u16 kStackLoopDone = 0x2815;  // the LD B,B after the loops
constexpr u16 kSub = 0x3000;            // RET
constexpr u16 kSubCond = 0x3010;        // RET NZ / RET Z / RET NC / RET C / RET
constexpr u16 kSubReti = 0x3020;        // RETI
constexpr u16 kJpHlTarget = 0x3030;     // JP back through HL
constexpr int kBanks = 16;

struct Emitter {
    std::vector<u8> out;
    u16 origin;
    explicit Emitter(u16 at) : origin(at) {}
    u16 here() const { return static_cast<u16>(origin + out.size()); }
    Emitter& b(std::initializer_list<u8> bytes) {
        out.insert(out.end(), bytes);
        return *this;
    }
    Emitter& w(u16 v) { return b({static_cast<u8>(v), static_cast<u8>(v >> 8)}); }
    // Registers pointing into work RAM so (HL), (BC) and (DE) stay in RAM.
    Emitter& init() { return b({0x01, 0xC2, 0xC1, 0x11, 0xC4, 0xC3, 0x21, 0x46, 0xC5, 0x3E, 0xC7}); }
};

inline void place(RomBuilder& rom, u16 at, const Emitter& e) {
    for (size_t i = 0; i < e.out.size(); ++i) rom.bytes[at + i] = e.out[i];
}

inline RomBuilder build(std::vector<u16>* entries = nullptr) {
    RomBuilder rom(kBanks * 0x4000, 0x03, 0x02);  // MBC1 + RAM + battery, 8 KiB
    for (u16 v = 0; v < 0x40; v += 8) rom.bytes[v] = 0xC9;            // RST vectors: RET
    for (u16 v = 0x40; v <= 0x60; v += 8) rom.bytes[v] = 0xD9;        // interrupt vectors: RETI
    rom.at(0x100, {0x00, 0xC3, kMain & 0xFF, kMain >> 8});

    Emitter m(kMain);
    m.b({0x31}).w(0xDFF0);  // LD SP,$DFF0
    // LD r,r' and LD r,(HL) / LD (HL),r.
    for (int op = 0x40; op < 0x80; ++op) {
        if (op == 0x76) continue;
        m.init().b({static_cast<u8>(op)});
    }
    // ALU A,r with carry clear and set.
    for (int op = 0x80; op < 0xC0; ++op) {
        m.init().b({0x37, 0x3F, static_cast<u8>(op)});  // SCF, CCF
        m.init().b({0x37, static_cast<u8>(op)});
    }
    for (u8 op : {0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE})
        for (u8 n : {0x00, 0x0F, 0xC7, 0xFF}) m.init().b({0x37, op, n});
    // INC/DEC r and (HL), LD r,n.
    for (int r = 0; r < 8; ++r) {
        m.init().b({static_cast<u8>(r << 3 | 4), static_cast<u8>(r << 3 | 5), static_cast<u8>(r << 3 | 6), 0x0F});
    }
    m.b({0x3E, 0xFF, 0x3C, 0x3E, 0x00, 0x3D});  // INC A to 0, DEC A from 0
    // 16-bit loads and arithmetic.
    m.init().b({0x03, 0x13, 0x23, 0x33, 0x0B, 0x1B, 0x2B, 0x3B, 0x09, 0x19, 0x29, 0x39});
    m.init().b({0x02, 0x12, 0x22, 0x32, 0x0A, 0x1A, 0x2A, 0x3A});
    m.b({0x08}).w(0xC800);                                  // LD ($C800),SP
    m.b({0xE8, 0x05, 0xE8, 0xFB, 0xF8, 0x7F, 0xF8, 0x80});  // ADD SP,5 / -5; LD HL,SP+127 / -128
    m.init().b({0xF9, 0x31}).w(0xDFF0);                     // LD SP,HL; LD SP,$DFF0
    // Accumulator rotates, DAA over a few values, CPL, SCF, CCF.
    for (u8 a : {0x00, 0x80, 0x9A, 0x15, 0xFF}) {
        m.b({0x3E, a, 0x07, 0x0F, 0x17, 0x1F, 0x37, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x3F});
        m.b({0x3E, a, 0xC6, 0x27, 0x27, 0x3E, a, 0xD6, 0x38, 0x27});  // DAA after ADD and SUB
    }
    // High RAM, I/O and constant addresses.
    m.b({0x3E, 0x5A, 0xE0, 0x90, 0xF0, 0x90, 0x0E, 0x91, 0xE2, 0xF2, 0xEA}).w(0xC900);
    m.b({0xFA}).w(0xC900).b({0xFA}).w(0xD900).b({0xEA}).w(0xD901).b({0xFA}).w(0xFF92).b({0xEA}).w(0xFF93);
    m.b({0xF0, 0x44, 0xF0, 0x04, 0xF0, 0x41, 0xFA}).w(0xFF44).b({0xFA}).w(0xE123).b({0xF0, 0x00});
    m.b({0x3E, 0x02, 0xE0, 0x70, 0xFA}).w(0xD123).b({0x3E, 0x01, 0xE0, 0x70});  // SVBK 2 and back
    // Stack: PUSH and POP of every pair, POP AF of a value with a low nibble.
    m.init().b({0xC5, 0xD5, 0xE5, 0xF5, 0xF1, 0xE1, 0xD1, 0xC1});
    m.b({0x01, 0xFF, 0x12, 0xC5, 0xF1, 0xF5, 0xC1});  // BC=$12FF; PUSH BC; POP AF; PUSH AF; POP BC
    m.b({0xF3, 0xFB, 0xF3});                          // DI, EI, DI
    // Every CB form.
    for (int cb = 0; cb < 256; ++cb) m.init().b({0x37, 0xCB, static_cast<u8>(cb)});
    // Transfers: taken and not taken.
    for (u8 flags : {0x37, 0x3F}) {  // SCF or CCF for the carry conditions
        for (u8 z : {0xAF, 0xB7}) {  // XOR A (Z set) or OR A with A != 0 (Z clear)
            m.b({0x3E, 0x01, z, flags});
            for (u8 jp : {0xC2, 0xCA, 0xD2, 0xDA}) {
                const u16 next = static_cast<u16>(m.here() + 3);
                m.b({jp}).w(next);
            }
            for (u8 jr : {0x20, 0x28, 0x30, 0x38}) m.b({jr, 0x00});
            for (u8 call : {0xC4, 0xCC, 0xD4, 0xDC}) m.b({call}).w(kSub);
            m.b({0xCD}).w(kSubCond);
        }
    }
    const u16 after_jp = static_cast<u16>(m.here() + 3);
    m.b({0xC3}).w(after_jp).b({0x18, 0x00});  // JP and JR to the next instruction
    m.b({0x18, 0x01, 0x00});                                          // JR over a byte
    for (u8 rst = 0xC7; rst != 0x07; rst = static_cast<u8>(rst + 8)) m.b({rst});
    m.b({0xCD}).w(kSubReti).b({0xF3});                                // RETI, then DI again
    // JP (HL) to the next instruction, and through a JP (HL) elsewhere; the
    // tracer cannot follow either, so the seeds name the targets.
    const u16 jp_hl_1 = static_cast<u16>(m.here() + 4);
    m.b({0x21}).w(jp_hl_1).b({0xE9});
    const u16 jp_hl_2 = static_cast<u16>(m.here() + 6);
    m.b({0x21}).w(jp_hl_2).b({0xC3}).w(kJpHlTarget);
    if (entries) *entries = {jp_hl_1, jp_hl_2};
    // HALT with IME 0 and a pending interrupt (the HALT bug), STOP with one pending.
    m.b({0x3E, 0x04, 0xE0, 0xFF, 0xE0, 0x0F, 0x76, 0x00, 0x10, 0x00, 0xAF, 0xE0, 0x0F, 0xE0, 0xFF});
    // An in-region loop: LD C,200 / DEC C / JR NZ.
    m.b({0x0E, 200, 0x0D, 0x20, 0xFD});
    // A bank switch with a constant bank, then a bound jump and a bound call into it.
    m.b({0x3E, 0x02, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40});  // LD A,2; LD ($2000),A; CALL $4000
    m.b({0x3E, 0x03, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40});  // bank 3
    // The cross-bank ping-pong, 100 passes.
    m.b({0x11, 100, 0x00, 0x3E, 0x01, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40});
    // An unbound jump into the switchable area after a store through HL.
    m.b({0x21, 0x00, 0x20, 0x36, 0x04, 0xCD, 0x00, 0x40});  // LD HL,$2000; LD (HL),4; CALL $4000
    m.b({0xC3}).w(kEnd);
    if (m.here() > kStackLoop) throw std::logic_error("synthetic main program too long");
    place(rom, kMain, m);

    rom.at(kSub, {0xC9});
    rom.at(kSubCond, {0xC0, 0xC8, 0xD0, 0xD8, 0xC9});
    rom.at(kSubReti, {0xD9});
    rom.at(kJpHlTarget, {0xE9});
    rom.at(kEnd, {0x18, 0xFE});

    // The ping-pong: bank 0 drops bank 1's return address (POP HL), selects bank 1 and
    // jumps back while DE is not 0; the jump is bound only because the bank
    // store sits right before it.
    // LD B,16; LD DE,0; LD A,1; LD ($2000),A; CALL $4000; DEC B; JR NZ; ... LD B,B; JR $
    rom.at(kStackLoop, {0x06, 0x10, 0x11, 0x00, 0x00, 0x3E, 0x01, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40, 0x05,
                        0x20, 0xF5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x18, 0xFE});
    rom.at(kStackLoopBody, {0xE1, 0x3E, 0x01, 0xEA, 0x00, 0x20, 0x1B, 0x7A, 0xB3, 0xC2, 0x00, 0x40, 0xC9});
    rom.code(1, 0x4000, {0xCD, kStackLoopBody & 0xFF, kStackLoopBody >> 8});
    // Banks 2-15: a little code at 0x4000 that names its bank and returns;
    // bank 4 is selected through HL, so its code is reached unbound.
    for (int bank = 2; bank < kBanks; ++bank)
        rom.code(bank, 0x4000, {0x3E, static_cast<u8>(bank), 0x47, 0x0E, 0x10, 0x0D, 0x20, 0xFD, 0xC9});
    // Bank 13's hook addresses: LD A,(BC) / SUB E / RET and CALL $3000 / POP DE.
    rom.code(13, 0x5F8E, {0x0A, 0x93, 0xC9});
    rom.code(13, 0x49C2, {0x0A, 0x93, 0xC9});
    rom.code(13, 0x44E3, {0xCD, 0x00, 0x30, 0xD1, 0xC9});
    // Bank 12 holds the same bytes at 0x5F8E without a hook.
    rom.code(12, 0x5F8E, {0x0A, 0x93, 0xC9});
    return rom.fix_checksum();
}

// Seeds that reach the code no trace from reset finds.
inline std::string seeds() {
    std::vector<u16> entries;
    build(&entries);
    std::string s = "1:4000\n13:5f8e\n13:49c2\n13:44e3\n12:5f8e\n4:4000\n0:2800\n";
    char line[16];
    for (u16 e : entries) {
        std::snprintf(line, sizeof line, "0:%04x\n", e);
        s += line;
    }
    return s;
}

}  // namespace synthetic
