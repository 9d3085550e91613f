// --save-state-file, --load-state-file and --dump-state through the
// testbench program: a run stopped, saved and resumed ends in exactly the
// state of a run that was never stopped.
#include <gtest/gtest.h>

#include "frontend/cli_runner.h"
#include "support/rom_builder.h"
#include "support/rom_runner.h"

namespace {

const std::string kTestbench = std::string(VESPER_BIN_DIR) + "/vesperhollow-testbench";

class StateFilesCli : public ::testing::Test {
protected:
    void SetUp() override {
        ROM_RUNNER_REQUIRE_ROMS();
        dir = fresh_folder("persist_state_files");
        rom = rom_runner::rom_path("blargg/cpu_instrs/individual/02-interrupts.gb");
    }
    CliResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--rom", rom, "--headless"});
        return run_cli(kTestbench, args, dir, 120);
    }
    std::filesystem::path dir;
    std::string rom;
};

TEST_F(StateFilesCli, SavedAndResumedRunEndsLikeTheUninterruptedOne) {
    CliResult whole = run({"--limit-frames", "12", "--dump-state", "whole.json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    CliResult first = run({"--limit-frames", "8", "--save-state-file", "mid.state"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("[ZEPH] Saved state to mid.state\n"), std::string::npos) << first.out;
    CliResult second = run({"--limit-frames", "4", "--load-state-file", "mid.state", "--dump-state", "resumed.json"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("[ZEPH] Loaded state from mid.state\n"), std::string::npos) << second.out;

    const std::string a = read_text(dir / "whole.json");
    ASSERT_NE(a.find("\"total_cycles\": "), std::string::npos);
    EXPECT_EQ(read_text(dir / "resumed.json"), a);
}

TEST_F(StateFilesCli, DamagedStateFileStopsTheRun) {
    ASSERT_EQ(run({"--limit-frames", "2", "--save-state-file", "s.state"}).status, 0);
    std::filesystem::resize_file(dir / "s.state", 5000);
    CliResult r = run({"--limit-frames", "2", "--load-state-file", "s.state", "--dump-state", "x.json"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("[ZEPH] Failed to load savestate data: s.state\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to load execution state"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.json"));
}

// Battery RAM and the clock through two runs of the program on a clock
// cartridge made here (every byte a NOP).
class BatteryFilesCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fresh_folder("persist_battery_files");
        std::filesystem::create_directory(dir / "saves");
        write_bytes(dir / "clock.gb", RomBuilder(0x8000, 0x10, 0x02).title("CLOCKTEST").bytes);
    }
    CliResult run(const std::string& unix_time, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--rom", "clock.gb", "--headless", "--save-dir", "saves", "--rtc-unix-time",
                                   unix_time, "--limit-frames", "2"});
        return run_cli(kTestbench, args, dir, 60);
    }
    std::filesystem::path dir;
};

TEST_F(BatteryFilesCli, ClockAndRamSurviveARestartAndTheClockAdvances) {
    CliResult first = run("1000");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("[ZEPH] Saved battery RAM for 'CLOCKTEST'\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("[ZEPH] Saved RTC data for 'CLOCKTEST' (serialization v2)\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(dir / "saves/CLOCKTEST.sav"), 8192u);
    EXPECT_EQ(std::filesystem::file_size(dir / "saves/CLOCKTEST.rtc"), 40u);

    // 1 day, 1 hour, 1 minute and 1 second later.
    CliResult second = run("91061", {"--dump-state", "s.json"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("[ZEPH] Loaded battery RAM for 'CLOCKTEST'\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("[ZEPH] Loaded RTC data for 'CLOCKTEST' (serialization v2)\n"), std::string::npos);
    EXPECT_NE(read_text(dir / "s.json").find("\"rtc\": {\"seconds\": 1, \"minutes\": 1, \"hours\": 1, \"day_low\": 1, "
                                             "\"day_high\": 0,"),
              std::string::npos);
}

TEST_F(BatteryFilesCli, RejectedRamFileIsNeverOverwritten) {
    const std::vector<u8> short_file(8191, 0x5A);
    write_bytes(dir / "saves/CLOCKTEST.sav", short_file);
    CliResult r = run("1000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[ZEPH] Rejected battery RAM '"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("expected exactly 8192 bytes; automatic persistence overwrite suppressed\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("[ZEPH] Automatic persistence save suppressed because persisted data was rejected during "
                         "load\n"),
              std::string::npos);
    EXPECT_EQ(read_text(dir / "saves/CLOCKTEST.sav"), std::string(short_file.begin(), short_file.end()));
    EXPECT_FALSE(std::filesystem::exists(dir / "saves/CLOCKTEST.rtc"));
}

}  // namespace
