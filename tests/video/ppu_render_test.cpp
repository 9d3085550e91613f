// Pixel pipeline: drawing length penalties, object selection and priority,
// attributes, window line counter, the fast path against single dots, and
// drawing from hostile state.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tests/video/ppu_fixture.h"

namespace {

constexpr int kLine = 20;  // the line most tests look at
constexpr u8 kObjY = kLine + 16;

struct Obj {
    u8 y, x, tile, attr;
};

void put_objects(PpuHarness& h, const std::vector<Obj>& objs) {
    std::memset(h.ctx->oam, 0, kOamSize);
    for (size_t i = 0; i < objs.size(); ++i) {
        u8* e = h.ctx->oam + i * 4;
        e[0] = objs[i].y;
        e[1] = objs[i].x;
        e[2] = objs[i].tile;
        e[3] = objs[i].attr;
    }
}

// Tile `tile` (0x8000 addressing) of `bank`: every row has the same planes.
void put_tile(PpuHarness& h, int bank, int tile, u8 lo, u8 hi) {
    for (int r = 0; r < 8; ++r) {
        h.ctx->vram[bank * 0x2000 + tile * 16 + r * 2] = lo;
        h.ctx->vram[bank * 0x2000 + tile * 16 + r * 2 + 1] = hi;
    }
}

// Runs from LCD on through the drawing of kLine.
void draw_to_line(PpuHarness& h, u8 lcdc, int line = kLine) {
    h.restart_lcd(lcdc);
    h.step(line == 0 ? 400 : line_start(static_cast<u32>(line)) + 400);
}

u8 pixel(PpuHarness& h, int x, int y = kLine) { return h.ppu->framebuffer[y * kScreenWidth + x]; }

struct PenaltyCase {
    const char* name;
    Model model;
    u8 lcdc, scx, wx;
    std::vector<Obj> objs;
    u16 drawing;
};

class PpuDrawingLength : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(PpuDrawingLength, Dots) {
    const PenaltyCase& c = GetParam();
    PpuHarness h(c.model);
    h.write(0xFF43, c.scx);
    h.write(0xFF4B, c.wx);
    put_objects(h, c.objs);
    draw_to_line(h, c.lcdc);
    EXPECT_EQ(h.ppu->mode3_dots, c.drawing);
    EXPECT_EQ(h.ppu->hblank_dots, 376 - c.drawing);
}

std::vector<Obj> objects_in_columns(int count) {
    std::vector<Obj> v;
    for (int i = 0; i < count; ++i) v.push_back({kObjY, static_cast<u8>(8 + 15 * i), 0, 0});
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Penalties, PpuDrawingLength,
    ::testing::Values(
        PenaltyCase{"Plain", Model::Dmg, 0x93, 0, 0xFF, {}, 172},
        PenaltyCase{"OneObject", Model::Dmg, 0x93, 0, 0xFF, {{kObjY, 8, 0, 0}}, 183},
        PenaltyCase{"SameColumnTwice", Model::Dmg, 0x93, 0, 0xFF, {{kObjY, 8, 0, 0}, {kObjY, 8, 0, 0}}, 189},
        PenaltyCase{"ScrolledColumn", Model::Dmg, 0x93, 3, 0xFF, {{kObjY, 8, 0, 0}}, 183},
        PenaltyCase{"OffRight", Model::Dmg, 0x93, 0, 0xFF, {{kObjY, 168, 0, 0}}, 172},
        PenaltyCase{"PartlyLeft", Model::Dmg, 0x93, 0, 0xFF, {{kObjY, 4, 0, 0}}, 179},
        PenaltyCase{"OtherLine", Model::Dmg, 0x93, 0, 0xFF, {{kObjY + 8, 8, 0, 0}}, 172},
        PenaltyCase{"DmgObjectsOff", Model::Dmg, 0x91, 0, 0xFF, {{kObjY, 8, 0, 0}}, 172},
        PenaltyCase{"CgbObjectsOff", Model::Cgb, 0x91, 0, 0xFF, {{kObjY, 8, 0, 0}}, 183},
        // Columns 0, 15, ..., 135 cost 80 in all; an eleventh object would add 6.
        PenaltyCase{"TenOfEleven", Model::Dmg, 0x93, 0, 0xFF, objects_in_columns(11), 172 + 80},
        PenaltyCase{"TallObject", Model::Dmg, 0x97, 0, 0xFF, {{kObjY - 8, 8, 0, 0}}, 183},
        PenaltyCase{"Window", Model::Dmg, 0xB1, 0, 7, {}, 178},
        PenaltyCase{"WindowWx0Scrolled", Model::Dmg, 0xB1, 3, 0, {}, 180},
        PenaltyCase{"WindowWx0", Model::Dmg, 0xB1, 0, 0, {}, 178},
        PenaltyCase{"WindowWx167", Model::Dmg, 0xB1, 0, 167, {}, 172},
        PenaltyCase{"DmgWindowNeedsBackground", Model::Dmg, 0xB0, 0, 7, {}, 172},
        PenaltyCase{"CgbWindowWithoutBackground", Model::Cgb, 0xB0, 0, 7, {}, 178},
        PenaltyCase{"ObjectInWindow", Model::Dmg, 0xB3, 0, 7, {{kObjY, 8, 0, 0}}, 178 + 11}),
    [](const ::testing::TestParamInfo<PenaltyCase>& info) { return std::string(info.param.name); });

// Tiles 1 and 2 are solid colour 1 and colour 2; the background is colour 0.
struct OverlapCase {
    const char* name;
    Model model;
    u8 opri;
    std::vector<Obj> objs;
    u8 shown;
};

class PpuObjectPriority : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(PpuObjectPriority, Winner) {
    const OverlapCase& c = GetParam();
    PpuHarness h(c.model);
    h.ppu->opri = c.opri;
    h.write(0xFF48, 0xE4);
    put_tile(h, 0, 1, 0xFF, 0x00);
    put_tile(h, 0, 2, 0x00, 0xFF);
    put_objects(h, c.objs);
    draw_to_line(h, 0x93);
    EXPECT_EQ(pixel(h, 14), c.shown);
}

std::vector<Obj> at_indexes_5_and_9(u8 x5, u8 x9) {
    std::vector<Obj> v(10, Obj{0, 0, 0, 0});
    v[5] = {kObjY, x5, 1, 0};
    v[9] = {kObjY, x9, 2, 0};
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PpuObjectPriority,
    ::testing::Values(OverlapCase{"DmgLeftmostWins", Model::Dmg, 1, at_indexes_5_and_9(20, 18), 2},
                      OverlapCase{"DmgTieToLowerIndex", Model::Dmg, 1, at_indexes_5_and_9(20, 20), 1},
                      OverlapCase{"CgbByIndex", Model::Cgb, 0, at_indexes_5_and_9(20, 18), 1},
                      OverlapCase{"CgbByX", Model::Cgb, 1, at_indexes_5_and_9(20, 18), 2},
                      OverlapCase{"CompatByX", Model::Compat, 0, at_indexes_5_and_9(20, 18), 2}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

TEST(PpuObjects, TransparentPixelsLetTheNextObjectThrough) {
    PpuHarness h(Model::Cgb);
    h.ppu->opri = 0;
    put_tile(h, 0, 1, 0x0F, 0x00);  // left half transparent
    put_tile(h, 0, 2, 0x00, 0xFF);
    put_objects(h, {{kObjY, 20, 1, 0}, {kObjY, 20, 2, 0}});
    draw_to_line(h, 0x93);
    EXPECT_EQ(pixel(h, 12), 2);
    EXPECT_EQ(pixel(h, 16), 1);
}

TEST(PpuObjects, EleventhObjectOnALineIsNeverDrawn) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF48, 0xE4);
    put_tile(h, 0, 1, 0xFF, 0x00);
    std::vector<Obj> objs;
    for (int i = 0; i < 11; ++i) objs.push_back({kObjY, static_cast<u8>(8 + 14 * i), 1, 0});
    put_objects(h, objs);
    draw_to_line(h, 0x93);
    EXPECT_EQ(pixel(h, 9 * 14), 1);
    EXPECT_EQ(pixel(h, 10 * 14), 0);
    EXPECT_EQ(h.ppu->sprites, 10);
}

struct BgPriorityCase {
    const char* name;
    Model model;
    u8 lcdc;
    u8 bg_colour;  // of the background tile
    u8 obj_attr;
    u8 bg_attr;    // CGB native map attribute
    bool object_shown;
};

class PpuBackgroundPriority : public ::testing::TestWithParam<BgPriorityCase> {};

TEST_P(PpuBackgroundPriority, Shown) {
    const BgPriorityCase& c = GetParam();
    PpuHarness h(c.model);
    h.write(0xFF47, 0xE4);
    h.write(0xFF48, 0xE4);
    // Background: tile 0 everywhere, solid bg_colour; object tile 3 solid colour 3.
    put_tile(h, 0, 0, (c.bg_colour & 1) ? 0xFF : 0, (c.bg_colour & 2) ? 0xFF : 0);
    put_tile(h, 0, 3, 0xFF, 0xFF);
    for (int i = 0; i < 0x400; ++i) h.ctx->vram[0x2000 + 0x1800 + i] = c.bg_attr;
    put_objects(h, {{kObjY, 20, 3, c.obj_attr}});
    draw_to_line(h, c.lcdc);
    u8 expected_bg = (c.model != Model::Cgb && !(c.lcdc & 1)) ? 0 : c.bg_colour;
    EXPECT_EQ(pixel(h, 14), c.object_shown ? 3 : expected_bg);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PpuBackgroundPriority,
    ::testing::Values(BgPriorityCase{"DmgObjectOver", Model::Dmg, 0x93, 1, 0x00, 0, true},
                      BgPriorityCase{"DmgBehindColour", Model::Dmg, 0x93, 1, 0x80, 0, false},
                      BgPriorityCase{"DmgBehindZero", Model::Dmg, 0x93, 0, 0x80, 0, true},
                      BgPriorityCase{"DmgBackgroundOff", Model::Dmg, 0x92, 1, 0x80, 0, true},
                      BgPriorityCase{"CgbMapPriority", Model::Cgb, 0x93, 1, 0x00, 0x80, false},
                      BgPriorityCase{"CgbObjectPriority", Model::Cgb, 0x93, 2, 0x80, 0, false},
                      BgPriorityCase{"CgbMasterOff", Model::Cgb, 0x92, 2, 0x80, 0x80, true},
                      BgPriorityCase{"CgbNoPriority", Model::Cgb, 0x93, 2, 0x00, 0x00, true}),
    [](const ::testing::TestParamInfo<BgPriorityCase>& info) { return std::string(info.param.name); });

TEST(PpuObjects, FlipsTallObjectsAndBankOne) {
    PpuHarness h(Model::Cgb);
    // Tile 4 in bank 1: only its top row's leftmost pixel is set. Tile 5 (the
    // lower half of an 8x16 object at tile 4) row 7 likewise in bank 0.
    h.ctx->vram[0x2000 + 4 * 16] = 0x80;
    h.ctx->vram[5 * 16 + 7 * 2] = 0x01;
    // Object A at x 8..15: tall, bank 1, no flip -> line kLine shows its row 0.
    // Object B at x 40..47: tall, bank 0, both flips -> row 0 is tile 5 row 7 mirrored.
    put_objects(h, {{kObjY, 16, 4, 0x08}, {kObjY, 48, 5, 0x60}});
    draw_to_line(h, 0x97);
    EXPECT_EQ(pixel(h, 8), 1);
    EXPECT_EQ(pixel(h, 9), 0);
    EXPECT_EQ(pixel(h, 40), 1);  // horizontal flip brings bit 0 to the left edge
    EXPECT_EQ(pixel(h, 47), 0);
}

TEST(PpuObjects, SizeSwitchAfterTheScanShapesTheLine) {
    // Selected as 8x8 at the scan, drawn after LCDC bit 2 went to 8x16: the
    // vertically flipped row is row 15 of the tile pair, not row 7.
    PpuHarness h(Model::Dmg);
    h.write(0xFF48, 0xE4);
    h.ctx->vram[0x10 * 16 + 7 * 2] = 0xFF;  // tile 0x10 row 7: colour 1
    h.ctx->vram[0x11 * 16 + 7 * 2 + 1] = 0xFF;  // tile 0x11 row 7 (pair row 15): colour 2
    put_objects(h, {{kObjY, 80, 0x10, 0x40}});
    h.restart_lcd(0x93);
    h.step(line_start(kLine) + 80 + 20);  // drawing of kLine under way, object not yet reached
    ASSERT_EQ(h.ppu->sprite_height, 8);
    h.write(0xFF40, 0x97);
    h.step(300);
    EXPECT_EQ(pixel(h, 72), 2);
}

TEST(PpuBackground, CgbAttributesSelectBankFlipAndPalette) {
    PpuHarness h(Model::Cgb);
    // Tile 7 in bank 1, row 0 = 0x80 (pixel 0 colour 1); map entry (0,0) uses it
    // with bank 1, horizontal flip, palette 3.
    h.ctx->vram[0x2000 + 7 * 16] = 0x80;
    h.ctx->vram[0x1800] = 7;
    h.ctx->vram[0x2000 + 0x1800] = 0x08 | 0x20 | 0x03;
    h.ppu->bg_palette_ram[3 * 8 + 2] = 0x34;
    h.ppu->bg_palette_ram[3 * 8 + 3] = 0x12;
    draw_to_line(h, 0x91, 0);
    EXPECT_EQ(pixel(h, 7, 0), 1);
    EXPECT_EQ(pixel(h, 0, 0), 0);
    EXPECT_EQ(h.ppu->color_framebuffer[7], 0x1234);
}

TEST(PpuBackground, SignedTileAddressingAndScroll) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF47, 0xE4);
    // Tile number 0x80 in 0x8800 addressing lives at 0x0800.
    for (int r = 0; r < 8; ++r) h.ctx->vram[0x0800 + r * 2] = 0xFF;
    h.ctx->vram[0x1800 + 3 * 32 + 2] = 0x80;  // map row 3, column 2
    h.write(0xFF42, 24 - kLine);              // SCY brings map row 3 to kLine
    h.write(0xFF43, 16);
    draw_to_line(h, 0x81);
    EXPECT_EQ(pixel(h, 0), 1);
    EXPECT_EQ(pixel(h, 8), 0);
}

