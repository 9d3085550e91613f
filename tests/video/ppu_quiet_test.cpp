// How long the picture unit may be left behind: with no STAT source
// enabled, or the STAT interrupt not enabled in IE, up to the next V-blank
// start exactly; with only the H-blank, V-blank and LY=LYC sources, up to
// the nearest of that V-blank, the line before LY reaches LYC and the next
// drawing end; otherwise only to its next mode change.
#include <gtest/gtest.h>

#include <utility>

#include "core/bus.h"
#include "ppu_fixture.h"

namespace {

constexpr u8 kIfVblank = 0x01;

struct QuietCase {
    const char* name;
    u32 line;    // line_start(line) + dot is where the quiet time is taken
    u32 dot;
};

// Points in every mode, on a line with objects and a fine scroll (a long
// drawing mode), on the last visible line and in V-blank, line 153 included.
constexpr QuietCase kCases[] = {
    {"oam scan", 1, 10},      {"drawing", 1, 120},        {"hblank", 1, 400},
    {"object line", 40, 200}, {"last visible line", 143, 450}, {"vblank", 144, 0},
    {"vblank middle", 150, 77}, {"line 153 before LY 0", 153, 2}, {"line 153 end", 153, 455},
};

class PpuQuiet : public ::testing::TestWithParam<Model> {};

// STAT 0x00 with any IE; sources (H-blank, OAM, LY=LYC) with only the
// V-blank interrupt enabled.
constexpr std::pair<u8, u8> kUnseenStat[] = {{0x00, 0x00}, {0x00, 0x1F}, {0x78, 0x01}, {0x08, 0x00}, {0x40, 0x1D}};

TEST_P(PpuQuiet, WithoutStatSourcesLastsExactlyToTheNextVblank) {
    for (const auto& [stat, ie] : kUnseenStat)
    for (const QuietCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.name << " STAT " << int(stat) << " IE " << int(ie));
        PpuHarness h(GetParam());
        ASSERT_NE(h.ppu, nullptr);
        // Ten objects on lines 40-47 and SCX 5 make line 40 draw for longer.
        for (u32 i = 0; i < 10; ++i) {
            h.ctx->oam[i * 4] = 56;
            h.ctx->oam[i * 4 + 1] = static_cast<u8>(8 + 15 * i);
        }
        h.write(0xFF43, 5);
        h.restart_lcd(0x93);
        h.write(0xFF41, stat);
        h.write(0xFF45, 0x30);
        h.ctx->io[kIoIE] = ie;
        h.step(line_start(c.line) + c.dot);
        h.iflag() = 0;
        const u32 q = ppu_quiet_dots(h.ppu, h.ctx.get());
        ASSERT_GT(q, 1u);
        h.step(q - 1);
        EXPECT_EQ(h.iflag() & kIfVblank, 0) << "V-blank came before the quiet time ended";
        h.step(1);
        EXPECT_EQ(h.iflag() & kIfVblank, kIfVblank) << "quiet time " << q << " ended before the V-blank";
        EXPECT_EQ(h.read(0xFF44), 144);
    }
}

TEST_P(PpuQuiet, AnEnabledStatSourceKeepsItToTheModeChange) {
    for (u8 enable : {0x20, 0x28, 0x60, 0x70}) {
        SCOPED_TRACE(enable);
        PpuHarness h(GetParam());
        ASSERT_NE(h.ppu, nullptr);
        h.restart_lcd();
        h.write(0xFF41, enable);
        h.ctx->io[kIoIE] = 0x02;  // the STAT interrupt may wake or interrupt the CPU
        h.step(line_start(2) + 10);
        const u32 mode = h.ppu->mode;
        const u32 q = ppu_quiet_dots(h.ppu, h.ctx.get());
        EXPECT_LE(q, 80u);
        h.step(q);
        EXPECT_NE(h.ppu->mode, mode) << "no mode change at the end of the quiet time";
    }
}

