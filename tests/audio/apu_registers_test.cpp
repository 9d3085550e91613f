// Register reads and writes, power control, triggers, save and restore.
#include <climits>
#include <cstring>

#include "apu_fixture.h"

namespace {

// Checks the sound unit at register level, mostly by writing registers and then reading either the
// masked register or the ApuState field behind it. Time moves in three ways: run() goes through
// apu_catch_up, apu_run clocks the channels for an exact number of cycles, and
// apu_frame_sequencer_step performs one length, sweep or envelope step by hand. Some tests set
// state fields directly to reach a situation without running up to it. The last tests save,
// restore and reject state images.
TEST_F(ApuTest, ResetStateReadsBackWithMasks) {
    EXPECT_EQ(r(0xFF26), 0xF0);  // stored low nibble 1 is never shown
    EXPECT_EQ(r(0xFF10), 0x80);
    EXPECT_EQ(r(0xFF11), 0xBF);
    EXPECT_EQ(r(0xFF12), 0xF3);
    EXPECT_EQ(r(0xFF24), 0x77);
    EXPECT_EQ(r(0xFF25), 0xF3);
    // The field holds the step done last, so 7 makes step 0 the next one.
    EXPECT_EQ(apu->frame_seq_step, 7u);
    EXPECT_EQ(apu->reserved_a4, 95u);
    // One second is 4194304 cycles, and 4194304 / 44100 is about 95.1, so from phase 0 the first
    // sample falls due on cycle 96.
    EXPECT_EQ(apu_cycles_until_sample(apu), 96u);
}

struct MaskCase {
    u16 address;
    u8 written;
    // Bits that cannot be read come back as 1. For NR11 only the duty bits are readable, so 0x80
    // gives 0x80 | 0x3F = 0xBF.
    u8 expected;
};

class ApuReadMask : public ApuTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ApuReadMask, ReadGivesMaskedValue) {
    const MaskCase c = GetParam();
    w(0xFF12, 0x00);  // keep channels silent; triggers below must not matter
    w(c.address, c.written);
    EXPECT_EQ(r(c.address), c.expected) << std::hex << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, ApuReadMask,
    ::testing::Values(MaskCase{0xFF10, 0x00, 0x80}, MaskCase{0xFF10, 0x7F, 0xFF}, MaskCase{0xFF11, 0x80, 0xBF},
                      MaskCase{0xFF13, 0x12, 0xFF}, MaskCase{0xFF14, 0x07, 0xBF}, MaskCase{0xFF14, 0x40, 0xFF},
                      MaskCase{0xFF15, 0x00, 0xFF}, MaskCase{0xFF16, 0x40, 0x7F}, MaskCase{0xFF17, 0x5A, 0x5A},
                      MaskCase{0xFF18, 0x00, 0xFF}, MaskCase{0xFF19, 0x00, 0xBF}, MaskCase{0xFF1A, 0x00, 0x7F},
                      MaskCase{0xFF1B, 0x00, 0xFF}, MaskCase{0xFF1C, 0x00, 0x9F}, MaskCase{0xFF1C, 0x60, 0xFF},
                      MaskCase{0xFF1D, 0x00, 0xFF}, MaskCase{0xFF1E, 0x00, 0xBF}, MaskCase{0xFF1F, 0x00, 0xFF},
                      MaskCase{0xFF20, 0x00, 0xFF}, MaskCase{0xFF21, 0x34, 0x34}, MaskCase{0xFF22, 0x9C, 0x9C},
                      MaskCase{0xFF23, 0x00, 0xBF}, MaskCase{0xFF24, 0x00, 0x00}, MaskCase{0xFF25, 0x5A, 0x5A},
                      MaskCase{0xFF27, 0x00, 0xFF}, MaskCase{0xFF2F, 0x00, 0xFF}, MaskCase{0xFF30, 0xA5, 0xA5},
                      MaskCase{0xFF3F, 0x3C, 0x3C}));

TEST_F(ApuTest, NoSoundUnitReadsFfAndIgnoresWrites) {
    RuntimeOptions o{};
    o.audio_enabled = 0;
    std::unique_ptr<GuestContext, CtxDeleter> silent(guest_context_create(&o));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->apu, nullptr);
    apu_write(silent.get(), 0xFF24, 0x00);
    EXPECT_EQ(apu_read(silent.get(), 0xFF24), 0xFF);
    EXPECT_EQ(apu_read_pcm12(nullptr), 0);
    // The largest u32 stands for no sample to come, so a caller taking a minimum is not held back
    // by it.
    EXPECT_EQ(apu_cycles_until_sample(nullptr), 0xFFFFFFFFu);
    // Nonzero start values show that the null call really writes zeros.
    i16 l = 5, rr = 5;
    apu_last_sample(nullptr, &l, &rr);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(rr, 0);
}

