#pragma once
// The replacement soundtrack: library, track selection and mixing.
#include "core/types.h"

void music_pack_init(const char* folder);
void music_pack_shutdown();
void music_pack_set_audio_device(u32 device);
void music_pack_play_track(int music_id);
// Audio thread: percent of the emulated sound kept, and the music added.
int music_pack_duck_percent();
void music_pack_mix(i16* samples, int frame_count);
