// The input recorder driven through its poll step: the file it writes, its
// messages, its limit, and that what it writes replays the same presses.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/input_script.h"
#include "frontend/cli_runner.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

constexpr u8 kNone = 0xFF;
constexpr u8 kA = 0xFE, kB = 0xFD, kAB = 0xFC;

bool install_quietly(const std::string& script) {
    CaptureStdout();
    CaptureStderr();
    const bool ok = input_script_install(script.c_str());
    (void)GetCapturedStdout();
    (void)GetCapturedStderr();
    return ok;
}

class InputRecord : public testing::Test {
protected:
    fs::path dir = fresh_folder("input_record");
    fs::path file = dir / "rec.txt";
    std::string start_err;

    void start(const fs::path& p) {
        CaptureStderr();
        input_record_start(p.c_str());
        start_err = GetCapturedStderr();
    }
    std::string finish() {
        input_record_shutdown();
        return read_text(file);
    }
    void TearDown() override {
        input_record_shutdown();
        CaptureStdout();
        (void)input_script_install(nullptr);
        (void)GetCapturedStdout();
    }
};

TEST_F(InputRecord, RunsBecomeTokens) {
    start(file);
    EXPECT_EQ(start_err, "[AUTO] Recording live input to " + file.string() + " (cycle anchored)\n");
    EXPECT_TRUE(input_record_active());
    // Nothing pressed at all: the file holds a line feed alone.
    for (u64 t : {0, 100, 200}) input_record_observe(t, kNone, kNone);
    EXPECT_EQ(finish(), "\n");
    EXPECT_FALSE(input_record_active());

    // A held over three polls, released, pressed again: two tokens, each from
    // the first poll that saw the press to the poll that saw the change.
    start(file);
    input_record_observe(50, kNone, kNone);
    input_record_observe(100, kNone, kA);
    input_record_observe(150, kNone, kA);
    input_record_observe(300, kNone, kA);
    input_record_observe(400, kNone, kNone);
    input_record_observe(500, kNone, kA);
    input_record_observe(600, kNone, kNone);
    EXPECT_EQ(finish(), "c100:A:300,c500:A:100\n");

    // A change of lines ends a run too; letters go U D L R A B S T.
    start(file);
    input_record_observe(10, kNone, kA);
    input_record_observe(20, kNone, kAB);
    input_record_observe(30, 0xF0, 0xF0);
    input_record_observe(45, 0xFA, kB);
    input_record_observe(50, kNone, kNone);
    EXPECT_EQ(finish(), "c10:A:10,c20:AB:10,c30:UDLRABST:15,c45:URB:5\n");

    // The pending run is written at the end; one seen at a single poll only
    // lasted no time and is dropped.
    start(file);
    input_record_observe(10, kNone, kA);
    input_record_observe(70, kNone, kA);
    EXPECT_EQ(finish(), "c10:A:60\n");
    start(file);
    input_record_observe(10, kNone, kNone);
    input_record_observe(20, kNone, kA);
    EXPECT_EQ(finish(), "\n");
}

TEST_F(InputRecord, StartEndsTheRecordingBefore) {
    start(file);
    input_record_observe(0, kNone, kA);
    input_record_observe(9, kNone, kA);
    const fs::path second = dir / "second.txt";
    start(second);
    input_record_observe(100, kNone, kB);
    input_record_observe(110, kNone, kNone);
    input_record_shutdown();
    EXPECT_EQ(read_text(file), "c0:A:9\n");
    EXPECT_EQ(read_text(second), "c100:B:10\n");

    // A null or empty path ends the recording and starts nothing.
    start(file);
    input_record_observe(0, kNone, kA);
    input_record_observe(4, kNone, kA);
    start("");
    EXPECT_EQ(start_err, "");
    EXPECT_FALSE(input_record_active());
    EXPECT_EQ(read_text(file), "c0:A:4\n");
}