TEST(PpuWindow, LineCounterCountsOnlyLinesThatShowedTheWindow) {
    PpuHarness h(Model::Dmg);
    h.write(0xFF47, 0xE4);
    // Window map (0x9C00) is tile 0; tile 0 row r has its pixel r set.
    for (int r = 0; r < 8; ++r) h.ctx->vram[r * 2] = static_cast<u8>(0x80 >> r);
    h.write(0xFF4A, 10);
    h.write(0xFF4B, 7);
    h.restart_lcd(0xF1);
    h.step(line_start(15));
    h.write(0xFF40, 0xD1);  // window off for lines 15-19
    h.step(456 * 5);
    h.write(0xFF40, 0xF1);
    h.step(300);
    EXPECT_EQ(pixel(h, 4, 14), 1);  // window line 4
    EXPECT_EQ(pixel(h, 5, 20), 1);  // line 20 shows window line 5, not 10
    EXPECT_EQ(pixel(h, 2, 20), 0);
}

// How the reference is stepped: a dot at a time (runs of one pixel), or
// with the trace file open, which keeps every dot on the drawing-dot path.
enum class Reference { SingleDots, DrawingDots };

// Identical dots and register writes for both, the reference as above, the
// other in long runs.
void expect_paths_identical(Model model, u32 seed, Reference reference) {
    PpuHarness fast(model), slow(model);
    if (reference == Reference::DrawingDots) {
        slow.ctx->ppu_trace_file = std::tmpfile();  // the context closes it
        ASSERT_NE(slow.ctx->ppu_trace_file, nullptr);
    }
    std::mt19937 rng(seed);
    std::vector<u8> vram(kVramSize), oam(kOamSize);
    for (auto& b : vram) b = static_cast<u8>(rng());
    for (auto& b : oam) b = static_cast<u8>(rng());
    // Keep most objects off the screen so lines without objects take the fast path.
    for (u32 i = 0; i < 40; ++i) if (i % 4) oam[i * 4] = 0;
    for (PpuHarness* h : {&fast, &slow}) {
        std::memcpy(h->ctx->vram, vram.data(), kVramSize);
        std::memcpy(h->ctx->oam, oam.data(), kOamSize);
        for (int i = 0; i < 64; ++i) h->ppu->bg_palette_ram[i] = h->ppu->obj_palette_ram[i] = static_cast<u8>(i * 37);
        h->restart_lcd(0xF3);
    }
    const u16 registers[] = {0xFF40, 0xFF42, 0xFF43, 0xFF47, 0xFF48, 0xFF49, 0xFF4A, 0xFF4B};
    for (int frame = 0; frame < 3; ++frame) {
        for (int burst = 0; burst < 60; ++burst) {
            u32 n = 1 + rng() % 2400;
            u16 reg = registers[rng() % 8];
            u8 value = static_cast<u8>(rng());
            if (reg == 0xFF40) value |= 0x80;
            if (reg == 0xFF4B) value = static_cast<u8>(value % 170);
            fast.step(n);
            for (u32 i = 0; i < n; ++i) slow.step(1);
            fast.write(reg, value);
            slow.write(reg, value);
        }
        ASSERT_EQ(0, std::memcmp(fast.ppu, slow.ppu, sizeof(PpuState)))
            << "seed " << seed << " frame " << frame << (reference == Reference::DrawingDots ? " (drawing dots)" : "");
    }
}

