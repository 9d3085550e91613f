// Reset per personality, compatibility palettes from the header, colours.
#include <array>
#include <vector>

#include "tests/video/ppu_fixture.h"

namespace {

using Palette = std::array<u16, 4>;

// A palette takes 8 bytes and a colour 2, low byte first, so palette 1, colour 2 comes from
// ram[12] and ram[13], and the bytes 0xFF, 0x7F give 0x7FFF. Nothing checks the index, so callers
// must stay within 0 to 7.
Palette palette_at(const u8* ram, int palette) {
    Palette p{};
    for (int c = 0; c < 4; ++c) p[c] = static_cast<u16>(ram[palette * 8 + c * 2] | ram[palette * 8 + c * 2 + 1] << 8);
    return p;
}

struct CompatCase {
    const char* name;
    u8 old_licensee;
    u8 new_licensee[2];
    // The bytes go in from 0x134 on, so index 3, the fourth letter, lands at 0x137. The three
    // Letter cases share one checksum and differ in that letter: "ABC" sums to 0xC6 modulo 256,
    // then 'B' makes 0x08 and 0xAB brings it to 0xB3.
    std::vector<u8> title;  // from 0x134
    Palette obj0, obj1, bg0;
};

const Palette kCombo0Obj = {0x7FFF, 0x421F, 0x1CF2, 0x0000};
const Palette kCombo0Bg = {0x7FFF, 0x1BEF, 0x6180, 0x0000};
const Palette kCombo4 = {0x7E74, 0x03FF, 0x0180, 0x0000};

class PpuCompatPalettes : public ::testing::TestWithParam<CompatCase> {};

TEST_P(PpuCompatPalettes, SelectedFromHeader) {
    const CompatCase& c = GetParam();
    RomBuilder rom;
    for (size_t i = 0; i < c.title.size(); ++i) rom.bytes[0x134 + i] = c.title[i];
    // These two bytes decide only when the old licensee is 0x33: 0x30, 0x31 then selects the same
    // palettes as old licensee 0x01, while 0x31, 0x30 falls back to combination zero.
    rom.bytes[0x144] = c.new_licensee[0];
    rom.bytes[0x145] = c.new_licensee[1];
    rom.old_licensee(c.old_licensee);
    // The image has to be complete by now, because the palettes are checked straight after
    // construction without a single step.
    PpuHarness h(Model::Compat, &rom);
    ASSERT_TRUE(h.ppu);
    EXPECT_EQ(palette_at(h.ppu->obj_palette_ram, 0), c.obj0);
    EXPECT_EQ(palette_at(h.ppu->obj_palette_ram, 1), c.obj1);
    EXPECT_EQ(palette_at(h.ppu->bg_palette_ram, 0), c.bg0);
    // The header selects just one background and two object palettes; the others must stay zero.
    for (int p = 1; p < 8; ++p) EXPECT_EQ(palette_at(h.ppu->bg_palette_ram, p), Palette{}) << p;
    for (int p = 2; p < 8; ++p) EXPECT_EQ(palette_at(h.ppu->obj_palette_ram, p), Palette{}) << p;
}

// Sum of "ABC" + 'U' is 0x1B; 0x98 brings the checksum to 0xB3.
INSTANTIATE_TEST_SUITE_P(
    Headers, PpuCompatPalettes,
    ::testing::Values(
        CompatCase{"OtherLicensee", 0x00, {0, 0}, {0x88}, kCombo0Obj, kCombo0Obj, kCombo0Bg},
        CompatCase{"Checksum88", 0x01, {0, 0}, {0x88}, kCombo4, kCombo4, kCombo4},
        CompatCase{"NewLicensee01", 0x33, {0x30, 0x31}, {0x88}, kCombo4, kCombo4, kCombo4},
        CompatCase{"NewLicensee10", 0x33, {0x31, 0x30}, {0x88}, kCombo0Obj, kCombo0Obj, kCombo0Bg},
        CompatCase{"LetterU", 0x01, {0, 0}, {'A', 'B', 'C', 'U', 0x98},
                   {0x7FFF, 0x01DF, 0x0112, 0x0000}, {0x7FFF, 0x01DF, 0x0112, 0x0000},
                   {0x7FFF, 0x42B5, 0x3DC8, 0x0000}},
        CompatCase{"LetterX", 0x01, {0, 0}, {'A', 'B', 'C', 'X', 0x95}, kCombo0Obj, kCombo0Obj, kCombo0Bg},
        // Entry 65: a start position inside a palette of the colour table.
        CompatCase{"LetterB", 0x01, {0, 0}, {'A', 'B', 'C', 'B', 0xAB},
                   {0x299F, 0x001A, 0x000C, 0x0000}, {0x7C00, 0x7FFF, 0x3FFF, 0x7E00}, kCombo4}),
    [](const ::testing::TestParamInfo<CompatCase>& info) { return std::string(info.param.name); });

// The 0x140 bytes end before the licensee bytes at 0x144 and 0x14B. The harness has already been
// built, so the explicit reset after loading is what puts the palette choice for this image to the
// test.
TEST(PpuCompatPalettes, TooShortImageGivesCombinationZero) {
    PpuHarness h(Model::Compat);
    std::vector<u8> tiny(0x140, 0x01);
    guest_context_load_rom(h.ctx.get(), tiny.data(), tiny.size());
    ppu_reset(h.ppu, h.ctx.get());
    EXPECT_EQ(palette_at(h.ppu->bg_palette_ram, 0), kCombo0Bg);
}

struct ResetCase {
    Model model;
    u16 colour;
    // Kept apart from colour because it is not its conversion: reset pairs 0x67DC with 0xFFE0F8D0,
    // while ppu_rgb555_to_argb gives 0xFFE6F6CD for it.
    u32 argb;
    u16 palette_colour;
    u8 dma;
    u8 opri_mirror;
};

class PpuReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(PpuReset, FillsFramesAndMirrorsRegisters) {
    PpuHarness h(GetParam().model);
    const PpuState& p = *h.ppu;
    // ASSERT ends the test at the first wrong pixel instead of reporting up to a whole screen of
    // them.
    for (int i = 0; i < kScreenPixels; ++i) {
        ASSERT_EQ(p.framebuffer[i], 0);
        ASSERT_EQ(p.color_framebuffer[i], GetParam().colour);
        ASSERT_EQ(p.rgb_framebuffer[i], GetParam().argb);
    }
    // Colour 3 of palette 7 sits in bytes 62 and 63, the last of the 64, so this shows that the
    // fill reaches the end.
    EXPECT_EQ(palette_at(p.bg_palette_ram, 7)[3], GetParam().palette_colour);
    EXPECT_EQ(palette_at(p.obj_palette_ram, 7)[3], GetParam().palette_colour);
    EXPECT_EQ(p.dma, GetParam().dma);
    EXPECT_EQ(h.ctx->io[0x6C], GetParam().opri_mirror);
    // Index i stands for register 0xFF40 + i. Index 4 is LY, where 0x91 is 145 and must agree with
    // p.line below; the low two bits of STAT, 0x81, hold 1 for V-blank. DMA at index 6 depends on
    // the model.
    const u8 expected_io[12] = {0x91, 0x81, 0, 0, 0x91, 0, GetParam().dma, 0xFC, 0xFF, 0xFF, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(h.ctx->io[0x40 + i], expected_io[i]) << i;
    EXPECT_EQ(h.ctx->io[0x68], 0xC0);
    EXPECT_EQ(h.ctx->io[0x6A], 0xC0);
    EXPECT_EQ(p.mode, PPU_MODE_VBLANK);
    EXPECT_EQ(p.line, 145);
    EXPECT_EQ(p.mode_cycles, 4u);
}

INSTANTIATE_TEST_SUITE_P(Personalities, PpuReset,
                         ::testing::Values(ResetCase{Model::Dmg, 0x67DC, 0xFFE0F8D0, 0x0000, 0xFF, 0xFF},
                                           ResetCase{Model::Compat, 0x67DC, 0xFFE0F8D0, 0x0000, 0x00, 0xFF},
                                           ResetCase{Model::Cgb, 0x7FFF, 0xFFFFFFFF, 0x7FFF, 0x00, 0xFE}));

TEST(PpuReset, NullContextGivesDmgValues) {
    auto ppu = std::make_unique<PpuState>();
    ppu_init(ppu.get());
    // Both registers get values that differ from the expected ones, so the checks pass only if the
    // reset itself writes them.
    ppu->lcdc = 0x00;
    ppu->dma = 0x12;
    ppu_reset(ppu.get(), nullptr);
    EXPECT_EQ(ppu->dma, 0xFF);
    EXPECT_EQ(ppu->opri, 1);
    EXPECT_EQ(ppu->lcdc, 0x91);
    EXPECT_EQ(ppu->rgb_framebuffer[kScreenPixels - 1], 0xFFE0F8D0u);
}

struct ColourCase {
    u16 rgb555;
    u32 argb;
};

class PpuColour : public ::testing::TestWithParam<ColourCase> {};

// Red is in the low five bits and alpha is 0xFF throughout. For 0x67DC the parts 28, 30 and 25
// scale with truncation to 0xE6, 0xF6 and 0xCD. Bit 15 has no effect.
TEST_P(PpuColour, Converts) { EXPECT_EQ(ppu_rgb555_to_argb(GetParam().rgb555), GetParam().argb); }

// 4 -> 32 and 30 -> 246 are where c5*255/31 differs from (c5<<3)|(c5>>2).
INSTANTIATE_TEST_SUITE_P(Values, PpuColour,
                         ::testing::Values(ColourCase{0x7FFF, 0xFFFFFFFF}, ColourCase{0x0000, 0xFF000000},
                                           ColourCase{0x67DC, 0xFFE6F6CD}, ColourCase{0x001F, 0xFFFF0000},
                                           ColourCase{0x0004, 0xFF200000}, ColourCase{30 << 5, 0xFF00F600},
                                           ColourCase{1 << 10, 0xFF000008}, ColourCase{0x8000, 0xFF000000}));

}  // namespace
