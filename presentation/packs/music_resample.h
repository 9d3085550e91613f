#pragma once
// Linear resampling of decoded music to 44,100 Hz stereo, fed in pieces so
// a decoder never holds the whole source: output frame l reads source
// position p = l × rate / 44,100 between frames trunc(p) and the next one
// (the last frame at the end); mono goes to both sides.
#include "core/types.h"

struct StereoFrame {
    i16 left;
    i16 right;
};

// Output frames for n source frames at rate: trunc(n × 44,100 / rate), at
// least 1; 0 when n is 0 or rate < 1.
u64 music_resampled_frames(u64 n, int rate);

struct MusicResampler {
    int rate;
    int channels;    // 1 or 2
    u64 in_frames;   // source frames fed so far
    u64 out_frames;  // output frames written so far
    i16 last[2];     // the last source frame fed
};

void music_resampler_start(MusicResampler* r, int rate, int channels);
// Takes n interleaved source frames and writes every output frame below
// limit whose two source neighbours are now known; returns how many. Without
// a limit (~0), out must have room for music_resampled_frames(in_frames + n,
// rate) + 1 - out_frames frames: a piece can give one frame more than the
// final length will keep.
u64 music_resampler_feed(MusicResampler* r, const i16* src, u32 n, StereoFrame* out, u64 limit);
// After the last piece: writes the frames that follow the last source frame
// and sets out_frames to the final length, music_resampled_frames(in_frames,
// rate), dropping any frame written beyond it. Returns the frames written.
u64 music_resampler_finish(MusicResampler* r, StereoFrame* out);

// The whole source at once: out receives music_resampled_frames(n, rate)
// frames.
void music_resample(const i16* src, u32 n, int channels, int rate, StereoFrame* out);
