// Picture unit pixel pipeline: object selection, the drawing dot with its
// start delay, window start and object-fetch penalties, pixel composition,
// and the tile-run fast path that must match the single-dot path bit for bit.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define VESPER_PPU_LANES 1
#if defined(__GNUC__)
#include <tmmintrin.h>
#define VESPER_PPU_SHUFFLE 1
#endif
#endif

#include "core/guest_context.h"
#include "video/ppu.h"
#include "video/ppu_internal.h"

namespace {

constexpr u32 kTileMapBase = 0x1800;
constexpr u32 kVramBank1 = 0x2000;
constexpr int kOamEntries = 40;

// Stands in for absent video RAM or OAM so drawing never needs a null test
// per pixel and never dereferences a missing array.
constexpr u8 kZeroMemory[0x4000] = {};

const u8* vram_of(const GuestContext* ctx) { return ctx->vram ? ctx->vram : kZeroMemory; }
const u8* oam_of(const GuestContext* ctx) { return ctx->oam ? ctx->oam : kZeroMemory; }

u16 palette_colour(const u8* palette_ram, u32 palette, u32 colour) {
    u32 at = ((palette & 7) * 8 + (colour & 3) * 2) & 0x3F;
    return static_cast<u16>(palette_ram[at] | palette_ram[at + 1] << 8);
}

bool window_allowed(const PpuState* ppu, PpuPersonality who) {
    return who == PpuPersonality::CgbNative || (ppu->lcdc & 0x01);
}

// Whether the window may still start on this line, and where.
bool window_pending(const PpuState* ppu, PpuPersonality who, u32* start) {
    if (ppu->window_active || !ppu->wy_matched || !(ppu->lcdc & 0x20) || !window_allowed(ppu, who) || ppu->wx > 166) {
        return false;
    }
    *start = (ppu->wx < 8 ? 7u : ppu->wx) - 7u;
    return true;
}

// One background or window tile row as the two bit planes.
struct TileRow {
    u8 lo, hi;
    u8 attr;  // CGB native only, else 0
};

[[gnu::always_inline]] inline TileRow fetch_background(const PpuState* ppu, const u8* vram, bool native, u32 tx,
                                                       u32 ty, bool high_map) {
    u32 map_at = kTileMapBase + (high_map ? 0x400u : 0u) + ((ty >> 3) & 31) * 32 + ((tx >> 3) & 31);
    u8 tile = vram[map_at];
    u8 attr = native ? vram[kVramBank1 + map_at] : 0;
    u32 fine_y = (ty & 7) ^ ((attr & 0x40) ? 7u : 0u);
    u32 row = (ppu->lcdc & 0x10) ? tile * 16u + fine_y * 2
                                 : static_cast<u32>(0x1000 + static_cast<i8>(tile) * 16 + static_cast<int>(fine_y) * 2);
    u32 bank = (native && (attr & 0x08)) ? kVramBank1 : 0;
    return {vram[bank + (row & 0x1FFF)], vram[bank + ((row + 1) & 0x1FFF)], attr};
}

u8 row_colour(const TileRow& row, u32 fine_x) {
    u32 bit = (row.attr & 0x20) ? fine_x : 7 - fine_x;
    return static_cast<u8>(((row.lo >> bit) & 1) | (((row.hi >> bit) & 1) << 1));
}

// Source coordinates of the next background or window pixel.
void background_source(const PpuState* ppu, u32* tx, u32* ty, bool* high_map) {
    if (ppu->window_active) {
        *tx = ppu->window_x;
        *ty = ppu->window_line;
        *high_map = ppu->lcdc & 0x40;
    } else {
        *tx = (ppu->scx + ppu->pixel_x) & 0xFF;
        *ty = (ppu->scy + ppu->ly) & 0xFF;
        *high_map = ppu->lcdc & 0x08;
    }
}

bool background_blank(const PpuState* ppu, PpuPersonality who) {
    return who != PpuPersonality::CgbNative && !(ppu->lcdc & 0x01);
}

void put_background(PpuState* ppu, PpuPersonality who, u32 at, u8 cb, u8 attr) {
    if (who == PpuPersonality::CgbNative) {
        ppu->framebuffer[at] = cb;
        ppu->color_framebuffer[at] = palette_colour(ppu->bg_palette_ram, attr & 7, cb);
        return;
    }
    u8 shade = (ppu->bgp >> (2 * cb)) & 3;
    ppu->framebuffer[at] = shade;
    ppu->color_framebuffer[at] =
        who == PpuPersonality::Dmg ? dmg_shades[shade] : palette_colour(ppu->bg_palette_ram, 0, shade);
}

void put_object(PpuState* ppu, PpuPersonality who, u32 at, u8 co, u8 attr) {
    if (who == PpuPersonality::CgbNative) {
        ppu->framebuffer[at] = co;
        ppu->color_framebuffer[at] = palette_colour(ppu->obj_palette_ram, attr & 7, co);
        return;
    }
    u8 palette = (attr & 0x10) ? ppu->obp1 : ppu->obp0;
    u8 shade = (palette >> (2 * co)) & 3;
    ppu->framebuffer[at] = shade;
    ppu->color_framebuffer[at] = who == PpuPersonality::Dmg
                                     ? dmg_shades[shade]
                                     : palette_colour(ppu->obj_palette_ram, (attr >> 4) & 1, shade);
}

u32 line_sprite_count(const PpuState* ppu) { return std::min<u32>(ppu->sprites, kLineSprites); }

struct ObjectPixel {
    u8 colour;  // 0: no object
    u8 attr;
};

ObjectPixel object_at_pixel(const PpuState* ppu, const GuestContext* ctx, PpuPersonality who) {
    ObjectPixel best{0, 0};
    if (!(ppu->lcdc & 0x02)) return best;
    const u8* vram = vram_of(ctx);
    const u8* oam = oam_of(ctx);
    bool native = who == PpuPersonality::CgbNative;
    bool by_index = native && ppu->opri == 0;
    int best_left = 0;
    u32 best_index = 0;
    // Selection used the height at the scan; rows and tile pairs use the
    // height now, as the hardware's fetcher does. A size switch made by an
    // LYC handler for this line lands after the scan (the interrupt comes
    // at drawing start) and must still shape the line's rows.
    int height = (ppu->lcdc & 0x04) ? 16 : 8;
    for (u32 i = 0; i < line_sprite_count(ppu); ++i) {
        u32 index = ppu->line_sprite_index[i];
        if (index >= kOamEntries) continue;
        int left = ppu->line_sprite_x[i] - 8;
        int dx = ppu->pixel_x - left;
        if (dx < 0 || dx > 7) continue;
        u8 tile = oam[index * 4 + 2];
        u8 attr = oam[index * 4 + 3];
        int r = ppu->ly + 16 - ppu->line_sprite_y[i];
        if (attr & 0x40) r = height - 1 - r;
        if (r < 0 || r >= height) continue;
        if (height == 16) tile &= 0xFE;
        u32 row = (tile * 16u + static_cast<u32>(r) * 2u) & 0x1FFE;
        u32 bank = (native && (attr & 0x08)) ? kVramBank1 : 0;
        u32 bit = (attr & 0x20) ? static_cast<u32>(dx) : 7u - static_cast<u32>(dx);
        u8 co = static_cast<u8>(((vram[bank + row] >> bit) & 1) | (((vram[bank + row + 1] >> bit) & 1) << 1));
        if (co == 0) continue;
        if (by_index) return {co, attr};
        if (best.colour == 0 || left < best_left || (left == best_left && index < best_index)) {
            best = {co, attr};
            best_left = left;
            best_index = index;
        }
    }
    return best;
}

void draw_pixel(PpuState* ppu, GuestContext* ctx) {
    if (ppu->pixel_x >= kScreenWidth || ppu->ly >= kScreenHeight) return;
    PpuPersonality who = ppu_personality(ctx);
    bool native = who == PpuPersonality::CgbNative;
    u8 cb = 0;
    u8 bg_attr = 0;
    if (!background_blank(ppu, who)) {
        u32 tx, ty;
        bool high_map;
        background_source(ppu, &tx, &ty, &high_map);
        TileRow row = fetch_background(ppu, vram_of(ctx), native, tx, ty, high_map);
        cb = row_colour(row, tx & 7);
        bg_attr = row.attr;
    }
    u32 at = ppu->ly * static_cast<u32>(kScreenWidth) + ppu->pixel_x;
    ObjectPixel obj = ppu->sprites > 0 ? object_at_pixel(ppu, ctx, who) : ObjectPixel{0, 0};
    bool show_object = obj.colour != 0;
    if (show_object && cb != 0) {
        if (native) {
            show_object = !((ppu->lcdc & 0x01) && ((bg_attr & 0x80) || (obj.attr & 0x80)));
        } else {
            show_object = !(obj.attr & 0x80);
        }
    }
    if (show_object) {
        put_object(ppu, who, at, obj.colour, obj.attr);
    } else {
        put_background(ppu, who, at, cb, bg_attr);
    }
}

// Dots charged for the objects fetched at this pixel.
u32 fetch_objects(PpuState* ppu, PpuPersonality who) {
    u32 total = 0;
    bool charged = who == PpuPersonality::CgbNative || (ppu->lcdc & 0x02);
    // Only objects not yet fetched, in line order.
    for (u32 m = ~u32{ppu->sprite_fetched} & ((1u << line_sprite_count(ppu)) - 1); m != 0; m &= m - 1) {
        const u32 i = static_cast<u32>(std::countr_zero(m));
        u16 bit = static_cast<u16>(1u << i);
        u8 x = ppu->line_sprite_x[i];
        if (x > 167) continue;
        u32 fetch_at = x >= 8 ? x - 8u : 0u;
        if (fetch_at != ppu->pixel_x) continue;
        ppu->sprite_fetched |= bit;
        if (!charged) continue;
        u32 column = ppu->window_active ? ppu->window_x : ((x - 8u + ppu->scx) & 0xFF);
        u32 tile_bit = (column >> 3) + (ppu->window_active ? 32u : 0u);
        u64 mask = u64{1} << tile_bit;
        if (!(ppu->fetched_tile_columns & mask)) {
            ppu->fetched_tile_columns |= mask;
            if ((column & 7) <= 4) total += 5 - (column & 7);
        }
        total += 6;
    }
    return total;
}

// Bit i set when object i is on the line: 0 <= ly - (y - 16) < height,
// with below = ly + 16.
u64 objects_on_line(const u8* oam, u32 below, u32 height) {
    u64 mask = 0;
#if defined(VESPER_PPU_LANES)
    // Four entries a lane group; y is the low byte of each 32-bit lane.
    const __m128i b = _mm_set1_epi32(static_cast<int>(below));
    const __m128i h = _mm_set1_epi32(static_cast<int>(height));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i minus_one = _mm_set1_epi32(-1);
    for (int g = 0; g < kOamEntries / 4; ++g) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oam + 16 * g));
        const __m128i d = _mm_sub_epi32(b, _mm_and_si128(e, low));
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(d, minus_one), _mm_cmpgt_epi32(h, d));
        mask |= u64{static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(in)))} << (4 * g);
    }
