// CPU, timer, DMA, interrupt and bank-controller test ROMs, run headless on
// the interpreter and judged by their own verdicts.
#include <cctype>
#include <string>
#include <vector>

#include "support/rom_runner.h"

namespace {

using rom_runner::Judge;
using rom_runner::Model;
using rom_runner::Verdict;

enum class Expect { Pass, Fail, Waiting };

struct RomCase {
    const char* path;
    Model model;
    Judge judge;
    Expect expect;
    const char* reason;  // why a ROM is expected to fail or is waiting
};

constexpr Model D = Model::Dmg;
constexpr Model C = Model::Cgb;
constexpr Judge S = Judge::Serial;
constexpr Judge R = Judge::Registers;
constexpr Judge M = Judge::CartRam;

const char* const kWaitPpu = "waiting for the picture unit (needs LY/STAT or frames)";

// clang-format off
const RomCase kCases[] = {
#define BLARGG_BOTH(p, j) {p, D, j, Expect::Pass, ""}, {p, C, j, Expect::Pass, ""}
    BLARGG_BOTH("blargg/cpu_instrs/individual/01-special.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/02-interrupts.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/03-op_sp_hl.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/04-op_r_imm.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/05-op_rp.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/06-ld_r_r.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/07-jr_jp_call_ret_rst.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/08-misc_instrs.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/09-op_r_r.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/10-bit_ops.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/11-op_a_hl.gb", S),
    BLARGG_BOTH("blargg/instr_timing/instr_timing.gb", S),
    BLARGG_BOTH("blargg/mem_timing/individual/01-read_timing.gb", S),
    BLARGG_BOTH("blargg/mem_timing/individual/02-write_timing.gb", S),
    BLARGG_BOTH("blargg/mem_timing/individual/03-modify_timing.gb", S),
    BLARGG_BOTH("blargg/halt_bug.gb", M),
#undef BLARGG_BOTH
};
// clang-format on

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.path << " on " << rom_runner::model_name(c.model); }

std::string case_name(const testing::TestParamInfo<RomCase>& info) {
    std::string s = info.param.path;
    const size_t slash = s.find('/');
    if (slash != std::string::npos) s = s.substr(slash + 1);
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s + "_" + rom_runner::model_name(info.param.model);
}

class CpuRoms : public testing::TestWithParam<RomCase> {};

TEST_P(CpuRoms, GivesExpectedVerdict) {
    ROM_RUNNER_REQUIRE_ROMS();
    const RomCase& c = GetParam();
    const auto r = rom_runner::run_rom({c.path, c.model, c.judge});
    ASSERT_NE(r.verdict, Verdict::LoadError) << r.describe();
    RecordProperty("verdict", r.describe());
    switch (c.expect) {
    case Expect::Pass:
        EXPECT_EQ(r.verdict, Verdict::Passed) << r.describe();
        break;
    case Expect::Fail:
        // An expected failure that starts passing means the table is stale.
        EXPECT_NE(r.verdict, Verdict::Passed) << "now passes; expected to fail because " << c.reason;
        break;
    case Expect::Waiting:
        GTEST_SKIP() << c.reason << " (now " << r.describe() << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CpuRoms, testing::ValuesIn(kCases), case_name);

}  // namespace