// For channels 1, 2 and 4 the DAC is on while any of the upper five bits is set: 0x08 keeps it on
// at volume 0, and 0x07 holds only the period and turns it off. Channel 3 uses bit 7 of NR30
// alone.
struct DacCase {
    u16 dac_reg;
    u16 trigger_reg;
    u8 value;
    u8 status_bit;
    bool stays_on;
};

class ApuDac : public ApuTest, public ::testing::WithParamInterface<DacCase> {};

TEST_P(ApuDac, DacOffDisablesTheChannel) {
    const DacCase c = GetParam();
    w(c.dac_reg, c.dac_reg == 0xFF1A ? 0x80 : 0xF0);
    w(c.trigger_reg, 0x80);
    // Proves the channel was on first, so a cleared status bit afterwards comes from the DAC
    // write.
    ASSERT_EQ(r(0xFF26) & c.status_bit, c.status_bit);
    w(c.dac_reg, c.value);
    EXPECT_EQ((r(0xFF26) & c.status_bit) != 0, c.stays_on);
}

INSTANTIATE_TEST_SUITE_P(Channels, ApuDac,
                         ::testing::Values(DacCase{0xFF12, 0xFF14, 0x08, 1, true}, DacCase{0xFF12, 0xFF14, 0x07, 1, false},
                                           DacCase{0xFF17, 0xFF19, 0x08, 2, true}, DacCase{0xFF17, 0xFF19, 0x00, 2, false},
                                           DacCase{0xFF1A, 0xFF1E, 0x80, 4, true}, DacCase{0xFF1A, 0xFF1E, 0x7F, 4, false},
                                           DacCase{0xFF21, 0xFF23, 0x0F, 8, true}, DacCase{0xFF21, 0xFF23, 0x07, 8, false}));

TEST_F(ApuTest, TriggerWithDacOffLeavesChannelOff) {
    w(0xFF17, 0x07);
    w(0xFF19, 0x80);
    EXPECT_EQ(r(0xFF26) & 2, 0);
    EXPECT_EQ(apu->ch2_length, 64);  // a trigger that finds length 0 loads the maximum
}

TEST_F(ApuTest, SweepOverflowAtTriggerDisablesChannelOne) {
    w(0xFF12, 0xF0);
    w(0xFF13, 0xFF);
    w(0xFF10, 0x11);
    w(0xFF14, 0x87);  // 0x7FF + 0x3FF >= 2048
    EXPECT_EQ(apu->ch1_enabled, 0);
    w(0xFF10, 0x10);  // shift 0: no overflow check at all
    w(0xFF14, 0x87);
    EXPECT_EQ(apu->ch1_enabled, 1);
    EXPECT_EQ(apu->ch1_sweep_enabled, 1);
    // With period and shift both 0 the sweep stays disabled. Above, period 1 alone was enough to
    // enable it.
    w(0xFF10, 0x00);
    w(0xFF14, 0x87);
    EXPECT_EQ(apu->ch1_sweep_enabled, 0);
}

TEST_F(ApuTest, LengthLoads) {
    // The counter is loaded with the maximum minus the written value: 256 - 0 = 256 for channel 3,
    // 64 - 63 = 1 for channel 1. Channel 4 ignores the top two bits, so 0xC0 counts as 0 and gives
    // 64.
    w(0xFF1B, 0x00);
    EXPECT_EQ(apu->ch3_length, 256);
    w(0xFF1B, 0xFF);
    EXPECT_EQ(apu->ch3_length, 1);
    w(0xFF11, 0x3F);
    EXPECT_EQ(apu->ch1_length, 1);
    w(0xFF20, 0xC0);
    EXPECT_EQ(apu->ch4_length, 64);
}

