#pragma once
// Replacement high-resolution images drawn over a few of the game's screens.
#include <SDL.h>

#include <cstddef>

#include "core/types.h"

struct GuestContext;

void hd_pack_init(const char* folder);
void hd_pack_reload(SDL_Renderer* renderer);
void hd_pack_shutdown();
void hd_pack_draw_overlay(GuestContext* ctx, SDL_Renderer* renderer, int x, int y, int w, int h);

constexpr int kHdMaxTextures = 64;
constexpr size_t kHdMaxFileBytes = 32u << 20;  // read whole through SDL; larger files are streamed

struct HdTexture {
    char name[64];  // "<subfolder>/<file>", cut to 63 characters
    i32 width;
    i32 height;
    u32* pixels;           // ARGB words, kept until reload or shut-down
    SDL_Texture* texture;  // null without a renderer at load time
    u8 loaded;
};

struct HdTexturePack {
    HdTexture textures[kHdMaxTextures];
    i32 count;
    SDL_Renderer* renderer;
    i32 menu_count;  // the menu's "Loaded HD Textures" figure
};

// Scans <root>/<subfolder>/*.png (any letter case) in name order. The root is
// the live hd_pack_path.
void hd_pack_scan_folder(const char* subfolder, SDL_Renderer* renderer);
void hd_pack_load_texture(const char* path, const char* name, SDL_Renderer* renderer);

// The menu's figure and gallery.
int hd_pack_menu_count();
int hd_pack_texture_count();
const HdTexture* hd_pack_texture_at(int index);
// First loaded entry whose name contains text, in table order.
const HdTexture* hd_pack_find_texture(const char* text);

// The root search of hd_pack_init: the first of name, ../name,
// <program folder>/name and <program folder>/../name that holds a
// "portraits" folder, else name. A null or empty program folder skips the last
// two. False when the result doesn't fit out.
bool hd_pack_find_root(const char* name, const char* program_folder, char* out, size_t out_size);

// Where the overlay draws inside the picture rectangle (x, y, w, h).
SDL_Rect hd_monster_rect(int x, int y, int w, int h);
// wy is the window's top line; output_width the guest picture's width (160,
// 256 or 336) that the rectangle shows.
SDL_Rect hd_portrait_rect(int x, int y, int w, int h, int wy, int output_width);
// hd_pack_draw_overlay with the output width given instead of asked of the
// widescreen composer.
void hd_pack_draw_overlay_for_width(GuestContext* ctx, SDL_Renderer* renderer, int x, int y, int w, int h,
                                    int output_width);
