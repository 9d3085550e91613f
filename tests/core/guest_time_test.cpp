/*
 * Feeds tick() fixed cycle counts and checks how guest time moves the cycle counter, divider,
 * timer, cartridge clock and picture unit, and when it sets stopped to hand control back. Contexts
 * come from make_ctx, and tests plant the fields they need before ticking. benchmark_mode and
 * instruction_limit are globals, so one test sets the first back to 0 and the other changes the
 * second only in a death-test child process.
 */
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/guest_time.h"
#include "core_fixture.h"

namespace {

// At double speed two CPU cycles make one system cycle, and an odd cycle waits in the remainder.
// The ticks 1, 1, 4, 3 and 3 add up to 12 CPU cycles and so 6 system cycles; the first 3 yields 1
// and carries 1, the second yields 2.
TEST(GuestTime, DoubleSpeedHalvesWithOddCarry) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ctx->cgb_double_speed = 1;
    const u32 c0 = ctx->cycles;
    const u16 d0 = ctx->div_counter;
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->cycles - c0, 0u);
    EXPECT_EQ(ctx->cgb_system_cycle_remainder, 1);
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->cycles - c0, 1u);
    EXPECT_EQ(ctx->cgb_system_cycle_remainder, 0);
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->cycles - c0, 3u);
    EXPECT_EQ(static_cast<u16>(ctx->div_counter - d0), 6) << "the divider counts CPU cycles";
    tick(ctx.get(), 3);
    tick(ctx.get(), 3);
    EXPECT_EQ(ctx->cycles - c0, 6u);
}

// One CPU cycle at double speed can amount to zero system cycles. The tick must not return early
// then, or a pending interrupt and a delayed EI would both be missed.
TEST(GuestTime, ZeroLengthTickStillAppliesStopRuleAndEiDelay) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ctx->cgb_double_speed = 1;
    ctx->ime = 1;
    ctx->io[kIoIE] = 0x01;
    ctx->io[0x0F] = 0xE1;
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->stopped, 1);

    ctx->ime = 0;
    ctx->ime_pending = 1;
    ctx->stopped = 0;
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->ime, 1);
}

TEST(GuestTime, EiTakesEffectAfterTheFollowingTick) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    ctx->io[kIoIE] = 0x04;
    ctx->io[0x0F] = 0xE4;
    ctx->ime_pending = 1;
    // The stop rule sees IME as it was before this tick turned ime_pending into IME, so the timer
    // interrupt already pending in IE and IF stops the run only on the next tick.
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 0);
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->ime_pending, 0);
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 1);
}

TEST(GuestTime, BudgetSetsStopped) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    mem_write8(ctx.get(), 0xFF40, 0x00);  // LCD off: no frame ends inside the budget
    ctx->cycles = 0xFFFFFF00u;  // the comparison must survive the wrap
    ctx->budget_start = ctx->cycles;
    ctx->cycle_budget = kFrameCycles;
    // Moved along with cycles, so that the jump is not taken for time the picture unit still has
    // to catch up on.
    ctx->last_sync_cycles = ctx->cycles;
    // Ends one tick short of the budget. The tick after the loop must stop on reaching the budget,
    // not on passing it.
    for (u32 done = 0; done + 4 < kFrameCycles; done += 4) {
        tick(ctx.get(), 4);
        ASSERT_EQ(ctx->stopped, 0) << done;
    }
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 1);
}

TEST(GuestTime, FrameDoneSetsStopped) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    ctx->frame_done = 1;
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->stopped, 1);
}

TEST(GuestTime, ClockSecondsOnClockCartridges) {
    RomBuilder rom(0x8000, 0x10, 0x03);
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    ctx->rtc.s = 59;
    ctx->rtc.m = 59;
    ctx->rtc.h = 23;
    ctx->rtc.dl = 0xFF;
    ctx->rtc.dh = 0x01 | 0x3E;
    // 0x400000 cycles are one second at 4194304 Hz. The clock stands at the last second of day
    // 511, so every counter rolls over at once.
    tick(ctx.get(), 0x400000);
    EXPECT_EQ(ctx->rtc.s, 0);
    EXPECT_EQ(ctx->rtc.m, 0);
    EXPECT_EQ(ctx->rtc.h, 0);
    EXPECT_EQ(ctx->rtc.dl, 0);
    EXPECT_EQ(ctx->rtc.dh, 0x80 | 0x3E) << "carry set, day bit 8 cleared, other bits kept";
    // Two seconds in a single tick must both be counted.
    tick(ctx.get(), 0x800000);
    EXPECT_EQ(ctx->rtc.s, 2);

    ctx->rtc.dl = 0xFF;
    ctx->rtc.dh = 0x00;
    ctx->rtc.h = 23;
    ctx->rtc.m = 59;
    ctx->rtc.s = 59;
    tick(ctx.get(), 0x400000);
    EXPECT_EQ(ctx->rtc.dl, 0x00);
    EXPECT_EQ(ctx->rtc.dh, 0x01) << "day 255 rolls into day bit 8";
}

