#pragma once
// A tiny menu program for driving the joypad without a person. It halts
// until a joypad interrupt wakes it (any line, both groups selected) and
// sends "W\n"; then Up and Down move a cursor over APPLE, BREAD and CHEESE
// (clamped at both ends), A sends ">" and the chosen item and a line feed,
// and Start runs LD B,B and sends "Passed", so a run with
// --stop-on-serial-verdict ends there. Presses count on their first poll
// only (edges), so one held press acts once.
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/rom_builder.h"

namespace menu_program {

// Just enough of an assembler: bytes, labels and their fix-ups.
struct Asm {
    std::vector<u8> out;
    u16 origin;
    std::map<std::string, u16> labels;
    struct Fixup {
        size_t at;
        std::string label;
        bool relative;
    };
    std::vector<Fixup> fixups;

    explicit Asm(u16 org) : origin(org) {}
    u16 here() const { return static_cast<u16>(origin + out.size()); }
    Asm& b(std::initializer_list<u8> bytes) {
        out.insert(out.end(), bytes);
        return *this;
    }
    Asm& label(const std::string& name) {
        labels[name] = here();
        return *this;
    }
    Asm& rel(u8 opcode, const std::string& name) {  // JR family
        out.push_back(opcode);
        fixups.push_back({out.size(), name, true});
        out.push_back(0);
        return *this;
    }
    Asm& abs(u8 opcode, const std::string& name) {  // CALL, JP, LD rr,nn
        out.push_back(opcode);
        fixups.push_back({out.size(), name, false});
        out.push_back(0);
        out.push_back(0);
        return *this;
    }
    Asm& call(const std::string& name) { return abs(0xCD, name); }
    // Resolves the fix-ups; throws on an unknown label or a short jump too far.
    std::vector<u8> link() const {
        std::vector<u8> code = out;
        for (const Fixup& f : fixups) {
            const u16 target = labels.at(f.label);
            if (f.relative) {
                const int delta = static_cast<int>(target) - static_cast<int>(origin + f.at + 1);
                if (delta < -128 || delta > 127) throw std::out_of_range("JR to " + f.label);
                code[f.at] = static_cast<u8>(static_cast<i8>(delta));
            } else {
                code[f.at] = static_cast<u8>(target);
                code[f.at + 1] = static_cast<u8>(target >> 8);
            }
        }
        return code;
    }
};

constexpr u16 kCursor = 0x80;  // high RAM: cursor, then the previous input
constexpr u16 kPrevious = 0x81;
const char* const kItems[] = {"APPLE", "BREAD", "CHEESE"};

inline std::vector<u8> image() {
    Asm a(0x0150);
    a.label("start")
        .b({0xF3})                    // DI
        .b({0x31, 0xFE, 0xFF})        // LD SP,$FFFE
        .b({0xAF})                    // XOR A
        .b({0xE0, kCursor})           // LDH (cursor),A
        .b({0xE0, kPrevious})         // LDH (previous),A
        .b({0xE0, 0x0F})              // LDH (IF),A
        .b({0x3E, 0x10, 0xE0, 0xFF})  // IE = joypad only
        .b({0xAF, 0xE0, 0x00})        // P1 = 0: both groups selected
        .b({0xFB, 0x76, 0x00})        // EI; HALT; NOP  (woken by the joypad interrupt)
        .b({0xF3})                    // DI
        .b({0x3E, 'W'}).call("send")
        .b({0x3E, '\n'}).call("send")
        .call("read")
        .b({0xE0, kPrevious})  // what woke it does not count as a press
        .label("loop")
        .call("read")
        .b({0x57})                    // LD D,A (now)
        .b({0xF0, kPrevious, 0x2F})   // A = ~previous
        .b({0xA2, 0x5F})              // AND D; LD E,A (new presses)
        .b({0x7A, 0xE0, kPrevious})   // previous = now
        .b({0xCB, 0x5B}).rel(0x28, "no_down")  // BIT 3,E (Down)
        .b({0xF0, kCursor, 0xFE, 0x02}).rel(0x28, "no_down")
        .b({0x3C, 0xE0, kCursor})
        .label("no_down")
        .b({0xCB, 0x53}).rel(0x28, "no_up")    // BIT 2,E (Up)
        .b({0xF0, kCursor, 0xB7}).rel(0x28, "no_up")
        .b({0x3D, 0xE0, kCursor})
        .label("no_up")
        .b({0xCB, 0x63}).rel(0x28, "no_a")     // BIT 4,E (A)
        .call("send_item")
        .label("no_a")
        .b({0xCB, 0x7B}).rel(0x28, "loop")     // BIT 7,E (Start)
        .b({0x40})                              // LD B,B
        .abs(0x21, "passed").call("puts")
        .label("idle").rel(0x18, "idle");

    // A = item under the cursor, sent as ">NAME\n"; keeps DE.
    a.label("send_item")
        .b({0xD5})
        .b({0x3E, '>'}).call("send")
        .b({0xF0, kCursor, 0x87, 0x4F, 0x06, 0x00})  // BC = cursor * 2
        .abs(0x21, "table").b({0x09})                // HL = table + BC
        .b({0x2A, 0x66, 0x6F})                       // HL = (HL)
        .call("puts")
        .b({0x3E, '\n'}).call("send")
        .b({0xD1, 0xC9});

    // A = now pressed lines (1 = pressed): directions low, buttons high.
    a.label("read")
        .b({0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00})  // directions
        .b({0x2F, 0xE6, 0x0F, 0x47})
        .b({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00})  // buttons
        .b({0x2F, 0xE6, 0x0F, 0xCB, 0x37, 0xB0, 0x47})
        .b({0x3E, 0x30, 0xE0, 0x00, 0x78, 0xC9});

    // Serial byte A with the internal clock; waits for the transfer to end.
    a.label("send")
        .b({0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02})
        .label("send_wait")
        .b({0xF0, 0x02, 0x87}).rel(0x38, "send_wait")
        .b({0xC9});

    // NUL-terminated text at HL.
    a.label("puts")
        .b({0x2A, 0xB7, 0xC8}).call("send").rel(0x18, "puts");

    // Data: item names, their table, the verdict.
    a.label("passed");
    for (char c : std::string("Passed")) a.b({static_cast<u8>(c)});
    a.b({0});
    std::vector<u16> names;
    for (const char* item : kItems) {
        names.push_back(a.here());
        for (const char* p = item; *p; ++p) a.b({static_cast<u8>(*p)});
        a.b({0});
    }
    a.label("table");
    for (u16 n : names) a.b({static_cast<u8>(n), static_cast<u8>(n >> 8)});

    RomBuilder rom(0x8000);
    rom.title("MENU").cgb_flag(0x80);
    rom.at(0x0060, {0xD9});                    // joypad interrupt: RETI
    rom.at(0x0100, {0x00, 0xC3, 0x50, 0x01});  // NOP; JP $0150
    const std::vector<u8> code = a.link();
    for (size_t i = 0; i < code.size(); ++i) rom.bytes[0x0150 + i] = code[i];
    return rom.bytes;
}

}  // namespace menu_program
