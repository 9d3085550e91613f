// Frame sequencer edges, cycle conversion, the sample stream and the mix.
#include <cstdlib>

#include "apu_fixture.h"

namespace {

// Feeds CPU cycles the way the core does: spans of uneven length, the
// divider running on CPU cycles, the odd cycle of double speed carried.
struct Feeder {
    GuestContext* ctx;
    bool double_speed;
    u16 div = 0;
    u8 parity = 0;

    void feed(u64 cpu_cycles) {
        static const u32 pattern[] = {4, 3, 5, 12, 1, 7, 24, 8};  // sums to 64
        size_t i = 0;
        while (cpu_cycles > 0) {
            const u32 c = static_cast<u32>(std::min<u64>(pattern[i++ % 8], cpu_cycles));
            apu_catch_up(ctx, div, c, double_speed, parity);
            div = static_cast<u16>(div + c);
            if (double_speed) parity = static_cast<u8>((c & 1) ^ parity);
            cpu_cycles -= c;
        }
    }
};

struct StreamCase {
    bool double_speed;
    u8 nr51;
};

class ApuStream : public ApuTest, public ::testing::WithParamInterface<StreamCase> {};

// Channel 2 at frequency register 1792: (2048 - 1792) x 4 x 8 = 8,192 sound
// cycles per wave, 512 Hz.
TEST_P(ApuStream, OneSecondIs44100SamplesOf512Hz) {
    const StreamCase c = GetParam();
    w(0xFF25, c.nr51);
    w(0xFF16, 0x80);  // 50 % duty
    w(0xFF17, 0xF0);
    w(0xFF18, 0x00);
    w(0xFF19, 0x87);
    Feeder f{ctx.get(), c.double_speed};
    f.feed(c.double_speed ? 2ull * kSoundClock : kSoundClock);
    ASSERT_EQ(samples.size(), 44100u);

    const bool on_left = (c.nr51 & 0x20) != 0;
    const bool on_right = (c.nr51 & 0x02) != 0;
    int rises = 0;
    bool left_silent = true, right_silent = true;
    for (size_t i = 0; i < samples.size(); ++i) {
        left_silent &= samples[i].left == 0;
        right_silent &= samples[i].right == 0;
        if (i == 0) continue;
        const StereoSample& p = samples[i - 1];
        const StereoSample& s = samples[i];
        const int prev = on_right ? p.right : p.left;
        const int cur = on_right ? s.right : s.left;
        if (cur - prev > 5000) ++rises;
    }
    EXPECT_EQ(left_silent, !on_left);
    EXPECT_EQ(right_silent, !on_right);
    EXPECT_EQ(rises, 512);

    // Powered off: nothing more reaches the sink, however long it runs.
    w(0xFF26, 0x00);
    f.feed(kSoundClock);
    EXPECT_EQ(samples.size(), 44100u);
    EXPECT_EQ(apu->sound_cycles, 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ApuStream,
                         ::testing::Values(StreamCase{false, 0x02}, StreamCase{true, 0x02}, StreamCase{false, 0x20},
                                           StreamCase{true, 0x20}));

TEST_F(ApuTest, SampleFallsWhereItsPhaseIsCrossed) {
    std::vector<u64> at;
    for (u64 cycle = 1; cycle <= 5000; ++cycle) {
        apu_run(ctx.get(), apu, 1);
        while (at.size() < samples.size()) at.push_back(cycle);
    }
    ASSERT_EQ(at.size(), 52u);  // 5000 x 44100 / 4194304 = 52.6
    for (u64 k = 1; k <= at.size(); ++k) {
        EXPECT_EQ(at[k - 1], (k * kSoundClock + kSampleRate - 1) / kSampleRate) << k;
    }
}

TEST_F(ApuTest, CyclesUntilSampleFollowsThePhase) {
    EXPECT_EQ(apu_cycles_until_sample(apu), 96u);
    apu_run(ctx.get(), apu, 95);
    EXPECT_EQ(apu_cycles_until_sample(apu), 1u);
    apu_run(ctx.get(), apu, 1);
    EXPECT_EQ(samples.size(), 1u);
    EXPECT_EQ(apu_cycles_until_sample(apu), 95u);
}

struct DivCase {
    u16 old_divider;
    bool double_speed;
    bool steps;
};

class ApuDivWrite : public ApuTest, public ::testing::WithParamInterface<DivCase> {};

TEST_P(ApuDivWrite, StepsOnlyWhenTheEdgeBitFalls) {
    const DivCase c = GetParam();
    apu_div_event(apu, c.old_divider, c.double_speed);
    EXPECT_EQ(apu->frame_seq_step, c.steps ? 0u : 7u);
}

INSTANTIATE_TEST_SUITE_P(Edges, ApuDivWrite,
                         ::testing::Values(DivCase{0x1000, false, true}, DivCase{0x0FFF, false, false},
                                           DivCase{0x2000, false, false}, DivCase{0x2000, true, true},
                                           DivCase{0x1000, true, false}, DivCase{0xFFFF, true, true}));

TEST_F(ApuTest, DivWriteWhilePoweredOffDoesNothing) {
    w(0xFF26, 0x00);
    apu_div_event(apu, 0x1000, false);
    EXPECT_EQ(apu->frame_seq_step, 7u);
}

struct SpanCase {
    u16 div;
    u32 cycles;
    bool double_speed;
    u8 phase;
    u32 sound_cycles;
    u32 steps;
};

class ApuSpan : public ApuTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(ApuSpan, ConvertsCyclesAndFindsEdges) {
    const SpanCase c = GetParam();
    w(0xFF12, 0xF0);
    w(0xFF11, 0x3F);  // length 1: the first length step turns channel 1 off
    w(0xFF14, 0xC0);
    apu_catch_up(ctx.get(), c.div, c.cycles, c.double_speed, c.phase);
    EXPECT_EQ(apu->sound_cycles, c.sound_cycles);
    EXPECT_EQ((apu->frame_seq_step + 1) & 7, c.steps & 7);
    EXPECT_EQ(apu->ch1_enabled, c.steps == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, ApuSpan,
    ::testing::Values(SpanCase{0x1FFF, 1, false, 0, 1, 1},  // edge before the first cycle
                      SpanCase{0x1FFE, 1, false, 0, 1, 0}, SpanCase{0x1FFE, 2, false, 0, 2, 1},
                      SpanCase{0x0000, 0x2000, false, 0, 0x2000, 1}, SpanCase{0x0000, 0x1FFF, false, 0, 0x1FFF, 0},
                      SpanCase{0x0000, 0x6000, false, 0, 0x6000, 3}, SpanCase{0x1FFF, 1, true, 0, 0, 0},
                      SpanCase{0x3FFF, 1, true, 1, 1, 1}, SpanCase{0x0000, 3, true, 1, 2, 0},
                      SpanCase{0x0000, 3, true, 0, 1, 0}, SpanCase{0x0000, 0x8000, true, 0, 0x4000, 2}));

TEST_F(ApuTest, CatchUpIgnoresZeroCyclesMissingUnitAndPowerOff) {
    apu_catch_up(ctx.get(), 0x1FFF, 0, false, 0);
    apu_catch_up(nullptr, 0, 100, false, 0);
    EXPECT_EQ(apu->frame_seq_step, 7u);
    w(0xFF26, 0x00);
    apu_catch_up(ctx.get(), 0x1FFF, 10000, false, 0);
    EXPECT_EQ(apu->sound_cycles, 0u);
    EXPECT_EQ(apu->frame_seq_step, 7u);
    EXPECT_TRUE(samples.empty());
}

// A 64-step length runs out at the 127th edge (steps 0, 2, ... 126), which
// comes after the same guest time in both speeds.
TEST_F(ApuTest, LengthExpiresAtTheSameTimeInBothSpeeds) {
    for (bool ds : {false, true}) {
        apu_reset(apu);
        w(0xFF12, 0xF0);
        w(0xFF11, 0x00);
        w(0xFF14, 0xC0);
        Feeder f{ctx.get(), ds};
        const u64 scale = ds ? 2 : 1;
        f.feed((127ull * 8192 - 1) * scale);
        EXPECT_EQ(apu->ch1_enabled, 1) << ds;
        f.feed(scale);
        EXPECT_EQ(apu->ch1_enabled, 0) << ds;
    }
}

struct MixCase {
    u8 nr50;
    u8 nr51;
    i16 left;
    i16 right;
};

class ApuMix : public ApuTest, public ::testing::WithParamInterface<MixCase> {};

// Channels 1 and 2 at volume 15 with their duty bit high give +15 each.
TEST_P(ApuMix, FirstSampleIsRoutedAndScaled) {
    const MixCase c = GetParam();
    w(0xFF24, c.nr50);
    w(0xFF25, c.nr51);
    w(0xFF11, 0x80);
    w(0xFF12, 0xF0);
    w(0xFF14, 0x80);
    w(0xFF16, 0x80);
    w(0xFF17, 0xF0);
    w(0xFF19, 0x80);
    run(96);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].left, c.left);
    EXPECT_EQ(samples[0].right, c.right);
    i16 l = 0, r = 0;
    apu_last_sample(apu, &l, &r);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
}

INSTANTIATE_TEST_SUITE_P(Routing, ApuMix,
                         ::testing::Values(MixCase{0x77, 0xFF, 15360, 15360}, MixCase{0xF7, 0xFF, 15360, 15360},
                                           MixCase{0x07, 0xFF, 1920, 15360}, MixCase{0x70, 0x11, 7680, 960},
                                           MixCase{0x77, 0x21, 7680, 7680}, MixCase{0x77, 0x00, 0, 0},
                                           MixCase{0x77, 0xCC, 0, 0}));  // channels 3 and 4 have their DACs off

TEST_F(ApuTest, SilentChannelsWithDacsOnContributeMinus15) {
    w(0xFF25, 0xFF);
    w(0xFF12, 0xF0);  // DAC on, never triggered
    w(0xFF1A, 0x80);  // DAC on, channel off
    run(96);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].left, -30 * 8 * 64);
}

