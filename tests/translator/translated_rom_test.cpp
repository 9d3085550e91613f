// One test ROM as a translated program: the verdict of the translated run
// must be the interpreter's verdict on the same ROM (run in this process by
// single interpreter steps), and the two must agree at the ends of slices.
#include <cstring>

#include "core/run_loop.h"
#include "diagnostics/differential.h"
#include "reference_run.h"
#include "support/rom_runner.h"

namespace {

using rom_runner::Judge;
using rom_runner::Model;
using rom_runner::Verdict;

constexpr Judge judge() {
    return VESPER_TEST_JUDGE == 'S' ? Judge::Serial : VESPER_TEST_JUDGE == 'M' ? Judge::CartRam : Judge::Registers;
}
constexpr u64 kMaxFrames = 3600;

// The same ROM through the interpreter, frame by frame as the runner does.
rom_runner::RomResult run_interpreted(Model model) {
    rom_runner::RomResult result;
    rom_runner::RomSession s;
    if (!s.load(VESPER_TEST_ROM, model)) {
        result.error = s.error();
        return result;
    }
    if (judge() == Judge::Registers) stop_on_test_breakpoint = 1;
    result.verdict = Verdict::Timeout;
    GuestContext* c = s.ctx();
    for (u64 frame = 0; frame < kMaxFrames && result.verdict == Verdict::Timeout; ++frame) {
        guest_begin_frame(c);
        c->stopped = 0;
        reference::run(c, kFrameCycles);
        result.verdict = rom_runner::judge_now(s, judge(), &result.text);
        result.frames = frame + 1;
    }
    return result;
}

class TranslatedRom : public testing::TestWithParam<Model> {};

TEST_P(TranslatedRom, GivesTheInterpretersVerdict) {
    ROM_RUNNER_REQUIRE_ROMS();
    const Model model = GetParam();
    const auto translated = rom_runner::run_rom({VESPER_TEST_ROM, model, judge(), kMaxFrames});
    ASSERT_NE(translated.verdict, Verdict::LoadError) << translated.describe();
    const auto interpreted = run_interpreted(model);
    RecordProperty("translated", translated.describe());
    RecordProperty("interpreted", interpreted.describe());
    if (interpreted.verdict != Verdict::Passed)
        GTEST_SKIP() << "the interpreter does not pass this ROM: " << interpreted.describe()
                     << "; translated: " << translated.describe();
    EXPECT_EQ(translated.verdict, Verdict::Passed)
        << "translated: " << translated.describe() << "\ninterpreted: " << interpreted.describe();
}

// Whole states at the ends of budgeted slices, for the first frames.
TEST_P(TranslatedRom, SlicesMatchInterpreter) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession tr, ref;
    ASSERT_TRUE(tr.load(VESPER_TEST_ROM, GetParam())) << tr.error();
    ASSERT_TRUE(ref.load(VESPER_TEST_ROM, GetParam())) << ref.error();
    static const u32 kBudgets[] = {4, 64, 1000, 70224, 456, 12, 9000};
    GuestContext* a = tr.ctx();
    GuestContext* b = ref.ctx();
    for (size_t i = 0; i < 700; ++i) {
        const u32 before = a->cycles;
        guest_run(a, kBudgets[i % std::size(kBudgets)]);
        // The same cycles on the reference side end at the same boundary.
        if (a->cycles != before) reference::run(b, a->cycles - b->cycles);
        a->stopped = b->stopped = 0;
        char text[256];
        ASSERT_TRUE(diff_compare_machines(a, b, true, text, sizeof text))
            << "slice " << i << " ending at pc " << std::hex << a->pc << ": " << text;
        if (a->frame_done) {
            guest_begin_frame(a);
            guest_begin_frame(b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TranslatedRom, testing::Values(Model::Dmg, Model::Cgb),
                         [](const testing::TestParamInfo<Model>& i) { return std::string(rom_runner::model_name(i.param)); });

}  // namespace
