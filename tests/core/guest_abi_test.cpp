/*
 * Checks the CPU helper functions against independently computed results, flags, stack contents
 * and cycle counts. Tests load registers into a context, call one helper and compare the context
 * afterwards; arithmetic is run over all input pairs, while other helpers use tables of edge
 * cases. Flags are often preset to the opposite of what is expected, so a helper that forgets to
 * write one is caught. Within a test the context is usually shared between rows, so rows set the
 * registers their result depends on.
 */
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/guest_abi.h"
#include "core/guest_time.h"
#include "core_fixture.h"

namespace {

// Plain ints let computed conditions and the context's flag bytes be compared in one step, with
// values that must be exactly 0 or 1.
struct Flags {
    int z, n, h, c;
    bool operator==(const Flags&) const = default;
};

Flags flags_of(const GuestContext* ctx) { return {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c}; }

class AbiTest : public ::testing::Test {
protected:
    CtxPtr ctx = make_ctx(Machine::Dmg);
};

// Reference 8-bit arithmetic, computed from the full-width result.
struct AluRef {
    u8 result;
    Flags f;
};

// The half carry comes from the low nibbles with the carry included: 0x0F + 0x00 + 1 reaches 0x10
// and sets it. The carry is set once the full sum reaches 0x100.
AluRef ref_add(u8 a, u8 v, int cin) {
    const int sum = a + v + cin;
    return {static_cast<u8>(sum), {(sum & 0xFF) == 0, 0, ((a & 0xF) + (v & 0xF) + cin) >= 0x10, sum >= 0x100}};
}

// Borrows show up as negative differences. For 0x00 - 0xFF - 1 the full result is -256, which
// truncates to 0 and sets all four flags.
AluRef ref_sub(u8 a, u8 v, int cin) {
    const int diff = a - v - cin;
    return {static_cast<u8>(diff), {(diff & 0xFF) == 0, 1, ((a & 0xF) - (v & 0xF) - cin) < 0, diff < 0}};
}

TEST_F(AbiTest, ArithmeticMatchesReferenceOverAllInputs) {
    for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; ++v) {
            for (int cin = 0; cin < 2; ++cin) {
                struct Case {
                    void (*op)(GuestContext*, u8);
                    AluRef expect;
                    // Compare sets the flags of a subtraction but leaves A as it was.
                    bool keeps_a;
                } cases[] = {
                    {alu_add8, ref_add(a, v, 0), false}, {alu_adc8, ref_add(a, v, cin), false},
                    {alu_sub8, ref_sub(a, v, 0), false}, {alu_sbc8, ref_sub(a, v, cin), false},
                    {alu_cp8, ref_sub(a, v, 0), true},
                };
                for (const Case& c : cases) {
                    ctx->a = static_cast<u8>(a);
                    // Set for the operations without carry input too. Their reference uses 0, so
                    // an add that wrongly took in the carry would fail when it is 1.
                    ctx->f_c = static_cast<u8>(cin);
                    c.op(ctx.get(), static_cast<u8>(v));
                    ASSERT_EQ(ctx->a, c.keeps_a ? a : c.expect.result) << a << " " << v << " " << cin;
                    ASSERT_EQ(flags_of(ctx.get()), c.expect.f) << a << " " << v << " " << cin;
                }
            }
        }
    }
}