// Working off this accumulator one second at a time would take about 2^42 rounds. One tick has to
// bring it below a second, and the clock moves by just 1.
TEST(GuestTime, DamagedClockAccumulatorDoesNotStallTime) {
    RomBuilder rom(0x8000, 0x10, 0x03);
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    ctx->rtc.last_time = ~0ull;
    tick(ctx.get(), 4);
    EXPECT_LT(ctx->rtc.last_time, 0x400000u);
    EXPECT_EQ(ctx->rtc.s, 1);
}

// A stopped clock must not gather cycles either, or it would jump ahead once restarted. Type 0x13
// has RAM but no clock.
TEST(GuestTime, HaltedClockAndOtherCartridgesDoNotAdvance) {
    RomBuilder clock(0x8000, 0x0F, 0x00);
    CtxPtr halted = make_ctx(Machine::Dmg, &clock);
    halted->rtc.active = 0;
    tick(halted.get(), 0x400000);
    EXPECT_EQ(halted->rtc.s, 0);
    EXPECT_EQ(halted->rtc.last_time, 0u);

    RomBuilder plain(0x8000, 0x13, 0x03);
    CtxPtr other = make_ctx(Machine::Dmg, &plain);
    tick(other.get(), 0x400000);
    EXPECT_EQ(other->rtc.s, 0);
}

TEST(GuestTime, StallCyclesRunAsNestedTick) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ctx->stall_cycles = 32;
    ctx->stall_guard = 1;
    guest_sync_ppu(ctx.get());
    EXPECT_EQ(ctx->stall_cycles, 32) << "guarded: not drained";
    ctx->stall_guard = 0;
    const u32 c0 = ctx->cycles;
    // The tick's own 4 cycles plus the 32 stalled ones make 36. The guard keeps the nested tick
    // from draining the same stall again, and must be released afterwards.
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->cycles - c0, 36u);
    EXPECT_EQ(ctx->stall_cycles, 0);
    EXPECT_EQ(ctx->stall_guard, 0);
}

TEST(GuestTime, BenchmarkPathsKeepTimeAndTimer) {
    CtxPtr normal = make_ctx(Machine::Dmg);
    CtxPtr bench = make_ctx(Machine::Dmg);
    for (GuestContext* c : {normal.get(), bench.get()}) {
        c->io[0x07] = 0x05;
        c->io[0x05] = 0x00;
        // Both dividers start at 0 so that the timer steps at the same moments in both machines.
        // TAC 0x05 counts every 16 cycles, so 3000 ticks of 4 make 750 steps and TIMA overflows on
        // the way.
        c->div_counter = 0;
    }
    for (int i = 0; i < 3000; ++i) tick(normal.get(), 4);
    // The flag is global, so the two machines run in turn and not interleaved; normal must never
    // tick while it is set.
    benchmark_mode = 1;
    for (int i = 0; i < 3000; ++i) tick(bench.get(), 4);
    EXPECT_EQ(bench->io[0x05], normal->io[0x05]) << "timer enabled takes the general benchmark path";
    bench->io[0x07] = 0x00;
    normal->io[0x07] = 0x00;
    for (int i = 0; i < 3000; ++i) tick(bench.get(), 4);
    benchmark_mode = 0;
    for (int i = 0; i < 3000; ++i) tick(normal.get(), 4);
    EXPECT_EQ(bench->cycles, normal->cycles);
    EXPECT_EQ(bench->div_counter, normal->div_counter);
    EXPECT_EQ(bench->io[0x04], normal->io[0x04]);
    // Adding 0x400 to the unsigned difference maps -1024..1024 onto 0..0x800, so one comparison
    // covers a lead in either direction.
    EXPECT_EQ(bench->last_sync_cycles - normal->last_sync_cycles + 0x400u <= 0x800u, true)
        << "picture unit caught up at least every 1024 cycles";
}

TEST(GuestTimeDeathTest, InstructionLimitEndsProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The third tick must end the process with code 0. Were it to return, the child would leave
    // with code 3 and the test would fail.
    EXPECT_EXIT(
        {
            CtxPtr ctx = make_ctx(Machine::Dmg);
            instruction_limit = 3;
            tick(ctx.get(), 4);
            tick(ctx.get(), 4);
            std::fprintf(stderr, "two ticks survived\n");
            tick(ctx.get(), 4);
            std::fprintf(stderr, "third tick survived\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "two ticks survived");
}

}  // namespace
