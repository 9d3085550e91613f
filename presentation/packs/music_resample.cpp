/*
 * Converts 16-bit mono or stereo to 44,100 Hz by linear interpolation between neighbouring source
 * frames. A caller starts a resampler, feeds it pieces in order and finishes once; the state
 * carries the last source frame and both frame counts across pieces, so the cuts do not show in
 * the output. music_resample runs the same steps for a source held whole.
 */
#include "presentation/packs/music_resample.h"

#include <algorithm>

#include "presentation/packs/music_time.h"

namespace {

// Output frames per source frame: 2.0 at 22,050 Hz and 0.5 at 88,200 Hz. Rate must not be 0.
double ratio(int rate) { return static_cast<double>(kMusicRate) / rate; }

i16 interpolate(double a, double b, double f) {
    return static_cast<i16>(std::clamp(a + (b - a) * f, -32768.0, 32767.0));
}

// Source frame index for output l, and its fraction.
u64 source_index(u64 l, double q, double* f) {
    const double p = static_cast<double>(l) / q;
    const u64 i = static_cast<u64>(p);
    *f = p - static_cast<double>(i);
    return i;
}

}  // namespace

u64 music_resampled_frames(u64 n, int rate) {
    if (n == 0 || rate < 1) return 0;
    const double k = static_cast<double>(n) * ratio(rate);
    // Converting a double beyond the u64 range is undefined, so huge lengths saturate just below
    // 2^64.
    if (k >= 1.8e19) return ~0ull;
    return std::max<u64>(1, static_cast<u64>(k));
}

void music_resampler_start(MusicResampler* r, int rate, int channels) {
    *r = MusicResampler{};
    r->rate = rate;
    r->channels = channels >= 2 ? 2 : 1;
}

// Mono 0, 100, 200 at 22,050 Hz gives 0, 50, 100, 150; the next position, 2.0, has no right
// neighbour yet and waits for another piece or the finish.
u64 music_resampler_feed(MusicResampler* r, const i16* src, u32 n, StereoFrame* out, u64 limit) {
    if (!r || !src || !out || n == 0 || r->rate < 1) return 0;
    const double q = ratio(r->rate);
    const int c = r->channels;
    const u64 base = r->in_frames;  // global index of src[0]; base - 1 is r->last
    const u64 end = base + n;       // frames known after this piece
    auto at = [&](u64 index, int ch) -> double {
        // The previous piece stopped when its right neighbour was unknown, so the lowest index
        // needed is base - 1.
        return index + 1 == base ? r->last[ch] : src[(index - base) * c + ch];
    };
    u64 written = 0;
    while (r->out_frames < limit) {
        double f = 0;
        const u64 i = source_index(r->out_frames, q, &f);
        if (i + 1 >= end) break;
        const i16 left = interpolate(at(i, 0), at(i + 1, 0), f);
        out[written].left = left;
        out[written].right = c == 2 ? interpolate(at(i, 1), at(i + 1, 1), f) : left;
        ++written;
        ++r->out_frames;
    }
    r->last[0] = src[(n - 1) * c];
    r->last[1] = c == 2 ? src[(n - 1) * c + 1] : r->last[0];
    r->in_frames = end;
    return written;
}

u64 music_resampler_finish(MusicResampler* r, StereoFrame* out) {
    if (!r || !out || r->in_frames == 0) return 0;
    const u64 k = music_resampled_frames(r->in_frames, r->rate);
    u64 written = 0;
    // An unlimited feed may have passed the final length by a frame; lowering the count drops it.
    if (r->out_frames > k) r->out_frames = k;
    // Every frame left reads the last source frame on both sides: its
    // neighbour index is clamped to it.
    while (r->out_frames < k) {
        out[written].left = r->last[0];
        out[written].right = r->last[1];
        ++written;
        ++r->out_frames;
    }
    return written;
}

void music_resample(const i16* src, u32 n, int channels, int rate, StereoFrame* out) {
    MusicResampler r;
    music_resampler_start(&r, rate, channels);
    // The limit keeps the feed within the exact size the caller provided.
    const u64 fed = music_resampler_feed(&r, src, n, out, music_resampled_frames(n, rate));
    music_resampler_finish(&r, out + fed);
}