TEST_F(ApuTest, PowerOffClearsRegistersButKeepsWaveRam) {
    w(0xFF30, 0x12);
    w(0xFF3F, 0xEF);
    w(0xFF12, 0xF0);
    w(0xFF14, 0x80);
    w(0xFF11, 0x20);
    run(1000);
    // A planted value makes it visible whether power-off touches the filter history.
    apu->hp_out_left = 1234;
    w(0xFF26, 0x00);
    EXPECT_EQ(r(0xFF26), 0x70);
    EXPECT_EQ(r(0xFF12), 0x00);
    EXPECT_EQ(r(0xFF24), 0x00);
    EXPECT_EQ(apu->ch1_length, 0);
    EXPECT_EQ(apu->ch1_enabled, 0);
    EXPECT_EQ(apu->sample_phase, 0u);
    EXPECT_EQ(apu->hp_out_left, 1234);  // filter history survives
    EXPECT_EQ(apu->reserved_a4, 95u);
    EXPECT_EQ(r(0xFF30), 0x12);
    EXPECT_EQ(r(0xFF3F), 0xEF);

    // While off only NR52 and wave RAM take writes.
    w(0xFF11, 0x3F);
    w(0xFF24, 0x77);
    w(0xFF31, 0x99);
    EXPECT_EQ(apu->ch1_length, 0);
    EXPECT_EQ(r(0xFF24), 0x00);
    EXPECT_EQ(r(0xFF31), 0x99);
    // Without power no sample falls due, hence the same value as for a missing unit.
    EXPECT_EQ(apu_cycles_until_sample(apu), 0xFFFFFFFFu);

    w(0xFF26, 0x80);
    EXPECT_EQ(r(0xFF26), 0xF0);
    EXPECT_EQ(apu->frame_seq_step, 7u);
    w(0xFF11, 0x3F);
    EXPECT_EQ(apu->ch1_length, 1);
}

TEST_F(ApuTest, PcmRegistersShowCurrentOutputs) {
    w(0xFF11, 0x80);  // 50 %: position 0 high
    w(0xFF12, 0xA0);
    w(0xFF14, 0x80);
    w(0xFF16, 0x00);  // 12.5 %: position 0 low
    w(0xFF17, 0xF0);
    w(0xFF19, 0x80);
    // Channel 1 is in the low nibble and channel 2 in the high one, so volume 10 beside a low
    // square wave reads 0x0A.
    EXPECT_EQ(apu_read_pcm12(apu), 0x0A);
    w(0xFF30, 0xC3);
    w(0xFF1A, 0x80);
    w(0xFF1C, 0x40);  // volume code 2: sample >> 1
    // Volume 7 is set so that a 0 in the high nibble can only come from the LFSR bit.
    w(0xFF21, 0x70 | 0x08);
    w(0xFF1E, 0x80);
    w(0xFF23, 0x80);  // LFSR 0x7FFF: bit 0 set, channel 4 shows 0
    // Position 0 holds the high nibble of 0xC3: 0xC >> 1 = 6. Position 1 holds 3, which gives 3 >>
    // 1 = 1.
    EXPECT_EQ(apu_read_pcm34(apu), 0x06);
    apu->ch3_position = 1;
    EXPECT_EQ(apu_read_pcm34(apu), 0x01);
    w(0xFF26, 0x00);
    EXPECT_EQ(apu_read_pcm12(apu), 0);
    EXPECT_EQ(apu_read_pcm34(apu), 0);
}

TEST_F(ApuTest, FrameSequencerLengthSweepEnvelope) {
    w(0xFF12, 0xF1);  // volume 15, decrease, period 1
    // 64 - 0x3E = 2, so the channel lasts for two length steps, steps 0 and 2.
    w(0xFF11, 0x3E);  // length 2
    w(0xFF10, 0x11);  // sweep period 1, up, shift 1
    w(0xFF13, 0x00);
    w(0xFF14, 0xC1);  // length enabled, frequency 0x100
    ASSERT_EQ(apu->ch1_enabled, 1);
    apu_frame_sequencer_step(apu);  // step 0: length 2 -> 1
    EXPECT_EQ(apu->ch1_length, 1);
    EXPECT_EQ(apu->ch1_enabled, 1);
    apu_frame_sequencer_step(apu);  // step 1: nothing
    apu_frame_sequencer_step(apu);  // step 2: length 1 -> 0, channel off before the sweep
    EXPECT_EQ(apu->ch1_enabled, 0);
    EXPECT_EQ(r(0xFF13), 0xFF);     // write-only

    // Reloads the length that has run out, and the trigger on the next line turns the channel on
    // again.
    w(0xFF11, 0x00);
    w(0xFF14, 0x81);  // length disabled, retrigger at step 2
    for (int i = 0; i < 4; ++i) apu_frame_sequencer_step(apu);  // steps 3-6: sweep at 6
    // 0x100 + (0x100 >> 1) = 0x180. The result goes to the shadow and also back into NR13 and the
    // low bits of NR14, checked below.
    EXPECT_EQ(apu->ch1_sweep_shadow, 0x180);
    EXPECT_EQ(apu->nr13, 0x80);
    EXPECT_EQ(apu->nr14 & 7, 1);
    apu_frame_sequencer_step(apu);  // step 7: envelope
    EXPECT_EQ(apu->ch1_volume, 14);
}