#else
    for (int i = 0; i < kOamEntries; ++i) mask |= u64{below - oam[i * 4] < height} << i;
#endif
    return mask;
}

}  // namespace

void ppu_oam_scan(PpuState* ppu, GuestContext* ctx) {
    const u8 latch[8] = {ppu->lcdc, ppu->scy, ppu->scx, ppu->bgp, ppu->obp0, ppu->obp1, ppu->wy, ppu->wx};
    std::memcpy(ppu->draw_latch, latch, sizeof(latch));
    const u32 height = (ppu->lcdc & 0x04) ? 16 : 8;
    ppu->sprite_height = static_cast<u8>(height);
    const u8* oam = ctx->oam;
    u32 count = 0;
    if (oam) {
        for (u64 m = objects_on_line(oam, ppu->ly + 16u, height); m != 0 && count < kLineSprites; m &= m - 1) {
            const int i = std::countr_zero(m);
            ppu->line_sprite_index[count] = static_cast<u8>(i);
            ppu->line_sprite_x[count] = oam[i * 4 + 1];
            ppu->line_sprite_y[count] = oam[i * 4];
            ++count;
        }
    }
    ppu->sprites = static_cast<u8>(count);
    ppu->mode_cycles = 0;
    ppu->mode3_dots = 0;
    ppu->pixel_x = 0;
    ppu->start_delay = static_cast<u8>((ppu->scx & 7) + 12);
    ppu->penalty_dots = 0;
    ppu->sprite_fetched = 0;
    ppu->fetched_tile_columns = 0;
    ppu->window_active = 0;
    ppu->window_used = 0;
    ppu->window_x = 0;
    if (ppu->ly == ppu->wy) ppu->wy_matched = 1;
}

