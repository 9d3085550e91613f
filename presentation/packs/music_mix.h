#pragma once
// The playing track, shared between the library (main thread) and the mixer
// (SDL's audio thread). The main thread changes it only while the audio
// device is locked, except `finished`, which both threads reach through SDL's
// atomics.
#include <SDL.h>

#include "core/types.h"
#include "presentation/packs/music_resample.h"

constexpr i32 kMusicFadeFrames = 11025;  // a quarter second at 44,100 Hz

struct MusicPlayback {
    StereoFrame* buffer;  // malloc'd, the whole track at 44,100 Hz
    u32 frames;
    SDL_atomic_t finished;
    u8 has_loop;
    u32 loop_start;
    u32 loop_end;  // 1..frames
    u32 position;  // next frame to mix
    i32 fade;      // fade-in frames still to go
};

extern MusicPlayback music_playback;

// The live settings the mixer reads, taken once per callback.
struct MusicMixSettings {
    bool enabled;
    i32 volume;  // percent
    i32 duck;    // percent of the game sound kept while music plays
    bool loop;
};

MusicMixSettings music_mix_settings_now();

// Music plays: enabled, a track with frames, and looping or not yet finished.
bool music_mix_active(const MusicPlayback* pb, const MusicMixSettings& s);
// 100 without music, else the duck setting clamped to 0..100.
int music_mix_duck_percent(const MusicPlayback* pb, const MusicMixSettings& s);
// Adds the track into frame_count interleaved stereo frames, advancing the
// position, the fade and the loop, and setting the finished flag.
void music_mix_into(MusicPlayback* pb, const MusicMixSettings& s, i16* samples, int frame_count);
