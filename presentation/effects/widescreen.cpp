/*
 * Composes the output picture: the 160-pixel game frame in the middle and, in the wide modes,
 * background scenery remembered from earlier frames on both sides. widescreen_compose first
 * decides whether the new frame continues the previous one; if not, the cache starts over. It then
 * turns the scroll registers into a world position, stores the visible tiles in widescreen_cache
 * and paints the side columns from there. Frames at native width or without usable scenery empty
 * the cache and are copied or letterboxed instead.
 */
#include "presentation/effects/widescreen.h"

#include <cstring>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "frontend/settings/settings.h"
#include "video/ppu.h"

WidescreenTileCache widescreen_cache;

namespace {

constexpr u32 kBlack = 0xFF000000u;
constexpr int kGameWidth = 160;
constexpr int kHeight = 144;
constexpr int kMaxScroll = 16;         // larger jumps per frame start the scenery over
constexpr i32 kWorldLimit = 1000000;   // keeps world positions far from overflow
constexpr u32 kVramBank1 = 0x2000;

// World coordinates may be negative: tile and slot indexes come from shifts
// and masks (floor division and two's-complement wrap), never / or %.
constexpr i32 tile_of(i32 pixel) { return pixel >> 3; }
// The mask needs a power-of-two cache size: tile -1 lands in slot 63, tile 64 in slot 0. Tiles 64
// apart share a slot, so readers must compare tile_x and tile_y before using one. The widest
// picture spans at most 43 columns, so the tiles of one frame do not collide.
constexpr int slot_of(i32 tile) { return tile & (kWidescreenCacheTiles - 1); }

WidescreenTile& slot(i32 tx, i32 ty) { return widescreen_cache.tiles[slot_of(ty)][slot_of(tx)]; }

void cache_clear() { std::memset(&widescreen_cache, 0, sizeof widescreen_cache); }

// Change of a scroll register since the last frame, -128..127.
int scroll_delta(u8 now, u8 before) { return static_cast<i8>(static_cast<u8>(now - before)); }

// The window counts as covering as soon as it is switched on and starts inside the picture, even
// if it hides just a small part.
bool scenery_visible(const GuestContext* ctx) {
    if (!ctx->ppu || !ctx->vram || !ctx->io) return false;
    const u8 lcdc = ctx->io[0x40];
    if (!(lcdc & 0x01) || !(lcdc & 0x80)) return false;
    if ((ctx->wram_bank & 7) == 2) return false;  // bank 2 mapped: not a scenery screen
    const bool window_covers = (lcdc & 0x20) && ctx->io[0x4B] <= 166 && ctx->io[0x4A] < 144;
    return !window_covers;
}

struct MapTile {
    u8 pattern[16];
    u8 attributes;
};

// The background map's tile at world tile (tx, ty) as video RAM holds it now.
MapTile read_map_tile(const GuestContext* ctx, u8 lcdc, i32 tx, i32 ty) {
    const u32 entry = ((lcdc & 0x08) ? 0x1C00u : 0x1800u) + static_cast<u32>(ty & 31) * 32 + static_cast<u32>(tx & 31);
    const u8 number = ctx->vram[entry];
    MapTile t;
    t.attributes = ctx->vram[kVramBank1 + entry];
    // Without bit 4 the tile number is signed around 0x1000: 0x80 is -128 and reads from 0x0800,
    // 0x7F from 0x17F0.
    u32 data = (lcdc & 0x10) ? number * 16u : static_cast<u32>(0x1000 + static_cast<i8>(number) * 16);
    if (t.attributes & 0x08) data += kVramBank1;
    std::memcpy(t.pattern, ctx->vram + data, sizeof t.pattern);
    return t;
}

// A remembered tile that is on screen again but looks different means the
// scene was redrawn: nothing remembered can be trusted.
bool scene_changed(const GuestContext* ctx, u8 lcdc, i32 tx0, i32 tx1, i32 ty0, i32 ty1) {
    for (i32 ty = ty0; ty <= ty1; ++ty) {
        for (i32 tx = tx0; tx <= tx1; ++tx) {
            const WidescreenTile& s = slot(tx, ty);
            if (!s.valid || s.tile_x != tx || s.tile_y != ty) continue;
            const MapTile t = read_map_tile(ctx, lcdc, tx, ty);
            if (s.attributes != t.attributes || std::memcmp(s.pattern, t.pattern, sizeof t.pattern) != 0) return true;
        }
    }
    return false;
}

void letterbox(const u32* source, u32* out, int width, int left) {
    for (int j = 0; j < kHeight; ++j) {
        u32* row = out + j * width;
        for (int k = 0; k < width; ++k) {
            const bool inside = source && k >= left && k < left + kGameWidth;
            row[k] = inside ? source[j * kGameWidth + (k - left)] : kBlack;
        }
    }
}

u32 remembered_pixel(const u8* palette_ram, i32 px, i32 py) {
    const i32 tx = tile_of(px), ty = tile_of(py);
    const WidescreenTile& t = slot(tx, ty);
    if (!t.valid || t.tile_x != tx || t.tile_y != ty) return kBlack;
    int row = py & 7;
    if (t.attributes & 0x40) row = 7 - row;
    const int column = px & 7;
    const int bit = (t.attributes & 0x20) ? column : 7 - column;
    const int colour = ((t.pattern[row * 2] >> bit) & 1) | (((t.pattern[row * 2 + 1] >> bit) & 1) << 1);
    // Eight bytes per palette, two per colour, low byte first: palette 3, colour 2 is at (12 + 2)
    // * 2 = 28.
    const int at = ((t.attributes & 7) * 4 + colour) * 2;
    return ppu_rgb555_to_argb(static_cast<u16>(palette_ram[at] | palette_ram[at + 1] << 8));
}

}  // namespace