bool ppu_draw_dot(PpuState* ppu, GuestContext* ctx) {
    ++ppu->mode_cycles;
    if (ppu->visible_mode != 3 && ppu->mode_cycles >= 3) {
        ppu->visible_mode = 3;
        ppu_refresh_stat(ppu, ctx);
    }
    if (ppu->start_delay > 0) {
        --ppu->start_delay;
        return false;
    }
    if (ppu->penalty_dots > 0) {
        --ppu->penalty_dots;
        return false;
    }
    PpuPersonality who = ppu_personality(ctx);
    u32 window_start;
    if (window_pending(ppu, who, &window_start) && window_start == ppu->pixel_x) {
        ppu->window_active = 1;
        ppu->window_used = 1;
        ppu->window_triggered = 1;
        ppu->window_x = ppu->wx <= 7 ? static_cast<u8>(7 - ppu->wx) : 0;
        ppu->penalty_dots = (ppu->wx == 0 && (ppu->scx & 7)) ? 4 : 5;
        return false;
    }
    if (ppu->sprites > 0) {
        u32 cost = fetch_objects(ppu, who);
        if (cost > 0) {
            ppu->penalty_dots = static_cast<u8>(std::min<u32>(cost - 1, 0xFF));
            return false;
        }
    }
    draw_pixel(ppu, ctx);
    if (ppu->pixel_x < kScreenWidth) {
        ++ppu->pixel_x;
        if (ppu->window_active) ++ppu->window_x;
    }
    return ppu->pixel_x >= kScreenWidth;
}

namespace {

// What a background pixel becomes: the colour number's index byte and, by
// CGB palette and colour number, its RGB555 colour. Monochrome
// personalities use palette 0 only.
struct BgOutputs {
    u8 index[4];
    u16 colour[8][4];
};

static_assert(sizeof(BgOutputs::colour) == sizeof(PpuState::bg_palette_ram));

BgOutputs background_outputs(const PpuState* ppu, PpuPersonality who) {
    BgOutputs out;
    if (who == PpuPersonality::CgbNative) {
        for (u32 cb = 0; cb < 4; ++cb) out.index[cb] = static_cast<u8>(cb);
        if constexpr (std::endian::native == std::endian::little) {
            // Palette RAM holds the colours little-endian in this very order.
            std::memcpy(out.colour, ppu->bg_palette_ram, sizeof(out.colour));
        } else {
            for (u32 p = 0; p < 8; ++p)
                for (u32 cb = 0; cb < 4; ++cb) out.colour[p][cb] = palette_colour(ppu->bg_palette_ram, p, cb);
        }
        return out;
    }
    std::memset(out.colour, 0, sizeof(out.colour));
    for (u32 cb = 0; cb < 4; ++cb) {
        u8 shade = (ppu->bgp >> (2 * cb)) & 3;
        out.index[cb] = shade;
        out.colour[0][cb] = who == PpuPersonality::Dmg ? dmg_shades[shade] : palette_colour(ppu->bg_palette_ram, 0, shade);
    }
    return out;
}

// Colour numbers of a plane byte's eight pixels, one byte each with pixel
// 0 lowest: left to right, then (from 256) mirrored.
constexpr auto kPlanePixels = [] {
    std::array<u64, 512> t{};
    for (u32 v = 0; v < 256; ++v) {
        for (u32 i = 0; i < 8; ++i) {
            t[v] |= u64{(v >> (7 - i)) & 1} << (8 * i);
            t[256 + v] |= u64{(v >> i) & 1} << (8 * i);
        }
    }
    return t;
}();

#if defined(VESPER_PPU_LANES)
// Eight pixels at a time: each colour number (one byte, pixel 0 lowest)
// selects one of four values by compare masks, eight lanes at once.
struct Lanes16 {
    __m128i v[4];  // value of colour number i in all eight 16-bit lanes
};
struct Lanes8 {
    __m128i v[4];  // value of colour number i in all sixteen byte lanes
};
inline Lanes16 lanes16(const u16* values) {
    Lanes16 l;
    for (u32 i = 0; i < 4; ++i) l.v[i] = _mm_set1_epi16(static_cast<short>(values[i]));
    return l;
}
inline Lanes8 lanes8(const u8* values) {
    Lanes8 l;
    for (u32 i = 0; i < 4; ++i) l.v[i] = _mm_set1_epi8(static_cast<char>(values[i]));
    return l;
}
inline __m128i select4(__m128i numbers, const __m128i* v, __m128i one, __m128i two, __m128i three, bool bytes) {
    const __m128i m0 = bytes ? _mm_cmpeq_epi8(numbers, _mm_setzero_si128()) : _mm_cmpeq_epi16(numbers, _mm_setzero_si128());
    const __m128i m1 = bytes ? _mm_cmpeq_epi8(numbers, one) : _mm_cmpeq_epi16(numbers, one);
    const __m128i m2 = bytes ? _mm_cmpeq_epi8(numbers, two) : _mm_cmpeq_epi16(numbers, two);
    const __m128i m3 = bytes ? _mm_cmpeq_epi8(numbers, three) : _mm_cmpeq_epi16(numbers, three);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(m0, v[0]), _mm_and_si128(m1, v[1])),
                        _mm_or_si128(_mm_and_si128(m2, v[2]), _mm_and_si128(m3, v[3])));
}
// The colours of eight colour numbers (the bytes of `pixels`, pixel 0 lowest).
inline void colours8(u16* out, u64 pixels, const Lanes16& colour) {
    const __m128i numbers =
        _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(pixels)), _mm_setzero_si128());
    const __m128i r = select4(numbers, colour.v, _mm_set1_epi16(1), _mm_set1_epi16(2), _mm_set1_epi16(3), false);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
}
// The index bytes of eight colour numbers.
inline void indices8(u8* out, u64 pixels, const Lanes8& index) {
    const __m128i numbers = _mm_cvtsi64_si128(static_cast<long long>(pixels));
    const __m128i r = select4(numbers, index.v, _mm_set1_epi8(1), _mm_set1_epi8(2), _mm_set1_epi8(3), true);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r);
}
#endif

#if defined(VESPER_PPU_SHUFFLE)
// Eight pixels a byte shuffle: the colour numbers index the four colours
// (a palette's eight bytes) and the four index bytes directly, so a run
// needs no lanes built per palette. Checked at run time, as the frame
// conversion checks for AVX2.
bool shuffle_supported() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// Stores the first n (1-8) of eight ready pixels.
[[gnu::target("ssse3")]] inline void store_pixels(u8* fb, u16* cfb, __m128i index, __m128i colour, u32 n) {
    if (n == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(fb), index);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cfb), colour);
        return;
    }
    alignas(16) u8 index_bytes[16];
    alignas(16) u16 colours[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(index_bytes), index);
    _mm_store_si128(reinterpret_cast<__m128i*>(colours), colour);
    std::memcpy(fb, index_bytes, n);
    std::memcpy(cfb, colours, n * sizeof(u16));
}

// Colour numbers of a background tile row's eight pixels (byte i: pixel
// i), its palette's byte offset in `BgOutputs::colour` and its attributes
// (CGB native only, else 0).
struct TilePixels {
    u64 numbers;
    u32 palette_at;
    u32 attr;
};

