// STAND-INS, to be deleted when the packs land in main: their menu figures,
// as far as the menu uses them (declared in presentation/menu_needs.h).
// Nothing is loaded. They compile only while the packs are not in the tree.
#include <cstdio>

#include "presentation/menu_needs.h"

#if VESPER_MENU_PACKS_STAND_INS

int hd_pack_menu_count() { return 0; }
int hd_pack_texture_count() { return 0; }
const HdTexture* hd_pack_texture_at(int) { return nullptr; }

void music_pack_rescan() {}
int music_pack_found_count() { return 0; }
int music_pack_track_count() { return 0; }
const char* music_pack_track_file_name(int) { return ""; }
int music_pack_track_id(int) { return -1; }
u8 music_pack_track_has_loop(int) { return 0; }
u32 music_pack_track_loop_start(int) { return 0; }
u32 music_pack_track_loop_end(int) { return 0; }
int music_pack_current_track_id() { return -1; }
u8 music_pack_current_has_loop() { return 0; }
u32 music_pack_current_loop_start() { return 0; }
u32 music_pack_current_loop_end() { return 0; }
bool music_pack_is_playing() { return false; }
const char* music_track_title(u32) { return "Unknown"; }
void music_pack_format_time(u32 n, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%02u:%02u.%03u", n / 2646000u, (n / 44100u) % 60u, (n % 44100u) * 1000u / 44100u);
}
#endif
