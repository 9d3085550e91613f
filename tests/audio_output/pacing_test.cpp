// The tick arithmetic of frame pacing, exactly, and the real pacer's speed
// as printed figures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "audio_output_support.h"
#include "presentation/presenter.h"

namespace {

using wide = unsigned __int128;
constexpr u64 kMax = std::numeric_limits<u64>::max();

// The reference is computed in 128 bits and cannot wrap: even with a, b and c all at kMax, a × b +
// c is (2^64 - 1) × 2^64, below 2^128.
TEST(FramePacing, MulDivKeepsTheWholeProduct) {
    struct Case {
        u64 a, b, c, d;
    };
    // In the saturating row the quotient is kMax + 2, so kMax comes back while the remainder is
    // still the true one, 2. In the last row 2^65 over 2^63 + 1 gives 3 and leaves 2^63 - 3; a
    // 64-bit product would have wrapped to 0.
    const Case cases[] = {
        {7022400, 1000000000, 0, 419430400},
        {0xFFFFFFFFull * 100, 1000000000, 419430399, 419430400},
        {kMax, kMax, kMax, kMax - 1} /* saturates, see below */,
        {kMax, 3, 5, kMax},
        {123456789, 987654321, 42, 1},
        {1, 1, 0, 7},
        {0, kMax, kMax, 2},
        {0x8000000000000000ull, 4, 0, 0x8000000000000001ull},
    };
    for (const Case& c : cases) {
        const wide n = static_cast<wide>(c.a) * c.b + c.c;
        const wide q = n / c.d;
        u64 rem = 0;
        const u64 got = pace_mul_div(c.a, c.b, c.c, c.d, &rem);
        EXPECT_EQ(rem, static_cast<u64>(n % c.d)) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_EQ(got, q > kMax ? kMax : static_cast<u64>(q)) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
}

// At 10^9 counts per second, cycles × f × 100 passes 2^64 after about 44 s
// of guest time in one step.
TEST(FramePacing, LongSliceAtANanosecondCounter) {
    // 185,000,000 cycles are about 44.1 s of guest time: times 10^9 × 100 that is 1.85 × 10^19,
    // just past 2^64 (about 1.845 × 10^19), so the smaller value already needs the wide product.
    for (u32 cycles : {185000000u, 0xFFFFFFFFu}) {
        FramePacer p{};
        const u64 ticks = pace_step_ticks(&p, cycles, 1000000000, 100);
        const wide n = static_cast<wide>(cycles) * 1000000000u * 100u;
        const wide d = 100u * 4194304u;
        EXPECT_EQ(ticks, static_cast<u64>(n / d)) << cycles;
        EXPECT_EQ(p.remainder, static_cast<u64>(n % d)) << cycles;
    }
    FramePacer p{};
    EXPECT_EQ(pace_step_ticks(&p, 0xFFFFFFFFu, 1000000000, 100), 1023999999761ull);  // 1,024 s
}

TEST(FramePacing, RemaindersCarrySoStepsAddUpExactly) {
    struct Case {
        u64 frequency;
        i32 speed;
        u32 cycles;
    };
    const Case cases[] = {{1000000000, 100, 70224}, {1000000000, 37, 70224}, {3579545, 250, 70224},
                          {10000000, 500, 12345},   {1000000000, 100, 1},    {24000000, 99, 70224}};
    constexpr u64 kSteps = 1000;
    for (const Case& c : cases) {
        FramePacer p{};
        u64 sum = 0;
        for (u64 k = 0; k < kSteps; ++k) sum += pace_step_ticks(&p, c.cycles, c.frequency, c.speed);
        const wide total = static_cast<wide>(kSteps) * c.cycles * c.frequency * 100;
        const wide d = static_cast<wide>(c.speed) * 4194304u;
        EXPECT_EQ(sum, static_cast<u64>(total / d)) << c.frequency << " Hz at " << c.speed << " %";
        EXPECT_EQ(p.remainder, static_cast<u64>(total % d)) << c.frequency << " Hz at " << c.speed << " %";
    }
}

TEST(FramePacing, FasterSpeedsShortenStepsInProportion) {
    FramePacer at100{};
    const u64 one = pace_step_ticks(&at100, 70224, 1000000000, 100);
    // The second step uses the same pacer, so it starts from the first one's remainder, as the
    // steps at 250 % do among themselves.
    const u64 two = one + pace_step_ticks(&at100, 70224, 1000000000, 100);
    EXPECT_EQ(one, 16742706u);  // 16.74 ms
    FramePacer at500{}, at250{};
    u64 fifths = 0, two_fifths = 0;
    for (int k = 0; k < 5; ++k) {
        // One step at 500 % is 3,348,541.26 ticks. Five truncated steps would reach only
        // 16,742,705; the carried fractions add up to the one tick missing.
        fifths += pace_step_ticks(&at500, 70224, 1000000000, 500);
        two_fifths += pace_step_ticks(&at250, 70224, 1000000000, 250);
    }
    EXPECT_EQ(fifths, one) << "five steps at 500 % last one at 100 %";
    EXPECT_EQ(two_fifths, two) << "five steps at 250 % last two at 100 %";
}

TEST(FramePacing, EveryStepLastsAtLeastOneTick) {
    FramePacer p{};
    // One cycle at 1 Hz is 100 / 419,430,400 of a tick. The quotient 0 is raised to 1, but the
    // remainder stays 100, as if no tick had been added.
    EXPECT_EQ(pace_step_ticks(&p, 1, 1, 100), 1u);
    EXPECT_EQ(p.remainder, 100u);
    FramePacer zero{}, one{};
    EXPECT_EQ(pace_step_ticks(&zero, 70224, 1000000000, 0), pace_step_ticks(&one, 70224, 1000000000, 1))
        << "a speed below 1 % paces as 1 %";
}

TEST(FramePacing, DeadlineStartsAtTheFirstStepAndRunsOn) {
    FramePacer p{};
    pace_advance_deadline(&p, 5000, 100);
    EXPECT_EQ(p.deadline, 5100u);
    // Now is 9000, long past the deadline of 5100, yet the new deadline is 5100 + 100 and not
    // 9100. Only a pacer whose deadline is still 0 starts from now.
    pace_advance_deadline(&p, 9000, 100);
    EXPECT_EQ(p.deadline, 5200u) << "a late step shortens the next wait, not the deadline";
}

TEST(FramePacing, LateResetOnlyMoreThanThreeStepsBehind) {
    struct Case {
        u64 now;
        bool reset;
    };
    // With the deadline at 1000 and steps of 100 ticks the limit is 1300, itself still accepted.
    // From 1301 on the deadline becomes now and the carried remainder is dropped.
    for (const Case& c : {Case{1000, false}, Case{1299, false}, Case{1300, false}, Case{1301, true},
                          Case{1000000000, true}}) {
        // The initializers are positional: deadline first, remainder second. Reordering the
        // members of FramePacer would silently change what these tests set up.
        FramePacer p{1000, 77, 0, 0, 0};
        EXPECT_EQ(pace_late_reset(&p, c.now, 100), c.reset) << c.now;
        EXPECT_EQ(p.deadline, c.reset ? c.now : 1000u) << c.now;
        EXPECT_EQ(p.remainder, c.reset ? 0u : 77u) << c.now;
    }
    FramePacer p{1000, 0, 0, 0, 0};
    // Three steps of 2^63 - 1 ticks wrap to 2^63 - 3 in 64 bits; compared with that, a lag of kMax
    // - 1000 would wrongly count as too late.
    EXPECT_FALSE(pace_late_reset(&p, kMax, kMax / 2)) << "three huge steps do not overflow";
}

// Time gained while no wait was made (the sound unit off, the ring empty)
// must not come back as one long wait: a deadline more than four steps, or
// four whole frames when the step is shorter, ahead of now is pulled back.
TEST(FramePacing, EarlyResetOnlyMoreThanFourStepsOrFramesAhead) {
    struct Case {
        u64 deadline, ticks, frame_ticks;
        bool reset;
    };
    const u64 now = 10000;
    // The limit is four times the longer of step and frame, here 400 ticks past 10000 in the rows
    // next to it. A reset always goes to now plus one step, so the row with 50-tick steps lands on
    // 10050 although the frame set its limit. The deadline of 9000 lies behind now and must not
    // turn into a huge unsigned lead.
    for (const Case& c : {Case{10400, 100, 50, false}, Case{10401, 100, 50, true}, Case{10401, 50, 100, true},
                          Case{10400, 10, 100, false}, Case{9000, 100, 100, false}, Case{now, 100, 100, false},
                          Case{kMax, 100, 100, true}}) {
        FramePacer p{c.deadline, 77, 0, 0, 0};
        EXPECT_EQ(pace_early_reset(&p, now, c.ticks, c.frame_ticks), c.reset) << c.deadline;
        EXPECT_EQ(p.deadline, c.reset ? now + c.ticks : c.deadline) << c.deadline;
        EXPECT_EQ(p.remainder, c.reset ? 0u : 77u) << c.deadline;
    }
    FramePacer p{kMax, 0, 0, 0, 0};
    // Four such steps wrap to 2^64 - 4, which is less than the lead of 2^64 - 1, so a wrapped
    // limit would cause a reset.
    EXPECT_FALSE(pace_early_reset(&p, 0, kMax / 2, 1)) << "four huge steps do not overflow";
}

TEST(FramePacing, SleepsInMillisecondsAndSpinsTheLast) {
    struct Case {
        u64 us;
        u32 ms;
    };
    // The sleep is kept well short of the wait, since a sleep may overrun: 10,000 us sleeps 8 ms
    // and leaves 2 ms to spin. From 1,501 to 4,000 us the sleep is 1 ms, and up to 1,500 us there
    // is none.
    for (const Case& c : {Case{10000, 8}, Case{4001, 2}, Case{4000, 1}, Case{3900, 1}, Case{1501, 1},
                          Case{1500, 0}, Case{1200, 0}, Case{0, 0}}) {
        EXPECT_EQ(pace_sleep_ms(c.us), c.ms) << c.us << " us";
    }
}

TEST(FramePacing, HeadlessAndBackgroundStepsAreNotPaced) {
    audio_test::sound_defaults();
    frame_pacer = FramePacer{};
    // Each round sets exactly one of the two flags, so either must be enough by itself to skip the
    // wait. The pacer is cleared only before the loop, so the checks after it cover both rounds.
    for (int mode = 0; mode < 2; ++mode) {
        frontend.headless = mode == 0;
        frontend.focus_paused = mode == 1;
        frame_pace(0);
        FrameTimings t{};
        frame_timing_get(&t);
        EXPECT_EQ(t.paced_cycles, 70224u) << "0 cycles is one frame";
        EXPECT_EQ(t.vsync_ms, 0.0);
        frame_pace(1234);
        frame_timing_get(&t);
        EXPECT_EQ(t.paced_cycles, 1234u);
    }
    EXPECT_EQ(frame_pacer.wait_count, 0u);
    EXPECT_EQ(frame_pacer.deadline, 0u);
    audio_test::sound_defaults();
}

// Figures, not assertions: 60 frames take about a second at 100 % and a
// fifth of one at 500 %.
TEST(FramePacing, SixtyFramesOfRealTime) {
    audio_test::sound_defaults();
    for (const i32 speed : {100, 500}) {
        // A fresh pacer for each speed keeps the deadline and wait totals of the 100 % run out of
        // the 500 % figures.
        frame_pacer = FramePacer{};
        frontend.speed_percent = speed;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < 60; ++k) frame_pace(70224);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ PACING   ] 60 frames at %d %%: %.3f s (expected %.3f s), mean wait %.2f ms\n", speed, s,
                    60.0 * 70224 * 100 / (speed * 4194304.0), frame_pacer.wait_total_ms / frame_pacer.wait_count);
        // Elapsed time depends on the host's load, so only the count is asserted: one wait for
        // each of the 60 steps.
        EXPECT_EQ(frame_pacer.wait_count, 60u);
        FrameTimings t{};
        frame_timing_get(&t);
        EXPECT_EQ(t.paced_cycles, 70224u);
    }
    audio_test::sound_defaults();
    frame_pacer = FramePacer{};
}

}  // namespace
