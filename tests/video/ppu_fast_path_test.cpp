// Whole lines drawn in one go (objects, window, CGB attributes) against the
// single drawing dot, which stays the reference: frames full of objects with
// every attribute, windows at many WX and WY (also moved mid-frame), fine
// scroll, and register writes at random dots, on each personality.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "ppu_fixture.h"
#include "video/ppu_internal.h"

namespace {

// A scene: what the frame is made of before register writes start moving it.
struct Scene {
    const char* name;
    u8 lcdc;       // LCD on is added
    u8 wx, wy;
    u8 scx;
    u8 opri;
    bool tall_spread;  // objects spread over the whole screen, else crowded on lines
    bool rows = false;  // rows of ten objects side by side, 8 pixels apart
};

constexpr Scene kScenes[] = {
    {"objects-8x8-no-window", 0x93, 0, 160, 0, 0, false},
    {"objects-8x16-window-wx7", 0xF7, 7, 40, 3, 0, false},
    {"window-wx0-fine-scroll", 0xF3, 0, 0, 5, 1, true},
    {"window-right-edge", 0xE7, 166, 20, 7, 0, true},
    {"window-middle-low-tiles", 0xE3, 83, 100, 2, 1, false},
    {"background-off", 0xF2, 30, 10, 6, 0, true},
    {"objects-off", 0xF1, 60, 50, 1, 0, false},
    {"all-signed-tiles-high-maps", 0xEF, 100, 5, 4, 1, true},
    // Rows of touching objects (a title's lettering), the window starting
    // inside a row; drawn with and without objects shown.
    {"object-rows-window-inside", 0xF3, 60, 30, 3, 0, false, true},
    {"object-rows-8x16-objects-off", 0xF5, 44, 60, 0, 1, false, true},
};

void fill_objects(u8* oam, std::mt19937& rng, bool spread, bool rows) {
    for (u32 i = 0; i < 40; ++i) {
        u8* e = oam + i * 4;
        if (rows) {
            // Four rows of ten, each from a random start, a few overlapping.
            e[0] = static_cast<u8>(40 + (i / 10) * 12);
            e[1] = static_cast<u8>((i % 10 == 0 ? rng() % 40 : oam[(i - 1) * 4 + 1] + 8 - (rng() % 8 == 0 ? 3 : 0)));
            e[2] = static_cast<u8>(rng());
            e[3] = static_cast<u8>(rng());
            continue;
        }
        // Crowded: many objects share a band of lines, so lines carry ten
        // objects and the eleventh is left out; spread: every height.
        e[0] = static_cast<u8>(spread ? rng() % 176 : 40 + rng() % 40);
        // X from 0 (off the left) to 175 (off the right), often equal.
        e[1] = static_cast<u8>(rng() % 4 == 0 ? 8 * (1 + rng() % 20) : rng() % 176);
        e[2] = static_cast<u8>(rng());
        e[3] = static_cast<u8>(rng());  // flips, priority, palette, bank
    }
}

struct Pair {
    PpuHarness fast, slow;
    explicit Pair(Model m) : fast(m), slow(m) {}
};

void prepare(Pair& p, const Scene& s, std::mt19937& rng) {
    std::vector<u8> vram(kVramSize), oam(kOamSize);
    for (auto& b : vram) b = static_cast<u8>(rng());
    fill_objects(oam.data(), rng, s.tall_spread, s.rows);
    std::vector<u8> palettes(128);
    for (auto& b : palettes) b = static_cast<u8>(rng());
    for (PpuHarness* h : {&p.fast, &p.slow}) {
        std::memcpy(h->ctx->vram, vram.data(), kVramSize);
        std::memcpy(h->ctx->oam, oam.data(), kOamSize);
        std::memcpy(h->ppu->bg_palette_ram, palettes.data(), 64);
        std::memcpy(h->ppu->obj_palette_ram, palettes.data() + 64, 64);
        h->ppu->opri = s.opri;
        h->write(0xFF43, s.scx);
        h->write(0xFF4A, s.wy);
        h->write(0xFF4B, s.wx);
        h->write(0xFF47, 0xE4);
        h->write(0xFF48, 0x1B);
        h->write(0xFF49, 0x93);
        h->restart_lcd(s.lcdc);
    }
    // Every drawing dot of the reference goes through the drawing-dot path.
    p.slow.ctx->ppu_trace_file = std::tmpfile();  // the context closes it
}

// Both harnesses go the same dots with the same writes between; `calm`
// frames leave whole frames to single long steps, the others cut lines at
// random dots and write registers there.
void run_and_compare(Pair& p, std::mt19937& rng, bool calm, const char* what) {
    const u16 registers[] = {0xFF40, 0xFF42, 0xFF43, 0xFF47, 0xFF48, 0xFF49, 0xFF4A, 0xFF4B};
    for (int frame = 0; frame < 3; ++frame) {
        if (calm) {
            for (PpuHarness* h : {&p.fast, &p.slow}) {
                ppu_begin_frame(h->ppu);
                h->step(kFrameCycles);
            }
        } else {
            for (int burst = 0; burst < 50; ++burst) {
                const u32 n = 1 + rng() % 1800;
                const u16 reg = registers[rng() % 8];
                u8 value = static_cast<u8>(rng());
                if (reg == 0xFF40) value |= 0x80;
                if (reg == 0xFF4B) value = static_cast<u8>(value % 170);
                if (reg == 0xFF4A) value = static_cast<u8>(value % 150);  // WY moved mid-frame
                for (PpuHarness* h : {&p.fast, &p.slow}) {
                    h->step(n);
                    h->write(reg, value);
                }
            }
        }
        ASSERT_EQ(0, std::memcmp(p.fast.ppu, p.slow.ppu, sizeof(PpuState))) << what << " frame " << frame;
        ASSERT_EQ(0, std::memcmp(p.fast.ctx->io, p.slow.ctx->io, 0x80)) << what << " frame " << frame;
    }
}

TEST(PpuWholeLines, FramesWithObjectsAndWindowMatchDrawingDots) {
    for (Model m : {Model::Dmg, Model::Compat, Model::Cgb}) {
        for (const Scene& s : kScenes) {
            for (u32 seed = 1; seed <= 3; ++seed) {
                for (bool calm : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "model " << static_cast<int>(m) << " scene " << s.name
                                                    << " seed " << seed << (calm ? " calm" : " written"));
                    Pair p(m);
                    std::mt19937 rng(seed * 977u + static_cast<u32>(m));
                    prepare(p, s, rng);
                    ASSERT_NE(p.slow.ctx->ppu_trace_file, nullptr);
                    run_and_compare(p, rng, calm, s.name);
                }
            }
        }
    }
}