// A constant input must decay to exactly 0 from either side; rounding down
// would leave negative outputs stuck just below 0.
TEST_F(ApuTest, HighPassDecaysConstantInputToZeroFromBothSides) {
    w(0xFF25, 0xFF);
    w(0xFF12, 0xF0);
    run(96 * 4000);
    ASSERT_GE(samples.size(), 3000u);
    EXPECT_EQ(samples.front().left, -7680);
    EXPECT_LT(samples[1].left, 0);
    EXPECT_GT(samples[1].left, -7680);
    EXPECT_EQ(samples.back().left, 0);
    EXPECT_EQ(apu->hp_out_left, 0);

    samples.clear();
    w(0xFF12, 0x00);  // DAC off: input steps up to 0
    run(96 * 4000);
    EXPECT_EQ(samples.front().left, 7680);
    EXPECT_EQ(samples.back().left, 0);
}

// Outputs are clamped to 16 bits while the filter keeps the unclamped value.
TEST_F(ApuTest, FilterOutputIsClampedButKeptWhole) {
    w(0xFF25, 0x30);  // channels 1 and 2 on the left only
    w(0xFF11, 0x80);
    w(0xFF12, 0xF0);
    w(0xFF14, 0x80);
    w(0xFF16, 0x80);
    w(0xFF17, 0xF0);
    w(0xFF19, 0x80);
    apu->hp_out_left = 20000;
    apu->hp_out_right = -40000;
    run(96);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].left, 32767);
    EXPECT_EQ(apu->hp_out_left, 15360 + 19921);
    EXPECT_EQ(samples[0].right, -32768);
    EXPECT_EQ(apu->hp_out_right, -39843);  // -39,843.75 towards 0
}

}  // namespace
