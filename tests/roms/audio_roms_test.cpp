// Sound test ROMs, run headless and judged by the $A000 block. Where the
// system's own sound rules differ from the hardware the ROMs were written
// against, the table expects the failure and names the rule.
#include <cctype>
#include <string>

#include "support/rom_runner.h"
#include "roms/rom_tables.h"

namespace {

using rom_runner::Judge;
using rom_runner::Model;
using rom_runner::Verdict;

enum class Expect { Pass, Fail, Timeout };

struct SoundRomCase {
    const char* path;
    Model model;
    Expect expect;
    const char* detail;  // for a failure: text the ROM's own report must hold
    const char* reason;  // the system's rule behind an expected failure
};

constexpr Model D = Model::Dmg;
constexpr Model C = Model::Cgb;
constexpr Expect P = Expect::Pass;
constexpr Expect F = Expect::Fail;
// The slowest passing ROM reports after about 290 frames.
constexpr u64 kMaxFrames = 600;

const char* const kLengthEnable = "enabling length in NRx4 never clocks the length counter; only sequencer steps do";
const char* const kSweepShift0 = "a sweep step with shift 0 neither calculates nor checks for overflow";
const char* const kNegateExit = "an NR10 write only stores the value: leaving negate mode never disables channel 1";
const char* const kPowerLengths = "power off clears the length counters and ignores NRx1 writes on both models";
const char* const kWaveReads = "wave RAM reads give the addressed byte at any time, also while channel 3 plays";
const char* const kWaveTrigger = "no DMG wave RAM corruption when channel 3 is triggered while playing";
const char* const kWaveWrites = "wave RAM writes store at the addressed byte at any time, also while channel 3 plays";

#define DMG_SOUND(n) "blargg/dmg_sound/rom_singles/" n
#define CGB_SOUND(n) "blargg/cgb_sound/rom_singles/" n

// clang-format off
const SoundRomCase kCases[] = {
    {DMG_SOUND("01-registers.gb"), D, P, "", ""},
    {DMG_SOUND("02-len_ctr.gb"), D, P, "", ""},
    {DMG_SOUND("03-trigger.gb"), D, F, "Failed #3", kLengthEnable},
    {DMG_SOUND("04-sweep.gb"), D, F, "Failed #3", kSweepShift0},
    {DMG_SOUND("05-sweep_details.gb"), D, F, "Failed #4", kNegateExit},
    {DMG_SOUND("06-overflow_on_trigger.gb"), D, P, "", ""},
    {DMG_SOUND("07-len_sweep_period_sync.gb"), D, Expect::Timeout, "", kSweepShift0},  // waits for a sweep overflow
    {DMG_SOUND("08-len_ctr_during_power.gb"), D, F, "Failed", kPowerLengths},
    {DMG_SOUND("09-wave_read_while_on.gb"), D, F, "Failed", kWaveReads},
    {DMG_SOUND("10-wave_trigger_while_on.gb"), D, F, "Failed", kWaveTrigger},
    {DMG_SOUND("11-regs_after_power.gb"), D, F, "Failed #4", kPowerLengths},
    {DMG_SOUND("12-wave_write_while_on.gb"), D, F, "Failed", kWaveWrites},
    {CGB_SOUND("01-registers.gb"), C, P, "", ""},
    {CGB_SOUND("02-len_ctr.gb"), C, P, "", ""},
    {CGB_SOUND("03-trigger.gb"), C, F, "Failed #3", kLengthEnable},
    {CGB_SOUND("04-sweep.gb"), C, F, "Failed #3", kSweepShift0},
    {CGB_SOUND("05-sweep_details.gb"), C, F, "Failed #4", kNegateExit},
    {CGB_SOUND("06-overflow_on_trigger.gb"), C, P, "", ""},
    {CGB_SOUND("07-len_sweep_period_sync.gb"), C, Expect::Timeout, "", kSweepShift0},
    {CGB_SOUND("08-len_ctr_during_power.gb"), C, P, "", ""},
    {CGB_SOUND("09-wave_read_while_on.gb"), C, F, "Failed", kWaveReads},
    {CGB_SOUND("10-wave_trigger_while_on.gb"), C, P, "", ""},
    {CGB_SOUND("11-regs_after_power.gb"), C, P, "", ""},
    // Finds the play position by reading wave RAM while channel 3 plays, then
    // writes while it plays (sub-test 6).
    {CGB_SOUND("12-wave.gb"), C, F, "Failed #2", kWaveReads},
};
// clang-format on

#undef DMG_SOUND
#undef CGB_SOUND

void PrintTo(const SoundRomCase& c, std::ostream* os) { *os << c.path << " on " << rom_runner::model_name(c.model); }

std::string case_name(const testing::TestParamInfo<SoundRomCase>& info) {
    std::string s = info.param.path;
    s = s.substr(std::string("blargg/").size());
    const size_t slash = s.find('/');
    s = s.substr(0, slash) + "_" + s.substr(s.rfind('/') + 1);
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

class SoundRoms : public testing::TestWithParam<SoundRomCase> {};

TEST_P(SoundRoms, GivesExpectedVerdict) {
    ROM_RUNNER_REQUIRE_ROMS();
    const SoundRomCase& c = GetParam();
    const auto r = rom_runner::run_rom({c.path, c.model, Judge::CartRam, kMaxFrames});
    ASSERT_NE(r.verdict, Verdict::LoadError) << r.describe();
    RecordProperty("verdict", r.describe());
    switch (c.expect) {
    case Expect::Pass:
        EXPECT_EQ(r.verdict, Verdict::Passed) << r.describe();
        break;
    case Expect::Fail:
        // Pinned to the sub-test, so a fault that fails it earlier shows.
        EXPECT_EQ(r.verdict, Verdict::Failed) << r.describe() << "; expected because " << c.reason;
        EXPECT_NE(r.text.find(c.detail), std::string::npos) << r.describe() << "; expected because " << c.reason;
        break;
    case Expect::Timeout:
        EXPECT_EQ(r.verdict, Verdict::Timeout) << r.describe() << "; expected because " << c.reason;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SoundRoms, testing::ValuesIn(kCases), case_name);

}  // namespace

std::vector<std::string> sound_rom_table_paths() {
    std::vector<std::string> paths;
    for (const SoundRomCase& c : kCases) paths.push_back(c.path);
    return paths;
}
