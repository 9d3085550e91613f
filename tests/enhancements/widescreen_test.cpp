// Widescreen composer on built scenes: a world far wider than the 32x32
// background map, each tile with its own pattern, palette and flips, is
// streamed into video RAM (both banks) through the bus as the view scrolls
// every way, also to negative world coordinates. The real picture unit draws
// each frame; the wide output must equal a crop of the world computed here
// from the world's own definition, with black wherever the composer cannot
// know the scenery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "core/bus.h"
#include "frontend/settings/settings.h"
#include "presentation/effects/widescreen.h"
#include "tests/video/ppu_fixture.h"

namespace {

// Moves a view over a generated tile world and checks what widescreen_compose paints beside the
// 160-pixel picture. Scene ties the parts together: Streamer writes tiles and map entries,
// PpuHarness draws, the composer fills out, and Reference records which tiles have been on screen.
// The order for a frame is move, stream, set the scroll registers, draw if needed, compose, then
// record. settings and widescreen_cache are globals, so the fixture clears the cache before and
// after each test. Several tests first scroll 12 steps so that remembered scenery fills the left
// side, then change something and look at what remains.
constexpr int kW = 160;
constexpr int kH = 144;
constexpr u32 kBlack = 0xFF000000u;

// Written with / and % on purpose: an independent floor division.
i32 floor_div(i32 a, i32 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Floor rounding keeps tiles and pixels continuous through zero: floor_div(-1, 8) is -1 and
// floor_mod(-1, 8) is 7, where plain / and % would give 0 and -1. b must be positive.
i32 floor_mod(i32 a, i32 b) { return a - floor_div(a, b) * b; }

// A fixed integer hash, so each run builds the same world. Every step can be undone, as both
// multipliers are odd, so two different inputs never give the same result.
u32 mix(u32 x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A background tile in the console's format: each row takes two pattern bytes, first the low and
// then the high bit of its eight pixels. The other fields go into the attribute byte that Streamer
// writes.
struct WorldTile {
    u8 pattern[16];
    u8 palette;
    bool hflip, vflip, priority;
};

// The world: bytes 0 and 1 of each pattern carry the tile's coordinates, so
// no two tiles within 256 of each other share a pattern.
WorldTile make_world_tile(i32 tx, i32 ty) {
    WorldTile t{};
    u32 h = mix(static_cast<u32>(tx) * 0x9E3779B1u ^ static_cast<u32>(ty) * 0x85EBCA77u);
    t.pattern[0] = static_cast<u8>(tx);
    t.pattern[1] = static_cast<u8>(ty);
    for (int i = 2; i < 16; ++i) {
        h = mix(h + static_cast<u32>(i));
        t.pattern[i] = static_cast<u8>(h >> 8);
    }
    h = mix(h ^ 0xA5A5u);
    t.palette = h & 7;
    t.hflip = (h >> 3) & 1;
    t.vflip = (h >> 4) & 1;
    t.priority = (h >> 5) & 1;
    return t;
}

constexpr i32 kWorldSpan = 256;  // tiles -128..127 each way are kept ready

// Built once on first use and kept until the program ends, so the returned references stay valid.
// A coordinate out of range fails the test, but EXPECT_TRUE does not stop it, so floor_mod still
// keeps the index inside the vector.
const WorldTile& world_tile(i32 tx, i32 ty) {
    static const std::vector<WorldTile> world = [] {
        std::vector<WorldTile> w(kWorldSpan * kWorldSpan);
        for (i32 y = 0; y < kWorldSpan; ++y)
            for (i32 x = 0; x < kWorldSpan; ++x) w[y * kWorldSpan + x] = make_world_tile(x - 128, y - 128);
        return w;
    }();
    EXPECT_TRUE(tx >= -128 && tx < 128 && ty >= -128 && ty < 128) << tx << "," << ty;
    return world[floor_mod(ty + 128, kWorldSpan) * kWorldSpan + floor_mod(tx + 128, kWorldSpan)];
}

// 32 distinct colours, none black.
u16 palette_colour(int palette, int colour) {
    const int i = palette * 4 + colour;
    // Red equals the index, so the colours differ; at index 0, where red is 0, green is 3 and blue
    // 31. far_left_painted relies on no entry being black, since it counts non-black pixels as
    // scenery.
    return static_cast<u16>(i | ((i * 7 + 3) & 31) << 5 | (31 - i) << 10);
}

// Widens each 5-bit channel with truncation: 31 becomes 255 and 15 becomes 123. The world test
// compares this exactly with the picture unit's output, so both must round the same way.
u32 argb(u16 c) {
    const u32 r = (c & 31) * 255 / 31, g = ((c >> 5) & 31) * 255 / 31, b = ((c >> 10) & 31) * 255 / 31;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// The leftmost pixel of a row sits in bit 7. At wx -3 the tile column is -1 and the pixel column
// 5, read from bit 2; with hflip it is column 2, read from bit 5.
u32 world_pixel(i32 wx, i32 wy) {
    const WorldTile& t = world_tile(floor_div(wx, 8), floor_div(wy, 8));
    const int row = t.vflip ? 7 - floor_mod(wy, 8) : floor_mod(wy, 8);
    const int column = t.hflip ? 7 - floor_mod(wx, 8) : floor_mod(wx, 8);
    const int lo = (t.pattern[row * 2] >> (7 - column)) & 1, hi = (t.pattern[row * 2 + 1] >> (7 - column)) & 1;
    return argb(palette_colour(t.palette, lo | hi << 1));
}

using TileId = std::pair<i32, i32>;

// Writes what the view needs into video RAM as a game would: map entries,
// attributes and tile data of tiles that came into view, through the bus
// with VBK selecting the bank. Visible tiles never share a data slot (21
// columns by 19 rows of slots), and half the slots lie in bank 1.
struct Streamer {
    GuestContext* ctx;
    u8 lcdc;
    // An empty entry has not been written yet. The map repeats after 32 tiles but the data slots
    // after 21 by 19, so a tile can lose one and keep the other; the two are therefore tracked and
    // rewritten apart.
    std::optional<TileId> map_owner[32][32];
    std::optional<TileId> data_owner[21 * 19];

    void write(u16 address, u8 value) { mem_write8(ctx, address, value); }

    // LCDC bit 4 picks the addressing. When it is clear, numbers below 128 start at 0x9000 and the
    // rest at 0x8800. Number 130 lies at 0x8820 in both modes, while number 0 moves from 0x8000 to
    // 0x9000.
    u16 tile_address(int number) const {
        if (lcdc & 0x10) return static_cast<u16>(0x8000 + number * 16);
        return static_cast<u16>(number < 128 ? 0x9000 + number * 16 : 0x8800 + (number - 128) * 16);
    }

    // The loops take in tiles that are only partly shown: with vx 4 the columns run from 0 to 20,
    // which is 21 tiles for 160 pixels.
    void stream(i32 vx, i32 vy) {
        for (i32 ty = floor_div(vy, 8); ty <= floor_div(vy + kH - 1, 8); ++ty) {
            for (i32 tx = floor_div(vx, 8); tx <= floor_div(vx + kW - 1, 8); ++tx) {
                const TileId id{tx, ty};
                // Tile (-1, 2) gets slot 20 + 21 * 2 = 62, hence bank 0 and number 31; slot 21
                // gives bank 1 and number 10. The highest slot, 398, gives number 199, which still
                // fits the map's byte.
                const int slot = floor_mod(tx, 21) + 21 * floor_mod(ty, 19);
                const int bank = slot & 1, number = slot >> 1;
                const WorldTile& t = world_tile(tx, ty);
                if (data_owner[slot] != id) {
                    write(0xFF4F, static_cast<u8>(bank));
                    for (int i = 0; i < 16; ++i) write(static_cast<u16>(tile_address(number) + i), t.pattern[i]);
                    data_owner[slot] = id;
                }
                std::optional<TileId>& owner = map_owner[floor_mod(ty, 32)][floor_mod(tx, 32)];
                if (owner != id) {
                    const u16 entry = static_cast<u16>(((lcdc & 0x08) ? 0x9C00 : 0x9800) + floor_mod(ty, 32) * 32 +
                                                       floor_mod(tx, 32));
                    // The map holds tile numbers in bank 0 and attributes at the same address in
                    // bank 1, so VBK has to change between the two writes.
                    write(0xFF4F, 0);
                    write(entry, static_cast<u8>(number));
                    write(0xFF4F, 1);
                    write(entry, static_cast<u8>(t.palette | bank << 3 | t.hflip << 5 | t.vflip << 6 | t.priority << 7));
                    owner = id;
                }
            }
        }
        // Leaves bank 0 selected, so later video RAM accesses through the bus do not depend on
        // which tile was written last.
        write(0xFF4F, 0);
    }
};

// What the composer may know: every tile seen on screen since the last
// clear, as long as no tile 64 columns or rows away was seen after it.
struct Reference {
    // Slots repeat every 64 tiles each way and the newest tile replaces the older one.
    // remembered() compares the full coordinates, not just the slot: once tile column 70 is seen,
    // column 6 of the same row shares its slot and counts as forgotten.
    std::optional<TileId> owner[64][64];
    std::vector<TileId> seen_tiles;

    void clear() {
        for (auto& row : owner)
            for (auto& o : row) o.reset();
    }
    void see(i32 vx, i32 vy) {
        for (i32 ty = floor_div(vy, 8); ty <= floor_div(vy + kH - 1, 8); ++ty)
            for (i32 tx = floor_div(vx, 8); tx <= floor_div(vx + kW - 1, 8); ++tx)
                owner[floor_mod(ty, 64)][floor_mod(tx, 64)] = TileId{tx, ty};
    }
    bool remembered(i32 wx, i32 wy) const {
        const TileId id{floor_div(wx, 8), floor_div(wy, 8)};
        return owner[floor_mod(id.second, 64)][floor_mod(id.first, 64)] == id;
    }
};

struct Scene {
    PpuHarness h{Model::Cgb};
    Streamer streamer;
    Reference reference;
    i32 vx, vy;  // the view's world position; starts where SCX and SCY are
    std::vector<u32> out = std::vector<u32>(336 * kH + 16, 0);  // room to catch overruns

    // The LCD stays off while palettes, tiles and map are written, because the console shuts the
    // processor out of that memory while it draws. It goes on only when the first view is
    // complete.
    Scene(u8 lcdc, i32 x, i32 y) : streamer{nullptr, lcdc, {}, {}}, vx(x), vy(y) {
        GuestContext* ctx = h.ctx.get();
        streamer.ctx = ctx;
        mem_write8(ctx, 0xFF40, 0x00);
        mem_write8(ctx, 0xFF68, 0x80);  // palette index 0, auto-increment
        for (int p = 0; p < 8; ++p) {
            for (int c = 0; c < 4; ++c) {
                mem_write8(ctx, 0xFF69, static_cast<u8>(palette_colour(p, c) & 0xFF));
                mem_write8(ctx, 0xFF69, static_cast<u8>(palette_colour(p, c) >> 8));
            }
        }
        place();
        mem_write8(ctx, 0xFF40, lcdc);
    }
    GuestContext* ctx() { return h.ctx.get(); }

    void place() {
        streamer.stream(vx, vy);
        // The registers keep only the low eight bits, which suits a map 256 pixels wide: vx -13 is
        // written as 243. The composer has to follow the unwrapped position from one frame's
        // scroll to the next.
        mem_write8(ctx(), 0xFF43, static_cast<u8>(vx));
        mem_write8(ctx(), 0xFF42, static_cast<u8>(vy));
    }

    // One frame drawn by the picture unit at the current view.
    const u32* draw() {
        ppu_begin_frame(h.ppu);
        // One step is a line of 456 dots and a frame has 154 lines, so 200 steps are enough. The
        // limit keeps a picture unit that never finishes from hanging the test.
        for (int i = 0; i < 200 && !h.ppu->frame_ready; ++i) h.step(456);
        EXPECT_TRUE(h.ppu->frame_ready);
        // The composer forgets its scenery when the clock runs backwards, so time has to advance
        // along with the frames.
        ctx()->total_cycles += kFrameCycles;
        return h.ppu->rgb_framebuffer;
    }

    // Moves the view (in V-blank), then draws and composes the frame.
    void frame(int dx, int dy, bool own_frame = false) {
        vx += dx;
        vy += dy;
        place();
        const u32* picture = draw();
        int w = 0, hh = 0;
        // With a null source the composer takes the picture unit's own frame, which is the same
        // picture, so both ways must give the same output.
        widescreen_compose(ctx(), own_frame ? nullptr : picture, out.data(), &w, &hh);
        EXPECT_EQ(w, widescreen_output_width());
        EXPECT_EQ(hh, kH);
        // Recorded before the caller checks the output, so a tile that this frame shows only in
        // part is already expected in full beside the view.
        reference.see(vx, vy);
    }
    // Composition only, with a plain source frame: enough where the middle
    // does not matter.
    void compose(int dx, int dy) {
        vx += dx;
        vy += dy;
        place();
        static const std::vector<u32> source(kW * kH, 0xFF123456u);
        ctx()->total_cycles += kFrameCycles;
        widescreen_compose(ctx(), source.data(), out.data(), nullptr, nullptr);
        reference.see(vx, vy);
    }

    u32 at(int k, int j) const { return out[static_cast<size_t>(j * widescreen_output_width() + k)]; }
    int left() const { return (widescreen_output_width() - kW) / 2; }

    // Non-black pixels of the left columns that lie wholly outside the view's
    // partly shown tiles.
    int far_left_painted() const {
        int n = 0;
        // A partly shown tile reaches at most 7 pixels past the view, so leaving out the nearest 8
        // columns counts only scenery from earlier frames. left() is 48 at width 256 and 88 at
        // 336, which leaves 40 or 80 columns.
        for (int j = 0; j < kH; ++j)
            for (int k = 0; k < left() - 8; ++k) n += at(k, j) != kBlack;
        return n;
    }
    int far_left_pixels() const { return (left() - 8) * kH; }
};

class Widescreen : public testing::Test {
protected:
    void SetUp() override {
        // Mode 1 gives an output 256 pixels wide and mode 2 one of 336.
        settings.widescreen_mode = 1;
        std::memset(&widescreen_cache, 0, sizeof widescreen_cache);
    }
    void TearDown() override {
        settings.widescreen_mode = 0;
        std::memset(&widescreen_cache, 0, sizeof widescreen_cache);
    }
};

struct Leg {
    int dx, dy, frames;
};

// lcdc varies the two bits that decide where tiles are read: 0x91 takes the map at 0x9800 and tile
// data from 0x8000, 0x89 the map at 0x9C00 and signed tile numbers.
struct WorldCase {
    const char* name;
    int mode;
    u8 lcdc;
};

void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }

class WidescreenWorld : public Widescreen, public testing::WithParamInterface<WorldCase> {};

TEST_P(WidescreenWorld, WideOutputIsACropOfTheWorld) {
    const WorldCase& c = GetParam();
    settings.widescreen_mode = c.mode;
    Scene s(c.lcdc, 40, 20);
    const int width = widescreen_output_width(), left = s.left();
    ASSERT_EQ(width, c.mode == 1 ? 256 : 336);
    // Right, right and down far past 64 tiles, back left into negative
    // columns, up into negative rows, then every diagonal.
    const Leg legs[] = {{8, 0, 12}, {16, 3, 36}, {-13, 0, 80}, {0, -11, 20}, {-16, -16, 6},
                        {5, 16, 10}, {1, -1, 5}, {0, 0, 2},  {16, 16, 3},  {-16, 7, 4}};
    // The legs reach from x 712 down to -424. At the far right the widest output ends at 712 + 159
    // + 88 = 959, tile 119, still inside what world_tile keeps ready. No step exceeds 16 pixels on
    // an axis, the longest the composer follows without starting over.
    long painted = 0, taken = 0, unseen = 0;
    int frame_number = 0;
    i32 min_x = s.vx, min_y = s.vy;
    for (const Leg& leg : legs) {
        for (int f = 0; f < leg.frames; ++f, ++frame_number) {
            s.frame(leg.dx, leg.dy, frame_number % 3 == 0);
            min_x = std::min(min_x, s.vx);
            min_y = std::min(min_y, s.vy);
            const u32* picture = s.h.ppu->rgb_framebuffer;
            for (int j = 0; j < kH; ++j) {
                for (int k = 0; k < width; ++k) {
                    const i32 wx = s.vx - left + k, wy = s.vy + j;
                    u32 expected;
                    if (k >= left && k < left + kW) {
                        // Compares the picture unit with the world first, so that an error in
                        // streaming or drawing is not mistaken for one in the composer.
                        ASSERT_EQ(picture[j * kW + k - left], world_pixel(wx, wy))
                            << "picture unit, frame " << frame_number << " pixel " << k - left << "," << j;
                        expected = picture[j * kW + k - left];
                    } else if (s.reference.remembered(wx, wy)) {
                        expected = world_pixel(wx, wy);
                        ++painted;
                    } else {
                        expected = kBlack;
                        // Black because a tile 64 columns or rows away holds the slot.
                        const i32 tx = floor_div(wx, 8), ty = floor_div(wy, 8);
                        const bool slot_taken = s.reference.owner[floor_mod(ty, 64)][floor_mod(tx, 64)].has_value();
                        (slot_taken ? taken : unseen) += 1;
                    }
                    ASSERT_EQ(s.at(k, j), expected) << "frame " << frame_number << " column " << k << " row " << j
                                                    << " world " << wx << "," << wy;
                }
            }
            if (frame_number == 11) {
                // 88 or more pixels to the right of the first frame: the whole left side was seen.
                EXPECT_EQ(s.far_left_painted(), s.far_left_pixels());
            }
        }
    }
    // These limits show that the run covered what it is for. Without them the pixel checks could
    // pass with no scenery painted, no slot reused or no negative coordinate visited.
    EXPECT_LT(min_x, -300);
    EXPECT_LT(min_y, -150);
    EXPECT_GT(painted, 100000);
    EXPECT_GT(taken, 1000);
    EXPECT_GT(unseen, 1000);
    // The start, 40 and 20, fits the scroll registers, so the composer's own count and the view's
    // position can be compared directly.
    EXPECT_EQ(widescreen_cache.world_x, s.vx);
    EXPECT_EQ(widescreen_cache.world_y, s.vy);
}

INSTANTIATE_TEST_SUITE_P(Scenes, WidescreenWorld,
                         testing::Values(WorldCase{"Wide_Map9800_Unsigned", 1, 0x91},
                                         WorldCase{"Ultrawide_Map9C00_Signed", 2, 0x89},
                                         WorldCase{"Ultrawide_Map9800_Unsigned", 2, 0x91},
                                         WorldCase{"Wide_Map9C00_Signed", 1, 0x89}),
                         [](const testing::TestParamInfo<WorldCase>& i) { return std::string(i.param.name); });

// After the left side is painted, one more frame with a change: the scenery
// is kept or forgotten.
struct ContinuityCase {
    const char* name;
    int dx, dy;
    std::function<void(Scene&)> change;
    bool keeps;
};

void PrintTo(const ContinuityCase& c, std::ostream* os) { *os << c.name; }

class WidescreenContinuity : public Widescreen, public testing::WithParamInterface<ContinuityCase> {};

TEST_P(WidescreenContinuity, KeepsOrForgetsTheScenery) {
    const ContinuityCase& c = GetParam();
    Scene s(0x91, 100, 60);
    // The composed views start at 108 and end at 196. The far left then spans world columns 148 to
    // 187, which the first view showed, so it is fully painted before the change.
    for (int f = 0; f < 12; ++f) s.compose(8, 0);
    ASSERT_EQ(s.far_left_painted(), s.far_left_pixels());
    const i32 world_x = widescreen_cache.world_x;
    if (c.change) c.change(s);
    s.compose(c.dx, c.dy);
    // A step of 16 rows leaves 128 of 144 known, or 5120 of the 5760 far-left pixels, which is
    // above the limit of 4320.
    if (c.keeps) {
        // A step up or down uncovers rows never seen beside the view.
        EXPECT_GE(s.far_left_painted(), c.dy == 0 ? s.far_left_pixels() : s.far_left_pixels() * 3 / 4);
        EXPECT_EQ(widescreen_cache.world_x, world_x + c.dx);
    } else {
        EXPECT_EQ(s.far_left_painted(), 0);
    }
}

// The static builder keeps the cartridge bytes alive beyond the lambda that loads them.
RomBuilder& other_cartridge() {
    static RomBuilder rom;
    return rom;
}

// Sixteen pixels in one frame still count as scrolling, while 17 count as a jump and lose the
// scenery.
INSTANTIATE_TEST_SUITE_P(
    Changes, WidescreenContinuity,
    testing::Values(
        ContinuityCase{"Still", 0, 0, nullptr, true},
        ContinuityCase{"Right16", 16, 0, nullptr, true},
        ContinuityCase{"Down16", 0, 16, nullptr, true},
        ContinuityCase{"Left16Up16", -16, -16, nullptr, true},
        ContinuityCase{"Right17", 17, 0, nullptr, false},
        ContinuityCase{"Up17", 0, -17, nullptr, false},
        ContinuityCase{"Down17", 0, 17, nullptr, false},
        ContinuityCase{"PaletteByte", 0, 0,
                       [](Scene& s) {
                           // Byte 63 is the high byte of the last colour, palette 7 colour 3, so a
                           // comparison that stopped short of the end of palette memory would miss
                           // the change.
                           mem_write8(s.ctx(), 0xFF68, 63);
                           mem_write8(s.ctx(), 0xFF69, static_cast<u8>(s.h.ppu->bg_palette_ram[63] ^ 0x01));
                       },
                       false},
        ContinuityCase{"TileDataSelect", 0, 0, [](Scene& s) { mem_write8(s.ctx(), 0xFF40, 0x81); }, false},
        ContinuityCase{"MapSelect", 0, 0, [](Scene& s) { mem_write8(s.ctx(), 0xFF40, 0x99); }, false},
        ContinuityCase{"WindowOffToTheRight", 0, 0,
                       [](Scene& s) {
                           mem_write8(s.ctx(), 0xFF4B, 167);
                           mem_write8(s.ctx(), 0xFF40, 0xB1);
                       },
                       true},
        ContinuityCase{"TimeGoesBack", 0, 0, [](Scene& s) { s.ctx()->total_cycles -= 2 * kFrameCycles; }, false},
        ContinuityCase{"AnotherCartridge", 0, 0,
                       [](Scene& s) {
                           const RomBuilder& rom = other_cartridge();
                           ASSERT_TRUE(guest_context_load_rom(s.ctx(), rom.data(), rom.size()));
                       },
                       false},
        ContinuityCase{"SceneRedrawn", 0, 0,
                       [](Scene& s) {
                           // A tile on screen gets new pattern bytes.
                           const u8 number = s.ctx()->vram[0x1800 + ((s.vy >> 3) & 31) * 32 + ((s.vx >> 3) & 31)];
                           // The number does not tell the bank, so the byte is flipped in both.
                           // The following compose does not undo this: the tile still owns its
                           // slot, so Streamer writes nothing. number * 16 relies on the 0x8000
                           // addressing that LCDC 0x91 selects.
                           s.ctx()->vram[number * 16 + 5] ^= 0xFF;
                           s.ctx()->vram[0x2000 + number * 16 + 5] ^= 0xFF;
                       },
                       false}),
    [](const testing::TestParamInfo<ContinuityCase>& i) { return std::string(i.param.name); });

TEST_F(Widescreen, AnotherContextStartsOver) {
    Scene a(0x91, 100, 60), b(0x91, 100, 60);
    for (int f = 0; f < 12; ++f) a.compose(8, 0);
    ASSERT_EQ(a.far_left_painted(), a.far_left_pixels());
    // Both scenes share the one global cache. Composing b lands on the view a has just shown, so
    // following the position alone would let a's scenery appear beside b's picture.
    b.vx = a.vx - 8;
    b.compose(8, 0);  // the same view and video RAM in another context
    EXPECT_EQ(b.far_left_painted(), 0);
    EXPECT_EQ(widescreen_cache.ctx, b.ctx());
}

TEST_F(Widescreen, WorldPositionPastAMillionStartsOver) {
    struct Case {
        i32 world_x, world_y;
        int dx, dy;
        bool keeps;
    };
    const Case cases[] = {
        {999984, 40, 16, 0, true},      // lands exactly on 1,000,000
        {999990, 40, 16, 0, false},     // 1,000,006
        {-999984, 40, -16, 0, true},    // -1,000,000
        {-999990, 40, -16, 0, false},
        {40, 999990, 0, 10, true},
        {40, 999990, 0, 11, false},
        {40, -999990, 0, -11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.world_x << "," << c.world_y << " by " << c.dx << "," << c.dy);
        std::memset(&widescreen_cache, 0, sizeof widescreen_cache);
        // Started so that the scenery can be moved by whole maps (256 pixels)
        // to the far position: video RAM then still matches what is remembered.
        Scene s(0x91, floor_mod(c.world_x - 96, 256), floor_mod(c.world_y, 256));
        for (int f = 0; f < 12; ++f) s.compose(8, 0);
        ASSERT_EQ(s.far_left_painted(), s.far_left_pixels());
        // For 999984 the scene starts at 208 and ends at 304, so the shift is 999680, or 3905
        // whole maps. With any other remainder the scroll registers and video RAM would no longer
        // fit the moved position.
        const i32 shift_x = c.world_x - widescreen_cache.world_x, shift_y = c.world_y - widescreen_cache.world_y;
        ASSERT_EQ(floor_mod(shift_x, 256), 0);
        ASSERT_EQ(floor_mod(shift_y, 256), 0);
        // A separate array is needed because the shift can change a tile's slot: 999680 pixels are
        // 124960 tiles, 32 more than a multiple of 64, so column slot 5 becomes 37.
        std::vector<WidescreenTile> moved(64 * 64, WidescreenTile{});
        for (const auto& row : widescreen_cache.tiles) {
            for (const WidescreenTile& t : row) {
                if (!t.valid) continue;
                WidescreenTile m = t;
                m.tile_x += shift_x / 8;
                m.tile_y += shift_y / 8;
                moved[floor_mod(m.tile_y, 64) * 64 + floor_mod(m.tile_x, 64)] = m;
            }
        }
        std::memcpy(widescreen_cache.tiles, moved.data(), sizeof widescreen_cache.tiles);
        widescreen_cache.world_x = c.world_x;
        widescreen_cache.world_y = c.world_y;
        s.compose(c.dx, c.dy);
        if (c.keeps) {
            EXPECT_EQ(widescreen_cache.world_x, c.world_x + c.dx);
            EXPECT_EQ(widescreen_cache.world_y, c.world_y + c.dy);
            // A step down uncovers rows never seen beside the view.
            EXPECT_GE(s.far_left_painted(), c.dy == 0 ? s.far_left_pixels() : s.far_left_pixels() * 3 / 4);
        } else {
            // After starting over, the position comes from the scroll registers alone, which hold
            // the view's low eight bits.
            EXPECT_EQ(widescreen_cache.world_x, static_cast<u8>(s.vx));
            EXPECT_EQ(widescreen_cache.world_y, static_cast<u8>(s.vy));
            EXPECT_EQ(s.far_left_painted(), 0);
        }
    }
}

// Screens that are not scrolling scenery: black sides around the picture,
// and the scenery is forgotten.
struct GateCase {
    const char* name;
    std::function<void(GuestContext*)> change;
    bool letterboxed;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class WidescreenGate : public Widescreen, public testing::WithParamInterface<GateCase> {};

TEST_P(WidescreenGate, LetterboxesAndForgets) {
    const GateCase& c = GetParam();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        settings.widescreen_mode = mode;
        std::memset(&widescreen_cache, 0, sizeof widescreen_cache);
        Scene s(0x91, 100, 60);
        for (int f = 0; f < 12; ++f) s.compose(8, 0);
        ASSERT_EQ(s.far_left_painted(), s.far_left_pixels());
        GuestContext* ctx = s.ctx();
        // Two cases set these pointers to null. They go back right after composing, before the
        // scene is used again or destroyed.
        PpuState* ppu = ctx->ppu;
        u8* io = ctx->io;
        c.change(ctx);
        std::vector<u32> source(kW * kH);
        for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u >> 8);
        // Called directly, because Scene::compose would stream tiles and write the scroll
        // registers after the change, and would also advance the clock.
        widescreen_compose(ctx, source.data(), s.out.data(), nullptr, nullptr);
        ctx->ppu = ppu;
        ctx->io = io;
        const int width = widescreen_output_width(), left = s.left();
        if (c.letterboxed) {
            EXPECT_EQ(widescreen_cache.valid, 0);
            for (int j = 0; j < kH; ++j)
                for (int k = 0; k < width; ++k) {
                    const bool middle = k >= left && k < left + kW;
                    ASSERT_EQ(s.at(k, j), middle ? source[j * kW + k - left] : kBlack) << k << "," << j;
                }
            // Scenery starts over once the screen is scenery again.
            if (ctx->io[0x40] & 0x80) {
                // Puts back the work RAM bank and LCDC values that the cases altered; 0x91 also
                // has bit 5 clear, which switches the window off.
                ctx->wram_bank = 1;
                mem_write8(ctx, 0xFF40, 0x91);
                s.compose(8, 0);
                EXPECT_EQ(s.far_left_painted(), 0);
            }
        } else {
            EXPECT_EQ(widescreen_cache.valid, 1);
            EXPECT_EQ(s.far_left_painted(), s.far_left_pixels());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WidescreenGate,
    testing::Values(
        GateCase{"LcdOff", [](GuestContext* c) { mem_write8(c, 0xFF40, 0x11); }, true},
        GateCase{"BackgroundBitClear", [](GuestContext* c) { mem_write8(c, 0xFF40, 0x90); }, true},
        GateCase{"WorkRamBank2", [](GuestContext* c) { mem_write8(c, 0xFF70, 2); }, true},
        GateCase{"WorkRamBankFieldLowBits2", [](GuestContext* c) { c->wram_bank = 10; }, true},
        GateCase{"WindowCoversAt166And143",
                 [](GuestContext* c) {
                     // WX 166 and WY 143 leave a single window pixel, in the bottom right corner,
                     // and that is enough for a letterbox.
                     mem_write8(c, 0xFF4B, 166);
                     mem_write8(c, 0xFF4A, 143);
                     mem_write8(c, 0xFF40, 0xB1);
                 },
                 true},
        GateCase{"WindowBelowTheScreen",
                 [](GuestContext* c) {
                     mem_write8(c, 0xFF4B, 7);
                     mem_write8(c, 0xFF4A, 144);
                     mem_write8(c, 0xFF40, 0xB1);
                 },
                 false},
        GateCase{"WindowRightOfTheScreen",
                 [](GuestContext* c) {
                     // WX 167 means column 160, the first one off the screen, so this window shows
                     // nothing although it is switched on from row 0.
                     mem_write8(c, 0xFF4B, 167);
                     mem_write8(c, 0xFF4A, 0);
                     mem_write8(c, 0xFF40, 0xB1);
                 },
                 false},
        GateCase{"WindowPlacedButSwitchedOff",
                 [](GuestContext* c) {
                     mem_write8(c, 0xFF4B, 7);
                     mem_write8(c, 0xFF4A, 0);
                 },
                 false},
        GateCase{"NoPictureUnit", [](GuestContext* c) { c->ppu = nullptr; }, true},
        GateCase{"NoIoArray", [](GuestContext* c) { c->io = nullptr; }, true}),
    [](const testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

TEST_F(Widescreen, NoPictureUnitAndNoSourceIsBlack) {
    Scene s(0x91, 0, 0);
    PpuState* ppu = s.ctx()->ppu;
    s.ctx()->ppu = nullptr;
    for (int mode : {0, 1, 2}) {
        settings.widescreen_mode = mode;
        std::fill(s.out.begin(), s.out.end(), 0x12345678u);
        widescreen_compose(s.ctx(), nullptr, s.out.data(), nullptr, nullptr);
        const int width = widescreen_output_width();
        for (int i = 0; i < width * kH; ++i) ASSERT_EQ(s.out[i], kBlack) << mode << " " << i;
        // The buffer holds 336 by 144 pixels plus 16, so this guard pixel is inside it even in the
        // widest mode.
        EXPECT_EQ(s.out[width * kH], 0x12345678u) << "wrote past W x 144";
    }
    s.ctx()->ppu = ppu;
}

TEST_F(Widescreen, NativeModeCopiesTheSourceAndForgets) {
    Scene s(0x91, 100, 60);
    for (int f = 0; f < 4; ++f) s.compose(8, 0);
    ASSERT_EQ(widescreen_cache.valid, 1);
    std::vector<u32> source(kW * kH);
    // The products stay below 0x38000000, so no source pixel has alpha 0xFF; native mode has to
    // copy alpha as given.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<u32>(i * 40503u);
    // Values other than 1 and 2 fall back to the native size, including negative ones.
    for (int mode : {0, 3, -1}) {
        settings.widescreen_mode = mode;
        EXPECT_EQ(widescreen_output_width(), 160);
        EXPECT_EQ(widescreen_output_height(), 144);
        std::fill(s.out.begin(), s.out.end(), 0u);
        int w = 0, h = 0;
        widescreen_compose(s.ctx(), source.data(), s.out.data(), &w, &h);
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 144);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), s.out.begin()));
        EXPECT_EQ(s.out[kW * kH], 0u);
        EXPECT_EQ(widescreen_cache.valid, 0);
    }
}

TEST_F(Widescreen, NullContextOrOutputDoesNothing) {
    Scene s(0x91, 100, 60);
    s.compose(8, 0);
    const u32 before = s.out[0];
    int w = -1;
    widescreen_compose(nullptr, nullptr, s.out.data(), &w, nullptr);
    widescreen_compose(s.ctx(), nullptr, nullptr, &w, nullptr);
    // Both calls must return before touching the size outputs, the picture or the remembered
    // scenery.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(s.out[0], before);
    EXPECT_EQ(widescreen_cache.valid, 1);
}

// The presenter composes the same frame again after a change of output
// width: that must not move the world or lose scenery.
TEST_F(Widescreen, RecomposingTheSameFrameChangesNothing) {
    Scene s(0x91, 100, 60);
    for (int f = 0; f < 12; ++f) s.frame(8, 3);
    const std::vector<u32> wide(s.out.begin(), s.out.begin() + 256 * kH);
    const i32 wx = widescreen_cache.world_x, wy = widescreen_cache.world_y;
    const u32* picture = s.h.ppu->rgb_framebuffer;
    // Neither the clock nor the view has moved since the last composition; an equal time must not
    // count as running backwards.
    widescreen_compose(s.ctx(), picture, s.out.data(), nullptr, nullptr);
    EXPECT_TRUE(std::equal(wide.begin(), wide.end(), s.out.begin()));
    settings.widescreen_mode = 2;
    widescreen_compose(s.ctx(), picture, s.out.data(), nullptr, nullptr);
    EXPECT_EQ(widescreen_cache.world_x, wx);
    EXPECT_EQ(widescreen_cache.world_y, wy);
    // The wider output adds 40 columns on each side, so column k of the old one is column 40 + k
    // of the new.
    for (int j = 0; j < kH; ++j)
        for (int k = 0; k < 256; ++k) ASSERT_EQ(s.out[j * 336 + 40 + k], wide[j * 256 + k]) << k << "," << j;
}

TEST_F(Widescreen, CacheResetForgetsOnlyWhenInUse) {
    Scene s(0x91, 100, 60);
    for (int f = 0; f < 12; ++f) s.compose(8, 0);
    widescreen_cache_reset();
    // Checking every byte means the reset has to clear the whole structure, not just its valid
    // flag.
    const u8* bytes = reinterpret_cast<const u8*>(&widescreen_cache);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof widescreen_cache, [](u8 b) { return b == 0; }));
    // The view is the same as before the reset, so any scenery that survived would show up on the
    // left side again.
    s.compose(0, 0);
    EXPECT_EQ(s.far_left_painted(), 0);
}

}  // namespace