TEST_F(ApuTest, SweepOverflowDuringPlayDisablesWithoutStoringSecondValue) {
    w(0xFF12, 0xF0);
    w(0xFF10, 0x11);
    w(0xFF13, 0x00);
    w(0xFF14, 0x85);  // 0x500: +0x280 = 0x780 fits, next 0xB40 does not
    ASSERT_EQ(apu->ch1_enabled, 1);
    // Makes the next step number 2, which clocks the sweep.
    apu->frame_seq_step = 1;
    apu_frame_sequencer_step(apu);
    // The first sum is stored before the second check, 0x780 + 0x3C0 = 0xB40, turns the channel
    // off.
    EXPECT_EQ(apu->ch1_sweep_shadow, 0x780);
    EXPECT_EQ(apu->ch1_enabled, 0);
}

TEST_F(ApuTest, EnvelopeStopsAtLimits) {
    w(0xFF17, 0xE9);  // volume 14, increase, period 1
    w(0xFF19, 0x80);
    // Setting 6 again after each call makes every step number 7, the envelope step. Volume goes
    // 14, 15 and then stays at 15.
    apu->frame_seq_step = 6;
    for (int i = 0; i < 3; ++i) {
        apu_frame_sequencer_step(apu);
        apu->frame_seq_step = 6;
    }
    EXPECT_EQ(apu->ch2_volume, 15);
    w(0xFF17, 0x18);  // volume 1, period 0: envelope off
    w(0xFF19, 0x80);
    // The loop left the step at 6, so this too is an envelope step, and period 0 leaves the volume
    // alone.
    apu_frame_sequencer_step(apu);
    EXPECT_EQ(apu->ch2_volume, 1);
}

// The noise register is a maximal-length LFSR: 32,767 states in 15-bit mode
// and 127 in 7-bit mode. Wrong taps or a wrong width give other periods.
struct LfsrCase {
    u8 nr43;
    u32 period;
    // Starting from 0x7FFF the two low bits are equal, so a 0 is fed in: 0x3FFF in 15-bit mode.
    // The 7-bit mode also clears bit 6, giving 0x3FBF.
    u16 after_one;
};

class ApuNoise : public ApuTest, public ::testing::WithParamInterface<LfsrCase> {};

TEST_P(ApuNoise, LfsrPeriod) {
    const LfsrCase c = GetParam();
    w(0xFF21, 0xF0);
    w(0xFF22, c.nr43);  // divisor 8
    w(0xFF23, 0x80);
    // Eight cycles at divisor 8 are exactly one LFSR clock, so n below counts clocks.
    apu_run(ctx.get(), apu, 8);
    EXPECT_EQ(apu->ch4_lfsr, c.after_one);
    apu_run(ctx.get(), apu, 8 * 20);  // past the start-up bits of the 7-bit mode
    // The whole register is compared, so in 7-bit mode the ones left in the upper bits from the
    // trigger must have been shifted out first.
    const u16 start = apu->ch4_lfsr;
    u32 n = 0;
    do {
        apu_run(ctx.get(), apu, 8);
        ++n;
    } while (apu->ch4_lfsr != start && n < 40000);
    EXPECT_EQ(n, c.period);
}

INSTANTIATE_TEST_SUITE_P(Modes, ApuNoise,
                         ::testing::Values(LfsrCase{0x00, 32767, 0x3FFF}, LfsrCase{0x08, 127, 0x3FBF}));

// Several noise clocks in one run of the unit (the fast divisors clock up to
// a dozen times between two samples) leave the same register, timer and
// samples as one cycle at a time, in both widths.
class ApuNoiseSpans : public ApuTest, public ::testing::WithParamInterface<u8> {};