template <bool native>
[[gnu::always_inline]] inline TilePixels tile_pixels(const u8* vram, const u8* map, u32 column, u32 tile_flip,
                                                     const u32* row_at) {
    const u32 tile = map[column];
    const u32 attr = native ? map[kVramBank1 + column] : 0u;
    const u32 row = (((tile ^ tile_flip) << 4) + row_at[(attr >> 6) & 1u]) | ((attr & 0x08u) << 10);
    const u32 mirror = (attr & 0x20u) << 3;
    return {kPlanePixels[mirror + vram[row]] | kPlanePixels[mirror + vram[row + 1]] << 1, (attr & 7u) * 8, attr};
}

// A tile's index bytes and colours from its colour numbers (byte i:
// pixel i) by the index table and the palette's eight bytes.
template <bool native>
[[gnu::target("ssse3"), gnu::always_inline]] inline void shuffle_tile(u64 numbers_in, const u8* palette_bytes,
                                                                     __m128i index_table, __m128i* index,
                                                                     __m128i* colour) {
    const __m128i numbers = _mm_cvtsi64_si128(static_cast<long long>(numbers_in));
    *index = native ? numbers : _mm_shuffle_epi8(index_table, numbers);
    // Byte k of a 16-bit lane picks byte 2 * number + k of the palette.
    const __m128i doubled = _mm_unpacklo_epi8(numbers, numbers);
    const __m128i picks = _mm_add_epi8(_mm_add_epi8(doubled, doubled), _mm_set1_epi16(0x0100));
    const __m128i palette = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(palette_bytes));
    *colour = _mm_shuffle_epi8(palette, picks);
}

// The tile at *column from its pixel shift / 8; *column moves on.
template <bool native>
[[gnu::target("ssse3"), gnu::always_inline]] inline void next_tile(const u8* vram, const u8* map, u32* column,
                                                                  u32 tile_flip, const u32* row_at, u32 shift,
                                                                  const u8* colour_bytes, __m128i index_table,
                                                                  __m128i* index, __m128i* colour) {
    const TilePixels t = tile_pixels<native>(vram, map, *column, tile_flip, row_at);
    *column = (*column + 1) & 31;
    shuffle_tile<native>(t.numbers >> shift, colour_bytes + (native ? t.palette_at : 0u), index_table, index, colour);
}

// The tiles of a straight run from source column tx on map row `map_row`
// and tile row ty & 7; `out` as background_outputs made it.
template <bool native>
[[gnu::target("ssse3")]] void draw_tiles_shuffled(u8* fb, u16* cfb, const u8* vram, const BgOutputs& out, u32 tx,
                                                  u32 ty, u32 map_row, bool unsigned_tiles, u32 total) {
    // Tile data address as ((tile ^ flip) << 4) + base: signed numbers
    // count from 0x1000, i.e. 0x800 plus the number with its sign bit
    // flipped. Row offsets unflipped and flipped vertically.
    const u32 tile_flip = unsigned_tiles ? 0u : 0x80u;
    const u32 tile_base = unsigned_tiles ? 0u : 0x800u;
    const u32 row_at[2] = {tile_base + (ty & 7) * 2, tile_base + (7 - (ty & 7)) * 2};
    const u8* map = vram + map_row;
    const __m128i index_table = _mm_cvtsi32_si128(static_cast<int>(out.index[0] | out.index[1] << 8 |
                                                                   out.index[2] << 16 | u32{out.index[3]} << 24));
    const u8* colour_bytes = reinterpret_cast<const u8*>(out.colour);
    u32 column = (tx >> 3) & 31;
    u32 done = 0;
    // Only the first tile starts inside and only the last may end early.
    const u32 skip = tx & 7;
    __m128i index, colour;
    if (skip != 0) {
        const u32 n = std::min<u32>(total, 8 - skip);
        next_tile<native>(vram, map, &column, tile_flip, row_at, 8 * skip, colour_bytes, index_table, &index,
                          &colour);
        store_pixels(fb, cfb, index, colour, n);
        done = n;
    }
    for (; done + 8 <= total; done += 8) {
        next_tile<native>(vram, map, &column, tile_flip, row_at, 0, colour_bytes, index_table, &index, &colour);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(fb + done), index);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cfb + done), colour);
    }
    if (done < total) {
        next_tile<native>(vram, map, &column, tile_flip, row_at, 0, colour_bytes, index_table, &index, &colour);
        store_pixels(fb + done, cfb + done, index, colour, total - done);
    }
}
#endif

