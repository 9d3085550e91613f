// The differential tester compares per step only what a step can change;
// a difference in any unit must still be caught at the step that made it,
// with the text a comparison of everything gives. One side is corrupted
// from inside a step (its sound callback); a plain loop comparing whole
// machines after every step gives the expected step and text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/run_loop.h"
#include "diagnostics/differential.h"
#include "support/rom_runner.h"
#include "video/ppu.h"

namespace {

using rom_runner::Model;

struct UnitCase {
    const char* name;
    // False when the unit cannot be written now (a framebuffer row outside
    // the screen, the ARGB frame outside a frame's completion): try later.
    bool (*corrupt)(GuestContext* ctx);
};

const UnitCase kUnits[] = {
    {"register", [](GuestContext* c) { return (c->b ^= 0x01), true; }},
    {"timer", [](GuestContext* c) { return (c->div_counter ^= 0x0100), true; }},
    {"work RAM", [](GuestContext* c) { return (c->wram[0x1234] ^= 0x01), true; }},
    {"video RAM", [](GuestContext* c) { return (c->vram[0x0010] ^= 0x01), true; }},
    {"OAM", [](GuestContext* c) { return (c->oam[9] ^= 0x01), true; }},
    {"high RAM", [](GuestContext* c) { return (c->hram[0x40] ^= 0x01), true; }},
    {"I/O", [](GuestContext* c) { return (c->io[0x7E] ^= 0x01), true; }},
    {"picture mode", [](GuestContext* c) { return (c->ppu->mode_cycles += 1), true; }},
    {"palette RAM", [](GuestContext* c) { return (c->ppu->bg_palette_ram[5] ^= 0x01), true; }},
    {"framebuffer row being drawn",
     [](GuestContext* c) {
         if (c->ppu->ly >= kScreenHeight) return false;
         c->ppu->framebuffer[c->ppu->ly * kScreenWidth] ^= 0x01;
         return true;
     }},
    {"colour framebuffer row being drawn",
     [](GuestContext* c) {
         if (c->ppu->ly >= kScreenHeight) return false;
         c->ppu->color_framebuffer[c->ppu->ly * kScreenWidth + 7] ^= 0x01;
         return true;
     }},
    {"ARGB frame",
     [](GuestContext* c) {
         if (!c->frame_done) return false;
         c->ppu->rgb_framebuffer[1000] ^= 0x01;
         return true;
     }},
};

const UnitCase* g_case = nullptr;
u64 g_samples = 0;
bool g_done = false;

// Corrupts the interpreter side once, from inside a step, after a while.
void corrupt_later(GuestContext* ctx, i16, i16) {
    if (g_done || ++g_samples < 300) return;
    g_done = g_case->corrupt(ctx);
}

struct Pair {
    rom_runner::RomSession first, second;
    explicit Pair(const UnitCase& c) {
        const char* rom = "blargg/cpu_instrs/individual/02-interrupts.gb";
        EXPECT_TRUE(first.load(rom, Model::Cgb)) << first.error();
        EXPECT_TRUE(second.load(rom, Model::Cgb)) << second.error();
        HostCallbacks host = second.ctx()->host;
        host.audio_sample = corrupt_later;
        guest_set_host_callbacks(second.ctx(), &host);
        g_case = &c;
        g_samples = 0;
        g_done = false;
    }
};

constexpr u64 kMaxSteps = 400000;

TEST(DiffUnits, MismatchInAnyUnitIsCaughtAtItsStep) {
    ROM_RUNNER_REQUIRE_ROMS();
    for (const UnitCase& c : kUnits) {
        u64 expected_step = 0;
        std::string expected_text;
        {
            Pair p(c);
            GuestContext* a = p.first.ctx();
            GuestContext* b = p.second.ctx();
            char text[256];
            for (u64 step = 1; step <= kMaxSteps && expected_step == 0; ++step) {
                guest_step(a, false);
                guest_step(b, true);
                if (!diff_compare_machines(a, b, true, text, sizeof text)) {
                    expected_step = step;
                    expected_text = text;
                }
                if (a->frame_done && b->frame_done) {
                    guest_begin_frame(a);
                    guest_begin_frame(b);
                }
            }
            ASSERT_TRUE(g_done) << c.name << ": the corruption never happened";
            ASSERT_NE(expected_step, 0u) << c.name << ": the corruption left no difference";
        }
        Pair p(c);
        DiffOptions o{kMaxSteps, 0, 0, 1, 0, 0, 0, nullptr};
        DiffReport r{};
        EXPECT_FALSE(run_differential(p.first.ctx(), p.second.ctx(), &o, &r)) << c.name;
        EXPECT_EQ(r.failing_step, expected_step) << c.name;
        EXPECT_EQ(std::string(r.message), expected_text) << c.name;
    }
}

}  // namespace
