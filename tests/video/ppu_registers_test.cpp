// Register file: read masks, I/O mirrors, LCD off and on, STAT and LYC
// writes, palette ports with auto-increment and the drawing-time refusal.
#include "tests/video/ppu_fixture.h"

namespace {

struct MaskCase {
    u16 address;
    u8 written;
    u8 read;
};

class PpuReadMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(PpuReadMask, ReadsBack) {
    PpuHarness h(Model::Cgb);
    h.write(GetParam().address, GetParam().written);
    EXPECT_EQ(h.read(GetParam().address), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, PpuReadMask,
    ::testing::Values(MaskCase{0xFF41, 0x00, 0x80 | 0x01},  // bit 7 always set, mode bits kept
                      MaskCase{0xFF41, 0xFF, 0xF9},         // enables only; coincidence 0 (LY 145, LYC 0)
                      MaskCase{0xFF42, 0x12, 0x12}, MaskCase{0xFF43, 0x34, 0x34},
                      MaskCase{0xFF44, 0x00, 0x91},  // LY ignores writes
                      MaskCase{0xFF45, 0x56, 0x56}, MaskCase{0xFF47, 0x1B, 0x1B}, MaskCase{0xFF4A, 0x90, 0x90},
                      MaskCase{0xFF4B, 0xA7, 0xA7}, MaskCase{0xFF68, 0x00, 0x40}, MaskCase{0xFF68, 0xFF, 0xFF},
                      MaskCase{0xFF6A, 0x85, 0xC5}, MaskCase{0xFF4C, 0x12, 0xFF}, MaskCase{0xFF67, 0x12, 0xFF}));

TEST(PpuRegisters, WritesMirrorIntoIo) {
    PpuHarness h(Model::Cgb);
    h.write(0xFF41, 0x48);
    EXPECT_EQ(h.ctx->io[0x41], h.read(0xFF41));
    EXPECT_EQ(h.ctx->io[0x41] & 0x80, 0x80);
    h.write(0xFF68, 0x81);
    EXPECT_EQ(h.ctx->io[0x68], 0xC1);
    h.write(0xFF69, 0x55);
    EXPECT_EQ(h.ctx->io[0x68], 0xC2);  // index moved on, mirror follows
    EXPECT_NE(h.ctx->io[0x69], 0x55);  // data ports are not mirrored
    h.write(0xFF4B, 0x07);
    EXPECT_EQ(h.ctx->io[0x4B], 0x07);
}

struct PaletteCase {
    u8 index;
    u8 stored_at;
    u8 index_after;
};

class PpuPaletteIndex : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PpuPaletteIndex, StoresAndAdvances) {
    for (u16 port : {0xFF68, 0xFF6A}) {
        PpuHarness h(Model::Cgb);
        h.write(0xFF40, 0x00);  // LCD off: never drawing
        h.write(port, GetParam().index);
        h.write(port + 1, 0x5A);
        u8* ram = port == 0xFF68 ? h.ppu->bg_palette_ram : h.ppu->obj_palette_ram;
        EXPECT_EQ(ram[GetParam().stored_at], 0x5A);
        EXPECT_EQ(h.read(port), GetParam().index_after | 0x40);
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, PpuPaletteIndex,
                         ::testing::Values(PaletteCase{0xBF, 0x3F, 0x80}, PaletteCase{0x3F, 0x3F, 0x3F},
                                           PaletteCase{0x80, 0x00, 0x81}, PaletteCase{0x05, 0x05, 0x05}));

TEST(PpuRegisters, PaletteDataDuringDrawing) {
    PpuHarness h(Model::Cgb);
    h.restart_lcd();
    h.step(line_start(2) + 80);  // drawing has just begun
    ASSERT_EQ(h.ppu->mode, PPU_MODE_DRAWING);
    h.write(0xFF68, 0x84);
    u8 before = h.ppu->bg_palette_ram[4];
    h.write(0xFF69, 0x12);
    EXPECT_EQ(h.ppu->bg_palette_ram[4], before);  // refused
    EXPECT_EQ(h.read(0xFF68), 0xC5);            // index advanced all the same
    EXPECT_EQ(h.read(0xFF69), h.ppu->bg_palette_ram[5]);  // STAT still shows 2: readable
    h.step(2);
    EXPECT_NE(h.read(0xFF69), 0xFF);
    h.step(1);
    EXPECT_EQ(h.read(0xFF69), 0xFF);  // third drawing dot: STAT shows 3, reads blocked
    h.step(200);
    ASSERT_NE(h.ppu->mode, PPU_MODE_DRAWING);
    h.write(0xFF69, 0x34);
    EXPECT_EQ(h.ppu->bg_palette_ram[5], 0x34);
}

TEST(PpuRegisters, LcdOffAndOn) {
    PpuHarness h(Model::Dmg);
    h.step(1000);
    ppu_begin_frame(h.ppu);
    h.ppu->frame_ready = 1;
    h.write(0xFF40, 0x11);
    EXPECT_EQ(h.read(0xFF44), 0);
    EXPECT_EQ(h.stat_mode(), 0);
    EXPECT_EQ(h.ppu->frame_ready, 0);
    EXPECT_EQ(h.ctx->io[0x44], 0);
    EXPECT_EQ(h.ctx->lcd_off, 1);

    // STAT writes while off store the enables only.
    h.write(0xFF41, 0x0B);
    EXPECT_EQ(h.read(0xFF41), 0x88);

    // On with LYC 0 and the H-blank source: coincidence at once and a request.
    h.iflag() = 0;
    h.write(0xFF40, 0x91);
    EXPECT_EQ(h.read(0xFF41) & 4, 4);
    EXPECT_EQ(h.iflag() & 2, 2);
    EXPECT_EQ(h.ppu->startup, 1);
    EXPECT_EQ(h.ctx->lcd_off, 0);
}

TEST(PpuRegisters, RewritingLcdcOnChangesNothing) {
    PpuHarness h(Model::Dmg);
    h.step(5000);
    PpuState before = *h.ppu;
    h.write(0xFF40, 0x91);
    EXPECT_EQ(0, std::memcmp(&before, h.ppu, sizeof(PpuState)));
}

TEST(PpuRegisters, LycWriteMatchingLyRequestsAtOnce) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    h.write(0xFF41, 0x40);
    h.step(line_start(20) + 100);
    h.iflag() = 0;
    h.write(0xFF45, 20);
    EXPECT_EQ(h.iflag() & 2, 2);
    EXPECT_EQ(h.read(0xFF41) & 4, 4);
    h.iflag() = 0;
    h.write(0xFF45, 20);  // the line is already high: no new edge
    EXPECT_EQ(h.iflag() & 2, 0);
}

TEST(PpuRegisters, StatWriteWithActiveSourceRequests) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    h.step(line_start(60) + 10);  // OAM scan of line 60
    h.iflag() = 0;
    h.write(0xFF41, 0x20);  // OAM source is active now
    EXPECT_EQ(h.iflag() & 2, 2);
}

}  // namespace