TEST(PpuFastPath, MatchesSingleDotsOverWholeFrames) {
    for (Reference r : {Reference::SingleDots, Reference::DrawingDots}) {
        for (Model m : {Model::Dmg, Model::Compat, Model::Cgb}) {
            for (u32 seed = 1; seed <= 4; ++seed) expect_paths_identical(m, seed, r);
        }
    }
}

// The one-tile run draws what as many drawing dots draw, from every fine
// position to the end of its tile, on each personality.
TEST(PpuFastPath, TileRunMatchesDrawingDots) {
    for (Model m : {Model::Dmg, Model::Compat, Model::Cgb}) {
        for (u8 scx = 0; scx < 8; ++scx) {
            SCOPED_TRACE(::testing::Message() << "model " << static_cast<int>(m) << " scx " << int(scx));
            PpuHarness run(m), dots(m);
            std::mt19937 rng(scx + 10u * static_cast<u32>(m));
            std::vector<u8> vram(kVramSize);
            for (auto& b : vram) b = static_cast<u8>(rng());
            for (PpuHarness* h : {&run, &dots}) {
                std::memcpy(h->ctx->vram, vram.data(), kVramSize);
                std::memset(h->ctx->oam, 0, kOamSize);  // no objects: one pixel a dot
                for (int i = 0; i < 64; ++i) h->ppu->bg_palette_ram[i] = static_cast<u8>(i * 53);
                h->ctx->ppu_trace_file = std::tmpfile();  // every dot on the drawing-dot path
                ASSERT_NE(h->ctx->ppu_trace_file, nullptr);
                h->write(0xFF43, scx);
                h->write(0xFF47, 0x1B);  // a shade order that is not the identity
                h->restart_lcd(0x91);
                h->step(line_start(9) + 80 + 40);  // line 9, inside the drawing
                ASSERT_EQ(h->ppu->mode, PPU_MODE_DRAWING);
                ASSERT_EQ(h->ppu->start_delay, 0);
            }
            const u32 x = run.ppu->pixel_x;
            const u32 n = 8 - ((x + scx) & 7);
            ppu_render_tile_run(run.ppu, run.ctx.get(), n);
            dots.step(n);
            ASSERT_EQ(dots.ppu->pixel_x, x + n);
            const u32 at = 9 * kScreenWidth + x;
            EXPECT_EQ(0, std::memcmp(run.ppu->framebuffer + at, dots.ppu->framebuffer + at, n));
            EXPECT_EQ(0, std::memcmp(run.ppu->color_framebuffer + at, dots.ppu->color_framebuffer + at, n * 2));
            EXPECT_EQ(run.ppu->framebuffer[at + n], 0) << "drew past its run";
        }
    }
}

