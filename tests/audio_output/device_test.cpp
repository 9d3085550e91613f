// The real device and callback on SDL's disk driver: what the sink takes
// comes out of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "audio_output_support.h"
#include "core/guest_context.h"

namespace {

using audio_test::DiskAudioTest;

// Far from zero, so at any gain the first frame marks the end of the
// priming silence.
std::vector<AudioFrame> known_stream(u32 frames) {
    std::vector<AudioFrame> s;
    for (u32 i = 0; i < frames; ++i) {
        // The left value stays within 1000 to 30999 and the right within -31999 to -1000, so both
        // fit an i16 and neither is ever 0. Frame 0 is (1000, -1000) and frame 1 is (1037, -1101).
        // The differing steps, 37 and 101, let a lost, repeated or swapped sample show up in a
        // byte comparison.
        s.push_back({static_cast<i16>(1000 + (i * 37) % 30000), static_cast<i16>(-1000 - static_cast<i32>((i * 101) % 31000))});
    }
    return s;
}

// Pushes on the calling thread and then commits, so that frames still staged are published as
// well. The tests count on this when they check fill levels right after the call.
void push_all(const std::vector<AudioFrame>& frames) {
    for (const AudioFrame& f : frames) audio_push_sample(nullptr, f.left, f.right);
    audio_commit();
}

// Offset of the first frame that is not silence; the size when none is.
size_t first_sound(const std::vector<u8>& file) {
    // Steps by whole frames of 4 bytes, two i16 values, so a frame with just one silent channel
    // still counts as sound. An empty file and a file of pure silence both give file.size(), so
    // callers that expect silence must check the length separately.
    size_t at = 0;
    while (at + 4 <= file.size() && std::memcmp(&file[at], "\0\0\0\0", 4) == 0) at += 4;
    return at + 4 <= file.size() ? at : file.size();
}

// Serves as a test for zero: adding the staged index to the published one catches a frame that
// entered the sink, whether or not it has been committed yet.
u32 staged_and_published() { return audio_ring_state().staging_index + audio_ring_state().write_index.load(); }

// The fixture's 2 ms pause per callback is far shorter than the 46 ms that 2,048 frames last at
// 44,100 Hz, so streams drain much faster than in real time and the ring can run dry soon after
// playback starts.
class AudioDevice : public DiskAudioTest {
protected:
    // Plays a stream through the device until it is drained and two more
    // buffers of silence have been counted, then closes the device.
    std::vector<u8> play(const std::vector<AudioFrame>& stream) {
        EXPECT_TRUE(audio_open(false));
        push_all(stream);
        // An empty ring alone is not enough: the callback takes frames out before the driver
        // writes them to the file. 4,096 underruns are two further buffers of 2,048, by which time
        // the last frames of the stream have been written.
        EXPECT_TRUE(eventually([] {
            return audio_ring_fill(&audio_ring_state()) == 0 && audio_ring_state().underruns.load() >= 4096;
        }));
        // The device is closed before the file is read, so nothing is still being written to it.
        // The underrun count survives the shutdown, and callers compare it afterwards.
        audio_shutdown();
        return audio_test::read_file(output);
    }
};

// The latency of 250 ms makes the target fill 8,192 frames: playback starts
// with the last frame of the stream, so nothing runs dry in between.
TEST_F(AudioDevice, KnownStreamComesOutByteForByteAfterThePrimingSilence) {
    frontend.latency_ms = 250;
    const std::vector<AudioFrame> stream = known_stream(8192);
    const std::vector<u8> file = play(stream);
    ASSERT_EQ(file.size() % 4, 0u);
    const size_t start = first_sound(file);
    ASSERT_LT(start, file.size()) << "the stream never reached the file";
    const size_t bytes = stream.size() * sizeof(AudioFrame);
    // Must hold before the memcmp below, which would otherwise read past the end of a short file.
    ASSERT_GE(file.size(), start + bytes);
    EXPECT_EQ(std::memcmp(file.data() + start, stream.data(), bytes), 0);
    size_t trailing = 0;
    for (size_t i = start + bytes; i < file.size(); ++i) trailing += file[i] != 0;
    EXPECT_EQ(trailing, 0u) << "after the stream only silence";
    // Subtracting start leaves out the silence before playback began, so the comparison below also
    // shows that priming is not counted as underruns. With 16,384 bytes after the stream, for
    // example, 4,096 underruns are expected.
    const u64 silent_frames = (file.size() - start - bytes) / 4;
    EXPECT_EQ(audio_ring_state().underruns.load(), silent_frames) << "every frame of silence is an underrun";

    audio_stats_refresh();
    EXPECT_EQ(audio_stats.total_queued, 8192u);
    EXPECT_EQ(audio_stats.total_dropped, 0u);
    EXPECT_EQ(audio_stats.total_underruns, silent_frames);
}

TEST_F(AudioDevice, MuteAndVolumeActOnTheStream) {
    struct Case {
        i32 volume;
        bool muted;
        i32 expect_gain;  // percent; the file holds nothing when 0
    };
    // A volume beyond the menu's range, as config.ini may hold, acts as 200.
    for (const Case& c : {Case{50, false, 50}, Case{200, false, 200}, Case{5000, false, 200}, Case{100, true, 0},
                          Case{-20, false, 0}}) {
        frontend.latency_ms = 250;
        frontend.volume_percent.store(c.volume);
        frontend.muted.store(c.muted ? 1 : 0);
        const std::vector<AudioFrame> stream = known_stream(8192);
        const std::vector<u8> file = play(stream);
        const size_t start = first_sound(file);
        // first_sound also returns the size of an empty file, so the length check is what proves
        // that the callback ran and consumed the 8,192 frames.
        if (c.expect_gain == 0) {
            EXPECT_EQ(start, file.size()) << "silence for volume " << c.volume << " muted " << c.muted;
            EXPECT_GE(file.size(), 8192u * 4) << "the ring was played in silence";
            continue;
        }
        std::vector<AudioFrame> expected;
        for (const AudioFrame& f : stream) {
            auto scale = [&](i16 s) {
                // The product is widened first and the division truncates towards 0: at 50 %,
                // -1101 becomes -550. At 200 %, 19500 becomes 39000 and is clamped to 32767. The
                // callback has to round and clamp in the same way for the bytes to match.
                const i64 v = static_cast<i64>(s) * c.expect_gain / 100;
                return static_cast<i16>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
            };
            expected.push_back({scale(f.left), scale(f.right)});
        }
        ASSERT_GE(file.size(), start + expected.size() * 4) << "volume " << c.volume;
        EXPECT_EQ(std::memcmp(file.data() + start, expected.data(), expected.size() * 4), 0) << "volume " << c.volume;
        // Leaves the next pass an empty ring and no old file whose sound could be mistaken for its
        // own output.
        audio_reset_stream(false);
        std::filesystem::remove(output);
    }
}

TEST_F(AudioDevice, SamplesEnterOnlyAtExactly100PercentInTheForeground) {
    struct Case {
        const char* what;
        void (*set)();
    };
    const Case cases[] = {
        {"99 %", [] { frontend.speed_percent = 99; }},
        {"101 %", [] { frontend.speed_percent = 101; }},
        {"fast-forward speed", [] { frontend.speed_percent = 250; }},
        {"maximum speed", [] { frontend.max_speed = 1; }},
        {"background", [] { frontend.focus_paused = 1; }},
        {"sound off", [] { frontend.audio_enabled = 0; }},
        {"headless", [] { frontend.headless = 1; }},
        {"no device", [] { audio_shutdown(); }},
    };
    for (const Case& c : cases) {
        // The order matters: the device is opened with the defaults and the counters are cleared
        // before the one setting changes, so the push is tested against an open device, except in
        // the case that closes it.
        audio_test::sound_defaults();
        ASSERT_TRUE(audio_open(false));
        audio_stats_reset();
        c.set();
        push_all(known_stream(64));
        EXPECT_EQ(staged_and_published(), 0u) << c.what;
        EXPECT_EQ(audio_stats.total_dropped, 0u) << c.what << ": such drops are not counted";
        audio_test::sound_defaults();
        push_all(known_stream(64));
        // After the "no device" case the defaults are back but the device is still closed, so
        // nothing is expected to enter.
        if (audio_output_state().device) {
            EXPECT_NE(staged_and_published(), 0u) << "back at 100 % after " << c.what;
        }
        audio_shutdown();
    }
}

TEST_F(AudioDevice, StaysPausedUntilTheTargetFillIsCommitted) {
    ASSERT_TRUE(audio_open(false));
    // 80 ms at 44,100 Hz is 80 x 44100 / 1000 = 3,528 frames, and the low-water mark is half of
    // that. The pushes of 3,527 and then 1 frame below land on either side of this limit.
    EXPECT_EQ(audio_ring_state().target_fill, 3528u);
    EXPECT_EQ(audio_ring_state().low_water, 1764u);
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED);
    push_all(known_stream(3527));
    EXPECT_FALSE(audio_ring_state().primed);
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED);
    EXPECT_EQ(audio_ring_fill(&audio_ring_state()), 3527u) << "a paused device takes nothing";
    push_all(known_stream(1));
    EXPECT_TRUE(audio_ring_state().primed);
    EXPECT_EQ(device_status(), SDL_AUDIO_PLAYING);

    // The reset has to clear the primed state along with the ring; otherwise the device could
    // start again on a nearly empty ring.
    audio_reset_stream(true);
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED);
    EXPECT_EQ(audio_ring_fill(&audio_ring_state()), 0u);
    push_all(known_stream(3527));
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED) << "a reset waits for the target again";
    push_all(known_stream(1));
    EXPECT_EQ(device_status(), SDL_AUDIO_PLAYING);
}