// `total` pixels from pixel_x as tile runs would draw them; no window start
// and no object inside, the line is on the screen.
void draw_straight_run(PpuState* ppu, GuestContext* ctx, PpuPersonality who, const BgOutputs& out, u32 total) {
    const u32 at = ppu->ly * static_cast<u32>(kScreenWidth) + ppu->pixel_x;
    u8* fb = ppu->framebuffer + at;
    u16* cfb = ppu->color_framebuffer + at;
    if (background_blank(ppu, who)) {
        std::memset(fb, out.index[0], total);
        for (u32 i = 0; i < total; ++i) cfb[i] = out.colour[0][0];
        return;
    }
    const bool native = who == PpuPersonality::CgbNative;
    const u8* vram = vram_of(ctx);
    u32 tx, ty;
    bool high_map;
    background_source(ppu, &tx, &ty, &high_map);
    const u32 map_row = kTileMapBase + (high_map ? 0x400u : 0u) + ((ty >> 3) & 31) * 32;
    const bool unsigned_tiles = ppu->lcdc & 0x10;
#if defined(VESPER_PPU_SHUFFLE)
    if (shuffle_supported()) {
        if (native) {
            draw_tiles_shuffled<true>(fb, cfb, vram, out, tx, ty, map_row, unsigned_tiles, total);
        } else {
            draw_tiles_shuffled<false>(fb, cfb, vram, out, tx, ty, map_row, unsigned_tiles, total);
        }
        return;
    }
#endif
#if defined(VESPER_PPU_LANES)
    // The lanes pay for themselves over a few tiles only.
    const bool wide = total >= 32;
    Lanes16 colour_lanes[8];
    Lanes8 index_lanes;
    if (wide) {
        for (u32 pal = 0; pal < (native ? 8u : 1u); ++pal) colour_lanes[pal] = lanes16(out.colour[pal]);
        index_lanes = lanes8(out.index);
    }
#endif
    for (u32 done = 0; done < total;) {
        const u32 fine_x = tx & 7;
        const u32 n = std::min<u32>(total - done, 8 - fine_x);
        const u32 map_at = map_row + ((tx >> 3) & 31);
        const u8 tile = vram[map_at];
        const u8 attr = native ? vram[kVramBank1 + map_at] : 0;
        const u32 fine_y = (ty & 7) ^ ((attr & 0x40) ? 7u : 0u);
        const u32 row = unsigned_tiles ? tile * 16u + fine_y * 2
                                       : static_cast<u32>(0x1000 + static_cast<i8>(tile) * 16 + static_cast<int>(fine_y) * 2);
        const u32 bank = (native && (attr & 0x08)) ? kVramBank1 : 0;
        const u32 mirror = (attr & 0x20) ? 256u : 0u;
        u64 pixels = kPlanePixels[mirror + vram[bank + (row & 0x1FFF)]] |
                     kPlanePixels[mirror + vram[bank + ((row + 1) & 0x1FFF)]] << 1;
        pixels >>= 8 * fine_x;
        const u16* colour = out.colour[native ? (attr & 7) : 0];
#if defined(VESPER_PPU_LANES)
        if (n == 8 && wide) {
            // Bytes 0-7 of `pixels` are the colour numbers of pixels 0-7.
            if (native) std::memcpy(fb + done, &pixels, 8);
            else indices8(fb + done, pixels, index_lanes);
            colours8(cfb + done, pixels, colour_lanes[native ? (attr & 7) : 0]);
            done += n;
            tx = (tx + n) & 0xFF;
            continue;
        }
#endif
        if (n == 8 && native && std::endian::native == std::endian::little) {
            // The native index bytes are the colour numbers, pixel 0 lowest.
            std::memcpy(fb + done, &pixels, 8);
            for (u32 i = 0; i < 8; ++i) cfb[done + i] = colour[static_cast<u32>(pixels >> (8 * i)) & 3];
        } else if (n == 8) {
            for (u32 i = 0; i < 8; ++i) {
                const u32 cb = static_cast<u32>(pixels >> (8 * i)) & 3;
                fb[done + i] = out.index[cb];
                cfb[done + i] = colour[cb];
            }
        } else {
            for (u32 i = 0; i < n; ++i, pixels >>= 8) {
                const u32 cb = static_cast<u32>(pixels) & 3;
                fb[done + i] = out.index[cb];
                cfb[done + i] = colour[cb];
            }
        }
        done += n;
        tx = (tx + n) & 0xFF;
    }
}

// A few pixels, as the drawing dot composes them: the short steps of a
// guest that keeps catching the unit up cost little more than their pixels.
void draw_short_run(PpuState* ppu, GuestContext* ctx, PpuPersonality who, const BgOutputs& out, u32 total) {
    const u32 at = ppu->ly * static_cast<u32>(kScreenWidth) + ppu->pixel_x;
    u8* fb = ppu->framebuffer + at;
    u16* cfb = ppu->color_framebuffer + at;
    if (background_blank(ppu, who)) {
        for (u32 i = 0; i < total; ++i) {
            fb[i] = out.index[0];
            cfb[i] = out.colour[0][0];
        }
        return;
    }
    const u8* vram = vram_of(ctx);
    const bool native = who == PpuPersonality::CgbNative;
    u32 tx, ty;
    bool high_map;
    background_source(ppu, &tx, &ty, &high_map);
    for (u32 done = 0; done < total;) {
        const TileRow row = fetch_background(ppu, vram, native, tx, ty, high_map);
        const u32 n = std::min<u32>(total - done, 8 - (tx & 7));
        const u16* colour = out.colour[native ? (row.attr & 7) : 0];
        for (u32 i = 0; i < n; ++i) {
            const u8 cb = row_colour(row, (tx + i) & 7);
            fb[done + i] = out.index[cb];
            cfb[done + i] = colour[cb];
        }
        done += n;
        tx = (tx + n) & 0xFF;
    }
}

// Background or window pixels from pixel_x, no window start or object
// fetch among them.
void draw_background_run(PpuState* ppu, GuestContext* ctx, PpuPersonality who, const BgOutputs& out, u32 total) {
    if (total <= 8) {
        draw_short_run(ppu, ctx, who, out, total);
    } else {
        draw_straight_run(ppu, ctx, who, out, total);
    }
}

}  // namespace

void ppu_render_tile_run(PpuState* ppu, GuestContext* ctx, u32 n) {
    if (ppu->ly >= kScreenHeight || ppu->pixel_x >= kScreenWidth) return;
    const PpuPersonality who = ppu_personality(ctx);
    draw_straight_run(ppu, ctx, who, background_outputs(ppu, who), std::min<u32>(n, kScreenWidth - ppu->pixel_x));
}

namespace {

// What the objects of the line show at the pixels [lo, hi): the winner's
// colour number (0: none) and attribute, decided as object_at_pixel decides
// it. Registers, OAM and VRAM cannot change within one step call, so one
// layer serves all of the call's runs; steps of a few dots build only the
// few pixels they draw.
struct ObjectLayer {
    u8 colour[kScreenWidth];
    u8 attr[kScreenWidth];
    u8 best_index[kScreenWidth];
    i16 best_left[kScreenWidth];
    u16 first, last;  // covered pixels lie in [first, last)
};

#if defined(VESPER_PPU_LANES)
// One object's eight pixels [left, left + 8), all inside the layer's
// range, decided as build_object_layer's pixel loop decides them.
inline void lay_object_lanes(ObjectLayer* layer, u64 pixels, u8 attr, int left, u32 index, bool by_index) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i co = _mm_cvtsi64_si128(static_cast<long long>(pixels));
    const __m128i best = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer->colour + left));
    __m128i wins = _mm_cmpeq_epi8(best, zero);
    __m128i best_left{}, wins16{};
    if (!by_index) {
        // Further left wins; at the same X the lower OAM index.
        best_left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer->best_left + left));
        const __m128i best_index = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer->best_index + left));
        const __m128i x = _mm_set1_epi16(static_cast<short>(left));
        // Indices are below 40, so a signed compare serves.
        const __m128i lower_index = _mm_cmpgt_epi8(best_index, _mm_set1_epi8(static_cast<char>(index)));
        const __m128i nearer = _mm_or_si128(
            _mm_cmpgt_epi16(best_left, x),
            _mm_and_si128(_mm_cmpeq_epi16(best_left, x), _mm_unpacklo_epi8(lower_index, lower_index)));
        // Bytes of the 16-bit verdicts, eight lanes in the low half.
        wins = _mm_or_si128(wins, _mm_packs_epi16(nearer, zero));
    }
    wins = _mm_andnot_si128(_mm_cmpeq_epi8(co, zero), wins);
    const u32 mask = static_cast<u32>(_mm_movemask_epi8(wins)) & 0xFF;
    if (mask == 0) return;
    const __m128i keep = _mm_andnot_si128(wins, _mm_set1_epi8(-1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(layer->colour + left),
                     _mm_or_si128(_mm_and_si128(wins, co), _mm_and_si128(keep, best)));
    const __m128i old_attr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer->attr + left));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(layer->attr + left),
                     _mm_or_si128(_mm_and_si128(wins, _mm_set1_epi8(static_cast<char>(attr))),
                                  _mm_and_si128(keep, old_attr)));
    if (!by_index) {
        const __m128i old_index = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer->best_index + left));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(layer->best_index + left),
                         _mm_or_si128(_mm_and_si128(wins, _mm_set1_epi8(static_cast<char>(index))),
                                      _mm_and_si128(keep, old_index)));
        wins16 = _mm_unpacklo_epi8(wins, wins);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(layer->best_left + left),
                         _mm_or_si128(_mm_and_si128(wins16, _mm_set1_epi16(static_cast<short>(left))),
                                      _mm_andnot_si128(wins16, best_left)));
    }
    layer->first = std::min<u16>(layer->first, static_cast<u16>(left + std::countr_zero(mask)));
    layer->last = std::max<u16>(layer->last, static_cast<u16>(left + 32 - std::countl_zero(mask)));
}
#endif

