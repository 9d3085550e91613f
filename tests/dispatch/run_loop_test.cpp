// Run loop: interrupt service, the HALT step, budgets and frames.
#include "core/run_loop.h"
#include "machine_fixture.h"
#include "video/ppu.h"

namespace {

// Drives the run loop's parts one at a time: interrupt service, the length of a HALT step,
// budgeted runs, frame counting, STOP and the LCD transition records. Most tests write registers
// straight into ctx->io or the PPU fields, bypassing the bus, so that a chosen state exists
// without running up to it. They then make a call and compare its return value, the cycle count or
// the changed fields.
class RunLoopTest : public MachineTest {};

struct ServiceCase {
    const char* name;
    u16 pc;
    u8 ie, if_;
    u16 vector;
    u8 if_after;
};

class ServiceWithSpZero : public RunLoopTest, public testing::WithParamInterface<ServiceCase> {};

// With sp 0x0000 the high byte of pc lands in IE before IE is sampled, so
// the pushed byte decides the interrupt, down to none at all.
TEST_P(ServiceWithSpZero, PushedHighByteDecides) {
    // The push decrements sp first, so the high byte goes to 0xFFFF, which is IE, and the low byte
    // to 0xFFFE.
    const ServiceCase& c = GetParam();
    ctx->pc = c.pc;
    ctx->sp = 0x0000;
    ctx->ime = 1;
    ctx->io[kIoIE] = c.ie;
    ctx->io[0x0F] = c.if_;
    const u32 c0 = ctx->cycles;
    guest_service_interrupt(ctx);
    EXPECT_EQ(ctx->cycles - c0, 20u);
    EXPECT_EQ(ctx->pc, c.vector);
    EXPECT_EQ(ctx->io[0x0F] & 0x1F, c.if_after);
    EXPECT_EQ(ctx->io[kIoIE], c.pc >> 8);
    EXPECT_EQ(ctx->hram[0x7E], c.pc & 0xFF);
    EXPECT_EQ(ctx->sp, 0xFFFE);
    EXPECT_EQ(ctx->ime, 0);
    EXPECT_EQ(ctx->stopped, 1);
}

// For pc 0x0150 the new IE is 0x01, and 0x01 & 0x05 picks V-blank although IE began as 0x04. For
// 0x0850 it is 0x08, which matches nothing in IF 0x01: pc becomes 0x0000 and IF keeps its bit, yet
// the 20 cycles are spent and ime is cleared.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceWithSpZero,
    testing::Values(ServiceCase{"HighByteEnablesVblank", 0x0150, 0x04, 0x05, 0x0040, 0x04},
                    ServiceCase{"HighByteKeepsTimer", 0x0450, 0x01, 0x05, 0x0050, 0x01},
                    ServiceCase{"Cancelled", 0x0850, 0x01, 0x01, 0x0000, 0x01}),
    [](const testing::TestParamInfo<ServiceCase>& i) { return std::string(i.param.name); });

TEST_F(RunLoopTest, ServiceTakesTheLowestEnabledBitOnly) {
    ctx->pc = 0x0200;
    ctx->sp = 0xC100;
    ctx->ime = 1;
    ctx->io[kIoIE] = 0x04;
    ctx->io[0x0F] = 0x05;  // V-blank pending but not enabled
    guest_service_interrupt(ctx);
    // IE & IF is 0x04, so the timer vector is used and only that request is cleared.
    EXPECT_EQ(ctx->pc, 0x0050);
    EXPECT_EQ(ctx->io[0x0F] & 0x1F, 0x01);
}

// With sp 0xFF11 the low byte of pc lands in IF: the IF read just before
// that write decides, and the written value is not read back.
TEST_F(RunLoopTest, ServicePushingIntoIfChoosesFromIfBeforeTheWrite) {
    ctx->pc = 0x1201;
    ctx->sp = 0xFF11;
    ctx->ime = 1;
    ctx->io[kIoIE] = 0x15;
    ctx->io[0x0F] = 0x10;  // joypad pending; the pushed 0x01 would make it V-blank
    guest_service_interrupt(ctx);
    // IE 0x15 enables both candidates, so the vector reveals which IF value was used: 0x10 gives
    // 0x60, while the pushed 0x01 would have given 0x40.
    EXPECT_EQ(ctx->pc, 0x0060);
    EXPECT_EQ(ctx->io[0x0F], 0x01);
    EXPECT_EQ(ctx->sp, 0xFF0F);
}

struct HaltStepCase {
    const char* name;
    u32 model;
    u8 benchmark;
    u8 ie;
    u32 mode, mode_cycles;
    u16 hblank_dots;
    u8 line;
    u32 budget_left;
    u32 step;
};

class HaltStep : public RunLoopTest, public testing::WithParamInterface<HaltStepCase> {};

