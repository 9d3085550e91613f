// --save-state-file, --load-state-file and --dump-state through the
// testbench program: a run stopped, saved and resumed ends in exactly the
// state of a run that was never stopped.
#include <gtest/gtest.h>

#include "frontend/cli_runner.h"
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

}  // namespace