void build_object_layer(const PpuState* ppu, const GuestContext* ctx, PpuPersonality who, ObjectLayer* layer,
                        int lo, int hi) {
    layer->first = kScreenWidth;
    layer->last = 0;
    if (!(ppu->lcdc & 0x02)) return;
    const u8* vram = vram_of(ctx);
    const u8* oam = oam_of(ctx);
    const bool native = who == PpuPersonality::CgbNative;
    const bool by_index = native && ppu->opri == 0;
    const int height = (ppu->lcdc & 0x04) ? 16 : 8;
    bool cleared = false;
    for (u32 i = 0; i < line_sprite_count(ppu); ++i) {
        const u32 index = ppu->line_sprite_index[i];
        if (index >= kOamEntries) continue;
        const int left = ppu->line_sprite_x[i] - 8;
        const int from = std::max(left, lo);
        const int to = std::min(left + 8, hi);
        if (from >= to) continue;
        u8 tile = oam[index * 4 + 2];
        const u8 attr = oam[index * 4 + 3];
        int r = ppu->ly + 16 - ppu->line_sprite_y[i];
        if (attr & 0x40) r = height - 1 - r;
        if (r < 0 || r >= height) continue;
        if (!cleared) {
            std::memset(layer->colour + lo, 0, static_cast<size_t>(hi - lo));
            cleared = true;
        }
        if (height == 16) tile &= 0xFE;
        const u32 row = (tile * 16u + static_cast<u32>(r) * 2u) & 0x1FFE;
        const u32 bank = (native && (attr & 0x08)) ? kVramBank1 : 0;
        const u32 mirror = (attr & 0x20) ? 256u : 0u;
        // Byte dx is the colour number of the object's pixel dx.
        const u64 pixels = kPlanePixels[mirror + vram[bank + row]] | kPlanePixels[mirror + vram[bank + row + 1]] << 1;
        if (pixels == 0) continue;
#if defined(VESPER_PPU_LANES)
        if (from == left && to == left + 8) {
            lay_object_lanes(layer, pixels, attr, left, index, by_index);
            continue;
        }
#endif
        for (int px = from; px < to; ++px) {
            const u8 co = static_cast<u8>(pixels >> (8 * (px - left)));
            if (co == 0) continue;
            u8& best = layer->colour[px];
            if (best != 0 && (by_index || !(left < layer->best_left[px] ||
                                            (left == layer->best_left[px] && index < layer->best_index[px])))) {
                continue;
            }
            best = co;
            layer->attr[px] = attr;
            layer->best_left[px] = static_cast<i16>(left);
            layer->best_index[px] = static_cast<u8>(index);
            layer->first = std::min<u16>(layer->first, static_cast<u16>(px));
            layer->last = std::max<u16>(layer->last, static_cast<u16>(px + 1));
        }
    }
}

