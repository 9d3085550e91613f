// One test ROM as a translated program: the verdict of the translated run
// must be the interpreter's verdict on the same ROM (run in this process by
// single interpreter steps), and the two must agree at the ends of slices.
#include <cstring>

#include "core/run_loop.h"
#include "diagnostics/differential.h"
#include "reference_run.h"
#include "support/rom_runner.h"
#include "support/state_bytes.h"
#include "translated_rom.h"

namespace {

using rom_runner::Judge;
using rom_runner::Model;
using rom_runner::Verdict;

Judge judge() {
    return vesper_test_judge == 'S'   ? Judge::Serial
           : vesper_test_judge == 'M' ? Judge::CartRam
           : vesper_test_judge == 'T' ? Judge::ScreenText
                                      : Judge::Registers;
}
constexpr u64 kMaxFrames = 3600;

// The same ROM through the interpreter, frame by frame as the runner does.
rom_runner::RomResult run_interpreted(Model model) {
    rom_runner::RomResult result;
    rom_runner::RomSession s;
    if (!s.load(vesper_test_rom, model)) {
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
    const auto translated = rom_runner::run_rom({vesper_test_rom, model, judge(), kMaxFrames});
    ASSERT_NE(translated.verdict, Verdict::LoadError) << translated.describe();
    const auto interpreted = run_interpreted(model);
    RecordProperty("translated", translated.describe());
    RecordProperty("interpreted", interpreted.describe());
    // A ROM the interpreter fails (a rule of the system differs from the
    // hardware) must fail the same way translated.
    EXPECT_EQ(translated.verdict, interpreted.verdict)
        << "translated: " << translated.describe() << "\ninterpreted: " << interpreted.describe();
}

// Whole states at the ends of budgeted slices, for the first frames.
TEST_P(TranslatedRom, SlicesMatchInterpreter) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession tr, ref;
    ASSERT_TRUE(tr.load(vesper_test_rom, GetParam())) << tr.error();
    ASSERT_TRUE(ref.load(vesper_test_rom, GetParam())) << ref.error();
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

// Save-state bytes at several frames, but for the records of where code ran:
// translated code with the deferred paths of guest time against the
// interpreter on the exact reference paths.
TEST_P(TranslatedRom, SaveStatesMatchExactInterpreter) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession tr, ref;
    ASSERT_TRUE(tr.load(vesper_test_rom, GetParam())) << tr.error();
    ASSERT_TRUE(ref.load(vesper_test_rom, GetParam())) << ref.error();
    ref.ctx()->ppu_trace_file = state_bytes::exact_trace_file();
    ASSERT_NE(ref.ctx()->ppu_trace_file, nullptr);
    u64 frame = 0;
    for (const u64 check : {u64{1}, u64{15}, u64{60}}) {
        for (; frame < check; ++frame) {
            for (GuestContext* c : {tr.ctx(), ref.ctx()}) {
                guest_begin_frame(c);
                c->stopped = 0;
            }
            guest_run(tr.ctx(), kFrameCycles);
            const state_bytes::ExactPaths reference;
            reference::run(ref.ctx(), kFrameCycles);
        }
        const std::vector<u8> a = state_bytes::without_run_records(state_bytes::of(tr.ctx()));
        std::vector<u8> b;
        {
            const state_bytes::ExactPaths reference;
            b = state_bytes::without_run_records(state_bytes::of(ref.ctx()));
        }
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(persist_test::first_difference(a, b), "") << "after frame " << frame;
    }
}

// The differential tester's own comparison: a translated step against an
// interpreted one, registers and units after every step, all memories at
// the end (every step would make this test slow).
TEST_P(TranslatedRom, DifferentialStepsMatch) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession tr, ref;
    ASSERT_TRUE(tr.load(vesper_test_rom, GetParam())) << tr.error();
    ASSERT_TRUE(ref.load(vesper_test_rom, GetParam())) << ref.error();
    DiffOptions o{2000000, 0, 0, 0, 0, 0, 0, nullptr};
    DiffReport r{};
    EXPECT_TRUE(run_differential(tr.ctx(), ref.ctx(), &o, &r)) << r.message << " at step " << r.failing_step;
    char text[256];
    EXPECT_TRUE(diff_compare_machines(tr.ctx(), ref.ctx(), true, text, sizeof text)) << text;
}

// Instructions the interpreter ran from ROM addresses (fallback sites start
// blocks; a block that starts in ROM stays there until its transfer).
u64 rom_interpreted_instructions(const GuestContext* c) {
    u64 n = 0;
    for (u16 i = 0; i < c->fallback_site_count; ++i)
        if (c->fallback_sites[i].pc < 0x8000) n += c->fallback_sites[i].instructions;
    return n;
}

// With the ROM's own entry trace as seed, nearly all ROM code runs translated.
TEST_P(TranslatedRom, RomCodeRunsTranslated) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession tr, ref;
    ASSERT_TRUE(tr.load(vesper_test_rom, GetParam())) << tr.error();
    ASSERT_TRUE(ref.load(vesper_test_rom, GetParam())) << ref.error();
    fallback_recording = 1;
    for (int frame = 0; frame < 300; ++frame) {
        for (GuestContext* c : {tr.ctx(), ref.ctx()}) {
            guest_begin_frame(c);
            c->stopped = 0;
        }
        guest_run(tr.ctx(), kFrameCycles);
        reference::run(ref.ctx(), kFrameCycles);
    }
    const u64 all = rom_interpreted_instructions(ref.ctx());
    const u64 left = rom_interpreted_instructions(tr.ctx());
    if (ref.ctx()->fallback_sites_dropped || all == 0) GTEST_SKIP() << "ROM instructions not countable here";
    const double share = 100.0 * (1.0 - static_cast<double>(left) / static_cast<double>(all));
    RecordProperty("translated_share", std::to_string(share));
    std::printf("[COVERAGE] %s %s: %.2f%% of %llu ROM instructions ran translated\n", vesper_test_rom,
                rom_runner::model_name(GetParam()), share, static_cast<unsigned long long>(all));
    EXPECT_GT(share, 95.0);
}

INSTANTIATE_TEST_SUITE_P(Models, TranslatedRom, testing::Values(Model::Dmg, Model::Cgb),
                         [](const testing::TestParamInfo<Model>& i) { return std::string(rom_runner::model_name(i.param)); });

}  // namespace
