// Mode machine timing: line lengths, LY and STAT as the guest sees them,
// STAT interrupt edges, V-blank and frame completion.
#include <cstring>
#include <random>
#include <vector>

#include "tests/video/ppu_fixture.h"

namespace {

struct DotTrace {
    std::vector<u8> ly, mode, stat_if, coincidence;
};

// Samples LY, STAT mode and IF bit 1 after each of `n` single dots.
DotTrace trace_dots(PpuHarness& h, u32 n) {
    DotTrace t;
    for (u32 i = 0; i < n; ++i) {
        h.step(1);
        t.ly.push_back(h.read(0xFF44));
        t.mode.push_back(h.stat_mode());
        t.stat_if.push_back(h.iflag() & 2);
        t.coincidence.push_back(h.read(0xFF41) & 4);
    }
    return t;
}

TEST(PpuTiming, FirstLineAfterLcdOnIs452Dots) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    DotTrace t = trace_dots(h, 460);
    for (u32 i = 0; i < 78; ++i) ASSERT_EQ(t.mode[i], 0) << "dot " << i;
    EXPECT_EQ(t.mode[78], 3);  // drawing starts with no OAM-scan mode
    // LY turns 1 at the very end of the line (no early event on this line).
    EXPECT_EQ(t.ly[450], 0);
    EXPECT_EQ(t.ly[451], 1);
    EXPECT_EQ(h.ppu->line, 1);
    EXPECT_EQ(h.ppu->mode, PPU_MODE_OAM_SCAN);
}

struct LineCase {
    u8 scx;
    u16 drawing;
};

class PpuLineLength : public ::testing::TestWithParam<LineCase> {};

TEST_P(PpuLineLength, VisibleLineSplitsInto456Dots) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF43, GetParam().scx);
    h.restart_lcd();
    h.step(line_start(5));
    ASSERT_EQ(h.ppu->line, 5);
    ASSERT_EQ(h.ppu->mode, PPU_MODE_OAM_SCAN);
    h.step(80);
    EXPECT_EQ(h.ppu->mode, PPU_MODE_DRAWING);
    h.step(GetParam().drawing - 1);
    EXPECT_EQ(h.ppu->mode, PPU_MODE_DRAWING);
    h.step(1);
    EXPECT_EQ(h.ppu->mode, PPU_MODE_HBLANK);
    EXPECT_EQ(h.ppu->mode3_dots, GetParam().drawing);
    EXPECT_EQ(h.ppu->hblank_dots, 376 - GetParam().drawing);
    EXPECT_EQ(h.stat_mode(), 3);  // without objects STAT shows 0 a dot later
    h.step(1);
    EXPECT_EQ(h.stat_mode(), 0);
    h.step(376 - GetParam().drawing - 2);
    EXPECT_EQ(h.ppu->line, 5);
    EXPECT_EQ(h.read(0xFF44), 6);  // LY leads by one dot
    h.step(1);
    EXPECT_EQ(h.ppu->line, 6);
}

INSTANTIATE_TEST_SUITE_P(Scroll, PpuLineLength,
                         ::testing::Values(LineCase{0, 172}, LineCase{5, 177}, LineCase{7, 179}, LineCase{8, 172}));

TEST(PpuTiming, StatModeSequenceOfAVisibleLine) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    h.step(line_start(3));
    DotTrace t = trace_dots(h, 456);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(t.mode[i], 0) << i;  // dots 0-3 still show H-blank
    EXPECT_EQ(t.mode[3], 2);
    EXPECT_EQ(t.mode[80], 2);  // first two drawing dots show 2
    EXPECT_EQ(t.mode[81], 2);
    EXPECT_EQ(t.mode[82], 3);
    EXPECT_EQ(t.mode[80 + 172], 0);
}