TEST(PpuHostileState, DrawingStaysInsideItsArrays) {
    // A restored state may hold anything; ASan and UBSan watch the indexing.
    for (Model m : {Model::Dmg, Model::Cgb}) {
        for (u32 seed = 1; seed <= 12; ++seed) {
            PpuHarness h(m);
            std::mt19937 rng(seed);
            u8* raw = reinterpret_cast<u8*>(h.ppu);
            for (size_t i = 0; i < offsetof(PpuState, framebuffer); ++i) raw[i] = static_cast<u8>(rng());
            for (size_t i = 0; i < kOamSize; ++i) h.ctx->oam[i] = static_cast<u8>(rng());
            h.ppu->lcdc |= 0x80;
            if (seed % 3 == 0) h.ppu->mode = PPU_MODE_DRAWING;  // mid-line with wild counters
            for (int i = 0; i < 4; ++i) {
                ppu_begin_frame(h.ppu);
                h.step(kFrameCycles + static_cast<u32>(rng() % 999));
            }
            EXPECT_LE(h.ppu->mode, 3u);
            EXPECT_LE(h.ppu->line, 153);
            EXPECT_LE(h.ppu->sprites, 10);
            EXPECT_LE(h.ppu->pixel_x, 160);
        }
    }
}

TEST(PpuHostileState, NoVideoRamOrOam) {
    PpuHarness h(Model::Cgb);
    u8* vram = h.ctx->vram;
    u8* oam = h.ctx->oam;
    h.ctx->vram = nullptr;
    h.ctx->oam = nullptr;
    h.restart_lcd(0xF3);
    h.step(kFrameCycles * 2);
    EXPECT_EQ(h.ctx->frame_done, 1);
    EXPECT_EQ(h.ppu->color_framebuffer[100], 0x7FFF);  // colour 0 of palette 0
    h.ctx->vram = vram;
    h.ctx->oam = oam;
}

}  // namespace