#if defined(VESPER_PPU_SHUFFLE)
// overlay_objects eight pixels a step: the background's colour numbers
// and priority bits of [from, to) are laid out per pixel first, then each
// step decides, colours and blends eight object pixels at once; the last
// few go one by one.
template <bool native>
[[gnu::target("ssse3")]] void overlay_objects_lanes(PpuState* ppu, const GuestContext* ctx, PpuPersonality who,
                                                    const ObjectLayer& layer, u32 from, u32 to) {
    // Byte i: the background at pixel from + i; each tile stores eight
    // bytes, the next tile's overwriting what lies past its own end.
    u8 bg_number[kScreenWidth + 16];
    u8 bg_priority[kScreenWidth + 16];
    if (background_blank(ppu, who)) {
        std::memset(bg_number, 0, to - from);
        std::memset(bg_priority, 0, to - from);
    } else {
        const u8* vram = vram_of(ctx);
        u32 tx0, ty;
        bool high_map;
        background_source(ppu, &tx0, &ty, &high_map);
        const bool unsigned_tiles = ppu->lcdc & 0x10;
        const u32 tile_flip = unsigned_tiles ? 0u : 0x80u;
        const u32 tile_base = unsigned_tiles ? 0u : 0x800u;
        const u32 row_at[2] = {tile_base + (ty & 7) * 2, tile_base + (7 - (ty & 7)) * 2};
        const u8* map = vram + kTileMapBase + (high_map ? 0x400u : 0u) + ((ty >> 3) & 31) * 32;
        const u32 tx = (tx0 + (from - ppu->pixel_x)) & 0xFF;
        u32 column = (tx >> 3) & 31;
        for (u32 at = 0, skip = tx & 7; at < to - from; at += 8 - skip, skip = 0, column = (column + 1) & 31) {
            const TilePixels t = tile_pixels<native>(vram, map, column, tile_flip, row_at);
            const u64 numbers = t.numbers >> (8 * skip);
            const u64 priority = (t.attr & 0x80) ? 0x8080808080808080ull : 0;
            std::memcpy(bg_number + at, &numbers, 8);
            std::memcpy(bg_priority + at, &priority, 8);
        }
    }
    // Native: the CGB master priority; otherwise only the object's own bit.
    const bool bg_priority_on = !native || (ppu->lcdc & 0x01);
    const u32 row_start = ppu->ly * static_cast<u32>(kScreenWidth);
    u8* fb = ppu->framebuffer + row_start;
    u16* cfb = ppu->color_framebuffer + row_start;
    const __m128i zero = _mm_setzero_si128();
    const __m128i high_bit = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i palette_of_attr = _mm_set1_epi8(7);
    const __m128i second_palette = _mm_set1_epi8(0x10);
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i quarter_bits = _mm_set1_epi8(0x30);
    const __m128i byte_of_lane = _mm_set1_epi16(0x0100);
    // Native: object palette RAM by quarters. Otherwise bytes 0-3 the
    // shades of OBP0, 4-7 those of OBP1, and the colours of the shades:
    // the fixed four or compatibility palettes 0 and 1.
    __m128i quarter[4];
    __m128i shades = zero;
    if (native) {
        for (u32 q = 0; q < 4; ++q) {
            quarter[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu->obj_palette_ram + 16 * q));
        }
    } else {
        u8 table[16] = {};
        for (u32 c = 0; c < 4; ++c) {
            table[c] = static_cast<u8>((ppu->obp0 >> (2 * c)) & 3);
            table[4 + c] = static_cast<u8>((ppu->obp1 >> (2 * c)) & 3);
        }
        shades = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
        if (who == PpuPersonality::Dmg) {
            u8 colours[16] = {};
            std::memcpy(colours, dmg_shades, sizeof(dmg_shades));
            quarter[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours));
        } else {
            quarter[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu->obj_palette_ram));
        }
    }
    const bool compat = who == PpuPersonality::Compatibility;
    u32 x = from;
    for (; x + 8 <= to; x += 8) {
        const __m128i co = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer.colour + x));
        const __m128i object_on = _mm_xor_si128(_mm_cmpeq_epi8(co, zero), _mm_set1_epi8(-1));
        if (_mm_movemask_epi8(object_on) == 0) continue;
        const __m128i attr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer.attr + x));
        const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bg_number + (x - from)));
        __m128i show = object_on;
        if (bg_priority_on) {
            // Over a coloured background pixel a priority bit hides it.
            const __m128i prio =
                native ? _mm_or_si128(attr, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bg_priority + (x - from))))
                       : attr;
            const __m128i hidden =
                _mm_andnot_si128(_mm_cmpeq_epi8(cb, zero), _mm_cmpeq_epi8(_mm_and_si128(prio, high_bit), high_bit));
            show = _mm_andnot_si128(hidden, show);
        }
        if (_mm_movemask_epi8(show) == 0) continue;
        __m128i index, colour;
        if (native) {
            index = co;
            // Byte offset of the colour in object palette RAM, per 16-bit lane.
            const __m128i offset = _mm_add_epi8(_mm_slli_epi16(_mm_and_si128(attr, palette_of_attr), 3),
                                                _mm_add_epi8(co, co));
            const __m128i picks = _mm_add_epi8(_mm_unpacklo_epi8(offset, offset), byte_of_lane);
            const __m128i within = _mm_and_si128(picks, low_nibble);
            const __m128i which = _mm_and_si128(picks, quarter_bits);
            colour = zero;
            for (u32 q = 0; q < 4; ++q) {
                const __m128i in_quarter = _mm_cmpeq_epi8(which, _mm_set1_epi8(static_cast<char>(16 * q)));
                colour = _mm_or_si128(colour, _mm_and_si128(in_quarter, _mm_shuffle_epi8(quarter[q], within)));
            }
        } else {
            // Attribute bit 4 picks OBP1 (shades 4-7) and compatibility palette 1.
            const __m128i palette = _mm_and_si128(attr, second_palette);
            index = _mm_shuffle_epi8(shades, _mm_add_epi8(co, _mm_srli_epi16(palette, 2)));
            __m128i offset = _mm_add_epi8(index, index);
            if (compat) offset = _mm_add_epi8(offset, _mm_srli_epi16(palette, 1));
            const __m128i picks = _mm_add_epi8(_mm_unpacklo_epi8(offset, offset), byte_of_lane);
            colour = _mm_shuffle_epi8(quarter[0], picks);
        }
        const __m128i old_index = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fb + x));
        const __m128i old_colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cfb + x));
        const __m128i show16 = _mm_unpacklo_epi8(show, show);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(fb + x),
                         _mm_or_si128(_mm_and_si128(show, index), _mm_andnot_si128(show, old_index)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cfb + x),
                         _mm_or_si128(_mm_and_si128(show16, colour), _mm_andnot_si128(show16, old_colour)));
    }
    for (; x < to; ++x) {
        const u8 co = layer.colour[x];
        if (co == 0) continue;
        const u8 attr = layer.attr[x];
        const u8 prio = native ? static_cast<u8>(bg_priority[x - from] | attr) : attr;
        if (bg_priority_on && bg_number[x - from] != 0 && (prio & 0x80)) continue;
        put_object(ppu, who, row_start + x, co, attr);
    }
}
#endif

// Objects over the background pixels [pixel_x, pixel_x + n) that
// draw_straight_run has just drawn, with the background's priority.
void overlay_objects(PpuState* ppu, GuestContext* ctx, PpuPersonality who, const ObjectLayer& layer, u32 n) {
    const u32 from = std::max<u32>(ppu->pixel_x, layer.first);
    const u32 to = std::min<u32>(ppu->pixel_x + n, layer.last);
    if (from >= to) return;
    const bool native = who == PpuPersonality::CgbNative;
#if defined(VESPER_PPU_SHUFFLE)
    if (shuffle_supported()) {
        if (native) {
            overlay_objects_lanes<true>(ppu, ctx, who, layer, from, to);
        } else {
            overlay_objects_lanes<false>(ppu, ctx, who, layer, from, to);
        }
        return;
    }
#endif
    const bool blank = background_blank(ppu, who);
    const u8* vram = vram_of(ctx);
    u32 tx0, ty;
    bool high_map;
    background_source(ppu, &tx0, &ty, &high_map);
    const u32 row_at = ppu->ly * static_cast<u32>(kScreenWidth);
    // An object covers at most two tiles: each is fetched once.
    u32 fetched_tile = ~0u;
    TileRow row{};
    for (u32 x = from; x < to; ++x) {
        const u8 co = layer.colour[x];
        if (co == 0) continue;
        const u8 attr = layer.attr[x];
        bool show = true;
        if (!blank) {
            const u32 tx = (tx0 + (x - ppu->pixel_x)) & 0xFF;
            if ((tx >> 3) != fetched_tile) {
                row = fetch_background(ppu, vram, native, tx, ty, high_map);
                fetched_tile = tx >> 3;
            }
            if (row_colour(row, tx & 7) != 0) {
                show = native ? !((ppu->lcdc & 0x01) && ((row.attr & 0x80) || (attr & 0x80))) : !(attr & 0x80);
            }
        }
        if (show) put_object(ppu, who, row_at + x, co, attr);
    }
}