TEST_F(AudioDevice, PrimingInTheBackgroundLeavesTheDevicePausedUntilResumed) {
    ASSERT_TRUE(audio_open(false));
    // 3,600 frames are above the target of 3,528, so the ring is primed. Returning to the
    // foreground then resumes playback without another fill.
    push_all(known_stream(3600));
    ASSERT_TRUE(audio_ring_state().primed);
    frontend.focus_paused = 1;
    audio_sync_pause();
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED);
    frontend.focus_paused = 0;
    audio_sync_pause();
    EXPECT_EQ(device_status(), SDL_AUDIO_PLAYING);
    frontend.speed_percent = 250;
    audio_sync_pause();
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED);
}

// The callback is held off by the device lock, so exactly what does not fit
// is dropped, and counted.
TEST_F(AudioDevice, FullRingDropsAreCounted) {
    ASSERT_TRUE(audio_open(false));
    SDL_LockAudioDevice(audio_output_state().device);
    push_all(known_stream(20000));
    SDL_UnlockAudioDevice(audio_output_state().device);
    // One slot of the ring stays unused, which lets equal read and write indices mean empty and
    // never full. Queued and dropped frames together make up the 20,000 pushed.
    EXPECT_EQ(audio_stats.total_queued, kAudioRingFrames - 1);
    EXPECT_EQ(audio_stats.total_dropped, 20000 - (kAudioRingFrames - 1));
    EXPECT_EQ(audio_stats.dropped, 20000 - (kAudioRingFrames - 1));
}

