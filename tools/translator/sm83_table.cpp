/*
 * Builds two 256-entry tables of instruction facts, one for plain opcodes and one for the byte
 * after a 0xCB prefix, and prints instructions from the same entries. The tables come into being
 * on the first lookup and are shared by all later ones. Filling runs from broad to specific: a
 * default for each opcode, then regular groups computed from bit fields, then single opcodes that
 * override them, so the order of the set calls matters. disassemble takes the mnemonic as a
 * template and puts the operand bytes in place of its lower-case placeholders.
 */
#include "sm83_table.h"

#include <array>
#include <cstdio>

namespace sm83 {
namespace {

// Indexed by a three-bit operand field. Index 6 is the memory byte at HL, which is why 6 is tested
// below for extra cycles and stores; index 7 is A.
constexpr const char* kReg[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
// Each entry carries its own separator, so the operand is appended directly. Index 7, CP, sets
// only flags, hence the alu != 7 tests for writes_a.
constexpr const char* kAlu[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
constexpr const char* kRot[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};

struct Tables {
    std::array<OpInfo, 256> base{};
    std::array<OpInfo, 256> cb{};
    std::array<std::string, 256> base_text{};
    std::array<std::string, 256> cb_text{};
};

// For instructions that are not control transfers: both cycle counts are equal and there is no
// condition.
OpInfo normal(std::uint8_t length, std::uint8_t cycles, Store store = Store::None, bool writes_a = false) {
    return OpInfo{nullptr, length, cycles, cycles, Kind::Normal, Cond::None, store, writes_a};
}

Tables build() {
    Tables t;
    auto set = [&](int op, const std::string& text, OpInfo info) {
        t.base_text[op] = text;
        t.base[op] = info;
    };
    // Opcodes that no later call sets, such as 0xD3, keep this entry, and the tracer refuses to
    // decode them.
    for (int op = 0; op < 256; ++op) set(op, "?", OpInfo{nullptr, 1, 4, 4, Kind::Undefined, Cond::None, Store::None, false});

    // 0x40-0x7F: LD r,r' and HALT.
    for (int op = 0x40; op < 0x80; ++op) {
        // Example: 0x7E gives dst 7 and src 6, so LD A,(HL) with 8 cycles and writes_a set. LD A,A
        // does not count as a write because A keeps its value. 0x76 first comes out as a (HL) to
        // (HL) load and is replaced by HALT after the loop.
        int dst = (op >> 3) & 7, src = op & 7;
        bool mem = dst == 6 || src == 6;
        set(op, std::string("LD ") + kReg[dst] + "," + kReg[src],
            normal(1, mem ? 8 : 4, dst == 6 ? Store::Indirect : Store::None, dst == 7 && src != 7));
    }
    set(0x76, "HALT", OpInfo{nullptr, 1, 4, 4, Kind::Halt, Cond::None, Store::None, false});
    // 0x80-0xBF: ALU A,r.
    for (int op = 0x80; op < 0xC0; ++op) {
        // Example: 0xBE gives alu 7 and src 6, so CP (HL) with 8 cycles and A untouched.
        int alu = (op >> 3) & 7, src = op & 7;
        set(op, std::string(kAlu[alu]) + kReg[src], normal(1, src == 6 ? 8 : 4, Store::None, alu != 7));
    }
    // The first quarter.
    static const char* rr[4] = {"BC", "DE", "HL", "SP"};
    for (int p = 0; p < 4; ++p) {
        set(p << 4 | 0x01, std::string("LD ") + rr[p] + ",nn", normal(3, 12));
        set(p << 4 | 0x03, std::string("INC ") + rr[p], normal(1, 8));
        set(p << 4 | 0x09, std::string("ADD HL,") + rr[p], normal(1, 8));
        set(p << 4 | 0x0B, std::string("DEC ") + rr[p], normal(1, 8));
    }
    // Here the operand sits in bits 3-5, not 0-2: r = 7 gives 0x3C, INC A.
    for (int r = 0; r < 8; ++r) {
        bool mem = r == 6;
        set(r << 3 | 0x04, std::string("INC ") + kReg[r], normal(1, mem ? 12 : 4, mem ? Store::Indirect : Store::None, r == 7));
        set(r << 3 | 0x05, std::string("DEC ") + kReg[r], normal(1, mem ? 12 : 4, mem ? Store::Indirect : Store::None, r == 7));
        set(r << 3 | 0x06, std::string("LD ") + kReg[r] + ",n", normal(2, mem ? 12 : 8, mem ? Store::Indirect : Store::None, r == 7));
    }
    set(0x00, "NOP", normal(1, 4));
    set(0x02, "LD (BC),A", normal(1, 8, Store::Indirect));
    set(0x12, "LD (DE),A", normal(1, 8, Store::Indirect));
    set(0x22, "LD (HL+),A", normal(1, 8, Store::Indirect));
    set(0x32, "LD (HL-),A", normal(1, 8, Store::Indirect));
    set(0x0A, "LD A,(BC)", normal(1, 8, Store::None, true));
    set(0x1A, "LD A,(DE)", normal(1, 8, Store::None, true));
    set(0x2A, "LD A,(HL+)", normal(1, 8, Store::None, true));
    set(0x3A, "LD A,(HL-)", normal(1, 8, Store::None, true));
    set(0x07, "RLCA", normal(1, 4, Store::None, true));
    set(0x0F, "RRCA", normal(1, 4, Store::None, true));
    set(0x17, "RLA", normal(1, 4, Store::None, true));
    set(0x1F, "RRA", normal(1, 4, Store::None, true));
    set(0x27, "DAA", normal(1, 4, Store::None, true));
    set(0x2F, "CPL", normal(1, 4, Store::None, true));
    set(0x37, "SCF", normal(1, 4));
    set(0x3F, "CCF", normal(1, 4));
    set(0x08, "LD (nn),SP", normal(3, 20, Store::Const));
    set(0x10, "STOP", OpInfo{nullptr, 2, 4, 4, Kind::Stop, Cond::None, Store::None, false});
    set(0x18, "JR e", OpInfo{nullptr, 2, 12, 12, Kind::Jr, Cond::None, Store::None, false});
    // Both arrays are indexed by the same two-bit condition field, so they must keep the same
    // order.
    static const char* cc[4] = {"NZ", "Z", "NC", "C"};
    static const Cond ccv[4] = {Cond::NZ, Cond::Z, Cond::NC, Cond::C};
    // The two cycle counts are not taken, then taken: JR Z (c = 1, 0x28) costs 8 or 12. A
    // conditional CALL is marked as a stack store although it pushes only when taken.
    for (int c = 0; c < 4; ++c) {
        set(0x20 | c << 3, std::string("JR ") + cc[c] + ",e", OpInfo{nullptr, 2, 8, 12, Kind::Jr, ccv[c], Store::None, false});
        set(0xC0 | c << 3, std::string("RET ") + cc[c], OpInfo{nullptr, 1, 8, 20, Kind::Ret, ccv[c], Store::None, false});
        set(0xC2 | c << 3, std::string("JP ") + cc[c] + ",nn", OpInfo{nullptr, 3, 12, 16, Kind::Jp, ccv[c], Store::None, false});
        set(0xC4 | c << 3, std::string("CALL ") + cc[c] + ",nn", OpInfo{nullptr, 3, 12, 24, Kind::Call, ccv[c], Store::Stack, false});
    }
    // The last quarter.
    static const char* pr[4] = {"BC", "DE", "HL", "AF"};
    // The fourth pair is AF here, where the first quarter has SP, so POP AF (p = 3, 0xF1) is the
    // one POP that writes A.
    for (int p = 0; p < 4; ++p) {
        set(0xC1 | p << 4, std::string("POP ") + pr[p], normal(1, 12, Store::None, p == 3));
        set(0xC5 | p << 4, std::string("PUSH ") + pr[p], normal(1, 16, Store::Stack));
    }
    for (int alu = 0; alu < 8; ++alu)
        set(0xC6 | alu << 3, std::string(kAlu[alu]) + "n", normal(2, 8, Store::None, alu != 7));
    // The target is v * 8: v = 5 gives opcode 0xEF and the text RST 28H.
    for (int v = 0; v < 8; ++v) {
        char text[16];
        std::snprintf(text, sizeof text, "RST %02XH", v * 8);
        set(0xC7 | v << 3, text, OpInfo{nullptr, 1, 16, 16, Kind::Rst, Cond::None, Store::Stack, false});
    }
    set(0xC3, "JP nn", OpInfo{nullptr, 3, 16, 16, Kind::Jp, Cond::None, Store::None, false});
    set(0xC9, "RET", OpInfo{nullptr, 1, 16, 16, Kind::Ret, Cond::None, Store::None, false});
    set(0xD9, "RETI", OpInfo{nullptr, 1, 16, 16, Kind::Reti, Cond::None, Store::None, false});
    set(0xCD, "CALL nn", OpInfo{nullptr, 3, 24, 24, Kind::Call, Cond::None, Store::Stack, false});
    set(0xCB, "PREFIX CB", normal(2, 8));
    set(0xE0, "LDH (n),A", normal(2, 12, Store::Const));
    set(0xF0, "LDH A,(n)", normal(2, 12, Store::None, true));
    set(0xE2, "LD (C),A", normal(1, 8, Store::Indirect));
    set(0xF2, "LD A,(C)", normal(1, 8, Store::None, true));
    set(0xEA, "LD (nn),A", normal(3, 16, Store::Const));
    set(0xFA, "LD A,(nn)", normal(3, 16, Store::None, true));
    set(0xE8, "ADD SP,e", normal(2, 16));
    set(0xF8, "LD HL,SP+e", normal(2, 12));
    set(0xE9, "JP (HL)", OpInfo{nullptr, 1, 4, 4, Kind::JpHl, Cond::None, Store::None, false});
    set(0xF9, "LD SP,HL", normal(1, 8));
    set(0xF3, "DI", normal(1, 4));
    set(0xFB, "EI", normal(1, 4));

    // The prefixed half is fully regular: bits 6-7 pick the group, bits 3-5 the rotate or bit
    // number, bits 0-2 the operand. 0x7E is group 1, bit 7, operand 6: BIT 7,(HL).
    for (int op = 0; op < 256; ++op) {
        int group = op >> 6, bit = (op >> 3) & 7, r = op & 7;
        bool mem = r == 6;
        std::string text;
        OpInfo info = normal(2, 8);
        switch (group) {
        case 0:
            text = std::string(kRot[bit]) + " " + kReg[r];
            info = normal(2, mem ? 16 : 8, mem ? Store::Indirect : Store::None, r == 7);
            break;
        case 1:
            text = "BIT " + std::to_string(bit) + "," + kReg[r];
            // BIT only reads, so its (HL) form takes 12 cycles instead of 16, is no store, and
            // leaves A alone even for operand 7.
            info = normal(2, mem ? 12 : 8);
            break;
        default:
            text = std::string(group == 2 ? "RES " : "SET ") + std::to_string(bit) + "," + kReg[r];
            info = normal(2, mem ? 16 : 8, mem ? Store::Indirect : Store::None, r == 7);
            break;
        }
        t.cb_text[op] = text;
        t.cb[op] = info;
    }
    // Pointers are taken only after the last text is assigned, because assigning to a string can
    // move its characters.
    for (int op = 0; op < 256; ++op) {
        t.base[op].mnemonic = t.base_text[op].c_str();
        t.cb[op].mnemonic = t.cb_text[op].c_str();
    }
    return t;
}

const Tables& tables() {
    static const Tables t = build();
    return t;
}

}  // namespace

const OpInfo& op_info(std::uint8_t opcode) { return tables().base[opcode]; }
const OpInfo& cb_info(std::uint8_t opcode) { return tables().cb[opcode]; }

// The caller must supply as many bytes as the instruction is long; nothing here checks. The
// address matters only for JR.
std::string disassemble(const std::uint8_t* bytes, std::uint16_t address) {
    // Prefixed mnemonics already name their bit and register, so they hold no placeholder to fill.
    if (bytes[0] == 0xCB) return cb_info(bytes[1]).mnemonic;
    const OpInfo& info = op_info(bytes[0]);
    std::string text = info.mnemonic;
    char value[16];
    // Replaces the first match only and does nothing when the key is absent, so several keys can
    // be tried in turn.
    auto replace = [&](const std::string& key, const char* with) {
        size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), with);
    };
    if (info.length == 3) {
        // Operands are little-endian: bytes 01 34 12 print as LD BC,$1234.
        std::snprintf(value, sizeof value, "$%04X", bytes[1] | bytes[2] << 8);
        replace("nn", value);
    } else if (info.kind == Kind::Jr) {
        // The signed offset counts from the next instruction: 18 FE at 0x0150 gives 0x0150 + 2 -
        // 2, so JR $0150. The cast wraps the result to 16 bits.
        std::snprintf(value, sizeof value, "$%04X", static_cast<std::uint16_t>(address + 2 + static_cast<std::int8_t>(bytes[1])));
        replace("e", value);
    } else if (bytes[0] == 0xE8 || bytes[0] == 0xF8) {
        // The offset is signed and shown in decimal: E8 FE prints as ADD SP,-2.
        std::snprintf(value, sizeof value, "%d", static_cast<std::int8_t>(bytes[1]));
        replace(bytes[0] == 0xE8 ? "SP,e" : "SP+e", bytes[0] == 0xE8 ? (std::string("SP,") + value).c_str() : (std::string("SP+") + value).c_str());
    } else if (info.length == 2 && info.kind != Kind::Stop) {
        std::snprintf(value, sizeof value, "$%02X", bytes[1]);
        replace(",n", (std::string(",") + value).c_str());
        replace("(n)", (std::string("($FF00+") + value + ")").c_str());
        // Catches forms with neither a comma nor parentheses before the operand: D6 10 turns SUB n
        // into SUB $10. After either replacement above the text no longer ends in n.
        if (text.size() > 1 && text.compare(text.size() - 1, 1, "n") == 0) text.replace(text.size() - 1, 1, value);
    }
    return text;
}

}  // namespace sm83