TEST_F(InputRecord, PathIsNormalisedWithSlashesAndFailuresLeaveItIdle) {
    fs::create_directories(dir / "sub");
    start(dir.string() + "/./sub/../rec.txt");
    EXPECT_EQ(start_err, "[AUTO] Recording live input to " + (dir / "rec.txt").string() + " (cycle anchored)\n");
    EXPECT_EQ(finish(), "\n");

    start(dir.string() + "//missing/./x.txt");
    EXPECT_EQ(start_err, "[AUTO] Failed to open input record file '" + (dir / "missing/x.txt").string() + "'\n");
    EXPECT_FALSE(input_record_active());
    input_record_observe(1, kNone, kA);  // idle: nothing happens
    input_record_shutdown();
}

// A recording that cannot be written (a full device) is said at once, at
// the first entry, and the recorder remembers it so the run can end with a
// failure; a later start without a path forgets it.
TEST_F(InputRecord, WriteFailureIsReportedAtOnce) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    start("/dev/full");
    EXPECT_TRUE(input_record_active());
    EXPECT_FALSE(input_record_failed());
    CaptureStderr();
    input_record_observe(10, kNone, kA);
    input_record_observe(20, kNone, kNone);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "[AUTO] Failed writing input record file '/dev/full': No space left on device; the recording is "
                   "lost\n");
    EXPECT_FALSE(input_record_active());
    EXPECT_TRUE(input_record_failed());
    input_record_observe(30, kNone, kA);  // idle afterwards
    input_record_shutdown();
    start("");
    EXPECT_FALSE(input_record_failed());

    // Nothing pressed: the closing line feed is what fails, at the end.
    start("/dev/full");
    CaptureStderr();
    input_record_shutdown();
    EXPECT_NE(GetCapturedStderr().find("[AUTO] Failed writing input record file '/dev/full'"), std::string::npos);
    EXPECT_TRUE(input_record_failed());
    start("");
}

TEST_F(InputRecord, StopsAtTheEntriesAScriptHolds) {
    start(file);
    u64 t = 0;
    CaptureStderr();
    for (int i = 0; i < kInputScriptMax + 5; ++i) {
        input_record_observe(t += 10, kNone, kA);
        input_record_observe(t += 10, kNone, kNone);
    }
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "[AUTO] Input recording stopped at 2048 entries, the most a script holds: " + file.string() +
                       "\n");
    EXPECT_FALSE(input_record_active());
    const std::string text = read_text(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(install_quietly(text));
    EXPECT_EQ(input_script_table.count, kInputScriptMax);
}

// Polls at random times with random host nibbles; the recording, installed
// as a script, presses exactly what was held at every poll but the last.
TEST_F(InputRecord, RecordingReplaysThePressesOfEveryPoll) {
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 20; ++round) {
        struct Poll {
            u64 t;
            u8 d, b;
        };
        std::vector<Poll> polls;
        u64 t = rng() % 1000;
        u8 d = kNone, b = kNone;
        for (int i = 0; i < 300; ++i) {
            if (rng() % 3 == 0) {
                d = static_cast<u8>(0xF0 | (rng() & 0x0F));
                b = static_cast<u8>(0xF0 | (rng() & 0x0F));
            }
            polls.push_back({t, d, b});
            t += 1 + rng() % 80000;
        }
        start(file);
        for (const Poll& p : polls) input_record_observe(p.t, p.d, p.b);
        const std::string text = finish();
        if (text == "\n") continue;
        ASSERT_TRUE(install_quietly(text)) << text;
        for (size_t i = 0; i + 1 < polls.size(); ++i) {
            u8 sd = 0, sb = 0;
            input_script_masks(polls[i].t, 0, &sd, &sb);
            ASSERT_EQ(sd, polls[i].d) << "round " << round << " poll " << i;
            ASSERT_EQ(sb, polls[i].b) << "round " << round << " poll " << i;
        }
    }
}

}  // namespace
