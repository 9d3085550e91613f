/*
 * Adds the current track to the game's sound in place, handling volume, fade-in and looping, and
 * tells how far the game's sound should be lowered. Each public call takes a fresh snapshot of the
 * frontend's atomic settings and applies it to the shared music_playback. One activity test
 * decides both ducking and mixing, so the game's sound returns to 100 percent when the track ends.
 */
#include "presentation/packs/music_mix.h"

#include <algorithm>

#include "frontend/frontend_state.h"
#include "presentation/packs/music_pack.h"

MusicPlayback music_playback;

MusicMixSettings music_mix_settings_now() {
    MusicMixSettings s;
    s.enabled = frontend.enable_music_pack.load(std::memory_order_relaxed) != 0;
    s.volume = frontend.music_volume.load(std::memory_order_relaxed);
    s.duck = frontend.duck_percent.load(std::memory_order_relaxed);
    s.loop = frontend.music_loop.load(std::memory_order_relaxed) != 0;
    return s;
}

bool music_mix_active(const MusicPlayback* pb, const MusicMixSettings& s) {
    return pb && s.enabled && pb->buffer && pb->frames != 0 &&
           (s.loop || SDL_AtomicGet(const_cast<SDL_atomic_t*>(&pb->finished)) == 0);
}

int music_mix_duck_percent(const MusicPlayback* pb, const MusicMixSettings& s) {
    if (!music_mix_active(pb, s)) return 100;
    return std::clamp(s.duck, 0, 100);
}

void music_mix_into(MusicPlayback* pb, const MusicMixSettings& s, i16* samples, int frame_count) {
    // At volume 0 nothing advances, so the track resumes where it was when the volume is raised.
    if (!samples || frame_count <= 0 || !music_mix_active(pb, s) || s.volume <= 0) return;
    const i32 gain_max = std::min(s.volume, 100);
    // The library keeps loop_end within the track; the mixer never reads
    // past the buffer whatever it holds.
    u32 end = (s.loop && pb->has_loop) ? pb->loop_end : pb->frames;
    // The activity test guarantees frames is not 0, so end is at least 1 and restart always lies
    // below it.
    if (end == 0 || end > pb->frames) end = pb->frames;
    const u32 restart = (pb->has_loop && pb->loop_start < end) ? pb->loop_start : 0;
    u32 position = pb->position;
    i32 fade = pb->fade;
    for (int f = 0; f < frame_count; ++f) {
        if (position >= end) {
            // With looping off the rest of the buffer keeps the game's sound unchanged.
            if (!s.loop) break;
            position = restart;
        }
        i32 gain = gain_max;
        if (fade > 0) {
            // The first frame has gain 0. With 5,512 frames to go and volume 100 it is 5,513 * 100
            // / 11,025 = 50.
            gain = (kMusicFadeFrames - fade) * gain_max / kMusicFadeFrames;
            --fade;
        }
        const StereoFrame m = pb->buffer[position];
        i16* out = samples + 2 * f;
        out[0] = static_cast<i16>(std::clamp(out[0] + m.left * gain / 100, -32768, 32767));
        out[1] = static_cast<i16>(std::clamp(out[1] + m.right * gain / 100, -32768, 32767));
        ++position;
    }
    pb->position = position;
    pb->fade = fade;
    // Measured against the whole track, not the loop end. It can be set briefly in a loop that
    // ends with the track, where music_mix_active ignores it.
    SDL_AtomicSet(&pb->finished, position >= pb->frames ? 1 : 0);
}

int music_pack_duck_percent() { return music_mix_duck_percent(&music_playback, music_mix_settings_now()); }

void music_pack_mix(i16* samples, int frame_count) {
    music_mix_into(&music_playback, music_mix_settings_now(), samples, frame_count);
}
