#pragma once
// One table of SM83 instruction facts (length, cycles, operands, kind), the
// only decoder the translator uses.
#include <cstdint>
#include <string>

namespace sm83 {

enum class Kind : std::uint8_t {
    Normal,     // falls through to the next instruction
    Jp,         // JP nn / JP cc,nn
    Jr,         // JR e / JR cc,e
    Call,       // CALL nn / CALL cc,nn
    Ret,        // RET / RET cc
    Reti,
    Rst,
    JpHl,
    Halt,
    Stop,
    Undefined,  // never translated
};

enum class Cond : std::uint8_t { None, NZ, Z, NC, C };

// How an instruction may write guest memory, for bank tracking.
enum class Store : std::uint8_t { None, Const, Indirect, Stack };

struct OpInfo {
    const char* mnemonic;  // "n", "nn", "e" stand for the operands
    std::uint8_t length;
    std::uint8_t cycles;        // not-taken cycles for conditional transfers
    std::uint8_t cycles_taken;  // equal to cycles for the rest
    Kind kind;
    Cond cond;
    Store store;
    bool writes_a;
};

// Facts of an unprefixed opcode; 0xCB gives the prefix (length 2).
const OpInfo& op_info(std::uint8_t opcode);
// Facts of a CB-prefixed instruction (length 2, opcode is the second byte).
const OpInfo& cb_info(std::uint8_t opcode);

// Disassembly of the instruction at bytes[0..length).
std::string disassemble(const std::uint8_t* bytes, std::uint16_t address);

}  // namespace sm83
