// Every ROM of the verdict tables, on both models: the save-state bytes at
// several frames are the same with the deferred paths of guest time (the
// picture unit left behind while nothing can see it, counters-only ticks,
// sound in spans, the timer in spans, tile runs) as with the exact
// reference paths (every unit stepped with every tick, the timer cycle by
// cycle, sound with every tick, single drawing dots).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "roms/rom_tables.h"
#include "support/rom_runner.h"
#include "support/state_bytes.h"

namespace {

using rom_runner::Model;

constexpr u64 kCheckFrames[] = {1, 15, 60};

struct EquivalenceCase {
    std::string path;
    Model model;
};

std::vector<EquivalenceCase> all_cases() {
    std::vector<std::string> paths = cpu_rom_table_paths();
    for (const auto& list : {sound_rom_table_paths(), video_rom_table_paths()})
        paths.insert(paths.end(), list.begin(), list.end());
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::vector<EquivalenceCase> cases;
    for (const std::string& p : paths) {
        cases.push_back({p, Model::Dmg});
        cases.push_back({p, Model::Cgb});
    }
    return cases;
}

void PrintTo(const EquivalenceCase& c, std::ostream* os) { *os << c.path << " on " << rom_runner::model_name(c.model); }

std::string case_name(const testing::TestParamInfo<EquivalenceCase>& info) {
    std::string s = info.param.path;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s + "_" + rom_runner::model_name(info.param.model);
}

class DeferredTime : public testing::TestWithParam<EquivalenceCase> {};

TEST_P(DeferredTime, SaveStatesMatchExactPaths) {
    ROM_RUNNER_REQUIRE_ROMS();
    const EquivalenceCase& c = GetParam();
    rom_runner::RomSession fast, exact;
    ASSERT_TRUE(fast.load(c.path, c.model)) << fast.error();
    ASSERT_TRUE(exact.load(c.path, c.model)) << exact.error();
    exact.ctx()->ppu_trace_file = state_bytes::exact_trace_file();
    ASSERT_NE(exact.ctx()->ppu_trace_file, nullptr);
    u64 frame = 0;
    for (const u64 check : kCheckFrames) {
        for (; frame < check; ++frame) {
            fast.run_frame();
            const state_bytes::ExactPaths reference;
            exact.run_frame();
        }
        const std::vector<u8> a = state_bytes::of(fast.ctx());
        std::vector<u8> b;
        {
            const state_bytes::ExactPaths reference;
            b = state_bytes::of(exact.ctx());
        }
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(persist_test::first_difference(a, b), "") << "after frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(RomTables, DeferredTime, testing::ValuesIn(all_cases()), case_name);

// The exact paths must be a different way of getting there: a state taken
// part-way through a frame from a machine whose picture unit is behind is
// still the state of a machine stepped dot by dot.
TEST(DeferredTime, StatesTakenMidFrameMatch) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession fast, exact;
    const char* rom = "blargg/cpu_instrs/individual/02-interrupts.gb";
    ASSERT_TRUE(fast.load(rom, Model::Cgb)) << fast.error();
    ASSERT_TRUE(exact.load(rom, Model::Cgb)) << exact.error();
    for (const u32 slice : {1000u, 4567u, 30000u, 12u, 70224u, 99u, 50000u}) {
        for (rom_runner::RomSession* s : {&fast, &exact}) {
            if (s->ctx()->frame_done) guest_begin_frame(s->ctx());
            s->ctx()->stopped = 0;
        }
        guest_run(fast.ctx(), slice);
        {
            const state_bytes::ExactPaths reference;
            guest_run(exact.ctx(), slice);
        }
        const std::vector<u8> a = state_bytes::of(fast.ctx());
        const std::vector<u8> b = state_bytes::of(exact.ctx());
        ASSERT_EQ(persist_test::first_difference(a, b), "") << "after a slice of " << slice;
    }
}

// Samples reach the host with the same values in the same order, and by
// the end of each frame's run the same number of them, whether sound runs
// in long spans or is stepped with every tick.
struct SampleTally {
    u64 count = 0;
    u64 hash = 0;
};
SampleTally g_tallies[2];

void tally_fast(GuestContext*, i16 left, i16 right) {
    g_tallies[0].count += 1;
    g_tallies[0].hash = g_tallies[0].hash * 1000003u + static_cast<u16>(left) * 65536u + static_cast<u16>(right);
}
void tally_exact(GuestContext*, i16 left, i16 right) {
    g_tallies[1].count += 1;
    g_tallies[1].hash = g_tallies[1].hash * 1000003u + static_cast<u16>(left) * 65536u + static_cast<u16>(right);
}

TEST(DeferredTime, SamplesMatchExactPaths) {
    ROM_RUNNER_REQUIRE_ROMS();
    for (const char* rom : {"blargg/dmg_sound/rom_singles/02-len_ctr.gb", "blargg/cgb_sound/rom_singles/04-sweep.gb",
                            "blargg/cpu_instrs/individual/02-interrupts.gb"}) {
        for (const Model model : {Model::Dmg, Model::Cgb}) {
            rom_runner::RomSession fast, exact;
            ASSERT_TRUE(fast.load(rom, model)) << fast.error();
            ASSERT_TRUE(exact.load(rom, model)) << exact.error();
            HostCallbacks host = fast.ctx()->host;
            host.audio_sample = tally_fast;
            guest_set_host_callbacks(fast.ctx(), &host);
            host.audio_sample = tally_exact;
            guest_set_host_callbacks(exact.ctx(), &host);
            g_tallies[0] = g_tallies[1] = SampleTally{};
            for (int frame = 0; frame < 120; ++frame) {
                fast.run_frame();
                {
                    const state_bytes::ExactPaths reference;
                    exact.run_frame();
                }
                ASSERT_EQ(g_tallies[0].count, g_tallies[1].count) << rom << " frame " << frame;
                ASSERT_EQ(g_tallies[0].hash, g_tallies[1].hash) << rom << " frame " << frame;
            }
            EXPECT_GT(g_tallies[0].count, 0u) << rom;
        }
    }
}

}  // namespace