TEST_F(AudioDevice, UnavailableRequestedDeviceFallsBackToTheDefault) {
    // The disk driver takes a device name as its file: one in a missing
    // folder cannot be opened, like an unplugged device.
    const std::string missing = (dir / "unplugged" / "device.raw").string();
    std::snprintf(frontend.audio_device_name, sizeof frontend.audio_device_name, "%s", missing.c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(audio_open(false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[SDL] Failed to open requested audio device '" + missing + "': "), std::string::npos) << log;
    EXPECT_NE(log.find(". Falling back to default output.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[SDL] Audio initialized: 44100 Hz, 2 channels, device 'System Default', buffer 2048 samples, "
                       "target latency 80 ms\n"),
              std::string::npos)
        << log;
    EXPECT_NE(audio_output_state().device, 0u);

    // This name lies in a folder that exists, so it opens and the log must show it: the fallback
    // is taken just when the requested device fails.
    const std::string named = (dir / "named.raw").string();
    std::snprintf(frontend.audio_device_name, sizeof frontend.audio_device_name, "%s", named.c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(audio_open(true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("device '" + named + "'"), std::string::npos);
}

TEST_F(AudioDevice, NoDefaultDeviceRunsSilent) {
    ::setenv("SDL_DISKAUDIOFILE", (dir / "missing" / "out.raw").c_str(), 1);
    testing::internal::CaptureStderr();
    // The default output now points into a missing folder too, so there is nothing left to fall
    // back to. The rate still reads 44,100 afterwards, and pushed frames are discarded without
    // being counted as drops.
    EXPECT_FALSE(audio_open(false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[SDL] Failed to open audio: "), std::string::npos) << log;
    EXPECT_EQ(audio_output_state().device, 0u);
    EXPECT_EQ(audio_output_state().rate, 44100u);
    push_all(known_stream(100));
    EXPECT_EQ(staged_and_published(), 0u);
    EXPECT_EQ(audio_stats.total_dropped, 0u);
}

TEST_F(AudioDevice, NothingHappensWithoutTheAudioSubsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio_open(false));
    audio_list_devices();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(audio_output_state().device, 0u);
    EXPECT_TRUE(audio_device_names().empty());
    // Balances the quit above, since TearDown quits the subsystem once more.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
}

TEST_F(AudioDevice, ReopenKeepsTheUnderrunCountOnlyWhenAsked) {
    ASSERT_TRUE(audio_open(false));
    push_all(known_stream(3600));
    // With 3,600 frames queued, the first callback takes 2,048 and the second finds 1,552, so 496
    // frames are missing and counted.
    ASSERT_TRUE(eventually([] { return audio_ring_state().underruns.load() > 0; }));
    ASSERT_TRUE(audio_open(true));  // as when the open device is removed
    // Read after the reopen, when the new device is paused and the count can no longer move
    // between the checks below.
    const u64 kept = audio_ring_state().underruns.load();
    EXPECT_GT(kept, 0u);
    EXPECT_FALSE(audio_ring_state().primed);
    EXPECT_EQ(device_status(), SDL_AUDIO_PAUSED);
    EXPECT_EQ(audio_ring_fill(&audio_ring_state()), 0u);
    audio_stats_refresh();
    EXPECT_EQ(audio_stats.total_underruns, kept) << "counted once, before and after the reopen";
    audio_open(false);
    EXPECT_EQ(audio_ring_state().underruns.load(), 0u);
}

TEST_F(AudioDevice, DeviceListAndShutdown) {
    audio_list_devices();
    ASSERT_FALSE(audio_device_names().empty());
    for (const std::string& n : audio_device_names()) EXPECT_FALSE(n.empty());
    ASSERT_TRUE(audio_open(false));
    audio_shutdown();
    EXPECT_EQ(audio_output_state().device, 0u);
    EXPECT_EQ(audio_output_state().rate, 44100u);
    EXPECT_EQ(audio_output_state().device_buffer, 0u);
    EXPECT_EQ(audio_ring_state().target_fill, 0u);
    EXPECT_EQ(audio_ring_state().low_water, 0u);
    EXPECT_FALSE(audio_ring_state().primed);
    EXPECT_TRUE(audio_device_names().empty());
    audio_shutdown();  // again: nothing left to close
}

// While sound plays and the ring is below its low-water mark, pacing lets
// the emulation run ahead: the deadline moves on but is not waited for.
TEST_F(AudioDevice, PacingDoesNotWaitWhileTheRingRunsLow) {
    ASSERT_TRUE(audio_open(false));
    push_all(known_stream(3600));
    ASSERT_TRUE(audio_ring_state().primed);
    // An empty ring is below the low-water mark of 1,764 while the device goes on playing, which
    // is the state this test needs.
    ASSERT_TRUE(eventually([] { return audio_ring_fill(&audio_ring_state()) == 0; }));
    // 300 x 70224 = 21,067,200 cycles, about 5.02 s at 4,194,304 cycles per second. The span is
    // long so that a slow machine is not mistaken for a wait.
    const u32 five_seconds = 300 * 70224;
    frame_pace(five_seconds);
    EXPECT_LT(SDL_GetPerformanceCounter(), frame_pacer.deadline) << "frame_pace waited for its deadline";
    EXPECT_EQ(frame_pacer.wait_count, 1u);
}

// The callback is a plain function without a user pointer, so its target is a global. It must
// point to a live vector before the listening unit produces its first sample.
std::vector<AudioFrame>* g_kept = nullptr;
void keep_sample(GuestContext*, i16 left, i16 right) { g_kept->push_back({left, right}); }

// Two sound units play the same tone; one feeds the device through host
// slot 1, the other a vector. The file holds the vector's samples.
TEST_F(AudioDevice, TheSoundUnitPlaysThroughTheSinkIntoTheFile) {
    frontend.latency_ms = 250;
    ASSERT_TRUE(audio_open(false));
    std::vector<AudioFrame> kept;
    g_kept = &kept;
    RuntimeOptions o{};
    o.audio_enabled = 1;
    GuestContext* played = guest_context_create(&o);
    GuestContext* listened = guest_context_create(&o);
    ASSERT_TRUE(played && listened && played->apu && listened->apu);
    HostCallbacks to_device{};
    to_device.audio_sample = audio_push_sample;
    guest_set_host_callbacks(played, &to_device);
    HostCallbacks to_vector{};
    to_vector.audio_sample = keep_sample;
    guest_set_host_callbacks(listened, &to_vector);
    for (GuestContext* ctx : {played, listened}) {
        // Square wave on channel 1, full volume, both sides.
        const u8 writes[][2] = {{0x26, 0x80}, {0x24, 0x77}, {0x25, 0xFF}, {0x12, 0xF0},
                                {0x11, 0x80}, {0x13, 0x00}, {0x14, 0x87}};
        // The table holds low address bytes, so 0x26 becomes 0xFF26. Power comes first, because a
        // unit that is off ignores the other writes, and the trigger in 0xFF14 comes last, once
        // volume and duty are set.
        for (const auto& w : writes) apu_write(ctx, static_cast<u16>(0xFF00 | w[0]), w[1]);
        // 96 x 8,192 = 786,432 cycles give 786,432 x 44100 / 4194304 = 8,268 samples, just above
        // the 8,192 needed to start playback.
        for (int k = 0; k < 96; ++k) apu_catch_up(ctx, 0, 8192, false, 0);
    }
    // Publishes the frames that are still staged; without it the end of the tone would be missing
    // from the file.
    audio_commit();
    guest_context_destroy(played);
    guest_context_destroy(listened);
    // Cleared once both units are destroyed, so this global does not carry over into later tests.
    apu_sample_counter = nullptr;
    ASSERT_GE(kept.size(), 8192u);
    ASSERT_TRUE(eventually([] {
        return audio_ring_fill(&audio_ring_state()) == 0 && audio_ring_state().underruns.load() >= 2048;
    }));
    audio_shutdown();
    const std::vector<u8> file = audio_test::read_file(output);
    // first_sound skips the priming silence and any silent frames at the start of the tone alike.
    // Skipping the same frames in the vector lines both up on the first frame with sound.
    size_t first = 0;
    while (first < kept.size() && kept[first].left == 0 && kept[first].right == 0) ++first;
    ASSERT_LT(first, kept.size()) << "the tone is silent";
    const size_t start = first_sound(file);
    const size_t bytes = (kept.size() - first) * sizeof(AudioFrame);
    ASSERT_GE(file.size(), start + bytes);
    EXPECT_EQ(std::memcmp(file.data() + start, &kept[first], bytes), 0);
}

}  // namespace