TEST_P(ApuNoiseSpans, LongRunsClockAsSingleCycles) {
    struct Outcome {
        u16 lfsr;
        u32 timer;
        std::vector<StereoSample> samples;
    };
    // Every call starts from a fresh context and an empty vector, so outcomes differ only by the
    // step size.
    auto play = [&](u32 step) {
        make_context(0);
        samples.clear();
        w(0xFF21, 0xF0);
        w(0xFF22, GetParam());
        w(0xFF23, 0x80);
        w(0xFF25, 0x88);
        for (u32 done = 0; done < 60000;) {
            // The last piece is shortened so that each step size totals 60000 cycles. With 7 that
            // is 8571 full pieces and one of 3.
            const u32 n = std::min(step, 60000 - done);
            apu_run(ctx.get(), apu, n);
            done += n;
        }
        return Outcome{apu->ch4_lfsr, apu->ch4_timer, samples};
    };
    const Outcome one = play(1);
    for (const u32 step : {7u, 100u, 60000u}) {
        SCOPED_TRACE(step);
        const Outcome many = play(step);
        EXPECT_EQ(many.lfsr, one.lfsr);
        EXPECT_EQ(many.timer, one.timer);
        ASSERT_EQ(many.samples.size(), one.samples.size());
        for (size_t i = 0; i < one.samples.size(); ++i) {
            ASSERT_EQ(many.samples[i].left, one.samples[i].left) << "sample " << i;
            ASSERT_EQ(many.samples[i].right, one.samples[i].right) << "sample " << i;
        }
    }
    // 60000 cycles give about 630 samples, so the comparison above cannot pass on empty vectors.
    EXPECT_GT(one.samples.size(), 600u);
}

// The divisors are 8, 16, 32, 8 in 7-bit mode, and 112 << 2 = 448, which is longer than the 95 or
// so cycles between samples.
INSTANTIATE_TEST_SUITE_P(Divisors, ApuNoiseSpans, ::testing::Values(0x00, 0x01, 0x11, 0x08, 0x27));

TEST_F(ApuTest, NoiseDivisorFromShiftAndCode) {
    w(0xFF21, 0xF0);
    w(0xFF22, 0xF7);  // 112 << 15 = 3,670,016
    w(0xFF23, 0x80);
    // One cycle short of the period, so the register must still hold its trigger value.
    apu_run(ctx.get(), apu, 3670015);
    EXPECT_EQ(apu->ch4_lfsr, 0x7FFF);
    apu_run(ctx.get(), apu, 1);
    EXPECT_EQ(apu->ch4_lfsr, 0x3FFF);
}

TEST_F(ApuTest, SquareFrequency2047StepsEveryFourCycles) {
    w(0xFF12, 0xF0);
    w(0xFF13, 0xFF);
    w(0xFF14, 0x87);
    // The period is (2048 - 2047) x 4 = 4 cycles and 90 = 22 x 4 + 2. 90 also stays below the 96
    // cycles to the first sample, so the run is not split there.
    apu_run(ctx.get(), apu, 90);  // one chunk: 22 steps, 2 cycles left
    EXPECT_EQ(apu->ch1_duty_pos, 22 & 7);
    EXPECT_EQ(apu->ch1_timer, 2u);
}

TEST_F(ApuTest, SaveLoadRoundTrip) {
    w(0xFF12, 0xF0);
    w(0xFF14, 0x80);
    w(0xFF32, 0x5A);
    run(12345);
    u8 image[kApuStateSize];
    ASSERT_TRUE(apu_save_state(apu, image, sizeof(image)));
    EXPECT_EQ(apu_state_size(), 192u);

    ApuState* other = apu_create();
    ASSERT_TRUE(other);
    ASSERT_TRUE(apu_load_state(other, image, sizeof(image)));
    // The comparison covers the whole struct, so a field left out of the image would show up.
    EXPECT_EQ(std::memcmp(other, apu, sizeof(ApuState)), 0);
    apu_destroy(other);
}

