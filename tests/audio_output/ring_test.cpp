// The ring and the callback's drain on rings of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "audio_output_support.h"

namespace {

using audio_test::empty_ring;

// ASSERT_TRUE returns from this helper only, not from the test that called it. After a refused
// frame nothing is published and the caller runs on, so its own checks fail as well.
void stage_all(AudioRing* ring, const std::vector<AudioFrame>& frames) {
    for (const AudioFrame& f : frames) ASSERT_TRUE(audio_ring_stage(ring, f.left, f.right));
    audio_ring_publish(ring);
}

// One slot always stays free, because with every slot in use the write and read positions would be
// equal, as they are in an empty ring.
TEST(AudioRing, HoldsAtMost16383FramesAndPublishesOnlyOnRequest) {
    auto ring = empty_ring();
    for (u32 i = 0; i < kAudioRingFrames - 1; ++i) ASSERT_TRUE(audio_ring_stage(ring.get(), 1, 2)) << i;
    EXPECT_FALSE(audio_ring_stage(ring.get(), 3, 4));
    // The refused frame must not move the staging position, or the publication below would expose
    // a slot that was never written.
    EXPECT_EQ(ring->staging_index, kAudioRingFrames - 1);
    EXPECT_EQ(audio_ring_fill(ring.get()), 0u) << "staged frames are not visible before publication";
    EXPECT_EQ(audio_ring_publish(ring.get()), kAudioRingFrames - 1);
    EXPECT_EQ(audio_ring_fill(ring.get()), kAudioRingFrames - 1);
    EXPECT_EQ(audio_ring_publish(ring.get()), 0u);

    std::vector<i16> out(2 * 8);
    audio_ring_drain(ring.get(), out.data(), 8, AudioGain{false, 100, 100});
    EXPECT_TRUE(audio_ring_stage(ring.get(), 3, 4)) << "draining frees slots";
}

// Both vectors hold interleaved left and right samples, so their lengths must be even and equal.
// The wrap test borrows only volume and duck and leaves the vectors empty.
struct GainCase {
    i32 volume;
    i32 duck;
    bool muted;
    std::vector<i16> in;
    std::vector<i16> out;
};

TEST(AudioRing, DrainScalesByVolumeTimesDuck) {
    const std::vector<i16> edge = {32767, -32768, 20000, -20000, -3, 3, 4, -4, 1, -1};
    // The gain is volume × duck / 100 in whole percent, truncated: 103 × 98 gives 100 and passes
    // samples unchanged, 1 × 50 gives 0 and silences them. Scaled samples are truncated toward
    // zero, so -3 at 25 % is 0 and not -1, then clamped to 16 bits: 20000 at 200 % becomes 32767.
    // The last row's product does not fit 32 bits; a wrapped gain would miss the clamped values
    // expected there.
    const GainCase cases[] = {
        {100, 100, false, edge, edge},  // unity is bit for bit
        {200, 100, false, edge, {32767, -32768, 32767, -32768, -6, 6, 8, -8, 2, -2}},
        {100, 25, false, edge, {8191, -8192, 5000, -5000, 0, 0, 1, -1, 0, 0}},
        {1, 100, false, edge, {327, -327, 200, -200, 0, 0, 0, 0, 0, 0}},
        {103, 98, false, edge, edge},  // 10,094: still unity
        {101, 100, false, edge, {32767, -32768, 20200, -20200, -3, 3, 4, -4, 1, -1}},
        {50, 100, false, edge, {16383, -16384, 10000, -10000, -1, 1, 2, -2, 0, 0}},
        {0, 100, false, edge, std::vector<i16>(edge.size(), 0)},
        {1, 50, false, edge, std::vector<i16>(edge.size(), 0)},  // 0.5 %: silence
        {100, 100, true, edge, std::vector<i16>(edge.size(), 0)},
        {200, 0x7FFFFFFF, false, {1, -1, 0, 100}, {32767, -32768, 0, 32767}},  // no overflow
    };
    for (const GainCase& c : cases) {
        auto ring = empty_ring();
        std::vector<AudioFrame> frames;
        for (size_t i = 0; i < c.in.size(); i += 2) frames.push_back({c.in[i], c.in[i + 1]});
        stage_all(ring.get(), frames);
        const u32 n = static_cast<u32>(frames.size());
        // The filler is not 0, so the silent cases pass only if the drain really writes its zeros.
        std::vector<i16> out(2 * n, 0x5A5A);
        EXPECT_EQ(audio_ring_drain(ring.get(), out.data(), n, AudioGain{c.muted, c.volume, c.duck}), n);
        EXPECT_EQ(out, c.out) << "volume " << c.volume << " duck " << c.duck << " muted " << c.muted;
        EXPECT_EQ(audio_ring_fill(ring.get()), 0u) << "the ring is consumed, silent or not";
        EXPECT_EQ(ring->underruns.load(), 0u);
    }
}

TEST(AudioRing, ShortRingZeroFillsAndCountsUnderruns) {
    auto ring = empty_ring();
    std::vector<AudioFrame> frames(100, AudioFrame{7, -7});
    stage_all(ring.get(), frames);
    std::vector<i16> out(2 * 2048, 0x5A5A);
    // The return value counts frames taken from the ring, not frames written: 100 real ones, then
    // 1,948 of silence that are counted as underruns.
    EXPECT_EQ(audio_ring_drain(ring.get(), out.data(), 2048, AudioGain{false, 100, 100}), 100u);
    for (u32 i = 0; i < 2048; ++i) {
        ASSERT_EQ(out[2 * i], i < 100 ? 7 : 0) << i;
        ASSERT_EQ(out[2 * i + 1], i < 100 ? -7 : 0) << i;
    }
    EXPECT_EQ(ring->underruns.load(), 1948u);
    // The ring is now empty, so all 10 frames are underruns. They add to the earlier count, at a
    // gain other than unity too.
    audio_ring_drain(ring.get(), out.data(), 10, AudioGain{false, 50, 100});
    EXPECT_EQ(ring->underruns.load(), 1958u);
}

TEST(AudioRing, DrainWrapsAtTheEnd) {
    for (const GainCase& gain : {GainCase{100, 100, false, {}, {}}, GainCase{200, 50, false, {}, {}},
                                 GainCase{50, 100, false, {}, {}}}) {
        auto ring = empty_ring();
        // All three indices move together, so the ring is still empty but only 6 slots from its
        // end. Of the 20 frames 6 go before the wrap and 14 after it, which is why the read index
        // ends at 14.
        ring->staging_index = kAudioRingFrames - 6;
        ring->write_index = kAudioRingFrames - 6;
        ring->read_index = kAudioRingFrames - 6;
        std::vector<AudioFrame> frames;
        for (i16 i = 1; i <= 20; ++i) frames.push_back({static_cast<i16>(i * 100), static_cast<i16>(-i * 100)});
        stage_all(ring.get(), frames);
        EXPECT_EQ(audio_ring_fill(ring.get()), 20u);
        std::vector<i16> out(2 * 20);
        ASSERT_EQ(audio_ring_drain(ring.get(), out.data(), 20, AudioGain{false, gain.volume, gain.duck}), 20u);
        // The pairs give 100, 100 and 50 %: unity, unity reached through two factors, and real
        // scaling. Every sample is a multiple of 100, so the expected values need no rounding.
        const i32 g = gain.volume * gain.duck / 100;
        for (i32 i = 0; i < 20; ++i) {
            EXPECT_EQ(out[2 * i], (i + 1) * 100 * g / 100) << i;
            EXPECT_EQ(out[2 * i + 1], -(i + 1) * 100 * g / 100) << i;
        }
        EXPECT_EQ(ring->read_index.load(), 14u);
    }
}

TEST(AudioRing, TakingUnderrunsCapsEachJumpAt32Bits) {
    auto ring = empty_ring();
    ring->underruns = 1948;
    EXPECT_EQ(audio_ring_take_underruns(ring.get()), 1948u);
    EXPECT_EQ(audio_ring_take_underruns(ring.get()), 0u);
    ring->underruns = 1948 + 5000000000ull;
    EXPECT_EQ(audio_ring_take_underruns(ring.get()), 0xFFFFFFFFu);
    // The full total is marked as seen although the result was capped. The 705,032,705 underruns
    // above the cap are given up, not handed out by the next call.
    EXPECT_EQ(ring->underruns_seen, 1948 + 5000000000ull);
    EXPECT_EQ(audio_ring_take_underruns(ring.get()), 0u);
}

TEST(AudioRing, TargetsFollowRateBufferAndLatency) {
    struct Case {
        u32 rate, buffer;
        i32 latency;
        u32 target, low;
    };
    // The target is rate × latency: 44100 Hz × 80 ms is 3528 frames. It is raised to the device
    // buffer (20 ms would be 882, becomes 2048) and then capped at 8192, which wins even over a
    // buffer of 20000. Rate 0 counts as 44100 and buffer 0 as 512. The low mark is half the target
    // but at least 1, as the last row shows.
    const Case cases[] = {
        {44100, 2048, 80, 3528, 1764},  {44100, 2048, 20, 2048, 1024},   {44100, 2048, 250, 8192, 4096},
        {48000, 1024, 80, 3840, 1920},  {0, 0, 80, 3528, 1764},          {0, 0, 1, 512, 256},
        {44100, 2048, -40, 2048, 1024}, {44100, 2048, INT_MAX, 8192, 4096}, {44100, 20000, 80, 8192, 4096},
        {44100, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        u32 target = 0, low = 0;
        audio_compute_targets(c.rate, c.buffer, c.latency, &target, &low);
        EXPECT_EQ(target, c.target) << c.rate << " Hz, " << c.buffer << " frames, " << c.latency << " ms";
        EXPECT_EQ(low, c.low) << c.rate << " Hz, " << c.buffer << " frames, " << c.latency << " ms";
    }
}

// One thread stages a counting sequence, another drains it in pieces of
// varying size; every frame taken must be the next of the sequence. Under
// ThreadSanitizer this also checks the ordering of the indices.
TEST(AudioRing, ConcurrentWriterAndReaderKeepTheSequence) {
    auto ring = empty_ring();
    constexpr u32 kTotal = 400000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<i16> out(2 * 3000);
        u32 expected = 0;
        u32 piece = 1;
        while (expected < kTotal) {
            // The sizes run 1, 8, 57, 400, 2801 and so on, and cannot exceed 2,999, so a piece
            // always fits the 3,000 frames of out.
            piece = piece * 7 % 2999 + 1;
            const u32 n = audio_ring_drain(ring.get(), out.data(), piece, AudioGain{false, 100, 100});
            for (u32 i = 0; i < n; ++i, ++expected) {
                // The sequence number is split over both channels, low half left and high half
                // right, since 400,000 does not fit 16 bits. This needs the unity gain above,
                // which leaves the bits alone.
                const u16 lo = static_cast<u16>(expected), hi = static_cast<u16>(expected >> 16);
                if (static_cast<u16>(out[2 * i]) != lo || static_cast<u16>(out[2 * i + 1]) != hi) {
                    ADD_FAILURE() << "frame " << expected << " out of sequence";
                    // The writer must be told: with no reader left the ring would stay full and
                    // its retry loop would never end.
                    done = true;
                    return;
                }
            }
            if (done) return;
            if (n == 0) std::this_thread::yield();
        }
    });
    for (u32 k = 0; k < kTotal && !done;) {
        if (audio_ring_stage(ring.get(), static_cast<i16>(static_cast<u16>(k)), static_cast<i16>(k >> 16))) {
            ++k;
            if (ring->staged_count == kAudioPublishEvery) audio_ring_publish(ring.get());
        } else {
            // A full ring may hold staged frames the reader cannot see yet. They are published
            // before yielding, and k stays put, so the same frame is tried again.
            audio_ring_publish(ring.get());
            std::this_thread::yield();
        }
    }
    // The last batch may be shorter than kAudioPublishEvery. Unpublished, it would keep the reader
    // below kTotal and the join would wait forever.
    audio_ring_publish(ring.get());
    reader.join();
    done = true;
    EXPECT_EQ(audio_ring_fill(ring.get()), 0u);
}

}  // namespace