TEST_F(AbiTest, LogicFlags) {
    struct Case {
        void (*op)(GuestContext*, u8);
        u8 a, v, result;
        // AND sets the half carry, OR and XOR clear it, and all three clear N and carry. The loop
        // presets both of those to 1 to prove the clearing.
        Flags f;
    } cases[] = {
        {alu_and8, 0xF0, 0x0F, 0x00, {1, 0, 1, 0}}, {alu_and8, 0xF3, 0x3F, 0x33, {0, 0, 1, 0}},
        {alu_or8, 0x00, 0x00, 0x00, {1, 0, 0, 0}},  {alu_or8, 0x50, 0x05, 0x55, {0, 0, 0, 0}},
        {alu_xor8, 0xAA, 0xAA, 0x00, {1, 0, 0, 0}}, {alu_xor8, 0xAA, 0x55, 0xFF, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ctx->a = c.a;
        ctx->f_c = 1;
        ctx->f_n = 1;
        c.op(ctx.get(), c.v);
        EXPECT_EQ(ctx->a, c.result);
        EXPECT_EQ(flags_of(ctx.get()), c.f);
    }
}

TEST_F(AbiTest, NamedArithmeticEdges) {
    ctx->a = 0x00;
    ctx->f_c = 1;
    alu_sbc8(ctx.get(), 0xFF);
    EXPECT_EQ(ctx->a, 0x00);
    EXPECT_EQ(flags_of(ctx.get()), (Flags{1, 1, 1, 1}));

    ctx->a = 0x0F;
    ctx->f_c = 1;
    alu_adc8(ctx.get(), 0x00);
    EXPECT_EQ(ctx->a, 0x10);
    EXPECT_EQ(ctx->f_h, 1);
    EXPECT_EQ(ctx->f_c, 0);
}

TEST_F(AbiTest, IncDecKeepCarryAndReturnResult) {
    for (int cin = 0; cin < 2; ++cin) {
        for (int v = 0; v < 256; ++v) {
            ctx->f_c = static_cast<u8>(cin);
            const u8 inc = alu_inc8(ctx.get(), static_cast<u8>(v));
            EXPECT_EQ(inc, static_cast<u8>(v + 1));
            // Increment overflows the low nibble from 0xF, and decrement below borrows when it is
            // 0. Carry must keep its preset value, even when 0xFF wraps to 0.
            EXPECT_EQ(flags_of(ctx.get()), (Flags{inc == 0, 0, (v & 0xF) == 0xF, cin}));
            const u8 dec = alu_dec8(ctx.get(), static_cast<u8>(v));
            EXPECT_EQ(dec, static_cast<u8>(v - 1));
            EXPECT_EQ(flags_of(ctx.get()), (Flags{dec == 0, 1, (v & 0xF) == 0, cin}));
        }
    }
}

// Half carry comes out of bit 11 and carry out of bit 15, so 0x8000 + 0x8000 sets carry alone. Z
// is preset to 1 and must survive results that are not zero, such as 0x1000.
TEST_F(AbiTest, AddHl) {
    struct Case {
        u16 hl, v, result;
        int h, c;
    } cases[] = {{0x0FFF, 0x0001, 0x1000, 1, 0}, {0xFFFF, 0x0001, 0x0000, 1, 1}, {0x8000, 0x8000, 0x0000, 0, 1},
                 {0x1234, 0x0101, 0x1335, 0, 0}};
    for (const Case& c : cases) {
        ctx->hl = c.hl;
        ctx->f_z = 1;
        ctx->f_n = 1;
        alu_add_hl(ctx.get(), c.v);
        EXPECT_EQ(ctx->hl, c.result);
        EXPECT_EQ(flags_of(ctx.get()), (Flags{1, 0, c.h, c.c}));
    }
}

TEST_F(AbiTest, ShiftsAndRotates) {
    struct Case {
        u8 (*op)(GuestContext*, u8);
        u8 v;
        // The carry going in matters to cb_rl and cb_rr, which shift it into the free bit: 0x01
        // with carry gives 0x03. The others ignore it. cb_sra repeats bit 7, turning 0x81 into
        // 0xC0, and cb_swap clears carry.
        int cin;
        u8 result;
        int c;
    } cases[] = {
        {cb_rlc, 0x85, 0, 0x0B, 1}, {cb_rrc, 0x01, 0, 0x80, 1}, {cb_rl, 0x80, 0, 0x00, 1},
        {cb_rl, 0x01, 1, 0x03, 0},  {cb_rr, 0x01, 0, 0x00, 1},  {cb_rr, 0x00, 1, 0x80, 0},
        {cb_sla, 0xC0, 1, 0x80, 1}, {cb_sra, 0x81, 0, 0xC0, 1}, {cb_srl, 0x01, 1, 0x00, 1},
        {cb_srl, 0x80, 0, 0x40, 0}, {cb_swap, 0xF1, 1, 0x1F, 0}, {cb_swap, 0x00, 1, 0x00, 0},
    };
    for (const Case& c : cases) {
        ctx->f_c = static_cast<u8>(c.cin);
        ctx->f_h = 1;
        ctx->f_n = 1;
        EXPECT_EQ(c.op(ctx.get(), c.v), c.result);
        EXPECT_EQ(flags_of(ctx.get()), (Flags{c.result == 0, 0, 0, c.c}));
    }
}

// Unlike the cb_ rotates, these forms clear Z even when A becomes 0. op_rla and op_rra bring in
// the old carry, so it is zeroed first to get that result; op_rlca and op_rrca wrap the bit that
// falls out.
TEST_F(AbiTest, AccumulatorRotatesClearZero) {
    ctx->a = 0x80;
    ctx->f_c = 0;
    op_rla(ctx.get());
    EXPECT_EQ(ctx->a, 0x00);
    EXPECT_EQ(flags_of(ctx.get()), (Flags{0, 0, 0, 1}));
    ctx->a = 0x01;
    op_rrca(ctx.get());
    EXPECT_EQ(ctx->a, 0x80);
    EXPECT_EQ(ctx->f_c, 1);
    ctx->a = 0x01;
    ctx->f_c = 0;
    op_rra(ctx.get());
    EXPECT_EQ(ctx->a, 0x00);
    EXPECT_EQ(flags_of(ctx.get()), (Flags{0, 0, 0, 1}));
    ctx->a = 0x80;
    op_rlca(ctx.get());
    EXPECT_EQ(ctx->a, 0x01);
    EXPECT_EQ(flags_of(ctx.get()), (Flags{0, 0, 0, 1}));
}

// Z is the opposite of the tested bit: bit 7 of 0x7F is 0, so Z is 1. The half carry is set and N
// cleared in both cases.
TEST_F(AbiTest, BitTestKeepsCarry) {
    ctx->f_c = 1;
    cb_bit(ctx.get(), 7, 0x7F);
    EXPECT_EQ(flags_of(ctx.get()), (Flags{1, 0, 1, 1}));
    ctx->f_c = 0;
    cb_bit(ctx.get(), 0, 0x01);
    EXPECT_EQ(flags_of(ctx.get()), (Flags{0, 0, 1, 0}));
}

// DAA checked as what it is for: after adding or subtracting two BCD
// numbers, A and carry hold the BCD result.
TEST_F(AbiTest, DaaGivesBcdSumsAndDifferences) {
    for (int x = 0; x < 100; ++x) {
        for (int y = 0; y < 100; ++y) {
            // Packs two decimal digits into nibbles, so 47 becomes 0x47. Adding 0x38 gives 0x7F,
            // which the adjustment turns into 0x85.
            const u8 bx = static_cast<u8>((x / 10) << 4 | (x % 10));
            const u8 by = static_cast<u8>((y / 10) << 4 | (y % 10));
            ctx->a = bx;
            alu_add8(ctx.get(), by);
            op_daa(ctx.get());
            const int sum = x + y;
            ASSERT_EQ(ctx->a, ((sum % 100) / 10) << 4 | (sum % 10)) << x << "+" << y;
            ASSERT_EQ(ctx->f_c, sum >= 100);
            ASSERT_EQ(ctx->f_z, ctx->a == 0);
            ASSERT_EQ(ctx->f_h, 0);
            ASSERT_EQ(ctx->f_n, 0);

            ctx->a = bx;
            alu_sub8(ctx.get(), by);
            op_daa(ctx.get());
            // Differences below zero wrap modulo 100 and leave carry set as the borrow: 5 - 10
            // gives 95 with carry. N stays 1, since the adjustment does not change it.
            const int diff = (x - y + 100) % 100;
            ASSERT_EQ(ctx->a, (diff / 10) << 4 | (diff % 10)) << x << "-" << y;
            ASSERT_EQ(ctx->f_c, x < y);
            ASSERT_EQ(ctx->f_n, 1);
        }
    }
}

TEST_F(AbiTest, DaaNamedCases) {
    // Covers inputs that valid BCD sums do not produce. 0x7D gains 6 for its low digit and becomes
    // 0x83; 0x9A gains 0x66, wraps to 0 and sets carry. With N set and half carry, 0x0F loses 6
    // and becomes 0x09.
    struct Case {
        u8 a;
        int n, h, c;
        u8 result;
        int z, c_out;
    } cases[] = {
        {0x7D, 0, 0, 0, 0x83, 0, 0}, {0x9A, 0, 0, 0, 0x00, 1, 1}, {0x0F, 1, 1, 0, 0x09, 0, 0},
        {0xA0, 0, 0, 0, 0x00, 1, 1}, {0x00, 0, 0, 1, 0x60, 0, 1},
    };
    for (const Case& c : cases) {
        ctx->a = c.a;
        ctx->f_n = static_cast<u8>(c.n);
        ctx->f_h = static_cast<u8>(c.h);
        ctx->f_c = static_cast<u8>(c.c);
        op_daa(ctx.get());
        EXPECT_EQ(ctx->a, c.result) << std::hex << int(c.a);
        EXPECT_EQ(ctx->f_z, c.z);
        EXPECT_EQ(ctx->f_c, c.c_out);
        EXPECT_EQ(ctx->f_n, c.n);
    }
}

// The offset byte is signed for the result but unsigned for the flags, which come from adding it
// to the low byte of SP. 0x0000 with 0xFF gives 0xFFFF, yet no carry. 0xFFF8 + 0x08 overflows both
// the nibble and the byte.
TEST_F(AbiTest, StackPointerOffsetFlags) {
    struct Case {
        u16 sp;
        u8 e;
        u16 result;
        int h, c;
    } cases[] = {{0xFFF8, 0x08, 0x0000, 1, 1}, {0x0000, 0xFF, 0xFFFF, 0, 0}, {0x00FF, 0x01, 0x0100, 1, 1},
                 {0x1000, 0x80, 0x0F80, 0, 0}};
    for (const Case& c : cases) {
        // The helpers take the address of the operand, 0xFF80, and fetch it from there, so the
        // offset has to be in high RAM first.
        ctx->hram[0] = c.e;
        ctx->sp = c.sp;
        const u32 c0 = ctx->cycles;
        op_add_sp_e8(ctx.get(), 0xFF80);
        EXPECT_EQ(ctx->sp, c.result);
        EXPECT_EQ(flags_of(ctx.get()), (Flags{0, 0, c.h, c.c}));
        EXPECT_EQ(ctx->cycles - c0, 16u);

        ctx->sp = c.sp;
        op_ld_hl_sp_e8(ctx.get(), 0xFF80);
        EXPECT_EQ(ctx->hl, c.result);
        EXPECT_EQ(ctx->sp, c.sp);
        EXPECT_EQ(flags_of(ctx.get()), (Flags{0, 0, c.h, c.c}));
        // Measured from the same start as the first call: 16 cycles for that one and 12 for this.
        EXPECT_EQ(ctx->cycles - c0, 28u);
    }
}

// A write to DIV resets the divider at the cycle it happens, so the divider
// afterwards tells how many cycles passed since that write.
TEST_F(AbiTest, PushFamilyWritesAtTheirCycles) {
    struct Case {
        const char* name;
        void (*run)(GuestContext*);
        u32 cycles;
        bool sets_pc;
    } cases[] = {
        {"push", [](GuestContext* c) { op_push16(c, 0x5678); }, 16, false},
        {"call", [](GuestContext* c) { op_call(c, 0x1234, 0x5678); }, 24, true},
        {"call_fetched", [](GuestContext* c) { op_call_fetched(c, 0x1234, 0x5678); }, 12, true},
        {"rst", [](GuestContext* c) { op_rst(c, 0x38, 0x5678); }, 16, true},
    };
    for (const Case& c : cases) {
        for (int high_on_div = 0; high_on_div < 2; ++high_on_div) {
            // Keeps the timer off, so the byte pushed onto 0xFF05 is not counted up before it is
            // checked.
            ctx->io[0x07] = 0;
            ctx->pc = 0x0200;
            // DIV is at 0xFF04. With SP at 0xFF05 the high byte of the push lands on it; with
            // 0xFF06 the high byte goes to 0xFF05 and the low byte hits DIV.
            ctx->sp = high_on_div ? 0xFF05 : 0xFF06;
            // Starting far from the expected 5 and 1 means a push that never reached DIV cannot
            // pass.
            ctx->div_counter = 0x1000;
            const u32 c0 = ctx->cycles;
            c.run(ctx.get());
            EXPECT_EQ(ctx->cycles - c0, c.cycles) << c.name;
            // The high byte lands 5 cycles before the end, the low byte 1.
            EXPECT_EQ(ctx->div_counter, high_on_div ? 5 : 1) << c.name;
            EXPECT_EQ(ctx->sp, high_on_div ? 0xFF03 : 0xFF04) << c.name;
            if (!high_on_div) {
                EXPECT_EQ(ctx->io[0x05], 0x56) << c.name;
            }
            // The rst row is picked out by its first letter because it jumps to 0x0038 and not to
            // the call target. A plain push leaves PC alone.
            const u16 expected_pc = !c.sets_pc ? 0x0200 : (c.name[0] == 'r' ? 0x0038 : 0x1234);
            EXPECT_EQ(ctx->pc, expected_pc) << c.name;
        }
    }
}

// SP wraps below zero, so the high byte goes to 0xFFFF, the interrupt enable register, and the low
// byte to 0xFFFE, the last byte of high RAM. The pop reads both back and wraps SP to 0 again.
TEST_F(AbiTest, PushAtZeroWrapsOntoIe) {
    ctx->sp = 0x0000;
    op_push16(ctx.get(), 0xABCD);
    EXPECT_EQ(ctx->io[kIoIE], 0xAB);
    EXPECT_EQ(ctx->hram[0x7E], 0xCD);
    EXPECT_EQ(ctx->sp, 0xFFFE);
    EXPECT_EQ(op_pop16(ctx.get()), 0xABCD);
    EXPECT_EQ(ctx->sp, 0x0000);
}

TEST_F(AbiTest, ReturnsPopAndTakeTheirCycles) {
    struct Case {
        void (*run)(GuestContext*);
        u32 cycles;
    } cases[] = {{op_ret, 16}, {op_ret_taken, 20}, {op_reti, 16}};
    for (const Case& c : cases) {
        ctx->sp = 0xFFF0;
        // SP at 0xFFF0 points to index 0x70 of high RAM, with the low byte first. The words stay
        // in memory after the loop, so the final pop reads them once more.
        ctx->hram[0x70] = 0x34;
        ctx->hram[0x71] = 0x12;
        const u32 c0 = ctx->cycles;
        c.run(ctx.get());
        EXPECT_EQ(ctx->pc, 0x1234);
        EXPECT_EQ(ctx->sp, 0xFFF2);
        EXPECT_EQ(ctx->cycles - c0, c.cycles);
    }
    ctx->sp = 0xFFF0;
    const u32 c0 = ctx->cycles;
    EXPECT_EQ(op_pop16(ctx.get()), 0x1234);
    EXPECT_EQ(ctx->cycles - c0, 12u);
}

TEST_F(AbiTest, RetiEnablesAndRequestsServiceOfPendingInterrupt) {
    for (int pending = 0; pending < 2; ++pending) {
        ctx->sp = 0xFFF0;
        ctx->ime = 0;
        ctx->ime_pending = 1;
        ctx->stopped = 0;
        ctx->io[kIoIE] = 0x04;
        // A request counts only if the same bit is enabled: 0x04 matches the enable register, 0x01
        // does not. Interrupts are enabled at once in both cases, but stopped is set just when one
        // is ready.
        ctx->io[0x0F] = pending ? 0x04 : 0x01;
        op_reti(ctx.get());
        EXPECT_EQ(ctx->ime, 1);
        EXPECT_EQ(ctx->ime_pending, 0);
        EXPECT_EQ(ctx->stopped, pending);
    }
}

TEST_F(AbiTest, JumpWithZeroCyclesOnlySetsPc) {
    const u32 c0 = ctx->cycles;
    op_jump(ctx.get(), 0x4000, 0);
    EXPECT_EQ(ctx->pc, 0x4000);
    EXPECT_EQ(ctx->cycles, c0);
    op_jump(ctx.get(), 0x5000, 16);
    EXPECT_EQ(ctx->pc, 0x5000);
    EXPECT_EQ(ctx->cycles - c0, 16u);
}

TEST_F(AbiTest, PairStepsAndHlSteps) {
    ctx->bc = 0xFFFF;
    // The cycle counts below run on from here. The two pair steps take 8 cycles each, and the two
    // loads bring the total to 32.
    const u32 c0 = ctx->cycles;
    op_inc16(ctx.get(), &ctx->bc);
    EXPECT_EQ(ctx->bc, 0x0000);
    op_dec16(ctx.get(), &ctx->bc);
    EXPECT_EQ(ctx->bc, 0xFFFF);
    EXPECT_EQ(ctx->cycles - c0, 16u);

    ctx->hl = 0xC000;
    op_ld_hl_step_a(ctx.get(), 0x42, 1);
    EXPECT_EQ(ctx->hl, 0xC001);
    EXPECT_EQ(ctx->wram[0], 0x42);
    ctx->hl = 0xC000;
    // The access uses HL as it was before the step, so this reads 0xC000 and then moves to 0xBFFF.
    EXPECT_EQ(op_ld_a_hl_step(ctx.get(), -1), 0x42);
    EXPECT_EQ(ctx->hl, 0xBFFF);
    EXPECT_EQ(ctx->cycles - c0, 32u);
}

// With ime set the CPU halts even if an interrupt is already pending. With ime clear, a pending
// and enabled interrupt prevents the halt and sets halt_bug, while a request that is not enabled,
// such as 0x02 against 0x01, does not.
TEST_F(AbiTest, HaltPaths) {
    struct Case {
        int ime, ie, iflag;
        int halted, bug;
    } cases[] = {{1, 0x01, 0x01, 1, 0}, {1, 0x00, 0x00, 1, 0}, {0, 0x01, 0x01, 0, 1}, {0, 0x01, 0x02, 1, 0}};
    for (const Case& c : cases) {
        ctx->ime = static_cast<u8>(c.ime);
        ctx->io[kIoIE] = static_cast<u8>(c.ie);
        ctx->io[0x0F] = static_cast<u8>(0xE0 | c.iflag);
        ctx->halted = ctx->halt_bug = 0;
        const u32 c0 = ctx->cycles;
        guest_halt(ctx.get(), 0x0151, 4);
        EXPECT_EQ(ctx->pc, 0x0151);
        EXPECT_EQ(ctx->halted, c.halted);
        EXPECT_EQ(ctx->halt_bug, c.bug);
        EXPECT_EQ(ctx->cycles - c0, 4u);
    }
}

// During a DMG OAM DMA the bus reads IE and IF as 0xFF; HALT must still
// see the real registers.
TEST_F(AbiTest, HaltIgnoresDmaBusConflict) {
    mem_write8(ctx.get(), 0xFF46, 0xC1);
    tick(ctx.get(), 12);
    // Confirms that the conflict is in force, since otherwise the rest would prove nothing.
    ASSERT_EQ(mem_read8(ctx.get(), 0xFFFF), 0xFF);
    ctx->ime = 0;
    ctx->io[kIoIE] = 0x01;
    // The real registers share no bit, 0x01 & 0xE2 = 0, so the CPU must halt. If HALT read them
    // over the blocked bus, both would be 0xFF and halt_bug would be set.
    ctx->io[0x0F] = 0xE2;
    guest_halt(ctx.get(), 0x0151, 4);
    EXPECT_EQ(ctx->halted, 1);
    EXPECT_EQ(ctx->halt_bug, 0);
}

TEST(AbiStop, SpeedSwitchOnlyInCgbModeWithKey1Armed) {
    struct Case {
        Machine m;
        u8 key1;
        int double_speed, stop_mode;
    } cases[] = {{Machine::Cgb, 0x01, 1, 0},
                 {Machine::Cgb, 0x00, 0, 1},
                 {Machine::CgbCompat, 0x01, 0, 1},
                 {Machine::Dmg, 0x01, 0, 1}};
    for (const Case& c : cases) {
        CtxPtr ctx = make_ctx(c.m);
        // Stored directly, because the bus does not offer this register outside full Cgb mode.
        ctx->io[0x4D] = c.key1;
        guest_stop(ctx.get());
        EXPECT_EQ(ctx->cgb_double_speed, c.double_speed);
        EXPECT_EQ(ctx->stop_mode_active, c.stop_mode);
        EXPECT_EQ(ctx->stopped, 1);
        // A completed switch clears the request bit; entering stop mode leaves it as it was.
        // stopped is set on both paths.
        EXPECT_EQ(ctx->io[0x4D] & 1, c.double_speed ? 0 : c.key1);
    }
    // A null context must be accepted and do nothing.
    guest_stop(nullptr);
}

}  // namespace