TEST(PpuTiming, FrameIs70224DotsAndLine153ShowsLy0FromDot4) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    h.step(line_start(153));
    ASSERT_EQ(h.ppu->line, 153);
    DotTrace t = trace_dots(h, 8);
    EXPECT_EQ(t.ly[2], 153);
    EXPECT_EQ(t.ly[3], 0);  // after dot 4
    h.step(456 - 8);
    EXPECT_EQ(h.ppu->line, 0);
    EXPECT_EQ(h.ppu->mode, PPU_MODE_OAM_SCAN);
    EXPECT_EQ(h.stat_mode(), 2);  // line 0 shows 2 from its first dot

    // From one V-blank start to the next: a whole frame.
    ppu_begin_frame(h.ppu);
    h.step(144 * 456);
    ASSERT_EQ(h.ctx->frame_done, 1);
    h.ctx->frame_done = 0;
    ppu_begin_frame(h.ppu);
    u32 dots = 0;
    while (!h.ctx->frame_done && dots < 80000) {
        h.step(1);
        ++dots;
    }
    EXPECT_EQ(dots, kFrameCycles);
}

TEST(PpuTiming, LycInterruptForLineZeroComesAtDot4OfLine153) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF45, 0);
    h.write(0xFF41, 0x40);
    h.restart_lcd();
    h.step(line_start(153));
    h.iflag() = 0;
    h.step(3);
    EXPECT_EQ(h.iflag() & 2, 0);
    h.step(1);
    EXPECT_EQ(h.iflag() & 2, 2);
    h.iflag() = 0;
    h.step(456);  // line 0 itself: the line stays high, no second request
    EXPECT_EQ(h.iflag() & 2, 0);
}

TEST(PpuTiming, LycCoincidenceRisesAtDot4AndRequestsAtDrawingStart) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF45, 10);
    h.write(0xFF41, 0x40);
    h.restart_lcd();
    h.step(line_start(10) - 1);
    h.iflag() = 0;
    h.step(1);
    EXPECT_EQ(h.read(0xFF41) & 4, 0);  // LY is 10 already; the flag may not rise yet
    DotTrace t = trace_dots(h, 82);
    EXPECT_EQ(t.coincidence[2], 0);
    EXPECT_EQ(t.coincidence[3], 4);  // rises at dot 4 without an evaluation
    EXPECT_EQ(t.stat_if[2], 0);
    EXPECT_EQ(t.stat_if[78], 0);
    EXPECT_EQ(t.stat_if[79], 2);  // drawing starts after dot 80
    EXPECT_TRUE(h.read(0xFF41) & 4);
}

TEST(PpuTiming, HblankSourceRequestsOncePerLine) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF41, 0x08);
    h.restart_lcd();  // switching on with the H-blank source enabled requests at once
    h.step(line_start(2));
    int requests = 0;
    for (int line = 2; line < 12; ++line) {
        for (int dot = 0; dot < 456; ++dot) {
            h.iflag() = 0;
            h.step(1);
            if (h.iflag() & 2) ++requests;
        }
    }
    EXPECT_EQ(requests, 10);
}

struct OamSourceCase {
    Model model;
    u32 request_at;  // dots after the start of line 143
};

class PpuVblankOamSource : public ::testing::TestWithParam<OamSourceCase> {};

TEST_P(PpuVblankOamSource, RequestMoment) {
    PpuHarness h(GetParam().model);
    h.write(0xFF41, 0x20);
    h.restart_lcd();
    h.step(line_start(143) + 300);
    h.iflag() = 0;
    u32 at = 0;
    for (u32 dot = 300; dot < 456 + 10 && !at; ++dot) {
        h.step(1);
        if (h.iflag() & 2) at = dot + 1;
    }
    EXPECT_EQ(at, GetParam().request_at);
}

INSTANTIATE_TEST_SUITE_P(Models, PpuVblankOamSource,
                         ::testing::Values(OamSourceCase{Model::Dmg, 456}, OamSourceCase{Model::Cgb, 452},
                                           OamSourceCase{Model::Compat, 452}));

