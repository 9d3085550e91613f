// Native handlers for code in the I/O area, work RAM and high RAM.
#include "core/bus.h"
#include "dispatch/dispatcher.h"
#include "dispatch/ram_handlers.h"
#include "machine_fixture.h"
#include "video/ppu.h"

namespace {

// Puts machine code into RAM, calls a native handler directly with its address, and compares
// registers, memory and cycle cost with hand-worked results. A handler returns true once it has
// performed the code and false when it declines it, so both answers are tested. The base SetUp has
// to run first because it creates ctx. After it, the stack at 0xCFF0 holds 0x1234, so one RET goes
// there and leaves sp at 0xCFF2.
class RamHandlersTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ctx->sp = 0xCFF0;
        // Return address 0x1234 on the stack for the routine's RET.
        ctx->wram[0x0FF0] = 0x34;
        ctx->wram[0x0FF1] = 0x12;
    }
};

TEST_F(RamHandlersTest, GameRoutineFromFF80) {
    for (u16 i = 0; i < 10; ++i) ctx->hram[i] = hram_dma_routine[i];
    u32 c0 = ctx->cycles;
    ASSERT_TRUE(exec_ram_instruction(ctx, 0xFF80));  // LD A,0xC7
    EXPECT_EQ(ctx->cycles - c0, 8u);
    c0 = ctx->cycles;
    ASSERT_TRUE(exec_hram_dma_wait_idiom(ctx, 0xFF82));
    // This is 20 cycles more than the 636 of the loop from 0x28 alone: 12 for the store that
    // starts the DMA and 8 for loading the counter.
    EXPECT_EQ(ctx->cycles - c0, 656u + 16u);
    EXPECT_EQ(ctx->pc, 0x1234);
    EXPECT_EQ(ctx->sp, 0xCFF2);
    EXPECT_EQ(ctx->a, 0);
    EXPECT_EQ(ctx->f_z, 1);
    EXPECT_EQ(ctx->f_n, 1);
    EXPECT_EQ(ctx->ppu->dma, 0xC7);  // the DMA was started from page C7
    EXPECT_FALSE(ctx->dma.active);    // and has finished inside the wait
}

struct WaitCase {
    const char* name;
    u8 a;
    u32 cycles;  // including the 16 of the RET
};

class WaitLoopOnly : public RamHandlersTest, public testing::WithParamInterface<WaitCase> {};

