// The raw capture and the text trace, written into a scratch folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apu_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the sound unit and reads back the debug files it leaves in the current directory. A fixture
// test moves into its own scratch directory before a context exists, sets the capture or trace
// switch it needs, drives the unit by register writes and sample-exact runs, then checks file
// sizes, bytes or text. The switches outlive a context, so they are reset around each fixture
// test; the limit test, which has no fixture, resets them itself.
class ApuDebugTest : public ApuTest {
protected:
    void SetUp() override {
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() /
              ("apu_debug_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        audio_debug_reset_for_tests();
        ApuTest::SetUp();
    }
    void TearDown() override {
        // The context is destroyed and the debug state reset while the scratch directory is still
        // current. The directory is removed only after the process has moved out of it.
        ApuTest::TearDown();
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }

    // A missing file and an empty one both give 0, because the error_code overload reports failure
    // without throwing.
    u64 raw_size() {
        std::error_code ec;
        const auto n = fs::file_size(dir / "debug_audio.raw", ec);
        return ec ? 0 : n;
    }
    std::string trace() {
        std::ifstream in(dir / "debug_audio_trace.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    // Exactly `frames` more samples.
    void run_samples(size_t frames) {
        // Each pass runs just up to the next sample, so the target is met without overshoot. The
        // unit must be powered, since apu_cycles_until_sample gives 0xFFFFFFFF while it is off.
        const size_t target = samples.size() + frames;
        while (samples.size() < target) run(apu_cycles_until_sample(apu));
    }

    fs::path old_dir, dir;
};

TEST(AudioDebugLimit, SecondsBecomeFramesIn64Bits) {
    // 0 seconds selects ten, 10 x 44100 = 441000. 48695 x 44100 = 2147449500 still fits an i32;
    // 48696 would give 2147493600 and is held at 2147483647.
    const struct {
        u32 seconds;
        i32 frames;
    } cases[] = {{0, 441000}, {1, 44100}, {48695, 2147449500}, {48696, 2147483647}, {50000, 2147483647},
                 {0xFFFFFFFFu, 2147483647}};
    for (const auto& c : cases) {
        audio_debug_capture_seconds(c.seconds);
        EXPECT_EQ(audio_debug_capture_limit(), c.frames) << c.seconds;
    }
    audio_debug_reset_for_tests();
}

TEST_F(ApuDebugTest, CaptureWritesWholeBuffersThenStopsAtTheLimit) {
    testing::internal::CaptureStdout();
    audio_debug_capture_seconds(1);
    audio_debug_capture_enable(true);
    w(0xFF25, 0xFF);
    w(0xFF11, 0x80);
    w(0xFF12, 0xF0);
    w(0xFF13, 0x00);
    w(0xFF14, 0x86);

    run_samples(2047);
    EXPECT_EQ(raw_size(), 0u);  // buffered, not yet written
    run_samples(1);
    EXPECT_EQ(raw_size(), 2048u * 4);
    // Ends 500 samples beyond the limit. 44100 frames are 21 blocks of 2048 plus 1092, so the size
    // check also covers a short last block.
    run_samples(44100 - 2048 + 500);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[AUDIO] Debug audio capture enabled"), std::string::npos);
    EXPECT_NE(out.find("[AUDIO] Debug capture complete. Wrote 44100 samples to debug_audio.raw"), std::string::npos);
    EXPECT_EQ(audio_debug_captured_frames(), 44100);
    ASSERT_EQ(raw_size(), 44100u * 4);

    // Frames are the sink's samples, left then right, little-endian.
    std::ifstream in(dir / "debug_audio.raw", std::ios::binary);
    std::vector<char> bytes(44100 * 4);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bool same = true;
    // Capture and vector both begin with the first sample after set-up, so equal indexes belong
    // together.
    for (size_t i = 0; i < 44100 && same; ++i) {
        const auto* b = reinterpret_cast<const u8*>(&bytes[i * 4]);
        const i16 l = static_cast<i16>(b[0] | b[1] << 8);
        const i16 r = static_cast<i16>(b[2] | b[3] << 8);
        same = l == samples[i].left && r == samples[i].right;
    }
    EXPECT_TRUE(same);
}

TEST_F(ApuDebugTest, ResetRestartsTheCaptureFile) {
    testing::internal::CaptureStdout();
    audio_debug_capture_enable(true);
    run_samples(3000);
    guest_context_reset(ctx.get());  // flushes the 952 buffered frames, closes
    EXPECT_EQ(raw_size(), 3000u * 4);
    EXPECT_EQ(audio_debug_captured_frames(), 0);
    run_samples(10);
    // Passing null closes the file but leaves the fixture's own unit for TearDown to destroy. The
    // size then shows that ten new frames replaced the earlier 3000.
    apu_destroy(nullptr);  // closing also happens on destruction
    EXPECT_EQ(raw_size(), 10u * 4);
    testing::internal::GetCapturedStdout();
}

TEST_F(ApuDebugTest, OffMeansNoFiles) {
    w(0xFF14, 0x80);
    run_samples(100);
    EXPECT_FALSE(fs::exists(dir / "debug_audio.raw"));
    EXPECT_FALSE(fs::exists(dir / "debug_audio_trace.log"));
}

TEST_F(ApuDebugTest, TraceWritesAndStates) {
    testing::internal::CaptureStdout();
    audio_debug_trace_enable(true);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[AUDIO] Debug audio trace enabled"), std::string::npos);
    guest_context_reset(ctx.get());
    // Set after the reset, so the reset line carries cyc=0 and the later ones cyc=1234.
    ctx->cycles = 1234;
    w(0xFF30, 0x5A);
    w(0xFF15, 0x01);
    w(0xFF26, 0x00);
    w(0xFF14, 0x80);  // trigger while off: no state line
    w(0xFF26, 0x80);
    w(0xFF12, 0xF0);
    w(0xFF14, 0x80);
    const std::string t = trace();
    // rfind with position 0 can match only at the start of the text, so the reset state has to be
    // the very first line.
    EXPECT_EQ(t.rfind("[STATE] cyc=0 reason=reset nr50=77 nr51=F3 nr52=F1 | ch1 en=0 len=0 vol=0 duty=2 freq=1792 pos=0 "
                      "| ch2 en=0 len=0 vol=0 duty=0 freq=1792 pos=0 | ch3 en=0 len=0 level=0 freq=1792 pos=0 "
                      "| ch4 en=0 len=0 vol=0 poly=00 lfsr=0000\n",
                      0),
              0u)
        << t;
    EXPECT_NE(t.find("[WRITE] cyc=1234 addr=FF30 WAVE <= 5A\n"), std::string::npos);
    EXPECT_NE(t.find("[WRITE] cyc=1234 addr=FF15 WAVE <= 01\n"), std::string::npos);
    EXPECT_NE(t.find("[WRITE] cyc=1234 addr=FF26 NR52 <= 00\n[STATE] cyc=1234 reason=nr52-power-off"), std::string::npos);
    EXPECT_NE(t.find("[WRITE] cyc=1234 addr=FF14 NR14 <= 80\n[WRITE] cyc=1234 addr=FF26 NR52 <= 80\n"
                     "[STATE] cyc=1234 reason=nr52-power-on"),
              std::string::npos);
    EXPECT_EQ(count(t, "reason=trigger-ch1"), 1);
    EXPECT_NE(t.find("reason=trigger-ch1 nr50=00 nr51=00 nr52=80 | ch1 en=1 len=64 vol=15 duty=0"), std::string::npos);
    // The four are reset, power-off, power-on and the one trigger made while powered.
    EXPECT_EQ(count(t, "[STATE]"), 4);
}

TEST_F(ApuDebugTest, TraceStatisticsPerSecond) {
    audio_debug_trace_enable(true);
    guest_context_reset(ctx.get());
    w(0xFF25, 0x22);  // channel 2 on both sides
    w(0xFF12, 0x00);  // channel 1 DAC off: output 0
    w(0xFF16, 0x80);
    w(0xFF17, 0xF0);
    w(0xFF19, 0x87);
    run_samples(44100 * 2);
    const std::string t = trace();
    // Duty 50 % starts high, so sample 1 is already nonzero, at 1/44100 s = 0.02 ms. cyc stays 0
    // because run() advances the sound unit and not ctx->cycles.
    EXPECT_NE(t.find("[FIRST-NONZERO] sample=1 time_ms=0.02 cyc=0 left=7680 right=7680 ch=[0,15,0,0]\n"
                     "[STATE] cyc=0 reason=first-nonzero"),
              std::string::npos)
        << t.substr(0, 2000);
    EXPECT_EQ(count(t, "[FIRST-NONZERO]"), 1);
    EXPECT_NE(t.find("[SECOND 1] cyc=0 nonzero="), std::string::npos);
    EXPECT_NE(t.find("[SECOND 2] cyc=0 nonzero="), std::string::npos);
    EXPECT_NE(t.find("/44100 peak="), std::string::npos);
    // Channel 2 is counted in all 44100 samples although its square wave is low half the time, so
    // the figure is not a count of nonzero outputs.
    EXPECT_NE(t.find("ch1=0 ch2=44100 ch3=0 ch4=0\n[STATE] cyc=0 reason=second-summary"), std::string::npos);
    EXPECT_EQ(count(t, "[SECOND"), 2);
}

TEST_F(ApuDebugTest, SwitchingOffClosesAndReopensFresh) {
    audio_debug_trace_enable(true);
    w(0xFF24, 0x11);
    audio_debug_trace_enable(false);
    w(0xFF24, 0x22);
    EXPECT_NE(trace().find("NR50 <= 11"), std::string::npos);
    EXPECT_EQ(trace().find("NR50 <= 22"), std::string::npos);
    audio_debug_trace_enable(true);
    w(0xFF24, 0x33);
    // Comparing the whole text shows that reopening dropped the NR50 <= 11 line, and that a write
    // reaches the file while the trace is still on.
    EXPECT_EQ(trace(), "[WRITE] cyc=0 addr=FF24 NR50 <= 33\n");
}

}  // namespace