int widescreen_output_width() {
    switch (settings.widescreen_mode) {
    case 1: return 256;
    case 2: return 336;
    default: return kGameWidth;
    }
}

int widescreen_output_height() { return kHeight; }

void widescreen_cache_reset() {
    if (widescreen_cache.valid) cache_clear();
}

void widescreen_compose(GuestContext* ctx, const u32* source, u32* out, int* out_width, int* out_height) {
    if (!ctx || !out) return;
    const int width = widescreen_output_width();
    if (out_width) *out_width = width;
    if (out_height) *out_height = kHeight;
    if (!source) source = guest_framebuffer(ctx);
    const int left = (width - kGameWidth) / 2;
    if (width == kGameWidth && source) {
        widescreen_cache_reset();
        std::memcpy(out, source, sizeof(u32) * kGameWidth * kHeight);
        return;
    }
    if (width == kGameWidth || !scenery_visible(ctx)) {
        widescreen_cache_reset();
        letterbox(source, out, width, left);
        return;
    }

    WidescreenTileCache& c = widescreen_cache;
    const u8 lcdc = ctx->io[0x40];
    const u8 scy = ctx->io[0x42], scx = ctx->io[0x43];
    const u8* palette_ram = ctx->ppu->bg_palette_ram;
    const int dx = scroll_delta(scx, c.last_scx), dy = scroll_delta(scy, c.last_scy);
    // A lower cycle count than last time, another image, other map or tile-data bits, a changed
    // palette or a jump over 16 pixels means the old world position no longer holds. On an empty
    // cache the deltas mean nothing, but c.valid is 0 then and they go unused.
    bool continuing = c.valid && c.ctx == ctx && c.rom == ctx->rom && ctx->total_cycles >= c.total_cycles &&
                      (lcdc & 0x18) == c.lcdc_bits && dx >= -kMaxScroll && dx <= kMaxScroll && dy >= -kMaxScroll &&
                      dy <= kMaxScroll && std::memcmp(palette_ram, c.bg_palette, sizeof c.bg_palette) == 0;
    if (c.valid && !continuing) cache_clear();
    // World position and scroll register agree modulo 256, which is 32 tiles, so read_map_tile
    // finds the right map entry. SCX going from 250 to 4 gives dx = 10 and x = 260, tile 32, map
    // column 0, the same as for pixel 4.
    i32 x = continuing ? c.world_x + dx : scx;
    i32 y = continuing ? c.world_y + dy : scy;
    if (x < -kWorldLimit || x > kWorldLimit || y < -kWorldLimit || y > kWorldLimit) {
        x = scx;
        y = scy;
        if (continuing) cache_clear();
        continuing = false;
    }

    const i32 tx0 = tile_of(x), tx1 = tile_of(x + kGameWidth - 1);
    const i32 ty0 = tile_of(y), ty1 = tile_of(y + kHeight - 1);
    // This must run before the loop below, which overwrites the visible slots and would leave
    // nothing to compare.
    if (continuing && scene_changed(ctx, lcdc, tx0, tx1, ty0, ty1)) cache_clear();
    for (i32 ty = ty0; ty <= ty1; ++ty) {
        for (i32 tx = tx0; tx <= tx1; ++tx) {
            const MapTile t = read_map_tile(ctx, lcdc, tx, ty);
            WidescreenTile& s = slot(tx, ty);
            s.tile_x = tx;
            s.tile_y = ty;
            std::memcpy(s.pattern, t.pattern, sizeof s.pattern);
            s.attributes = t.attributes;
            s.valid = 1;
        }
    }

    c.ctx = ctx;
    c.rom = ctx->rom;
    c.total_cycles = ctx->total_cycles;
    c.world_x = x;
    c.world_y = y;
    c.last_scx = scx;
    c.last_scy = scy;
    c.lcdc_bits = lcdc & 0x18;
    std::memcpy(c.bg_palette, palette_ram, sizeof c.bg_palette);
    c.valid = 1;

    for (int j = 0; j < kHeight; ++j) {
        u32* row = out + j * width;
        const i32 py = y + j;
        for (int k = 0; k < width; ++k) {
            if (k >= left && k < left + kGameWidth && source) {
                row[k] = source[j * kGameWidth + (k - left)];
            } else {
                // The screen starts at world pixel x, so at width 256 output column 0 is x - 48.
                // Old tiles take the current palette, which fits them because a palette change has
                // cleared the cache.
                row[k] = remembered_pixel(palette_ram, x - left + k, py);
            }
        }
    }
}
