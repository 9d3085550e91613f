#pragma once
// A deterministic 2 MiB MBC5 image with a valid header, standing in for the
// game's image in tests. Its code at 0x0150 sends "Passed" over the serial
// port and then loops, so a running machine reaches a serial verdict.
#include <vector>

#include "core/types.h"
#include "support/rom_builder.h"

inline std::vector<u8> fixture_game_image() {
    RomBuilder rom(2097152, 0x19, 0x00);
    for (size_t i = 0x8000; i < rom.bytes.size(); ++i) rom.bytes[i] = static_cast<u8>((i * 131 + 7) >> 3);
    rom.title("FIXTURE").cgb_flag(0xC0);
    rom.code(0, 0x0100, {0x00, 0xC3, 0x50, 0x01});  // NOP; JP 0x0150
    // HL = text; loop: A = (HL+); A == 0 -> done; SB = A; SC = 0x81; wait until SC bit 7 clears
    rom.code(0, 0x0150, {0x21, 0x00, 0x02,        // LD HL,0x0200
                         0x2A,                    // LD A,(HL+)
                         0xB7,                    // OR A
                         0x28, 0x0D,              // JR Z,done
                         0xE0, 0x01,              // LDH (SB),A
                         0x3E, 0x81,              // LD A,0x81
                         0xE0, 0x02,              // LDH (SC),A
                         0xF0, 0x02,              // wait: LDH A,(SC)
                         0x87,                    // ADD A,A (bit 7 to carry)
                         0x38, 0xFB,              // JR C,wait
                         0x18, 0xEF,              // JR loop
                         0x18, 0xFE});            // done: JR done
    rom.at(0x0200, {'P', 'a', 's', 's', 'e', 'd', 0});
    return rom.bytes;
}
