/*
 * Tests persist_transaction_v1, which writes new contents to a stage file ending in .tmp-v1 and
 * then renames it over the target. The rule under test is that the target holds either its
 * complete old or its complete new contents, whether the call succeeds, meets an injected fault,
 * hits a real file system error or is killed midway. Faults are armed through two global
 * variables, a mode and the kind of data it applies to, which the fixture clears after each test.
 */
#include "persistence/staged_replace.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

class StagedReplace : public ScratchTest {
protected:
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave a fault armed, and the globals would
        // carry it into the next test.
        transaction_fault_mode = 0;
        transaction_fault_kind = 0;
        ScratchTest::TearDown();
    }
    // Matches on the suffix alone and looks only at the top level of the scratch folder, where the
    // targets are.
    bool stage_left() const {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().string().ends_with(".tmp-v1")) return true;
        return false;
    }
};

TEST_F(StagedReplace, ReplacesAndLeavesNoStage) {
    const fs::path target = file("t.sav");
    write_file(target, {9, 9, 9, 9, 9});
    // Shorter than the five old bytes, so a tail left over from the old file would show up in the
    // comparison.
    const std::vector<u8> fresh = {1, 2, 3};
    ASSERT_TRUE(persist_transaction_v1(target.c_str(), fresh.data(), fresh.size(), PERSIST_BATTERY_RAM));
    EXPECT_EQ(read_file(target), fresh);
    EXPECT_FALSE(stage_left());

    // Length zero is a valid save: it yields an empty file, neither an error nor a removed target.
    ASSERT_TRUE(persist_transaction_v1(target.c_str(), fresh.data(), 0, PERSIST_BATTERY_RAM));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(StagedReplace, FaultModesKeepThePreviousFile) {
    struct Case {
        u32 mode;
        const char* message;
        // True only for mode 3, which stops between staging and rename as a crash would; the other
        // modes leave no stage file behind.
        bool stage_kept;
    } cases[] = {
        {1, "rejected staged write", false},
        {2, "failed before staging", false},
        {3, "interrupted after staging", true},
        {4, "rejected staged write", false},
    };
    const std::vector<u8> old_bytes = {7, 7, 7, 7};
    const std::vector<u8> fresh(100, 0x55);
    for (const Case& c : cases) {
        const fs::path target = file("f.rtc");
        // Each round ends with the fresh bytes in place, so the old contents must be put back
        // before the next fault.
        write_file(target, old_bytes);
        transaction_fault_mode = c.mode;
        transaction_fault_kind = PERSIST_RTC_DATA;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(persist_transaction_v1(target.c_str(), fresh.data(), fresh.size(), PERSIST_RTC_DATA));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("[ZEPH] RTC data transaction v1 ") + c.message), std::string::npos)
            << c.mode << ": " << err;
        EXPECT_EQ(read_file(target), old_bytes) << c.mode;
        EXPECT_EQ(stage_left(), c.stage_kept) << c.mode;
        EXPECT_EQ(transaction_fault_mode, 0u) << "fires once";
        // The next transaction runs normally (and reuses a leftover stage).
        ASSERT_TRUE(persist_transaction_v1(target.c_str(), fresh.data(), fresh.size(), PERSIST_RTC_DATA));
        EXPECT_EQ(read_file(target), fresh);
        EXPECT_FALSE(stage_left());
    }
}

TEST_F(StagedReplace, FaultForOtherKindStaysPending) {
    const fs::path target = file("k.sav");
    const std::vector<u8> bytes = {1};
    transaction_fault_mode = 2;
    transaction_fault_kind = PERSIST_RTC_DATA;
    // The armed kind does not match, so this save succeeds and the mode stays 2 until the RTC save
    // below meets it.
    EXPECT_TRUE(persist_transaction_v1(target.c_str(), bytes.data(), 1, PERSIST_BATTERY_RAM));
    EXPECT_EQ(transaction_fault_mode, 2u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(persist_transaction_v1(file("k.rtc").c_str(), bytes.data(), 1, PERSIST_RTC_DATA));
    testing::internal::GetCapturedStderr();
}

TEST_F(StagedReplace, MissingFolderAndUnreplaceableTarget) {
    const std::vector<u8> bytes = {1, 2};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(persist_transaction_v1(file("none/x.sav").c_str(), bytes.data(), 2, PERSIST_BATTERY_RAM));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("battery RAM transaction v1 could not stage"), std::string::npos) << err;
    // The missing parent folder is not created along the way.
    EXPECT_FALSE(fs::exists(file("none")));

    // A directory in the target's place makes the rename fail (works as root).
    fs::create_directory(file("busy.sav"));
    write_file(file("busy.sav") / "inside", {5});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(persist_transaction_v1(file("busy.sav").c_str(), bytes.data(), 2, PERSIST_BATTERY_RAM));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not atomically replace '" + file("busy.sav").string() + "': "), std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_directory(file("busy.sav")));
    // After a failed rename the stage file is removed, unlike after the simulated interruption of
    // mode 3.
    EXPECT_FALSE(stage_left());
}

// A writer killed at random points never leaves a partial target.
TEST_F(StagedReplace, SigkillDuringTransactionsLeavesOldOrNew) {
    const fs::path target = file("crash.sav");
    // The two contents differ in both length and fill byte, so a cut or mixed file equals neither.
    const std::vector<u8> a(48 * 1024, 'A');
    const std::vector<u8> b(80 * 1024, 'B');
    // The target must exist before the first round, because a kill can arrive before any rename
    // has happened.
    write_file(target, a);
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no exit: the child never returns into the test code and ends only by
            // the signal.
            for (u32 i = 0;; ++i) {
                const std::vector<u8>& v = (i & 1) ? a : b;
                persist_transaction_v1(target.c_str(), v.data(), v.size(), PERSIST_BATTERY_RAM);
            }
        }
        // Waits 200 to 20199 microseconds. The fixed seed repeats the delays, but where the kill
        // lands still depends on scheduling.
        usleep(200 + rng() % 20000);
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child has been reaped no rename can still be under way, so the read below sees
        // a settled file.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::vector<u8> now = read_file(target);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

}  // namespace
