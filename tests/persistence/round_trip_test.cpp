// A state saved at frame N and loaded into a fresh machine runs on exactly
// as the machine that was never stopped.
#include "diagnostics/differential.h"
#include "persistence_support.h"
#include "support/rom_runner.h"

using namespace persist_test;
using rom_runner::Model;
using rom_runner::RomSession;

namespace {

struct RoundTrip {
    const char* rom;
    Model model;
    u64 save_frame;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RoundTrip; without it a failing case would be shown as raw bytes.
void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.rom << " on " << rom_runner::model_name(r.model); }

class SavestateRoundTrip : public ScratchTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SavestateRoundTrip, LoadedStateRunsAsTheUninterruptedMachine) {
    ROM_RUNNER_REQUIRE_ROMS();
    const RoundTrip& r = GetParam();
    RomSession straight;
    ASSERT_TRUE(straight.load(r.rom, r.model)) << straight.error();
    for (u64 i = 0; i < r.save_frame; ++i) straight.run_frame();
    ASSERT_GT(straight.ctx()->total_cycles, 0u) << "the machine did not run";

    const std::string path = file("rt.state").string();
    // A successful load reports on stdout; the capture spans the save and the load to keep the
    // test log readable.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(savestate_write(straight.ctx(), path.c_str()));

    // The second session runs no frame of its own before the load. It needs the same ROM, since a
    // state of another image is refused.
    RomSession resumed;
    ASSERT_TRUE(resumed.load(r.rom, r.model)) << resumed.error();
    ASSERT_TRUE(savestate_read(resumed.ctx(), path.c_str()));
    testing::internal::GetCapturedStdout();
    // Comparing before any frame runs separates a bad restore from a divergence that only shows
    // once the machines move.
    ASSERT_EQ(first_difference(machine_image(resumed.ctx()), machine_image(straight.ctx())), "");

    // Both machines advance in lockstep, so the first bad frame is named; with save_frame 20 this
    // covers frames 21 to 50. machine_image sees only what a state carries, so something left out
    // of the state is caught when its effect reaches those bytes or the second comparison.
    for (u64 frame = 1; frame <= 30; ++frame) {
        straight.run_frame();
        resumed.run_frame();
        ASSERT_EQ(first_difference(machine_image(resumed.ctx()), machine_image(straight.ctx())), "")
            << "frame N+" << frame;
        // Zeroed so that the failure message is a valid string even if the comparison writes
        // nothing.
        char text[256] = {};
        ASSERT_TRUE(diff_compare_machines(straight.ctx(), resumed.ctx(), true, text, sizeof(text)))
            << "frame N+" << frame << ": " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roms, SavestateRoundTrip,
    ::testing::Values(RoundTrip{"blargg/cpu_instrs/individual/02-interrupts.gb", Model::Dmg, 20},
                      RoundTrip{"blargg/cpu_instrs/individual/01-special.gb", Model::Cgb, 25},
                      RoundTrip{"dmg-acid2/dmg-acid2.gb", Model::Dmg, 4},
                      RoundTrip{"cgb-acid2/cgb-acid2.gbc", Model::Cgb, 4},
                      RoundTrip{"blargg/dmg_sound/rom_singles/03-trigger.gb", Model::Dmg, 40},
                      RoundTrip{"blargg/cgb_sound/rom_singles/09-wave_read_while_on.gb", Model::Cgb, 40}));

// A ROM interrupted half-way by a save and a load still reaches its verdict.
TEST_F(ScratchTest, InterruptedRomStillPasses) {
    ROM_RUNNER_REQUIRE_ROMS();
    const char* rom = "blargg/cpu_instrs/individual/01-special.gb";
    const std::string path = file("mid.state").string();
    testing::internal::CaptureStdout();
    {
        // The inner scope destroys the first session before the second exists, so the file is the
        // only thing handed over.
        RomSession first;
        ASSERT_TRUE(first.load(rom, Model::Dmg)) << first.error();
        for (int i = 0; i < 60; ++i) first.run_frame();
        // If the verdict were already out at frame 60, the second half would prove nothing about
        // the load.
        ASSERT_EQ(first.serial().find("Passed"), std::string::npos) << "save earlier: already done";
        ASSERT_TRUE(savestate_write(first.ctx(), path.c_str()));
    }
    RomSession second;
    ASSERT_TRUE(second.load(rom, Model::Dmg)) << second.error();
    ASSERT_TRUE(savestate_read(second.ctx(), path.c_str()));
    testing::internal::GetCapturedStdout();
    std::string text;
    rom_runner::Verdict v = rom_runner::Verdict::Timeout;
    // Timeout doubles as "no verdict yet": the loop stops at the first other verdict, and after
    // 3000 frames without one the value left over fails the check below.
    for (int i = 0; i < 3000 && v == rom_runner::Verdict::Timeout; ++i) {
        second.run_frame();
        v = rom_runner::judge_now(second, rom_runner::Judge::Serial, &text);
    }
    EXPECT_EQ(v, rom_runner::Verdict::Passed) << text;
}

}  // namespace