TEST_P(HaltStep, AdvancesToTheNextPointOfChange) {
    const HaltStepCase& c = GetParam();
    ctx->config.model = c.model;
    benchmark_mode = c.benchmark;
    ctx->io[0x40] = 0x91;
    // Bit 2 is clear, so the timer is off and cannot shorten the step. IF below has no request
    // pending either.
    ctx->io[0x07] = 0xF8;
    ctx->io[kIoIE] = c.ie;
    ctx->io[0x0F] = 0xE0;
    ASSERT_NE(ctx->ppu, nullptr);
    ctx->ppu->mode = c.mode;
    ctx->ppu->mode_cycles = c.mode_cycles;
    ctx->ppu->hblank_dots = c.hblank_dots;
    ctx->ppu->mode3_dots = 172;
    ctx->ppu->line = c.line;
    EXPECT_EQ(guest_halt_step(ctx, c.budget_left), c.step);
}

// The largest u32, so that the budget never limits the step in rows that test something else.
constexpr u32 kNoBudget = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Table, HaltStep,
    testing::Values(HaltStepCase{"Hblank", 0, 0, 0, 0, 10, 204, 5, kNoBudget, 192},
                    HaltStepCase{"Drawing", 0, 0, 0, 3, 50, 204, 5, kNoBudget, 4},
                    HaltStepCase{"Line153BeforeLy0", 0, 0, 0, 1, 2, 204, 153, kNoBudget, 4},
                    HaltStepCase{"Line153AfterLy0", 0, 0, 0, 1, 8, 204, 153, kNoBudget, 448},
                    HaltStepCase{"BenchmarkToVblank", 0, 1, 0x01, 2, 100, 204, 10, kNoBudget, 61004},
                    HaltStepCase{"BenchmarkNextFrame", 0, 1, 0x01, 2, 100, 204, 150, kNoBudget,
                                 (135888u - (150u * 456 + 100)) & ~3u},
                    HaltStepCase{"BudgetClamp", 0, 0, 0, 0, 10, 204, 5, 100, 100},
                    HaltStepCase{"BudgetRemainderBelowFour", 0, 0, 0, 0, 10, 204, 5, 3, 3},
                    HaltStepCase{"CgbAlwaysFour", 1, 0, 0, 0, 10, 204, 5, kNoBudget, 4}),
    [](const testing::TestParamInfo<HaltStepCase>& i) { return std::string(i.param.name); });

TEST_F(RunLoopTest, FrameAlreadyDoneReturnsAtOnce) {
    ctx->frame_done = 1;
    const u32 c0 = ctx->cycles;
    EXPECT_EQ(guest_run(ctx, 70224), 0u);
    EXPECT_EQ(ctx->cycles, c0);
}

TEST_F(RunLoopTest, BudgetedRunEndsAtTheFirstBoundaryPastItsBudget) {
    // JR -2 at 0x0150: 12 cycles per pass.
    RomBuilder rom;
    rom.code(0, 0x0150, {0x18, 0xFE});
    load(rom);
    // Set after load, which replaces ctx and resets it.
    ctx->pc = 0x0150;
    ctx->cycle_budget = 7;
    const u32 ran = guest_run(ctx, 100);
    EXPECT_GE(ran, 100u);
    // Eight passes make 96 cycles, still short of 100, so a ninth is needed. The overshoot must
    // stay below one 12-cycle instruction.
    EXPECT_LT(ran, 112u);
    EXPECT_EQ(ctx->cycle_budget, 7u);  // restored
}

TEST_F(RunLoopTest, BeginFrameCountsAFrameOnlyAfterOneRan) {
    guest_begin_frame(ctx);
    guest_begin_frame(ctx);
    EXPECT_EQ(ctx->completed_frames, 0u);
    // Stands in for a frame that has run. The first call after it counts the frame, and the second
    // must find nothing left to count.
    ctx->frame_cycles = 10;
    guest_begin_frame(ctx);
    guest_begin_frame(ctx);
    EXPECT_EQ(ctx->completed_frames, 1u);
}

TEST_F(RunLoopTest, StopWaitsForASelectedButton) {
    ctx->stop_mode_active = 1;
    ctx->io[0x00] = 0xDF;  // buttons selected, none pressed
    const u32 c0 = ctx->cycles;
    guest_run(ctx, 40);
    EXPECT_EQ(ctx->stop_mode_active, 1);
    // Time still passes while stopped, so the run uses up its budget and returns instead of
    // hanging.
    EXPECT_EQ(ctx->cycles - c0, 40u);
}

TEST_F(RunLoopTest, LcdOnWithoutOpenSpanCountsTransitionsOnly) {
    // Bit 7 of the LCDC value goes from 0 to 1, but no switch-off came before it, so there is no
    // span to close. The later off and on pair makes the first complete one.
    lcd_transition_note(ctx, true, 0x11, 0x91, 0, 0);
    EXPECT_EQ(ctx->lcd_transitions, 1u);
    EXPECT_EQ(ctx->lcd_transition_count, 1u);
    EXPECT_EQ(ctx->lcd_spans, 0u);
    lcd_transition_note(ctx, false, 0x91, 0x11, 0, 1);
    EXPECT_EQ(ctx->lcd_off, 1);
    lcd_transition_note(ctx, true, 0x11, 0x91, 0, 0);
    EXPECT_EQ(ctx->lcd_off, 0);
    EXPECT_EQ(ctx->lcd_spans, 1u);
    EXPECT_EQ(ctx->lcd_span_index, 1u);
}

}  // namespace
