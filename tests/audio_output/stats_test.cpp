// The statistics windows, the report lines and the overlay text.
#include <gtest/gtest.h>

#include <string>

#include "audio/apu.h"
#include "audio_output_support.h"
#include "core/guest_context.h"
#include "core/host_hooks.h"

namespace {

// The statistics are one global that the tests set and read directly, so each test starts from a
// zeroed struct that is then reset, with counting on and logging off.
class AudioStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio_stats = AudioStats{};
        audio_stats_reset();
    }
    // The pointer is global too; a value left in it would outlast the test.
    void TearDown() override { apu_sample_counter = nullptr; }

    static std::string report() {
        char text[768];
        audio_stats_format_report(&audio_stats, text, sizeof text);
        return text;
    }
    // An empty result means that the tick printed no report, whether or not it closed a window.
    static std::string tick_output(u64 now_ms) {
        testing::internal::CaptureStdout();
        audio_stats_tick(now_ms);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(AudioStatsTest, ResetZeroesEverythingAndSwitchesCountingOn) {
    audio_stats.total_dropped = 5;
    audio_stats.logging = 1;
    audio_stats.window_start_ms = 77;
    audio_stats_reset();
    EXPECT_EQ(audio_stats.total_dropped, 0u);
    // Reset also turns logging off, so logging has to be requested after it, as the next test
    // does.
    EXPECT_EQ(audio_stats.logging, 0);
    EXPECT_EQ(audio_stats.window_start_ms, 0u);
    EXPECT_EQ(audio_stats.active, 1);
}

TEST_F(AudioStatsTest, WindowsEndAtTheFirstTickOneSecondOnAndReportWhenLogging) {
    audio_stats_set_logging(true);
    EXPECT_EQ(tick_output(5000), "") << "the first tick only opens the window";
    // 66,150 samples over the 1,500 ms from 5000 to 6500 make the 44,100 Hz expected below: the
    // rate is divided by the time that really passed, not by a nominal second.
    audio_stats.generated = 66150;
    audio_stats.queued = 66000;
    audio_stats_set_buffer(3528, 16384, 44100);
    audio_stats.underruns = 12;
    EXPECT_EQ(tick_output(5999), "");
    EXPECT_EQ(audio_stats.generated, 66150u) << "999 ms: the window stays open";
    EXPECT_EQ(tick_output(6500),
              "[AUDIO] Rate: 44100 Hz (expected: 44100) | Generated: 66150 | Queued: 66000 | Dropped: 0 | "
              "Buffer: 3528/16384 samples (80.0 ms) | Underruns: 12\n");
    EXPECT_FLOAT_EQ(audio_stats.measured_rate, 44100.0f);
    EXPECT_EQ(audio_stats.last_generated, 66150u);
    EXPECT_EQ(audio_stats.last_queued, 66000u);
    EXPECT_EQ(audio_stats.generated, 0u);
    EXPECT_EQ(audio_stats.queued, 0u);
    EXPECT_EQ(audio_stats.underruns, 0u);
    // The next window starts at the tick that closed this one, not at 6000, so 7499 is still
    // inside it and 7500 ends it.
    EXPECT_EQ(audio_stats.window_start_ms, 6500u);

    audio_stats.generated = 44100;
    EXPECT_EQ(tick_output(7499), "");
    EXPECT_NE(tick_output(7500), "") << "exactly 1,000 ms ends the window";

    audio_stats_set_logging(false);
    audio_stats.generated = 1;
    EXPECT_EQ(tick_output(9000), "");
    EXPECT_EQ(audio_stats.last_generated, 1u) << "windows run on without logging";
}

TEST_F(AudioStatsTest, ReportWarnsOfDropsAndOfALowBuffer) {
    // No tick runs here, so the values that closing a window would store are set by hand beside
    // the live counters.
    audio_stats.generated = audio_stats.last_generated = 44100;
    audio_stats.dropped = audio_stats.last_dropped = 441;
    audio_stats.measured_rate = 44100.0f;
    audio_stats_set_buffer(400, 16384, 44100);
    EXPECT_EQ(report(),
              "[AUDIO] Rate: 44100 Hz (expected: 44100) | Generated: 44100 | Queued: 0 | Dropped: 441 | "
              "Buffer: 400/16384 samples (9.1 ms) | Underruns: 0\n"
              "[AUDIO] WARNING: 1.0% samples dropped!\n"
              "[AUDIO] WARNING: Low buffer (9.1 ms) - risk of underrun!\n");
    // The low buffer warning needs less than 10 ms: 400 frames are 9.1 ms and warn, 441 are
    // exactly 10 and do not.
    audio_stats_set_buffer(441, 16384, 44100);  // exactly 10 ms
    EXPECT_EQ(report().find("Low buffer"), std::string::npos);
    // Only the closed window's count is cleared. The live one is still 441, and yet the warning
    // goes, so the report judges drops by the last full window.
    audio_stats.last_dropped = 0;
    EXPECT_EQ(report().find("WARNING"), std::string::npos);
}

TEST_F(AudioStatsTest, OverlayStatusAndDropRate) {
    audio_stats.measured_rate = 44100.0f;
    audio_stats.last_generated = 44100;
    audio_stats.last_dropped = 441;
    audio_stats.total_dropped = 900;
    // The total is past 32 bits and must be printed whole.
    audio_stats.total_underruns = 5000000000ull;
    audio_stats_set_buffer(3528, 16384, 44100);
    EXPECT_STREQ(audio_stats_overlay_text(),
                 "Audio: 44100 Hz | Buf: 80 ms | Fill: 3528/16384 | DROPS!\n"
                 "Dropped: 900 | Underruns: 5000000000 | Drop Rate: 1.00%");

    struct Case {
        u32 underruns;
        u32 fill;
        const char* status;
    };
    audio_stats.last_dropped = 0;
    // XRUN follows the current window's underruns. The lifetime total is still 5,000,000,000 in
    // the last case, which shows OK all the same. The low mark lies at 15 ms, between 657 and 662
    // frames.
    for (const Case& c : {Case{3, 3528, "XRUN"}, Case{0, 657, "LOW BUF"}, Case{0, 662, "OK"}}) {
        audio_stats.underruns = c.underruns;
        audio_stats_set_buffer(c.fill, 16384, 44100);  // 657 frames: 14.9 ms; 662: 15.0 ms
        const std::string text = audio_stats_overlay_text();
        EXPECT_NE(text.find(std::string("| ") + c.status + "\n"), std::string::npos) << text;
    }
}

TEST_F(AudioStatsTest, WithoutSoundTheOverlayShowsZerosAndALowBuffer) {
    // The plain assignment undoes the reset in SetUp and leaves active at 0. In that state ticks
    // do not even open a window, so the start time stays 0 below.
    audio_stats = AudioStats{};  // --no-audio: never reset, never active
    audio_stats_refresh();
    audio_stats_tick(1000);
    audio_stats_tick(5000);
    EXPECT_STREQ(audio_stats_overlay_text(),
                 "Audio: 0 Hz | Buf: 0 ms | Fill: 0/16384 | LOW BUF\nDropped: 0 | Underruns: 0 | Drop Rate: 0.00%");
    EXPECT_EQ(audio_stats.window_start_ms, 0u);
}

TEST_F(AudioStatsTest, SetBufferKeepsTheLargestFill) {
    audio_stats_set_buffer(5000, 16384, 44100);
    // Rate 0 gives no duration to compute, so the 113.4 ms of the first call stay, while the fill
    // itself is updated.
    audio_stats_set_buffer(100, 16384, 0);
    EXPECT_EQ(audio_stats.max_fill, 5000u);
    EXPECT_EQ(audio_stats.fill, 100u);
    EXPECT_FLOAT_EQ(audio_stats.buffer_ms, 5000.0f * 1000.0f / 44100.0f) << "rate 0 keeps the last duration";
}

// A context created with sound resets the statistics, and its sound unit
// then counts every sample it generates.
TEST_F(AudioStatsTest, TheSoundUnitCountsGeneratedSamples) {
    // This clears active, so the check for 1 below proves that creating the context did the reset,
    // not SetUp.
    audio_stats = AudioStats{};
    RuntimeOptions o{};
    o.audio_enabled = 1;
    GuestContext* ctx = guest_context_create(&o);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->apu, nullptr);
    EXPECT_EQ(audio_stats.active, 1);
    // Bit 7 of FF26 powers the sound unit; it is set before any time passes.
    apu_write(ctx, 0xFF26, 0x80);
    // 9,600 cycles at 96 a sample make exactly 100 samples, counted both in the window and in the
    // running total.
    apu_catch_up(ctx, 0, 96 * 100, false, 0);
    EXPECT_EQ(audio_stats.generated, 100u);
    EXPECT_EQ(audio_stats.total_generated, 100u);
    guest_context_destroy(ctx);
}

}  // namespace
