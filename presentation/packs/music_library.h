#pragma once
// The music pack's track table and the track the game's music ID selects
// (main thread). The public operations are in music_pack.h.
#include "core/types.h"

constexpr int kMusicMaxTracks = 64;

struct MusicTrack {
    char file_name[64];
    i32 track_id;  // the number after "track_" or "TRACK_" in the name, -1 without one
    char path[512];
    u8 decode_failed;  // kept until the next rescan
    u8 has_loop;
    u32 loop_start;  // 44,100 Hz frames
    u32 loop_end;    // exclusive; 0 = the track's end
};

struct MusicPackPlayer {
    MusicTrack tracks[kMusicMaxTracks];
    i32 track_count;
    u32 audio_device;  // locked around every change of the playback; 0 = none
    i32 current_track_id;
    i32 found_count;
};

extern MusicPackPlayer music_player;

// The track number a file name carries, -1 without one.
i32 music_track_id_from_name(const char* name);
