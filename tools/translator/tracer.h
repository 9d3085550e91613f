#pragma once
// Recursive-descent tracing of a cartridge image into translation units, one
// per ROM bank, with the mapped switchable bank carried as known or unknown.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sm83_table.h"

namespace translator {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr int kUnknown = -1;

struct Image {
    std::vector<u8> bytes;
    int banks() const { return static_cast<int>(bytes.size() / 0x4000); }
    u8 cart_type() const { return bytes.size() > 0x147 ? bytes[0x147] : 0; }
    // No bank controller: the switchable bank is always 1.
    bool fixed_banks() const;
};

// What the translator knows at an instruction boundary of bank-0 code.
struct FlowState {
    int bank = kUnknown;  // mapped switchable bank, or kUnknown
    int a = kUnknown;     // value of A, or kUnknown
    bool operator==(const FlowState&) const = default;
};

struct Instr {
    u16 address = 0;
    u8 bytes[3] = {0, 0, 0};
    u8 length = 1;
    const sm83::OpInfo* info = nullptr;  // for CB forms the CB entry
    bool prefixed = false;
    FlowState in;            // bank-0 units only
    bool ends_block = false;   // a store to the bank registers from switchable code
    bool check_rom_store = false;  // an indirect store that may hit the bank registers
    bool dispatchable = true;  // may be named by the page dispatcher
};

// The code of one address space: bank 0 (0000-3FFF), bank k (4000-7FFF),
// or the high-RAM routine copy.
struct Unit {
    int bank = 0;
    bool hram = false;
    std::map<u16, Instr> code;
};

// Where a transfer goes: a unit with code at the target, or nowhere (the
// transfer returns to the dispatcher).
struct Target {
    int unit = -1;  // index into Trace::units; -1 unbound
    u16 address = 0;
};

struct Trace {
    std::vector<Unit> units;  // index = bank; the high-RAM copy is last
    int hram_unit = -1;
};

struct Seed {
    int bank;
    u16 pc;
};

// Reads "%d:%04x" lines; returns false with a message on a malformed line.
bool parse_seeds(const std::string& text, std::vector<Seed>& out, std::string& error);

struct TraceOptions {
    // Every address of every ROM bank whose bytes decode becomes an entry,
    // not only what the trace can prove: code reached through tables,
    // computed jumps and bank switches the trace cannot follow runs
    // translated too. Data stays unentered unless the guest jumps there.
    bool every_address = false;
};

Trace trace_image(const Image& image, const std::vector<Seed>& seeds, const TraceOptions& options = {});

// The translated successor of a fall-through or not-taken path, or unbound.
Target next_target(const Trace& trace, int unit, const Instr& in);
// The bound target of a JP, JR, CALL or RST, or unbound.
Target transfer_target(const Trace& trace, const Image& image, int unit, const Instr& in);
// The target address of a JP, JR, CALL or RST.
u16 transfer_address(const Instr& in);

// The high-RAM OAM-DMA routine whose copy the dispatcher runs.
extern const u8 kHramDmaRoutine[10];

}  // namespace translator
