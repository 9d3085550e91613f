// --save-state-file, --load-state-file and --dump-state through the
// testbench program: a run stopped, saved and resumed ends in exactly the
// state of a run that was never stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>


#include "frontend/cli_runner.h"
#include "persistence/savestate.h"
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

// A state the program saved, altered so the picture unit's LCDC says off
// while its I/O byte FF40 says on: refused with a message and the run stops
// at once (before, the unit never finished a frame and the run never ended).
TEST_F(StateFilesCli, StateWithTheLcdOffInTheUnitButOnInFf40IsRefused) {
    ASSERT_EQ(run({"--limit-frames", "4", "--save-state-file", "s.state"}).status, 0);
    std::string bytes = read_text(dir / "s.state");
    ASSERT_GT(bytes.size(), kSavestateHeaderSize);
    u32 eram_size = 0;
    std::memcpy(&eram_size, bytes.data() + 20, 4);
    const size_t io = kSavestateHeaderSize + kCoreStateBlockSize + eram_size + 32768 + 16384 + 160 + 127;
    const size_t ppu = io + 129;
    ASSERT_GT(bytes.size(), ppu);
    ASSERT_EQ(static_cast<u8>(bytes[io + 0x40]), 0x91);
    ASSERT_EQ(static_cast<u8>(bytes[ppu]), 0x91);  // lcdc leads the record
    bytes[ppu] = 0;
    write_bytes(dir / "s.state", std::vector<u8>(bytes.begin(), bytes.end()));
    const CliResult r = run_cli(kTestbench, {"--rom", rom, "--headless", "--limit-frames", "60", "--load-state-file",
                                             "s.state"},
                                dir, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("[ZEPH] Savestate is inconsistent: the picture unit holds 00 for FF40, the I/O byte 91: "
                         "s.state\n"),
              std::string::npos)
        << r.err;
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

// A FIFO in place of the battery RAM file and the clock file: the start
// does not block in open(), both are refused with a message, the run ends
// normally and the FIFOs are still there (no save replaced them).
TEST_F(BatteryFilesCli, FifosInPlaceOfTheSaveFilesAreRefusedAndKept) {
    for (const char* name : {"saves/CLOCKTEST.sav", "saves/CLOCKTEST.rtc"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    const CliResult r = run_cli(kTestbench,
                                {"--rom", "clock.gb", "--headless", "--save-dir", "saves", "--limit-frames", "2"}, dir,
                                30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[ZEPH] Rejected battery RAM '"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CLOCKTEST.sav': not a regular file; automatic persistence overwrite suppressed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("CLOCKTEST.rtc': not a regular file"), std::string::npos) << r.err;
    for (const char* name : {"saves/CLOCKTEST.sav", "saves/CLOCKTEST.rtc"})
        EXPECT_TRUE(std::filesystem::is_fifo(dir / name)) << name;
}

// config.ini a link to /dev/zero or a FIFO, runtime_prefs.ini a FIFO: the
// start neither spins nor blocks, says why the defaults are used, and leaves
// each node as it was.
TEST(SettingsFilesCli, SettingsFilesThatAreNotRegularAreRefusedAtStart) {
    ROM_RUNNER_REQUIRE_ROMS();
    const std::string rom = rom_runner::rom_path("blargg/cpu_instrs/individual/02-interrupts.gb");
    for (bool fifo : {false, true}) {
        const std::filesystem::path dir = fresh_folder(fifo ? "settings_fifo" : "settings_zero");
        const std::filesystem::path prefs = dir / "xdg/plinthos/runtime/runtime_prefs.ini";
        std::filesystem::create_directories(prefs.parent_path());
        if (fifo)
            ASSERT_EQ(::mkfifo((dir / "config.ini").c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", dir / "config.ini");
        ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
        const CliResult r = run_cli(kTestbench, {"--rom", rom, "--headless", "--limit-frames", "2"}, dir, 30,
                                    {"XDG_DATA_HOME=" + (dir / "xdg").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("[Config] Failed to open 'config.ini' for reading: not a regular file; using the "
                             "defaults\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("[SDL] Failed to read runtime prefs '" + prefs.string() + "': not a regular file"),
                  std::string::npos)
            << r.err;
        const auto config = std::filesystem::symlink_status(dir / "config.ini");
        EXPECT_TRUE(fifo ? std::filesystem::is_fifo(config) : std::filesystem::is_symlink(config));
        EXPECT_TRUE(std::filesystem::is_fifo(prefs));
    }
}

}  // namespace
