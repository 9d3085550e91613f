// Real programs with objects, the window and CGB attributes: the save-state
// bytes after whole frames drawn in long runs equal those drawn by the
// single drawing dot (an open picture trace keeps every drawing dot there).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rom_runner.h"
#include "support/state_bytes.h"

namespace {

using rom_runner::Model;

// Joypad bits as the joypad register shows them (0 = pressed).
struct Press {
    u32 from, frames;
    u8 directions, buttons;  // bits pressed: directions R L U D, buttons A B Select Start
};

struct RomCase {
    const char* name;
    const char* path;
    Model model;  // a DMG image on the CGB model runs in compatibility mode
    std::vector<u32> checks;
    std::vector<Press> presses;
};

const std::vector<RomCase>& cases() {
    static const std::vector<RomCase> all = {
        {"dmg-acid2 on DMG", "dmg-acid2/dmg-acid2.gb", Model::Dmg, {5, 40, 120}, {}},
        {"dmg-acid2 in compatibility mode", "dmg-acid2/dmg-acid2.gb", Model::Cgb, {5, 40, 120}, {}},
        {"cgb-acid2", "cgb-acid2/cgb-acid2.gbc", Model::Cgb, {5, 40, 120}, {}},
        // Title, "Random Map", a one-letter name, the generated map, then the
        // city map with its cursor object and status window, scrolled.
        {"ucity played",
         "games/ucity/ucity.gbc",
         Model::Cgb,
         {200, 460, 820, 1560, 1800},
         {{300, 5, 0, 0x8}, {400, 5, 0x8, 0}, {450, 5, 0, 0x1}, {600, 5, 0, 0x1}, {700, 5, 0, 0x8},
          {800, 5, 0, 0x1}, {1500, 5, 0, 0x8}, {1600, 120, 0x1, 0}, {1720, 80, 0x8, 0}}},
    };
    return all;
}

void set_joypad(u8* pad, const std::vector<Press>& presses, u32 frame) {
    pad[0] = pad[1] = 0x0F;
    for (const Press& p : presses) {
        if (frame >= p.from && frame < p.from + p.frames) {
            pad[0] &= static_cast<u8>(~p.directions);
            pad[1] &= static_cast<u8>(~p.buttons);
        }
    }
}

TEST(PpuWholeLinesRoms, SaveStatesMatchDrawingDots) {
    ROM_RUNNER_REQUIRE_ROMS();
    for (const RomCase& c : cases()) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(rom_runner::rom_path(c.path), ec)) {
            ADD_FAILURE() << "missing " << c.path;
            continue;
        }
        rom_runner::RomSession fast, slow;
        ASSERT_TRUE(fast.load(c.path, c.model)) << fast.error();
        ASSERT_TRUE(slow.load(c.path, c.model)) << slow.error();
        slow.ctx()->ppu_trace_file = state_bytes::exact_trace_file();
        ASSERT_NE(slow.ctx()->ppu_trace_file, nullptr);
        u8 fast_pad[2], slow_pad[2];
        fast.ctx()->joypad_override = fast_pad;
        slow.ctx()->joypad_override = slow_pad;
        u32 frame = 0;
        for (const u32 check : c.checks) {
            for (; frame < check; ++frame) {
                set_joypad(fast_pad, c.presses, frame);
                set_joypad(slow_pad, c.presses, frame);
                fast.run_frame();
                slow.run_frame();
            }
            const std::vector<u8> a = state_bytes::of(fast.ctx());
            const std::vector<u8> b = state_bytes::of(slow.ctx());
            ASSERT_FALSE(a.empty());
            ASSERT_EQ(persist_test::first_difference(a, b), "") << "after frame " << frame;
        }
        fast.ctx()->joypad_override = nullptr;
        slow.ctx()->joypad_override = nullptr;
    }
}

}  // namespace
