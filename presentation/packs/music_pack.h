#pragma once
// The replacement soundtrack: library, track selection and mixing.
#include "core/types.h"
#include "presentation/packs/music_time.h"

void music_pack_init(const char* folder);
void music_pack_shutdown();
void music_pack_set_audio_device(u32 device);
void music_pack_play_track(int music_id);
// Audio thread: percent of the emulated sound kept, and the music added.
int music_pack_duck_percent();
void music_pack_mix(i16* samples, int frame_count);

// Rebuilds the track table from the folder (the live music_pack_path); the
// music stops and the next request for the game's ID starts it again.
void music_pack_rescan();
// What the game asked for has no usable file: keep the current track when it
// belongs to the same part of the game, else stop.
void music_pack_handle_missing_track(int music_id);

// The menu's figures. An index is in range when 0 <= i < the track count;
// out of range gives "", -1 or 0.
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
// Display title of the game's music ID, "Unknown" beyond the table.
const char* music_track_title(u32 music_id);
