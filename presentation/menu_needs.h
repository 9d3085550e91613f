#pragma once
// STAND-IN DECLARATIONS, to be deleted when their owners land in main.
// What the menu uses of the packs that main does not declare yet, copied
// from that stream's declarations so the menu code is already written
// against them. The block gives way to the owner's headers as soon as they
// are in the tree (a header new with that stream marks it).
#include <SDL.h>

#include <cstddef>

#include "core/types.h"

#if __has_include("presentation/music_time.h")
#include "presentation/hd_pack.h"
#include "presentation/music_pack.h"
#define VESPER_MENU_PACKS_STAND_INS 0
#else
#define VESPER_MENU_PACKS_STAND_INS 1
// ---- presentation/hd_pack.h (packs)
struct HdTexture {
    char name[64];
    i32 width;
    i32 height;
    u32* pixels;
    SDL_Texture* texture;
    u8 loaded;
};
int hd_pack_menu_count();
int hd_pack_texture_count();
const HdTexture* hd_pack_texture_at(int index);

// ---- presentation/music_pack.h and music_time.h (packs)
void music_pack_rescan();
int music_pack_found_count();
int music_pack_track_count();
const char* music_pack_track_file_name(int i);
int music_pack_track_id(int i);
u8 music_pack_track_has_loop(int i);
u32 music_pack_track_loop_start(int i);
u32 music_pack_track_loop_end(int i);
int music_pack_current_track_id();
u8 music_pack_current_has_loop();
u32 music_pack_current_loop_start();
u32 music_pack_current_loop_end();
bool music_pack_is_playing();
const char* music_track_title(u32 music_id);
void music_pack_format_time(u32 frames, char* out, size_t size);
#endif