// The frames above must have shown objects over the background and the
// window, or the comparison proves little.
TEST(PpuWholeLines, SceneShowsObjectsAndWindow) {
    Pair p(Model::Cgb);
    std::mt19937 rng(5);
    prepare(p, kScenes[1], rng);
    ppu_begin_frame(p.fast.ppu);
    p.fast.step(kFrameCycles + line_start(140));
    u32 object_pixels = 0;
    for (int i = 0; i < kScreenPixels; ++i) {
        // Object palettes come from the second half of the random palette
        // bytes; count pixels whose colour only an object palette has.
        const u16 c = p.fast.ppu->color_framebuffer[i];
        bool background = false;
        for (int k = 0; k < 32 && !background; ++k)
            background = c == (p.fast.ppu->bg_palette_ram[2 * k] | p.fast.ppu->bg_palette_ram[2 * k + 1] << 8);
        object_pixels += background ? 0 : 1;
    }
    EXPECT_GT(object_pixels, 500u);
    EXPECT_GT(p.fast.ppu->window_line, 0);
}

// A step over a whole line with ten objects and a window start draws it up
// to pixel 158 in one fast-path call, and the last pixel ends the line.
TEST(PpuWholeLines, LineWithObjectsAndWindowIsOneCall) {
    for (Model m : {Model::Dmg, Model::Compat, Model::Cgb}) {
        SCOPED_TRACE(static_cast<int>(m));
        PpuHarness h(m);
        for (u32 i = 0; i < 10; ++i) {
            h.ctx->oam[i * 4] = 16 + 20;                             // on line 20
            h.ctx->oam[i * 4 + 1] = static_cast<u8>(8 + 15 * i);     // spread across the line
            h.ctx->oam[i * 4 + 3] = static_cast<u8>(i * 0x11);
        }
        h.write(0xFF4A, 0);
        h.write(0xFF4B, 87);
        h.restart_lcd(0xF3);
        h.step(line_start(20) + 80);
        ASSERT_EQ(h.ppu->mode, PPU_MODE_DRAWING);
        ASSERT_EQ(h.ppu->sprites, 10);
        h.step(h.ppu->start_delay);
        ASSERT_EQ(h.ppu->start_delay, 0);
        const u32 used = ppu_try_fast_path(h.ppu, h.ctx.get(), 1000);
        EXPECT_EQ(h.ppu->pixel_x, 159);
        EXPECT_EQ(h.ppu->window_active, 1);
        EXPECT_EQ(h.ppu->sprite_fetched, 0x3FF);
        EXPECT_GE(used, 159u + 6u + 10u * 6u);
        h.step(1);
        EXPECT_EQ(h.ppu->mode, PPU_MODE_HBLANK);
    }
}

}  // namespace
