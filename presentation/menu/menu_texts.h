#pragma once
// The texts of the "HD Pack & Mods" tab that follow the game and the music
// pack: the game's current track, the custom music's status with its colour,
// and one line per track file.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

// The game's music ID (work-RAM byte $CE8C), -1 without work RAM.
int menu_guest_music_id(const GuestContext* ctx);
// "Current Game Track: ID %d (%s)" or "Current Game Track: None / Not loaded".
void menu_current_track_text(char* out, size_t size, const GuestContext* ctx);

struct MenuStatusText {
    char text[256];
    float color[4];  // RGBA
};
// guest_id as menu_guest_music_id gives it.
MenuStatusText menu_custom_music_status(int guest_id);
// The line of entry i of the music pack's table.
void menu_track_entry_text(char* out, size_t size, int i);
