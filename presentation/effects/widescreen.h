#pragma once
// 16:9 and 21:9 output built from remembered background scenery. The game
// picture stays in the middle; the columns beside it are painted from
// background tiles seen on screen earlier, at the world position they were
// seen at. The scroll registers are followed from frame to frame to keep
// that world position; whatever was never seen, or cannot be trusted, is
// black. World coordinates go negative when the view scrolls left of or
// above where it started.
#include "core/types.h"

struct GuestContext;

constexpr int kWidescreenCacheTiles = 64;  // the cache is 64 x 64 world tiles, wrapping

struct WidescreenTile {
    i32 tile_x, tile_y;  // world tile coordinates
    u8 pattern[16];      // as in video RAM: row r is bytes 2r (low plane) and 2r + 1
    u8 attributes;       // CGB map attributes: palette 0-2, bank 3, flips 5 and 6
    u8 valid;
};

// The composer's one instance. Slot of world tile (tx, ty): [ty & 63][tx & 63].
struct WidescreenTileCache {
    GuestContext* ctx;
    const u8* rom;
    u64 total_cycles;
    i32 world_x, world_y;  // world pixel of the screen's top-left corner
    u8 last_scx, last_scy;
    u8 lcdc_bits;  // LCDC & 0x18: map and tile-data select
    u8 bg_palette[64];
    u8 valid;
    WidescreenTile tiles[kWidescreenCacheTiles][kWidescreenCacheTiles];
};

extern WidescreenTileCache widescreen_cache;

int widescreen_output_width();   // 160, 256 or 336 by the widescreen_mode setting
int widescreen_output_height();  // 144
// Forgets all scenery (only when the cache is in use).
void widescreen_cache_reset();
// Writes W x 144 words to out (W = widescreen_output_width()). A null source
// means the context's own frame. Each call follows the scroll registers by
// their change since the previous call, so composing again while the guest
// has not moved (a repeat after a width change) keeps the world position.
void widescreen_compose(GuestContext* ctx, const u32* source, u32* out, int* out_width, int* out_height);