TEST(PpuTiming, VblankSetsIfAndCompletesOneFramePerBeginFrame) {
    PpuHarness h(Model::Dmg);
    h.restart_lcd();
    h.step(line_start(144) - 1);
    EXPECT_EQ(h.ctx->frame_done, 0);
    EXPECT_EQ(h.iflag() & 1, 0);
    h.step(1);
    EXPECT_EQ(h.ppu->mode, PPU_MODE_VBLANK);
    EXPECT_EQ(h.iflag() & 1, 1);
    EXPECT_EQ(h.ctx->frame_done, 1);
    EXPECT_EQ(h.ppu->frame_ready, 1);

    // No begin_frame: the next V-blank requests the interrupt only.
    h.ctx->frame_done = 0;
    h.iflag() = 0;
    h.step(kFrameCycles);
    EXPECT_EQ(h.iflag() & 1, 1);
    EXPECT_EQ(h.ctx->frame_done, 0);
}

// The frame conversion against the per-colour one, over frames of random
// tiles, attributes and palettes (every colour of a frame from its palettes).
TEST(PpuTiming, ArgbFrameIsThePerColourConversion) {
    PpuHarness h(Model::Cgb);
    rgb_frame_conversion = 1;
    std::mt19937 rng(7);
    for (u32 i = 0; i < kVramSize; ++i) h.ctx->vram[i] = static_cast<u8>(rng());
    h.restart_lcd(0x91);
    for (int frame = 0; frame < 40; ++frame) {
        for (u8& b : h.ppu->bg_palette_ram) b = static_cast<u8>(rng());
        ppu_begin_frame(h.ppu);
        h.ctx->frame_done = 0;
        while (!h.ctx->frame_done) h.step(456);
        for (int i = 0; i < kScreenPixels; ++i) {
            ASSERT_EQ(h.ppu->rgb_framebuffer[i], ppu_rgb555_to_argb(h.ppu->color_framebuffer[i]))
                << "frame " << frame << " pixel " << i;
        }
    }
    switches_reset();
}

TEST(PpuTiming, ArgbFrameChangesOnlyAtFrameCompletionAndOnlyWithConversion) {
    for (u8 conversion : {0, 1}) {
        PpuHarness h(Model::Dmg);
        rgb_frame_conversion = conversion;
        h.write(0xFF47, 0xFF);  // every pixel black
        h.restart_lcd();
        h.step(line_start(100));
        EXPECT_EQ(h.ppu->color_framebuffer[0], dmg_shades[3]);
        EXPECT_EQ(h.ppu->rgb_framebuffer[0], 0xFFE0F8D0u);  // not while drawing
        h.step(line_start(144) - line_start(100));
        EXPECT_EQ(h.ctx->frame_done, 1);
        EXPECT_EQ(h.ppu->rgb_framebuffer[0], conversion ? ppu_rgb555_to_argb(dmg_shades[3]) : 0xFFE0F8D0u);
    }
    switches_reset();
}

TEST(PpuTiming, LcdOffFreezesEverything) {
    PpuHarness h(Model::Cgb);
    h.write(0xFF40, 0x11);
    std::vector<u8> before(reinterpret_cast<u8*>(h.ppu), reinterpret_cast<u8*>(h.ppu) + sizeof(PpuState));
    h.iflag() = 0;
    h.step(kFrameCycles * 3 + 17);
    std::vector<u8> after(reinterpret_cast<u8*>(h.ppu), reinterpret_cast<u8*>(h.ppu) + sizeof(PpuState));
    EXPECT_EQ(before, after);
    EXPECT_EQ(h.iflag(), 0);
}

TEST(PpuTiming, LongStepsMatchSingleDots) {
    // The HALT skip hands over whole lines at once; the result must not depend on it.
    PpuHarness a(Model::Cgb), b(Model::Cgb);
    for (PpuHarness* h : {&a, &b}) {
        h->write(0xFF41, 0x78);
        h->write(0xFF45, 77);
        h->restart_lcd();
    }
    u32 total = 0;
    u32 chunks[] = {1, 3, 80, 173, 455, 456, 1000, 4567};
    for (int round = 0; round < 40; ++round) {
        u32 n = chunks[round % 8];
        a.step(n);
        for (u32 i = 0; i < n; ++i) b.step(1);
        total += n;
        ASSERT_EQ(0, std::memcmp(a.ppu, b.ppu, sizeof(PpuState))) << "after " << total << " dots";
        ASSERT_EQ(a.iflag(), b.iflag());
    }
}

}  // namespace
