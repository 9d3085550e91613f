// Interpreter behaviour the ROM suites do not see: EI/DI ordering, the HALT
// bug, the test breakpoint, unused opcodes and the block end rule.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/run_loop.h"
#include "dispatch/dispatcher.h"
#include "dispatch/interpreter.h"
#include "machine_fixture.h"

namespace {

class InterpreterTest : public MachineTest {
protected:
    // ROM image with code at 0x0150 and a self-loop at every interrupt vector.
    void load_code(const std::vector<u8>& code) {
        RomBuilder rom;
        for (size_t i = 0; i < code.size(); ++i) rom.bytes[0x0150 + i] = code[i];
        for (u16 v = 0x40; v <= 0x60; v += 8) rom.code(0, v, {0x18, 0xFE});
        load(rom);
        ctx->pc = 0x0150;
    }
};

struct EiCase {
    const char* name;
    u8 second;        // the instruction after EI
    bool taken;       // interrupt serviced after the pair
};

class EiThen : public InterpreterTest, public testing::WithParamInterface<EiCase> {};

TEST_P(EiThen, DecidesWhetherThePendingInterruptIsTaken) {
    const EiCase& c = GetParam();
    load_code({0xFB, c.second, 0x00, 0x18, 0xFE});
    ctx->io[kIoIE] = 0x04;
    ctx->io[0x0F] = 0xE4;
    guest_run(ctx, 200);
    if (c.taken) {
        // Serviced after the second instruction: the return address is 0x0152.
        EXPECT_EQ(ctx->pc, 0x0050);
        EXPECT_EQ(ctx->sp, 0xFFFC);
        EXPECT_EQ(ctx->hram[0x7C], 0x52);
        EXPECT_EQ(ctx->hram[0x7D], 0x01);
        EXPECT_EQ(ctx->io[0x0F] & 0x04, 0);
    } else {
        EXPECT_EQ(ctx->pc, 0x0153);
        EXPECT_EQ(ctx->sp, 0xFFFE);
        EXPECT_EQ(ctx->ime, 0);
        EXPECT_EQ(ctx->ime_pending, 0);
        EXPECT_EQ(ctx->io[0x0F] & 0x04, 0x04);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, EiThen,
                         testing::Values(EiCase{"EiNop", 0x00, true}, EiCase{"EiDi", 0xF3, false}),
                         [](const testing::TestParamInfo<EiCase>& i) { return std::string(i.param.name); });

TEST_F(InterpreterTest, HaltBugReadsTheNextByteTwice) {
    // HALT; LD A,0x12 read as LD A,0x3E then LD (DE),A.
    load_code({0x76, 0x3E, 0x12, 0x18, 0xFE});
    ctx->ime = 0;
    ctx->io[kIoIE] = 0x04;
    ctx->io[0x0F] = 0xE4;
    ctx->de = 0xC000;
    ctx->wram[0] = 0x00;

    guest_step(ctx, false);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->halt_bug, 1);
    EXPECT_EQ(ctx->pc, 0x0151);

    guest_step(ctx, false);
    EXPECT_EQ(ctx->halt_bug, 0);
    EXPECT_EQ(ctx->a, 0x3E);
    EXPECT_EQ(ctx->pc, 0x0152);

    guest_step(ctx, false);  // opcode 0x12
    EXPECT_EQ(ctx->wram[0], 0x3E);
    EXPECT_EQ(ctx->pc, 0x0153);
}

TEST_F(InterpreterTest, HaltWithNothingPendingHaltsUntilAnInterruptIsRequested) {
    load_code({0x76, 0x00, 0x18, 0xFE});
    ctx->ime = 0;
    ctx->io[kIoIE] = 0x04;
    ctx->io[0x0F] = 0xE0;
    guest_run(ctx, 400);
    EXPECT_EQ(ctx->halted, 1);
    EXPECT_EQ(ctx->pc, 0x0151);
    ctx->io[0x0F] = 0xE4;
    guest_run(ctx, 100);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(ctx->pc, 0x0152);  // ime 0: no service, execution goes on
}

TEST_F(InterpreterTest, TestBreakpointEndsTheCallAfterItsFourCycles) {
    load_code({0x40, 0x00, 0x00});
    stop_on_test_breakpoint = 1;
    const u32 c0 = ctx->cycles;
    interpret(ctx, 0x0150);
    EXPECT_EQ(ctx->pc, 0x0151);
    EXPECT_EQ(ctx->cycles - c0, 4u);
    EXPECT_EQ(ctx->stopped, 1);
}

TEST_F(InterpreterTest, UnusedOpcodeIsAFourCycleNopInsideTheBlock) {
    load_code({0x00, 0xD3, 0x00, 0x18, 0xFE});
    const u32 c0 = ctx->cycles;
    testing::internal::CaptureStderr();
    interpret(ctx, 0x0150);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[GB] Interpreter (0x0151): Executed unused opcode 0xD3"), std::string::npos) << err;
    EXPECT_EQ(ctx->pc, 0x0153);  // the block ran on to the taken JR
    EXPECT_EQ(ctx->cycles - c0, 4u + 4 + 4 + 12);
    EXPECT_EQ(ctx->interpreter_instructions, 4u);
}

TEST_F(InterpreterTest, StoppedOnEntryRunsNothingButIsRecorded) {
    load_code({0x00});
    ctx->stopped = 1;
    interpret(ctx, 0x0150);
    EXPECT_EQ(ctx->interpreter_entries, 1u);
    EXPECT_EQ(ctx->interpreter_instructions, 0u);
    EXPECT_EQ(ctx->hotspots[0].entries, 1u);
    EXPECT_EQ(instruction_counter, 0u);
}

struct TimingCase {
    const char* name;
    std::vector<u8> code;
    u8 f_z;  // for conditionals
    u32 cycles;
};

class SingleStepTiming : public InterpreterTest, public testing::WithParamInterface<TimingCase> {};

// Taken and not-taken counts of the conditionals, and the CB forms on (HL).
TEST_P(SingleStepTiming, SpendsTheInstructionsCycles) {
    const TimingCase& c = GetParam();
    load_code(c.code);
    ctx->f_z = c.f_z;
    ctx->hl = 0xC010;
    ctx->sp = 0xCFF0;
    ctx->single_step = 1;
    const u32 c0 = ctx->cycles;
    interpret(ctx, 0x0150);
    EXPECT_EQ(ctx->cycles - c0, c.cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SingleStepTiming,
    testing::Values(TimingCase{"JrNzTaken", {0x20, 0x00}, 0, 12}, TimingCase{"JrNzNot", {0x20, 0x00}, 1, 8},
                    TimingCase{"JpZTaken", {0xCA, 0x00, 0x02}, 1, 16}, TimingCase{"JpZNot", {0xCA, 0x00, 0x02}, 0, 12},
                    TimingCase{"CallNzTaken", {0xC4, 0x00, 0x02}, 0, 24},
                    TimingCase{"CallNzNot", {0xC4, 0x00, 0x02}, 1, 12}, TimingCase{"RetZTaken", {0xC8}, 1, 20},
                    TimingCase{"RetZNot", {0xC8}, 0, 8}, TimingCase{"BitHl", {0xCB, 0x46}, 0, 12},
                    TimingCase{"SetHl", {0xCB, 0xC6}, 0, 16}, TimingCase{"RlcB", {0xCB, 0x00}, 0, 8},
                    TimingCase{"IncHl", {0x34}, 0, 12}, TimingCase{"LdHlN", {0x36, 0x5A}, 0, 12},
                    TimingCase{"LdNnSp", {0x08, 0x00, 0xC1}, 0, 20}, TimingCase{"PushAf", {0xF5}, 0, 16},
                    TimingCase{"Rst38", {0xFF}, 0, 16}, TimingCase{"AddSpE", {0xE8, 0x01}, 0, 16}),
    [](const testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

TEST_F(InterpreterTest, EntryTraceNamesTheMappedBankOfJumpTargets) {
    load_code({0xC3, 0x00, 0xC0});  // JP C000
    put_wram(0xC000, {0x18, 0xFE});
    ctx->entry_trace_file = std::tmpfile();
    ASSERT_NE(ctx->entry_trace_file, nullptr);
    ctx->entry_trace_enabled = 1;
    interpret(ctx, 0x0150);
    ctx->single_step = 1;
    guest_dispatch(ctx, 0xC000);  // the dispatcher's own line: bank 0 from 8000 up
    std::fflush(ctx->entry_trace_file);
    std::rewind(ctx->entry_trace_file);
    char buf[128] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, ctx->entry_trace_file);
    EXPECT_EQ(std::string(buf, n), "0:0150\n1:c000\n0:c000\n");
}

TEST_F(InterpreterTest, TraceLinesNameDispatchAndRegisters) {
    load_code({0x00});
    trace_enabled = 1;
    ctx->single_step = 1;
    ctx->a = 0x12;
    testing::internal::CaptureStderr();
    guest_dispatch(ctx, 0x0150);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[TRACE] Dispatch 0x0150 (Bank 0)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[GB] Interpreter (0x0150): Regs A=12 B=00 C=13 D=00 E=D8 H=01 L=4D SP=FFFE HL=014D\n"),
              std::string::npos)
        << err;
}

TEST_F(InterpreterTest, PushPopAfKeepsOnlyTheFlagNibble) {
    load_code({0xF5, 0xF1});
    ctx->sp = 0xCFF0;
    ctx->a = 0x12;
    ctx->f_z = 2;  // any non-zero flag byte counts
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 0;
    ctx->single_step = 1;
    interpret(ctx, 0x0150);
    EXPECT_EQ(ctx->wram[0x0FEE], 0xA0);
    EXPECT_EQ(ctx->wram[0x0FEF], 0x12);
    ctx->wram[0x0FEE] = 0x5F;  // POP AF drops the low nibble
    interpret(ctx, 0x0151);
    EXPECT_EQ(ctx->af, 0x1250);
    EXPECT_EQ(ctx->f_z, 0);
    EXPECT_EQ(ctx->f_n, 1);
    EXPECT_EQ(ctx->f_h, 0);
    EXPECT_EQ(ctx->f_c, 1);
}

// A block runs the same whether its per-instruction checks are left out (no
// limit, trace or single step) or made (here the register trace): the same
// machine, the same records, and the process-wide counter one per
// instruction either way.
struct BlockCase {
    const char* name;
    std::vector<u8> rom;   // at 0x0150
    std::vector<u8> wram;  // at C000
    u16 entry;
    bool halt_bug;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class PlainAndCheckedBlocks : public InterpreterTest, public testing::WithParamInterface<BlockCase> {
protected:
    struct Outcome {
        u16 pc, sp, af, bc, de, hl;
        u8 flags[4];
        u32 cycles;
        u64 counted, instructions, entries;
        InterpHotspot hot;
        std::vector<u8> wram;
    };
    Outcome run(bool checked) {
        const BlockCase& c = GetParam();
        load_code(c.rom);
        for (size_t i = 0; i < c.wram.size(); ++i) ctx->wram[i] = c.wram[i];
        ctx->sp = 0xDFF0;
        ctx->wram[0x1FF0] = 0x60;  // a return address for RET Z: 0x0160
        ctx->wram[0x1FF1] = 0x01;
        ctx->de = 0xC100;
        ctx->halt_bug = c.halt_bug ? 1 : 0;
        trace_enabled = checked ? 1 : 0;
        const u64 n0 = instruction_counter;
        const u32 c0 = ctx->cycles;
        testing::internal::CaptureStderr();
        interpret(ctx, c.entry);
        testing::internal::GetCapturedStderr();
        trace_enabled = 0;
        Outcome o{ctx->pc, ctx->sp, ctx->af, ctx->bc, ctx->de, ctx->hl, {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c},
                  ctx->cycles - c0, instruction_counter - n0, ctx->interpreter_instructions,
                  ctx->interpreter_entries, ctx->hotspots[0], std::vector<u8>(ctx->wram, ctx->wram + 0x2000)};
        return o;
    }
};

TEST_P(PlainAndCheckedBlocks, LeaveTheSameMachineAndCounts) {
    const Outcome plain = run(false);
    const Outcome checked = run(true);
    EXPECT_GT(plain.instructions, 1u);
    EXPECT_EQ(plain.counted, plain.instructions);
    EXPECT_EQ(checked.counted, checked.instructions);
    EXPECT_EQ(plain.instructions, checked.instructions);
    EXPECT_EQ(plain.entries, 1u);
    EXPECT_EQ(checked.entries, 1u);
    EXPECT_EQ(plain.pc, checked.pc);
    EXPECT_EQ(plain.sp, checked.sp);
    EXPECT_EQ(plain.af, checked.af);
    EXPECT_EQ(plain.bc, checked.bc);
    EXPECT_EQ(plain.de, checked.de);
    EXPECT_EQ(plain.hl, checked.hl);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain.flags[i], checked.flags[i]) << "flag " << i;
    EXPECT_EQ(plain.cycles, checked.cycles);
    EXPECT_EQ(plain.hot.pc, GetParam().entry);
    EXPECT_EQ(plain.hot.pc, checked.hot.pc);
    EXPECT_EQ(plain.hot.instructions, checked.hot.instructions);
    EXPECT_EQ(plain.hot.cycles, checked.hot.cycles);
    EXPECT_EQ(plain.hot.cycles, plain.cycles);
    EXPECT_TRUE(plain.wram == checked.wram);
}

std::string block_name(const testing::TestParamInfo<BlockCase>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Blocks, PlainAndCheckedBlocks,
    testing::Values(
        // LD A,5; LD B,3; ADD A,B; SWAP A; CP 8; JR NZ,+0; LD C,A; JR -2
        BlockCase{"RomAluAndCb", {0x3E, 0x05, 0x06, 0x03, 0x80, 0xCB, 0x37, 0xFE, 0x08, 0x20, 0x00, 0x4F, 0x18, 0xFE},
                  {}, 0x0150, false},
        // LD HL,C010; LD (HL),81; INC (HL); RLC (HL); BIT 7,(HL); LD A,(HL+); LD (C020),A; JP 0150
        BlockCase{"RomMemoryOperands",
                  {0x21, 0x10, 0xC0, 0x36, 0x81, 0x34, 0xCB, 0x06, 0xCB, 0x7E, 0x2A, 0xEA, 0x20, 0xC0, 0xC3, 0x50, 0x01},
                  {}, 0x0150, false},
        // XOR A; JP NZ,0200; CALL NZ,0200; JR NZ,+5; RET Z (taken)
        BlockCase{"RomUntakenThenReturn", {0xAF, 0xC2, 0x00, 0x02, 0xC4, 0x00, 0x02, 0x20, 0x05, 0xC8}, {}, 0x0150,
                  false},
        // in work RAM: LD A,1; INC A; LD (C020),A; LD HL,C030; LD (HL),A; XOR A; JR -2
        BlockCase{"WorkRamCode", {}, {0x3E, 0x01, 0x3C, 0xEA, 0x20, 0xC0, 0x21, 0x30, 0xC0, 0x77, 0xAF, 0x18, 0xFE},
                  0xC000, false},
        // a HALT-bug repeat first: LD A,12 read as LD A,3E, then 12 as LD (DE),A; NOP; JR -2
        BlockCase{"HaltBugRepeatFirst", {0x3E, 0x12, 0x00, 0x18, 0xFE}, {}, 0x0150, true}),
    block_name);

}  // namespace
