/*
 * Finds the code in a cartridge image by following control flow from known entries, and records
 * each decoded instruction in the unit of its bank. trace_image fills a work queue, run drains it,
 * and step decodes one address, works out the state after it and queues its successors through add
 * and follow. Bank-0 addresses carry a state that is joined over the paths reaching them, and are
 * stepped again when it changes; addresses elsewhere are recorded once. When the trace is
 * finished, next_target and transfer_target look up successors in it.
 */
#include "tracer.h"

#include <cstdio>
#include <deque>
#include <sstream>

namespace translator {

const u8 kHramDmaRoutine[10] = {0x3E, 0xC7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

namespace {

constexpr u16 kHramBase = 0xFF80;

// n & (n - 1) clears the lowest set bit: 8 & 7 is 0, while 6 & 5 leaves 4. Zero needs its own
// test.
bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The bank the controller maps after storing value at address, when the
// translator can be sure of it; kUnknown otherwise. Mirrors the bus.
int bank_after_store(const Image& image, int bank, int value, u16 address) {
    if (image.fixed_banks()) return bank;
    const u8 t = image.cart_type();
    const int n = image.banks();
    if (!power_of_two(n)) return kUnknown;
    // Reduces the number to the banks present: 18 with 8 banks gives 2. A result of 0 becomes
    // kUnknown, since unit 0 describes only 0000-3FFF and cannot stand for the switchable area.
    auto known = [&](int b) { b %= n; return b >= 1 ? b : kUnknown; };
    if (t >= 0x01 && t <= 0x03) {
        if (address < 0x2000) return bank;  // RAM enable
        if (address >= 0x4000 || n > 16 || value == kUnknown) return kUnknown;
        // Zero in the low five bits selects bank 1, so 0x20 gives 1; 0x13 with 8 banks gives 19 %
        // 8 = 3.
        return known((value & 0x1F) == 0 ? 1 : (value & 0x1F));
    }
    if (t == 0x05 || t == 0x06) {
        if (address >= 0x4000) return bank;
        // Address bit 8 separates the two registers: a store to 0x2000 leaves the bank alone, one
        // to 0x2100 switches it.
        if (!(address & 0x100)) return bank;  // RAM enable
        if (value == kUnknown) return kUnknown;
        return known((value & 0x0F) == 0 ? 1 : (value & 0x0F));
    }
    if (t >= 0x0F && t <= 0x13) {
        if (address < 0x2000) return bank;
        if (address >= 0x4000) return bank;  // RAM bank or clock register, latch
        if (value == kUnknown) return kUnknown;
        return known((value & 0x7F) == 0 ? 1 : (value & 0x7F));
    }
    if (t >= 0x19 && t <= 0x1E) {
        if (address < 0x2000 || address >= 0x4000) return bank;
        // Here 0 is not turned into 1; it passes to known and comes back as kUnknown.
        if (address >= 0x3000 || n > 256 || value == kUnknown) return kUnknown;
        return known(value);
    }
    return kUnknown;
}

// Keeps only what both paths agree on: {3, 5} joined with {3, 7} gives {3, kUnknown}. A field can
// only go from a value to unknown, so repeated joins must settle.
FlowState join(const FlowState& x, const FlowState& y) {
    return FlowState{x.bank == y.bank ? x.bank : kUnknown, x.a == y.a ? x.a : kUnknown};
}

struct Tracer {
    const Image& image;
    Trace trace;
    std::vector<std::map<u16, FlowState>> states;  // bank-0 unit only
    std::vector<std::set<u16>> no_code;
    struct Work { int unit; u16 address; FlowState state; };
    std::deque<Work> work;

    // A unit's index equals its bank number, and the high-RAM copy takes the extra slot after the
    // last bank.
    explicit Tracer(const Image& img) : image(img) {
        const int banks = image.banks();
        trace.units.resize(banks + 1);
        for (int b = 0; b < banks; ++b) trace.units[b].bank = b;
        trace.hram_unit = banks;
        trace.units[banks].bank = 0;
        trace.units[banks].hram = true;
        states.resize(banks + 1);
        no_code.resize(banks + 1);
    }

    // The state at an entry whose callers are not known: only a fixed bank can be relied on, and
    // never A.
    FlowState root_state() const { return FlowState{image.fixed_banks() ? 1 : kUnknown, kUnknown}; }

    bool in_unit(int unit, u32 address) const {
        if (trace.units[unit].hram) return address >= kHramBase && address < kHramBase + static_cast<u32>(sizeof kHramDmaRoutine);
        if (unit == 0) return address < 0x4000;
        return address >= 0x4000 && address < 0x8000;
    }

    int byte_at(int unit, u32 address) const {
        if (!in_unit(unit, address)) return -1;
        if (trace.units[unit].hram) return kHramDmaRoutine[address - kHramBase];
        // Example: unit 2, address 0x4010 gives offset 0x8010.
        const size_t offset = unit == 0 ? address : static_cast<size_t>(unit) * 0x4000 + (address - 0x4000);
        return offset < image.bytes.size() ? image.bytes[offset] : -1;
    }

    // An instruction must lie wholly inside its unit: three bytes starting at 0x3FFE would need
    // 0x4000, whose content depends on the mapped bank, so it is refused. On failure, out may be
    // partly filled.
    bool decode(int unit, u16 address, Instr& out) const {
        const int first = byte_at(unit, address);
        if (first < 0) return false;
        out.address = address;
        out.bytes[0] = static_cast<u8>(first);
        const sm83::OpInfo* info = &sm83::op_info(out.bytes[0]);
        if (info->kind == sm83::Kind::Undefined) return false;
        for (int i = 1; i < info->length; ++i) {
            const int b = byte_at(unit, address + i);
            if (b < 0) return false;  // runs off the unit's bytes
            out.bytes[i] = static_cast<u8>(b);
        }
        out.length = info->length;
        out.prefixed = out.bytes[0] == 0xCB;
        // The prefix entry supplies the length of 2; the second byte then selects the real facts.
        out.info = out.prefixed ? &sm83::cb_info(out.bytes[1]) : info;
        return true;
    }

    // Addresses outside the unit are dropped silently, so callers can pass a successor without a
    // range check.
    void add(int unit, u32 address, FlowState state) {
        if (!in_unit(unit, address)) return;
        work.push_back(Work{unit, static_cast<u16>(address), state});
    }

    // Where a jump, call or restart to target leads for tracing.
    void follow(int unit, u16 target, const FlowState& out) {
        if (trace.units[unit].hram) {
            add(unit, target, out);
            return;
        }
        if (target < 0x4000) {
            // State is carried only between bank-0 instructions; a call from switchable code
            // enters with the root state.
            add(0, target, unit == 0 ? out : root_state());
        } else if (target < 0x8000) {
            // Switchable code reaches 4000-7FFF in its own bank, as that bank must be mapped while
            // it runs. Bank-0 code is followed there only when the mapped bank is known.
            if (unit != 0) add(unit, target, {});
            else if (out.bank != kUnknown && out.bank < image.banks()) add(out.bank, target, {});
        }
    }

    void step(const Work& w) {
        Unit& u = trace.units[w.unit];
        FlowState in = w.state;
        if (w.unit == 0) {
            auto it = states[0].find(w.address);
            if (it != states[0].end()) {
                const FlowState merged = join(it->second, in);
                // Nothing new was learned, so its successors need no second pass. This is what
                // ends loops in bank 0.
                if (merged == it->second) return;
                it->second = merged;
                in = merged;
            } else {
                states[0][w.address] = in;
            }
        } else if (u.code.count(w.address)) {
            return;
        }
        if (no_code[w.unit].count(w.address)) return;
        Instr instr;
        if (!decode(w.unit, w.address, instr)) {
            no_code[w.unit].insert(w.address);
            return;
        }
        instr.in = in;
        const sm83::OpInfo& info = *instr.info;
        const u8 op = instr.bytes[0];
        const bool switchable = w.unit != 0 && !u.hram && !image.fixed_banks();

        FlowState out = in;
        if (w.unit == 0) {
            // Only LD A,n (0x3E) leaves a value known here.
            if (info.writes_a) out.a = op == 0x3E ? instr.bytes[1] : kUnknown;
            if (info.store == sm83::Store::Const) {
                const u16 target = static_cast<u16>(op == 0xE0 ? 0xFF00 | instr.bytes[1] : instr.bytes[1] | instr.bytes[2] << 8);
                if (op == 0x08) {
                    // A two-byte store at 0xFFFF puts its second byte at 0x0000, so it counts as a
                    // ROM store too. SP is not tracked, so the new bank is unknown.
                    if (target < 0x8000 || target == 0xFFFF) out.bank = image.fixed_banks() ? out.bank : kUnknown;
                } else if (target < 0x8000) {
                    // Example: with type 0x01 and 8 banks, LD A,3 then LD (0x2000),A makes the
                    // bank 3, and a following JP 0x4000 is traced into unit 3.
                    out.bank = bank_after_store(image, out.bank, in.a, target);
                }
            } else if (info.store == sm83::Store::Indirect && op != 0xE2 && !image.fixed_banks()) {
                // The pointer's value is not tracked, so the store may reach a bank register. 0xE2
                // is exempt because it writes only to FF00-FFFF.
                out.bank = kUnknown;
            }
        }
        if (switchable && info.store == sm83::Store::Const && op != 0xE0) {
            const u16 target = static_cast<u16>(instr.bytes[1] | instr.bytes[2] << 8);
            // The store may swap out the bank this code runs from, so the following bytes cannot
            // be assumed to come next; next_target returns unbound for it.
            if (target < 0x8000 || (op == 0x08 && target == 0xFFFF)) instr.ends_block = true;
        }
        if (switchable && info.store == sm83::Store::Indirect && op != 0xE2) instr.check_rom_store = true;

        // Kept in 32 bits so that a successor past 0xFFFF fails the range test in add instead of
        // wrapping to 0.
        const u32 next = static_cast<u32>(w.address) + instr.length;
        u.code[w.address] = instr;
        switch (info.kind) {
        case sm83::Kind::Normal:
            if (instr.ends_block) add(w.unit, next, root_state());
            else add(w.unit, next, out);
            break;
        case sm83::Kind::Halt:
        case sm83::Kind::Stop:
            // Interrupt handlers may run before execution goes on, so nothing about the bank or A
            // is kept.
            add(w.unit, next, root_state());
            break;
        case sm83::Kind::Jp:
        case sm83::Kind::Jr:
            follow(w.unit, transfer_address(instr), out);
            if (info.cond != sm83::Cond::None) add(w.unit, next, out);
            break;
        case sm83::Kind::Call:
        case sm83::Kind::Rst:
            follow(w.unit, transfer_address(instr), out);
            // The callee may change both the bank and A, so the return address starts from the
            // root state.
            add(w.unit, next, root_state());  // the return address
            break;
        case sm83::Kind::Ret:
            if (info.cond != sm83::Cond::None) add(w.unit, next, out);
            break;
        default:
            // RETI and JP (HL) have no target that can be read from the code; those places must
            // come from seeds or every_address.
            break;
        }
    }

    void run() {
        while (!work.empty()) {
            const Work w = work.front();
            work.pop_front();
            step(w);
        }
        // Bank-0 code whose bank assumption holds only on the traced paths
        // must not be entered from the dispatcher.
        if (!image.fixed_banks())
            for (auto& [address, instr] : trace.units[0].code) {
                instr.in = states[0][address];
                // An address reached only with bank 3 mapped stays out of the dispatcher; one
                // reached with banks 3 and 5 joins to unknown and may be named there.
                instr.dispatchable = instr.in.bank == kUnknown;
            }
        else
            for (auto& [address, instr] : trace.units[0].code) instr.in = states[0][address];
    }
};

}  // namespace

// An image of one bank also counts as fixed. Its assumed bank 1 has no unit, which is why users of
// the bank compare it with banks() first.
bool Image::fixed_banks() const {
    const u8 t = cart_type();
    return t == 0x00 || t == 0x08 || t == 0x09 || bytes.size() <= 0x4000;
}

// Other kinds yield 0, which is also the real target of RST 00H, so check the kind before relying
// on the result.
u16 transfer_address(const Instr& in) {
    switch (in.info->kind) {
    case sm83::Kind::Jp:
    case sm83::Kind::Call:
        return static_cast<u16>(in.bytes[1] | in.bytes[2] << 8);
    case sm83::Kind::Jr:
        return static_cast<u16>(in.address + 2 + static_cast<std::int8_t>(in.bytes[1]));
    case sm83::Kind::Rst:
        return static_cast<u16>(in.bytes[0] & 0x38);
    default:
        return 0;
    }
}

bool parse_seeds(const std::string& text, std::vector<Seed>& out, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        int bank = 0;
        unsigned pc = 0;
        int used = 0;
        // %n stores the characters consumed, and comparing that with the line length rejects
        // trailing text: 13:4abc passes, 13:4abc x does not. Seeds from earlier lines remain in
        // out after a failure.
        if (std::sscanf(line.c_str(), "%d:%x%n", &bank, &pc, &used) != 2 || used != static_cast<int>(line.size()) ||
            bank < 0 || bank > 0xFFFF || pc > 0xFFFF) {
            error = "line " + std::to_string(number) + ": expected bank:pc, got \"" + line + "\"";
            return false;
        }
        out.push_back(Seed{bank, static_cast<u16>(pc)});
    }
    return true;
}

Trace trace_image(const Image& image, const std::vector<Seed>& seeds, const TraceOptions& options) {
    Tracer t(image);
    const FlowState root = t.root_state();
    if (image.bytes.size() >= 0x4000) {
        t.add(0, 0x0100, root);
        // Covers the eight RST targets 0x00-0x38 and the five interrupt vectors 0x40-0x60.
        for (u16 v = 0; v <= 0x60; v += 8) t.add(0, v, root);
    }
    for (const Seed& s : seeds) {
        // Below 0x4000 the seed's bank is ignored. Seeds for absent banks or for addresses from
        // 0x8000 up are skipped without an error.
        if (s.pc < 0x4000) t.add(0, s.pc, root);
        else if (s.pc < 0x8000 && s.bank >= 1 && s.bank < image.banks()) t.add(s.bank, s.pc, {});
    }
    for (u16 a : {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89}) t.add(t.trace.hram_unit, a, {});
    // Starts at each byte offset, so overlapping decodings of the same bytes are all recorded.
    if (options.every_address) {
        for (int b = 0; b < image.banks(); ++b) {
            const u32 base = b == 0 ? 0 : 0x4000;
            for (u32 a = base; a < base + 0x4000; ++a) t.add(b, a, b == 0 ? root : FlowState{});
        }
    }
    t.run();
    return std::move(t.trace);
}

Target next_target(const Trace& trace, int unit, const Instr& in) {
    if (in.ends_block) return {};
    const u32 next = static_cast<u32>(in.address) + in.length;
    const Unit& u = trace.units[unit];
    bool inside;
    if (u.hram) inside = next >= kHramBase && next < kHramBase + sizeof kHramDmaRoutine;
    else if (unit == 0) inside = next < 0x4000;
    else inside = next >= 0x4000 && next < 0x8000;
    if (!inside || !u.code.count(static_cast<u16>(next))) return {};
    return Target{unit, static_cast<u16>(next)};
}

Target transfer_target(const Trace& trace, const Image& image, int unit, const Instr& in) {
    const u16 t = transfer_address(in);
    const Unit& u = trace.units[unit];
    auto has = [&](int k) { return trace.units[k].code.count(t) != 0; };
    if (u.hram) return has(unit) ? Target{unit, t} : Target{};
    if (t < 0x4000) return has(0) ? Target{0, t} : Target{};
    if (t >= 0x8000) return {};
    if (unit != 0) return has(unit) ? Target{unit, t} : Target{};
    // The state before the instruction is enough, because a jump or call does not itself change
    // the bank.
    const int k = in.in.bank;
    if (k >= 1 && k < image.banks() && has(k)) return Target{k, t};
    return {};
}

}  // namespace translator