// DEC A costs 4 cycles and JR NZ 12 when taken, 8 when not, so n passes cost 16n - 4: 12 for one
// pass and 636 for 40. A zero counter wraps to 0xFF on the first DEC and makes 256 passes, which
// is 4092.
TEST_P(WaitLoopOnly, ChargesTheLoopFromA) {
    put_hram(0xFF90, {0x3D, 0x20, 0xFD, 0xC9});
    ctx->a = GetParam().a;
    const u32 c0 = ctx->cycles;
    ASSERT_TRUE(exec_hram_dma_wait_idiom(ctx, 0xFF90));
    EXPECT_EQ(ctx->cycles - c0, GetParam().cycles);
    EXPECT_EQ(ctx->pc, 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Table, WaitLoopOnly,
                         testing::Values(WaitCase{"One", 1, 12 + 16}, WaitCase{"Zero", 0, 4092 + 16},
                                         WaitCase{"Routine", 0x28, 636 + 16}),
                         [](const testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

// 0xC8 is RET Z, not RET. The handler must compare all four bytes before it changes anything, so a
// refusal leaves A and the cycle count as they were.
TEST_F(RamHandlersTest, PatternWithADifferentLastByteIsNotRecognised) {
    put_hram(0xFF90, {0x3D, 0x20, 0xFD, 0xC8});
    ctx->a = 5;
    const u32 c0 = ctx->cycles;
    EXPECT_FALSE(exec_hram_dma_wait_idiom(ctx, 0xFF90));
    EXPECT_EQ(ctx->cycles, c0);
    EXPECT_EQ(ctx->a, 5);
}

TEST_F(RamHandlersTest, WaitWithStoppedLeavesPcAtTheRet) {
    put_hram(0xFF90, {0x3D, 0x20, 0xFD, 0xC9});
    ctx->a = 3;
    ctx->ime = 1;
    ctx->io[kIoIE] = 0x04;
    ctx->io[0x0F] = 0xE4;  // an enabled interrupt makes tick set stopped
    ASSERT_TRUE(exec_hram_dma_wait_idiom(ctx, 0xFF90));
    // The loop is done but the RET at 0xFF90 + 3 is not, so the interrupt can be serviced first
    // with the RET as its return point. The untouched sp shows that nothing was popped.
    EXPECT_EQ(ctx->pc, 0xFF93);
    EXPECT_EQ(ctx->sp, 0xCFF0);
}

TEST_F(RamHandlersTest, CallNearTheTopOfMemory) {
    put_hram(0xFFFD, {0xCD});
    // The operand would take 0xFFFE and 0xFFFF, and the latter is IE, not high RAM. One byte
    // lower, the whole CALL fits.
    EXPECT_FALSE(exec_ram_instruction(ctx, 0xFFFD));
    put_hram(0xFFFC, {0xCD, 0x00, 0x02});
    ASSERT_TRUE(exec_ram_instruction(ctx, 0xFFFC));
    EXPECT_EQ(ctx->pc, 0x0200);
    EXPECT_EQ(ctx->wram[0x0FEF], 0xFF);  // return address FFFF
    EXPECT_EQ(ctx->wram[0x0FEE], 0xFF);
}

TEST_F(RamHandlersTest, WorkRamDeclinedDuringOamDmaHighRamNot) {
    put_wram(0xC100, {0x00});
    put_hram(0xFF90, {0x00});
    ctx->dma.active = 1;
    EXPECT_FALSE(exec_ram_instruction(ctx, 0xC100));
    EXPECT_FALSE(exec_io_region_control_flow(ctx, 0xFF10));
    ctx->dma.active = 0;
    // Only the DMA flag differs from the refused call at the same address, so the DMA alone
    // explains that refusal.
    EXPECT_TRUE(exec_ram_instruction(ctx, 0xC100));
}

TEST_F(RamHandlersTest, IoAreaJumpsAndDeclines) {
    // FF08-FF0E are plain storage: code can sit there.
    mem_write8(ctx, 0xFF08, 0x18);
    mem_write8(ctx, 0xFF09, 0xFE);
    const u32 c0 = ctx->cycles;
    ASSERT_TRUE(exec_io_region_control_flow(ctx, 0xFF08));
    // JR -2 counts from the following instruction: 0xFF0A - 2 is 0xFF08 again.
    EXPECT_EQ(ctx->pc, 0xFF08);
    EXPECT_EQ(ctx->cycles - c0, 12u);
    // LD A,n does not change the flow of control, so this handler leaves it to others.
    mem_write8(ctx, 0xFF08, 0x3E);
    EXPECT_FALSE(exec_io_region_control_flow(ctx, 0xFF08));
}

struct FlagCase {
    const char* name;
    u8 op, operand, a;
    u8 a_after, z, n, h, c;
};

class RamAluFlags : public RamHandlersTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(RamAluFlags, SetsTheFlags) {
    const FlagCase& t = GetParam();
    put_wram(0xC000, {t.op, t.operand});
    ctx->a = t.a;
    // Carry starts set to tell the two groups apart: INC and DEC must keep it, while CP, AND and
    // XOR must overwrite it.
    ctx->f_c = 1;
    ASSERT_TRUE(exec_ram_instruction(ctx, 0xC000));
    EXPECT_EQ(ctx->a, t.a_after);
    EXPECT_EQ(ctx->f_z, t.z);
    EXPECT_EQ(ctx->f_n, t.n);
    EXPECT_EQ(ctx->f_h, t.h);
    EXPECT_EQ(ctx->f_c, t.c);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RamAluFlags,
    testing::Values(FlagCase{"IncHalfCarry", 0x3C, 0, 0x0F, 0x10, 0, 0, 1, 1},
                    FlagCase{"DecHalfBorrow", 0x3D, 0, 0x10, 0x0F, 0, 1, 1, 1},
                    FlagCase{"DecToZero", 0x3D, 0, 0x01, 0x00, 1, 1, 0, 1},
                    FlagCase{"CpHalfBorrow", 0xFE, 0x01, 0x10, 0x10, 0, 1, 1, 0},
                    FlagCase{"AndN", 0xE6, 0x0F, 0xF0, 0x00, 1, 0, 1, 0},
                    FlagCase{"XorA", 0xAF, 0, 0x5A, 0x00, 1, 0, 0, 0}),
    [](const testing::TestParamInfo<FlagCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The table the interpreter consults before the handlers must name exactly
// the opcodes the handlers' own switch performs.
TEST_F(RamHandlersTest, TakenOpcodeTableMatchesTheHandlers) {
    int taken = 0;
    for (u32 op = 0; op < 256; ++op) {
        // A performed opcode may move pc, sp or memory, so each pass needs a new machine. The load
        // inside SetUp destroys the previous context before it creates the next one.
        SetUp();
        // The operand bytes read as address 0xC110, and hl is 0xC200, so absolute and (HL)
        // accesses both land in work RAM, clear of the code.
        put_wram(0xC000, {static_cast<u8>(op), 0x10, 0xC1});
        ctx->hl = 0xC200;
        const u16 pc0 = ctx->pc;
        const u32 c0 = ctx->cycles;
        const bool performed = exec_ram_opcode(ctx, 0xC000, static_cast<u8>(op));
        EXPECT_EQ(performed, ram_handler_takes(static_cast<u8>(op))) << "opcode " << op;
        if (!performed) {
            EXPECT_EQ(ctx->pc, pc0) << "opcode " << op;
            EXPECT_EQ(ctx->cycles, c0) << "opcode " << op;
        }
        taken += ram_handler_takes(static_cast<u8>(op)) ? 1 : 0;
    }
    // The comparison above would still pass if an opcode vanished from both the table and the
    // switch; the fixed total catches that.
    EXPECT_EQ(taken, 64);
}

}  // namespace