// H-blank, V-blank and LY=LYC sources with the STAT interrupt on: the quiet
// time ends at the first of the V-blank, the start of the line before LY
// reaches LYC and (with the H-blank source) the shortest drawing end of the
// next visible line, and no STAT request falls inside it; in those lines
// every mode change counts again.
TEST_P(PpuQuiet, HblankVblankAndLycSourcesKeepItToTheirEvents) {
    struct LycCase {
        u8 stat, lyc;
        u32 line, dot;          // where the quiet time is taken
        u32 end_line, end_dot;  // where it ends (next frame: line + 154)
    };
    constexpr LycCase kLycCases[] = {
        {0x40, 100, 2, 10, 99, 0},    {0x40, 100, 98, 455, 99, 0}, {0x40, 5, 2, 10, 4, 0},
        {0x40, 200, 2, 10, 144, 0},   {0x40, 0, 2, 10, 144, 0},    {0x40, 0, 150, 7, 153, 0},
        {0x40, 1, 150, 7, 154, 0},    {0x40, 150, 120, 9, 144, 0}, {0x40, 150, 144, 9, 149, 0},
        {0x40, 153, 146, 0, 152, 0},  {0x50, 60, 2, 10, 59, 0},    {0x50, 60, 70, 10, 144, 0},
        {0x10, 60, 2, 10, 144, 0},    {0x08, 60, 2, 10, 2, 240},   {0x08, 60, 2, 300, 3, 240},
        {0x08, 60, 143, 400, 144, 0}, {0x08, 60, 150, 7, 154, 240}, {0x48, 100, 50, 300, 51, 240},
        {0x48, 100, 97, 300, 98, 240}, {0x58, 100, 98, 300, 99, 0},
    };
    auto at = [](u32 line, u32 dot) { return line_start(line) + dot; };
    for (const LycCase& c : kLycCases) {
        SCOPED_TRACE(testing::Message() << "STAT " << int(c.stat) << " LYC " << int(c.lyc) << " at " << c.line << ":"
                                        << c.dot);
        PpuHarness h(GetParam());
        ASSERT_NE(h.ppu, nullptr);
        h.restart_lcd();
        h.write(0xFF41, c.stat);
        h.write(0xFF45, c.lyc);
        h.ctx->io[kIoIE] = 0x03;
        h.step(at(c.line, c.dot));
        h.iflag() = 0;
        const u32 q = ppu_quiet_dots(h.ppu, h.ctx.get());
        EXPECT_EQ(q, at(c.end_line, c.end_dot) - at(c.line, c.dot));
        h.step(q - 1);
        EXPECT_EQ(h.iflag(), 0) << "a request came before the quiet time ended";
        h.step(1);
        if (c.end_dot != 0) {
            // Stopped inside the next line's drawing, before it can end.
            EXPECT_EQ(h.ppu->mode, PPU_MODE_DRAWING);
        } else if (c.end_line != 144) {
            // Inside the window the next mode change ends it.
            EXPECT_LE(ppu_quiet_dots(h.ppu, h.ctx.get()), c.end_line < 144 || c.end_line == 154 ? 80u : 456u);
        }
    }
}

// An armed H-blank transfer copies a block when drawing ends, which no bus
// access waits for: with no STAT source too the quiet time ends by then.
TEST_P(PpuQuiet, AnArmedHblankTransferEndsItByTheDrawingEnd) {
    if (GetParam() != Model::Cgb) GTEST_SKIP() << "H-blank transfers are CGB only";
    for (u32 dot : {10u, 100u, 300u, 455u}) {
        SCOPED_TRACE(dot);
        PpuHarness h(GetParam());
        ASSERT_NE(h.ppu, nullptr);
        h.restart_lcd();
        h.write(0xFF41, 0x00);
        for (const auto& [reg, value] : {std::pair<u16, u8>{0xFF51, 0xC0}, {0xFF52, 0x00}, {0xFF53, 0x00},
                                         {0xFF54, 0x00}, {0xFF55, 0x85}})
            mem_write8(h.ctx.get(), reg, value);
        ASSERT_EQ(h.ctx->hdma.hblank_mode, 1);
        h.step(line_start(3) + dot);
        const u8 left = h.ctx->hdma.blocks_remaining;
        const u32 q = ppu_quiet_dots(h.ppu, h.ctx.get());
        u32 until_block = 0;
        while (h.ctx->hdma.blocks_remaining == left && until_block < 1000) {
            h.step(1);
            ++until_block;
            h.ctx->stall_cycles = 0;
        }
        EXPECT_LE(q, until_block) << "left behind past the next block";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PpuQuiet, ::testing::Values(Model::Dmg, Model::Compat, Model::Cgb));

}  // namespace