// The line's objects not yet fetched when a call starts, by fetch pixel,
// so finding the next event scans no object list. Fetches only ever mark
// objects, so entries behind the drawing or already fetched are passed for
// good.
struct FetchQueue {
    u8 slot[kLineSprites];
    u8 at[kLineSprites];
    u32 count = 0;
    u32 head = 0;

    explicit FetchQueue(const PpuState* ppu) {
        for (u32 m = ~u32{ppu->sprite_fetched} & ((1u << line_sprite_count(ppu)) - 1); m != 0; m &= m - 1) {
            const u32 i = static_cast<u32>(std::countr_zero(m));
            const u8 sx = ppu->line_sprite_x[i];
            if (sx > 167) continue;
            const u8 fetch_at = sx >= 8 ? static_cast<u8>(sx - 8) : 0;
            u32 j = count++;
            for (; j > 0 && at[j - 1] > fetch_at; --j) {
                slot[j] = slot[j - 1];
                at[j] = at[j - 1];
            }
            slot[j] = static_cast<u8>(i);
            at[j] = fetch_at;
        }
    }

    // Where the next event of the drawing lies: a window start or an
    // object fetch. Returns true when one is due at pixel_x itself, else
    // sets *next to the first pixel that has one (159 when none comes
    // before it).
    bool next_event(const PpuState* ppu, PpuPersonality who, u32* next) {
        const u32 x = ppu->pixel_x;
        while (head < count && (at[head] < x || (ppu->sprite_fetched >> slot[head] & 1))) ++head;
        u32 end = 159;
        u32 window_start = 0;
        if (window_pending(ppu, who, &window_start) && window_start >= x) {
            if (window_start == x) return true;
            end = std::min(end, window_start);
        }
        if (head < count) {
            if (at[head] == x) return true;
            end = std::min<u32>(end, at[head]);
        }
        *next = end;
        return false;
    }
};

}  // namespace

namespace {

// The drawing from pixel_x with its events: window starts and object
// fetches take their dots through the drawing dot itself, their waits pass
// as counted dots, and the pixels between are straight runs with the
// objects laid over them. Pixel 159 is left to the drawing dot, which ends
// the drawing.
[[gnu::noinline]] u32 draw_with_events(PpuState* ppu, GuestContext* ctx, PpuPersonality who, u32 dots_left) {
    const bool on_screen = ppu->ly < kScreenHeight;
    ObjectLayer layer;
    bool layer_built = false;
    const int layer_hi = static_cast<int>(std::min<u32>(159u, ppu->pixel_x + dots_left));
    // An object fetch changes nothing the pixels are made of, so the pixels
    // from `from` (window column `from_wx`) wait to be drawn in one run
    // until a window start or a pixel of the drawing dot's own.
    u32 from = ppu->pixel_x;
    u8 from_wx = ppu->window_x;
    const bool charged = who == PpuPersonality::CgbNative || (ppu->lcdc & 0x02);
    FetchQueue queue(ppu);
    auto flush = [&] {
        const u16 x = ppu->pixel_x;
        const u8 wx = ppu->window_x;
        if (on_screen && x > from) {
            const u32 n = x - from;
            ppu->pixel_x = static_cast<u16>(from);
            ppu->window_x = from_wx;
            draw_background_run(ppu, ctx, who, background_outputs(ppu, who), n);
            if (ppu->sprites > 0) {
                if (!layer_built) {
                    build_object_layer(ppu, ctx, who, &layer, ppu->pixel_x, layer_hi);
                    layer_built = true;
                }
                overlay_objects(ppu, ctx, who, layer, n);
            }
            ppu->pixel_x = x;
            ppu->window_x = wx;
        }
        from = x;
        from_wx = wx;
    };
    u32 used = 0;
    while (used < dots_left && ppu->pixel_x <= 158) {
        const u32 left = dots_left - used;
        if (ppu->penalty_dots) {
            const u32 n = std::min<u32>(left, ppu->penalty_dots);
            ppu->penalty_dots = static_cast<u8>(ppu->penalty_dots - n);
            ppu->mode_cycles += n;
            used += n;
            continue;
        }
        u32 next = 0;
        if (queue.next_event(ppu, who, &next)) {
            // A charged fetch only waits; a window start or an uncharged
            // fetch (which draws its pixel) ends the waiting run.
            u32 window_start = 0;
            const bool own = !charged || (window_pending(ppu, who, &window_start) && window_start == ppu->pixel_x);
            if (!own) {
                // The drawing dot's fetch: at least one charged object, so
                // at least six dots.
                ++ppu->mode_cycles;
                ppu->penalty_dots = static_cast<u8>(std::min<u32>(fetch_objects(ppu, who) - 1, 0xFF));
                ++used;
                continue;
            }
            flush();
            ppu_draw_dot(ppu, ctx);  // pixel_x <= 158: never the line's last pixel
            from = ppu->pixel_x;
            from_wx = ppu->window_x;
            ++used;
            continue;
        }
        const u32 n = std::min<u32>(left, next - ppu->pixel_x);
        ppu->pixel_x = static_cast<u16>(ppu->pixel_x + n);
        if (ppu->window_active) ppu->window_x = static_cast<u8>(ppu->window_x + n);
        ppu->mode_cycles += n;
        used += n;
    }
    flush();
    return used;
}

}  // namespace

u32 ppu_try_fast_path(PpuState* ppu, GuestContext* ctx, u32 dots_left) {
    if (dots_left == 0 || ppu->start_delay || ppu->penalty_dots || ppu->visible_mode != 3 || ctx->ppu_trace_file ||
        ppu->pixel_x > 158) {
        return 0;
    }
    // Registers cannot change within one call: everything up to pixel 158
    // is decided now.
    const PpuPersonality who = ppu_personality(ctx);
    if (ppu->sprites != 0) return draw_with_events(ppu, ctx, who, dots_left);
    // Most lines: one straight run up to the window start or pixel 158.
    u32 end = 159;
    u32 window_start = 0;
    if (window_pending(ppu, who, &window_start) && window_start >= ppu->pixel_x) {
        if (window_start == ppu->pixel_x) return draw_with_events(ppu, ctx, who, dots_left);
        end = window_start;
    }
    const u32 n = std::min<u32>(dots_left, end - ppu->pixel_x);
    if (ppu->ly < kScreenHeight) draw_background_run(ppu, ctx, who, background_outputs(ppu, who), n);
    ppu->pixel_x = static_cast<u16>(ppu->pixel_x + n);
    if (ppu->window_active) ppu->window_x = static_cast<u8>(ppu->window_x + n);
    ppu->mode_cycles += n;
    if (n == dots_left || ppu->pixel_x > 158) return n;
    return n + draw_with_events(ppu, ctx, who, dots_left - n);  // the window start
}