// A frequency write leaves each timer above its new period until the next
// run; a state saved at that moment must play on exactly as the original.
TEST_F(ApuTest, StateSavedRightAfterFrequencyWritesPlaysOnIdentically) {
    w(0xFF12, 0xF0);
    w(0xFF13, 0x00);
    w(0xFF14, 0x80);  // period 8192
    w(0xFF1A, 0x80);
    w(0xFF1C, 0x20);
    w(0xFF1D, 0x00);
    w(0xFF1E, 0x80);  // period 4096
    w(0xFF21, 0xF0);
    w(0xFF22, 0xF7);  // divisor 112 << 15
    w(0xFF23, 0x80);
    run(3001);
    w(0xFF13, 0xFF);
    // Bit 7 is clear, so the frequency changes without a trigger, which keeps the progress of the
    // timers from the long periods.
    w(0xFF14, 0x07);  // period 4
    w(0xFF1D, 0xFF);
    w(0xFF1E, 0x07);  // period 2
    w(0xFF22, 0x00);  // divisor 8
    u8 image[kApuStateSize];
    ASSERT_TRUE(apu_save_state(apu, image, sizeof(image)));

    std::unique_ptr<GuestContext, CtxDeleter> copy;
    {
        RuntimeOptions o{};
        o.audio_enabled = 1;
        copy.reset(guest_context_create(&o));
    }
    ASSERT_TRUE(copy && copy->apu);
    ASSERT_TRUE(apu_load_state(copy->apu, image, sizeof(image)));
    // Both units get the same 50 cycles from divider 0, the live one through the fixture and the
    // copy directly.
    run(50);
    apu_catch_up(copy.get(), 0, 50, false, 0);
    EXPECT_EQ(copy->apu->ch1_duty_pos, apu->ch1_duty_pos);
    EXPECT_EQ(copy->apu->ch3_position, apu->ch3_position);
    EXPECT_EQ(copy->apu->ch4_lfsr, apu->ch4_lfsr);
    EXPECT_EQ(std::memcmp(copy->apu, apu, sizeof(ApuState)), 0);
}

TEST_F(ApuTest, LoadRejectsWrongSizeAndNullWithoutTouchingState) {
    // One spare byte keeps the size of 193 tried below within the array.
    u8 image[kApuStateSize + 1];
    std::memset(image, 0xAB, sizeof(image));
    u8 before[kApuStateSize];
    std::memcpy(before, apu, sizeof(before));
    EXPECT_FALSE(apu_load_state(apu, image, 191));
    EXPECT_FALSE(apu_load_state(apu, image, 193));
    EXPECT_FALSE(apu_load_state(apu, nullptr, 192));
    EXPECT_FALSE(apu_load_state(nullptr, image, 192));
    EXPECT_EQ(std::memcmp(before, apu, sizeof(before)), 0);
    EXPECT_FALSE(apu_save_state(apu, image, 191));
    EXPECT_FALSE(apu_save_state(apu, nullptr, 192));
}

TEST_F(ApuTest, LoadSanitizesIndexesAndTimers) {
    ApuState bad;
    // Filling every byte with 0xFF puts indexes, flags and timers out of range at once.
    std::memset(&bad, 0xFF, sizeof(bad));
    bad.nr52 = 0x80;  // powered, so the catch-up below really runs
    bad.nr30 = 0x80;
    // The extreme values exercise signed arithmetic in the sweep timer and the filter.
    bad.ch1_sweep_timer = INT_MIN;
    bad.hp_out_left = INT_MIN;
    bad.hp_in_left = INT_MAX;
    ASSERT_TRUE(apu_load_state(apu, reinterpret_cast<const u8*>(&bad), sizeof(bad)));
    EXPECT_LT(apu->ch3_position, 32u);
    EXPECT_LT(apu->sample_phase, kSoundClock);
    EXPECT_LE(apu->ch1_duty_pos, 7);
    EXPECT_LE(apu->frame_seq_step, 7u);
    EXPECT_EQ(apu->ch1_enabled, 1);
    EXPECT_LT(apu->ch1_timer, 4u);  // frequency 0x7FF: period 4
    // Padding is zeroed on load as well, so stray bytes of an image are not carried on.
    EXPECT_EQ(apu->pad_05[0], 0);
    // Runs, reads wave RAM, steps the sequencer and filters without trouble.
    run(0x20000, 0x1FFF);
    // The 0x20000 cycles span about 1378 sample periods. Divider 0x1FFF sits just before a falling
    // edge of bit 12, so the sequencer is clocked at once and then every 8192 cycles.
    EXPECT_FALSE(samples.empty());
    EXPECT_LT(apu->ch3_position, 32u);
    EXPECT_EQ(r(0xFF26) & 0xF0, 0xF0);
}

}  // namespace
