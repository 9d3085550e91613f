#pragma once
// One music pack file, by its extension: ".ogg" in any letter case is Ogg
// Vorbis, anything else WAV.
#include <cstddef>

#include "core/types.h"
#include "presentation/packs/music_resample.h"
#include "presentation/packs/music_time.h"

constexpr size_t kMusicMaxOggFileBytes = 64u << 20;
// A decoded track is at most 96 MiB, about 570 seconds.
constexpr u64 kMusicMaxTrackBytes = 0x6000000;
constexpr u64 kMusicMaxTrackFrames = kMusicMaxTrackBytes / sizeof(StereoFrame);

bool music_is_ogg_name(const char* name);
// The loop points the file itself carries (Ogg comments, WAV sampler chunk).
void music_read_file_loop_points(const char* path, MusicLoop* loop);
// The whole track at 44,100 Hz stereo, malloc'd; null when it can't be
// decoded or would be longer than kMusicMaxTrackFrames.
StereoFrame* music_decode_file(const char* path, u32* frames);
