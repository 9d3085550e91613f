/*
 * Checks the mixer that adds a decoded track to the game's interleaved stereo samples. Most tests
 * build a MusicPlayback on their own frames, pass it to music_mix_into with explicit settings, and
 * compare exact samples along with the position, fade and finished flag left for the next call.
 * That carried state is what makes consecutive calls one continuous stream. The last test goes
 * through the global playback and frontend settings instead, and has to put the global playback
 * back to empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frontend/frontend_state.h"
#include "pack_fixtures.h"
#include "presentation/packs/music_mix.h"
#include "presentation/packs/music_pack.h"

namespace packs_test {
namespace {

// A track held by the test; frame i is (i + 1, -(i + 1)) unless given.
struct Track {
    std::vector<StereoFrame> frames;
    // Starts zeroed: position 0, no fade, no loop points and not finished. A test sets just what
    // it needs.
    MusicPlayback pb{};

    // Distinct markers let an expected list show exactly which frames were played. The right
    // channel is the negated left one, so swapped channels would be noticed.
    explicit Track(u32 n, bool markers = true) : frames(n) {
        if (markers) {
            for (u32 i = 0; i < n; ++i) {
                frames[i] = {static_cast<i16>(i + 1), static_cast<i16>(-static_cast<int>(i + 1))};
            }
        }
        // The playback borrows the vector's storage. A test that assigns new frames has to set
        // this pointer again, since the assignment may move the storage.
        pb.buffer = frames.data();
        pb.frames = n;
    }
    // The end is exclusive: loop(2, 6) repeats indices 2 to 5. It returns the track itself.
    Track& loop(u32 start, u32 end) {
        pb.has_loop = 1;
        pb.loop_start = start;
        pb.loop_end = end;
        return *this;
    }
};

MusicMixSettings on(i32 volume = 100, bool loop = true, i32 duck = 25) {
    // The settings take enabled, volume, duck and loop in this order, while the helper's
    // parameters put loop before duck.
    return MusicMixSettings{true, volume, duck, loop};
}

// The music alone: mixed into silence, left channel, one call per piece.
std::vector<int> mix_left(Track& t, const MusicMixSettings& s, const std::vector<int>& pieces) {
    std::vector<int> out;
    for (int n : pieces) {
        std::vector<i16> buf(static_cast<size_t>(n) * 2, 0);
        // Each piece gets a new silent buffer but the same playback, so the joined result shows
        // whether the position survives from call to call.
        music_mix_into(&t.pb, s, buf.data(), n);
        for (int i = 0; i < n; ++i) out.push_back(buf[i * 2]);
    }
    return out;
}

TEST(MusicMix, FadeRisesOverTheFirstQuarterSecond) {
    Track t(20000, false);
    // A constant signal makes each output sample a direct reading of the gain.
    for (StereoFrame& f : t.frames) f = {10000, -10000};
    t.pb.fade = kMusicFadeFrames;
    std::vector<i16> buf(20000 * 2, 0);
    music_mix_into(&t.pb, on(100), buf.data(), 20000);
    auto gain_at = [](int frame, int g) {
        // The inner bracket is the fade counter after that many frames, so the whole is frame * g
        // / 11025 in whole numbers. Frame 111 gives 11100 / 11025 = 1, a sample of 100; frame 5512
        // gives 49, a sample of 4900.
        return (kMusicFadeFrames - (kMusicFadeFrames - frame)) * g / kMusicFadeFrames;
    };
    struct Probe {
        int frame;
        int left;
    };
    const Probe probes[] = {
        {0, 0},  // the first frame of a track is silent
        {1, 0},  // gain 100 / 11025 rounds to 0
        {111, 10000 * gain_at(111, 100) / 100},
        {5512, 10000 * gain_at(5512, 100) / 100},
        {11024, 9900},  // the last fading frame: gain 99
        {11025, 10000},
        {19999, 10000},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(buf[p.frame * 2], p.left) << p.frame;
        EXPECT_EQ(buf[p.frame * 2 + 1], -p.left) << p.frame;
    }
    EXPECT_EQ(t.pb.fade, 0);
    EXPECT_EQ(t.pb.position, 20000u);

    Track h(12000, false);
    for (StereoFrame& f : h.frames) f = {10000, 10000};
    h.pb.fade = kMusicFadeFrames;
    std::vector<i16> half(12000 * 2, 0);
    music_mix_into(&h.pb, on(50), half.data(), 12000);
    EXPECT_EQ(half[0], 0);
    // The ramp climbs to the set volume, not to 100. Its last frame has gain 49, giving 4900, and
    // the next one reaches the full 50.
    EXPECT_EQ(half[11024 * 2], 10000 * (11024 * 50 / 11025) / 100);
    EXPECT_EQ(half[11025 * 2], 5000);
}

TEST(MusicMix, LoopsFromEndToStartWithinAndAcrossCalls) {
    // Frames 2..5 repeat: ... 5, 6 (end - 1 = index 5 is marker 6), then index 2 (marker 3).
    const std::vector<int> want = {1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6, 3};
    // The cuts fall exactly on the seam (6, 9), just before it (5, 1, 1, 8), and after each single
    // frame.
    for (const std::vector<int>& pieces :
         std::vector<std::vector<int>>{{15}, {6, 9}, {5, 1, 1, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}) {
        Track t(10);
        t.loop(2, 6);
        EXPECT_EQ(mix_left(t, on(), pieces), want) << pieces.size();
    }

    // Loop start at or beyond the play end: back to frame 0.
    Track a(4);
    a.loop(4, 4);
    EXPECT_EQ(mix_left(a, on(), {6, 3}), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
    Track b(5);
    // The end of 3 still cuts the five-frame track short. Since the start is no earlier than that
    // end, the repeat goes to frame 0 rather than to 3.
    b.loop(3, 3);
    EXPECT_EQ(mix_left(b, on(), {7}), (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));

    // Loop Tracks on, no loop points: the whole track repeats.
    Track c(3);
    // Both loop fields are 0 here, so the play end comes from the track length.
    EXPECT_EQ(mix_left(c, on(), {2, 5}), (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
}

TEST(MusicMix, WithoutLoopTracksItPlaysOnceAndStops) {
    Track t(10);
    t.loop(2, 6);  // ignored
    // Eight frames of game sound at 1000. The music is added, not written over it, so marker 1
    // gives 1001 and marker 8 in frame 7 gives 1008.
    std::vector<i16> buf(16, 1000);
    music_mix_into(&t.pb, on(100, false), buf.data(), 8);
    EXPECT_EQ(buf[0], 1001);
    EXPECT_EQ(buf[14], 1008);
    // Two frames are left after eight of ten, so the flag is still clear. It is set by the call
    // that runs past the end.
    EXPECT_EQ(SDL_AtomicGet(&t.pb.finished), 0);
    EXPECT_EQ(mix_left(t, on(100, false), {5}), (std::vector<int>{9, 10, 0, 0, 0}));  // the rest keeps the game sound
    EXPECT_EQ(SDL_AtomicGet(&t.pb.finished), 1);
    EXPECT_FALSE(music_mix_active(&t.pb, on(100, false)));
    // A finished track must not keep the game sound quiet, so the duck percentage returns to 100.
    EXPECT_EQ(music_mix_duck_percent(&t.pb, on(100, false)), 100);
    EXPECT_EQ(mix_left(t, on(100, false), {3}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(SDL_AtomicGet(&t.pb.finished), 1);

    // With looping on again the finished track is active and starts over.
    EXPECT_TRUE(music_mix_active(&t.pb, on()));
    // The position is at 10, past the loop end of 6, so playing resumes at the loop start: index
    // 2, marker 3. It does not go back to frame 0.
    EXPECT_EQ(mix_left(t, on(), {2}), (std::vector<int>{3, 4}));
}

TEST(MusicMix, SumsClip) {
    Track t(4, false);
    t.frames = {{20000, -20000}, {-20000, 20000}, {32767, -32768}, {1, -1}};
    t.pb.buffer = t.frames.data();
    std::vector<i16> buf = {20000, -20000, 20000, -20000, -32768, 32767, 32767, -32768};
    music_mix_into(&t.pb, on(150), buf.data(), 4);  // volume over 100 counts as 100
    // 20000 + 20000 clips to 32767 and the negative pair to -32768; -32768 + 32767 is a plain -1.
    // The second frame sums to 0 just because volume 150 is held to 100; unlimited it would be
    // 20000 - 30000.
    EXPECT_EQ(buf, (std::vector<i16>{32767, -32768, 0, 0, -1, -1, 32767, -32768}));

    Track v(2, false);
    v.frames = {{-101, 101}, {99, -99}};
    v.pb.buffer = v.frames.data();
    std::vector<i16> q = {0, 0, 0, 0};
    music_mix_into(&v.pb, on(50), q.data(), 2);  // division truncates toward zero
    // -101 * 50 / 100 is -50.5 and becomes -50. An arithmetic shift or rounding down would give
    // -51 and make the channels uneven.
    EXPECT_EQ(q, (std::vector<i16>{-50, 50, 49, -49}));
}

TEST(MusicMix, DuckAndVolumeEdges) {
    Track t(100);
    EXPECT_EQ(music_mix_duck_percent(&t.pb, on(100, true, 25)), 25);
    EXPECT_EQ(music_mix_duck_percent(&t.pb, on(100, true, 150)), 100);
    EXPECT_EQ(music_mix_duck_percent(&t.pb, on(100, true, -5)), 0);
    EXPECT_EQ(music_mix_duck_percent(&t.pb, on(0, true, 25)), 25);  // no music, still ducked
    MusicMixSettings off = on();
    off.enabled = false;
    EXPECT_EQ(music_mix_duck_percent(&t.pb, off), 100);
    Track empty(0);
    empty.pb.buffer = nullptr;
    EXPECT_EQ(music_mix_duck_percent(&empty.pb, on()), 100);
    EXPECT_EQ(music_mix_duck_percent(nullptr, on()), 100);

    for (i32 volume : {0, -10}) {
        std::vector<i16> buf(20, 7);
        // At volume 0 or below the call leaves the buffer alone and does not advance the track, so
        // the music waits where it is.
        music_mix_into(&t.pb, on(volume), buf.data(), 10);
        EXPECT_EQ(buf, std::vector<i16>(20, 7));
        EXPECT_EQ(t.pb.position, 0u);
    }
    std::vector<i16> buf(4, 0);
    // Pack off, no output buffer, zero frames and a negative count are each ignored, and the
    // position must stay at 0.
    music_mix_into(&t.pb, off, buf.data(), 2);
    music_mix_into(&t.pb, on(), nullptr, 2);
    music_mix_into(&t.pb, on(), buf.data(), 0);
    music_mix_into(&t.pb, on(), buf.data(), -3);
    EXPECT_EQ(t.pb.position, 0u);
}

TEST(MusicMix, AnyChunkingGivesTheSameStream) {
    // Noise over noise with clipping, a fade, loops and the end of the track.
    auto run = [](bool loop, int chunk, int total) {
        Track t(9000, false);
        // The fixed seed gives each run the same track and game sound, so the chunk size is the
        // sole difference between compared runs.
        u32 seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<i16>(seed >> 12);
        };
        for (StereoFrame& f : t.frames) f = {next(), next()};
        t.loop(1234, 8000);
        // The fade lasts 11,025 frames, longer than the 9,000 of the track, so it is still rising
        // at the first loop seam or at the track's end.
        t.pb.fade = kMusicFadeFrames;
        std::vector<i16> out(static_cast<size_t>(total) * 2);
        for (i16& s : out) s = next();
        for (int at = 0; at < total; at += chunk) {
            // The last piece may be shorter: 40,000 frames in steps of 7 leave 2.
            music_mix_into(&t.pb, on(77, loop), out.data() + static_cast<size_t>(at) * 2, std::min(chunk, total - at));
        }
        // The final state is compared along with the sound. Position and fade stay below 32,768,
        // so the narrowing loses nothing.
        out.push_back(static_cast<i16>(t.pb.position));
        out.push_back(static_cast<i16>(t.pb.fade));
        out.push_back(static_cast<i16>(SDL_AtomicGet(&t.pb.finished)));
        return out;
    };
    const int total = 40000;
    for (bool loop : {true, false}) {
        const std::vector<i16> whole = run(loop, total, total);
        for (int chunk : {1, 7, 2048})
            EXPECT_EQ(run(loop, chunk, total), whole) << "loop " << loop << " chunk " << chunk;
    }
}

TEST(MusicMix, TheSeamReadsTheLiveSettings) {
    Track t(100);
    // The global playback gets a heap copy instead of the vector's storage, which matches the
    // std::free at the end of the test.
    StereoFrame* owned = static_cast<StereoFrame*>(std::malloc(100 * sizeof(StereoFrame)));
    std::copy(t.frames.begin(), t.frames.end(), owned);
    music_playback = MusicPlayback{};
    music_playback.buffer = owned;
    music_playback.frames = 100;
    frontend.enable_music_pack = 1;
    frontend.music_volume = 50;
    frontend.duck_percent = 130;
    frontend.music_loop = 1;
    EXPECT_EQ(music_pack_duck_percent(), 100);
    frontend.duck_percent = 40;
    EXPECT_EQ(music_pack_duck_percent(), 40);
    std::vector<i16> buf(8, 0);
    music_pack_mix(buf.data(), 4);
    EXPECT_EQ(buf, (std::vector<i16>{0, 0, 1, -1, 1, -1, 2, -2}));  // halves: 1/2, 2/2, 3/2, 4/2
    frontend.enable_music_pack = 0;
    EXPECT_EQ(music_pack_duck_percent(), 100);
    EXPECT_FALSE(music_pack_is_playing());
    // The buffer is released before the reset, which would otherwise lose the last pointer to it.
    // The empty playback also keeps later tests from seeing a dangling track.
    std::free(music_playback.buffer);
    music_playback = MusicPlayback{};
}

}  // namespace
}  // namespace packs_test
