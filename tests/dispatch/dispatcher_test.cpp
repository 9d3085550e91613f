// Routing of the top-level dispatcher, seen through the fallback records.
#include "core/bus.h"
#include "core/guest_time.h"
#include "dispatch/dispatcher.h"
#include "core/switches.h"
#include "machine_fixture.h"

namespace {

class DispatcherTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fallback_recording = 1;
        ctx->single_step = 1;
    }
    // One dispatcher pass at pc; the reason of the fallback it recorded, or 0.
    u32 pass_at(u16 pc) {
        const u16 before = ctx->fallback_site_count;
        const u64 fallbacks = ctx->dispatch_fallbacks;
        guest_dispatch(ctx, pc);
        if (ctx->dispatch_fallbacks == fallbacks) return 0;
        const FallbackSite& s = ctx->fallback_sites[before < ctx->fallback_site_count ? before : 0];
        EXPECT_EQ(s.pc, pc);
        return s.reason;
    }
    void install_routine() {
        for (u16 i = 0; i < 10; ++i) ctx->hram[i] = hram_dma_routine[i];
    }
};

TEST_F(DispatcherTest, FFFFIsNotHighRam) {
    ctx->io[kIoIE] = 0x00;  // NOP as code
    EXPECT_EQ(pass_at(0xFFFF), FALLBACK_ADDRESS_NOT_COMPILED);
}

TEST_F(DispatcherTest, IoAreaCodeTheHandlerDeclinesGoesToPageFF) {
    ctx->io[0x08] = 0x3E;  // LD A,n: not control flow
    EXPECT_EQ(pass_at(0xFF08), FALLBACK_ADDRESS_NOT_COMPILED);
    EXPECT_EQ(ctx->fallback_sites[0].bank, 0);
    ctx->io[0x0A] = 0x00;  // NOP: performed by the I/O handler
    EXPECT_EQ(pass_at(0xFF0A), 0u);
}

TEST_F(DispatcherTest, RoutineEntryFF81GoesToPageFFOnlyWhileAllTenBytesMatch) {
    install_routine();
    EXPECT_EQ(pass_at(0xFF81), FALLBACK_ADDRESS_NOT_COMPILED);
    for (u16 i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        install_routine();
        ctx->hram[i] ^= 0x01;
        ctx->sp = 0xCFF0;
        ctx->fallback_site_count = 0;
        EXPECT_EQ(pass_at(0xFF81), FALLBACK_WRITABLE_HRAM);
    }
}

TEST_F(DispatcherTest, RoutineEntriesRunNativelyAndNonEntriesFallBack) {
    install_routine();
    ctx->sp = 0xCFF0;
    EXPECT_EQ(pass_at(0xFF80), 0u);  // LD A,0xC7 by the RAM handler
    EXPECT_EQ(ctx->a, 0xC7);
    EXPECT_EQ(ctx->pc, 0xFF82);
    // FF83 is the middle of LDH (0x46),A: not an entry, so writable high RAM.
    EXPECT_EQ(pass_at(0xFF83), FALLBACK_WRITABLE_HRAM);
}

TEST_F(DispatcherTest, WorkRamRunsNativelyUnlessAnOamDmaRuns) {
    put_wram(0xC000, {0x00});
    EXPECT_EQ(pass_at(0xC000), 0u);
    EXPECT_EQ(ctx->pc, 0xC001);

    mem_write8(ctx, 0xFF46, 0xC1);
    tick(ctx, 12);
    ASSERT_TRUE(ctx->dma.active);
    ctx->sp = 0xFFFE;
    EXPECT_EQ(pass_at(0xC000), FALLBACK_PAGE_NOT_COMPILED);
}

TEST_F(DispatcherTest, RomAndVideoRamPagesFallBackWithTheirReasons) {
    EXPECT_EQ(pass_at(0x0150), FALLBACK_ADDRESS_NOT_COMPILED);
    EXPECT_EQ(ctx->fallback_sites[0].bank, 0);
    EXPECT_EQ(pass_at(0x4000), FALLBACK_ADDRESS_NOT_COMPILED);
    EXPECT_EQ(ctx->fallback_sites[1].bank, 1);
    EXPECT_EQ(pass_at(0x8000), FALLBACK_PAGE_NOT_COMPILED);
}

TEST_F(DispatcherTest, LeaveFlagsOnEntryStorePcAndRunNothing) {
    instruction_limit = 1000;
    for (u8* flag : {&ctx->stopped, &ctx->halted, &ctx->halt_bug}) {
        *flag = 1;
        const u32 c0 = ctx->cycles;
        guest_dispatch(ctx, 0x0234);
        EXPECT_EQ(ctx->pc, 0x0234);
        EXPECT_EQ(ctx->cycles, c0);
        EXPECT_EQ(instruction_counter, 0u);
        EXPECT_EQ(ctx->dispatch_fallbacks, 0u);
        *flag = 0;
    }
}

}  // namespace

namespace {

// The limit ends the process with status 0 at the pass that finds the
// counter at the limit; passes and interpreted instructions share it.
TEST(InstructionLimitDeathTest, DispatcherExitsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            switches_reset();
            RomBuilder rom;
            rom.code(0, 0x0150, {0x00, 0x00, 0x18, 0xFC});
            GuestContext* c = guest_context_create(nullptr);
            guest_context_load_rom(c, rom.data(), rom.size());
            guest_context_reset(c);
            instruction_limit = 50;
            guest_dispatch(c, 0x0150);
        },
        testing::ExitedWithCode(0), "\\[LIMIT\\] Reached instruction limit 50");
}

}  // namespace
