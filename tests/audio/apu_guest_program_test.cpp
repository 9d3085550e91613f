// The sample stream as a guest program produces it: the program sets up
// channel 2 at 512 Hz and spins, the core batches the sound cycles.
#include <vector>

#include "apu_fixture.h"
#include "core/guest_time.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "support/rom_builder.h"

namespace {

// Runs a small guest program through the real run loop and measures the sound it makes. Each case
// picks the model, CPU speed, output side and eager or batched audio. The test builds a ROM,
// replaces the fixture's context with one that loads it, lets the set-up code pass, and then
// counts samples and rising edges over one second of guest time.
struct ProgramCase {
    u32 model;
    bool double_speed;
    u8 nr51;
    bool eager;
};

class ApuGuestProgram : public ApuTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void TearDown() override {
        ApuTest::TearDown();
        // eager_audio is a global switch, so it must not carry over into the next test.
        switches_reset();
    }
};

TEST_P(ApuGuestProgram, OneSecondOfGuestTimeGives44100SamplesAt512Hz) {
    const ProgramCase c = GetParam();
    switches_reset();
    eager_audio = c.eager ? 1 : 0;
    RomBuilder rom;
    rom.cgb_flag(0x80);
    rom.code(0, 0x0100, {0x00, 0xC3, 0x50, 0x01});  // NOP; JP $0150
    std::vector<u8> prog;
    if (c.double_speed) prog.insert(prog.end(), {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});  // KEY1 = 1; STOP
    prog.insert(prog.end(), {
                                0x3E, 0x80, 0xE0, 0x16,   // NR21: 50 % duty
                                0x3E, 0xF0, 0xE0, 0x17,   // NR22: volume 15
                                0x3E, 0x00, 0xE0, 0x18,   // NR23
                                0x3E, c.nr51, 0xE0, 0x25, // NR51
                                0x3E, 0x87, 0xE0, 0x19,   // NR24: trigger, frequency 1792
                                0x18, 0xFE,               // JR -2
                            });
    // 0x0150 is the target of the jump at the entry point.
    for (size_t i = 0; i < prog.size(); ++i) rom.bytes[0x150 + i] = prog[i];
    rom.fix_checksum();

    RuntimeOptions o{};
    o.model = c.model;
    o.rom_supports_cgb = 1;
    o.audio_enabled = 1;
    ctx.reset(guest_context_create(&o));
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), rom.data(), rom.size()));
    guest_context_reset(ctx.get());
    HostCallbacks cb{};
    cb.audio_sample = &ApuTest::sink;
    // The callback belongs to the context, so the new one needs it again. sink_target still points
    // at samples from SetUp.
    guest_set_host_callbacks(ctx.get(), &cb);
    apu = ctx->apu;

    auto run_cycles = [&](u64 n) {
        const u64 end = ctx->total_cycles + n;
        while (ctx->total_cycles < end) {
            guest_begin_frame(ctx.get());
            ctx->stopped = 0;
            // Each call is capped at one frame or at the cycles left, whichever is smaller.
            guest_run(ctx.get(), static_cast<u32>(std::min<u64>(end - ctx->total_cycles, kFrameCycles)));
        }
        // Hands over sound cycles still held in the batch; without it the sample count would fall
        // short.
        apu_flush_pending(ctx.get());
    };
    run_cycles(20000);  // past the set-up and the speed switch
    ASSERT_EQ(ctx->cgb_double_speed, c.double_speed ? 1 : 0);
    ASSERT_EQ(apu->ch2_enabled, 1);
    samples.clear();
    run_cycles(kSoundClock);  // one second of guest time
    EXPECT_NEAR(static_cast<double>(samples.size()), 44100.0, 1.0);

    const bool right = (c.nr51 & 0x02) != 0;
    int rises = 0;
    bool other_silent = true;
    for (size_t i = 1; i < samples.size(); ++i) {
        const int prev = right ? samples[i - 1].right : samples[i - 1].left;
        const int cur = right ? samples[i].right : samples[i].left;
        // Only an upward jump above 5000 counts, which gives one rise per wave period. Frequency
        // 1792 means 131072 / (2048 - 1792) = 512 periods a second, and the window may cut one at
        // its edge.
        if (cur - prev > 5000) ++rises;
        other_silent &= (right ? samples[i].left : samples[i].right) == 0;
    }
    EXPECT_NEAR(rises, 512, 1);
    EXPECT_TRUE(other_silent);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ApuGuestProgram,
                         ::testing::Values(ProgramCase{1, false, 0x02, false}, ProgramCase{1, true, 0x02, false},
                                           ProgramCase{1, false, 0x20, false}, ProgramCase{1, true, 0x20, true},
                                           ProgramCase{1, false, 0x02, true}, ProgramCase{0, false, 0x20, false}));

}  // namespace
