/*
 * Checks the timer and the serial port to the exact cycle. The timer's span form, timer_advance,
 * is compared with timer_step_cycles, which serves as the reference, and then tested alone around
 * an overflow. These tests set the registers directly and make only the write under test through
 * the bus, since a bus write to DIV or TAC can itself move TIMA. The serial tests start transfers
 * through the bus and watch the interrupt flag, the control register and the host callback.
 */
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/guest_time.h"
#include "core/timer.h"
#include "core_fixture.h"

namespace {

// Equality covers every member, so a field added here is compared too, but snap fills the struct
// by position and must keep the same order.
struct TimerSnapshot {
    u16 div;
    u8 div_byte, tima, tma, iflag, reload;
    bool operator==(const TimerSnapshot&) const = default;
};

TimerSnapshot snap(const GuestContext* c) {
    return {c->div_counter, c->io[0x04], c->io[0x05], c->io[0x06], c->io[0x0F], c->tima_reload};
}

// Clears the interrupt request bits and any reload under way as well, so a context can be used
// again without the last case leaking into the next.
void setup_timer(GuestContext* c, u8 tac, u16 div, u8 tima, u8 tma) {
    c->io[0x07] = tac;
    c->div_counter = div;
    c->io[0x05] = tima;
    c->io[0x06] = tma;
    c->io[0x0F] = 0xE0;
    c->tima_reload = 0;
}

// The span form must be indistinguishable from stepping cycle by cycle,
// across whole frames, for every TAC and starting phase, overflows included.
TEST(Timer, SpanFormEqualsCycleStepsOverFrames) {
    CtxPtr fast = make_ctx(Machine::Dmg);
    CtxPtr slow = make_ctx(Machine::Dmg);
    // Several phases sit just before a carry: 0x000F is one cycle short of 16, 0x03FD three short
    // of 0x0400, and 0xFFF3 thirteen short of wrapping the 16-bit counter.
    const u16 phases[] = {0x0000, 0x0001, 0x0007, 0x000F, 0x01FF, 0x03FD, 0xABCC, 0xFFF3};
    const u8 timas[] = {0x00, 0xFE, 0xFF};
    // With TMA at 0xFF each reload overflows again at the next TIMA step, the densest run of
    // overflows.
    const u8 tmas[] = {0x00, 0xFF, 0xFD};
    // Chunk sizes of real instructions and of long idle spans.
    const u32 chunks[] = {4, 8, 12, 1, 3, 16, 24, 2, 5, 20, 700, 4, 4, 1030, 7, 64};
    for (u8 tac = 0; tac < 8; ++tac) {
        for (u16 phase : phases) {
            for (u8 tima : timas) {
                for (u8 tma : tmas) {
                    setup_timer(fast.get(), static_cast<u8>(0xF8 | tac), phase, tima, tma);
                    setup_timer(slow.get(), static_cast<u8>(0xF8 | tac), phase, tima, tma);
                    u32 done = 0;
                    for (size_t i = 0; done < kFrameCycles; i = (i + 1) % std::size(chunks)) {
                        // The last chunk is cut so that done lands exactly on kFrameCycles;
                        // without that the unsigned subtraction would wrap on a further pass.
                        const u32 n = std::min(chunks[i], kFrameCycles - done);
                        timer_advance(fast.get(), n);
                        timer_step_cycles(slow.get(), n);
                        done += n;
                        ASSERT_EQ(snap(fast.get()), snap(slow.get()))
                            << "tac=" << int(tac) << " phase=" << phase << " tima=" << int(tima)
                            << " tma=" << int(tma) << " at " << done;
                    }
                    // One whole frame in a single span.
                    timer_advance(fast.get(), kFrameCycles);
                    // Both machines continue from where the chunks left them, not from the phase
                    // set up above.
                    timer_step_cycles(slow.get(), kFrameCycles);
                    ASSERT_EQ(snap(fast.get()), snap(slow.get())) << "tac=" << int(tac) << " phase=" << phase;
                }
            }
        }
    }
}

TEST(Timer, ScalarSwitchSelectsCycleSteps) {
    CtxPtr a = make_ctx(Machine::Dmg);
    CtxPtr b = make_ctx(Machine::Dmg);
    setup_timer(a.get(), 0x05, 0, 0xF0, 0x10);
    setup_timer(b.get(), 0x05, 0, 0xF0, 0x10);
    // The switch is global, so it must go back to 0 before anything else uses timer_advance. The
    // 5000 cycles include overflows at 256 and 4096: 16 steps from 0xF0, then 240 from the
    // reloaded 0x10, at 16 cycles each.
    scalar_timer = 1;
    timer_advance(a.get(), 5000);
    scalar_timer = 0;
    timer_step_cycles(b.get(), 5000);
    EXPECT_EQ(snap(a.get()), snap(b.get()));
}

// TAC 05 steps TIMA each 16 cycles, so 0xFF overflows at cycle 16. TIMA then reads 0 until cycle
// 20, when TMA is loaded and the interrupt is requested together.
TEST(Timer, OverflowReloadsFourCyclesLater) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    setup_timer(ctx.get(), 0x05, 0, 0xFF, 0x80);
    timer_advance(ctx.get(), 16);
    EXPECT_EQ(ctx->io[0x05], 0x00);
    EXPECT_EQ(ctx->io[0x0F] & 0x04, 0);
    timer_advance(ctx.get(), 3);
    EXPECT_EQ(ctx->io[0x05], 0x00);
    timer_advance(ctx.get(), 1);
    EXPECT_EQ(ctx->io[0x05], 0x80);
    EXPECT_EQ(ctx->io[0x0F] & 0x04, 0x04);
    // The window after the reload lasts 4 cycles.
    for (int i = 0; i < 3; ++i) {
        // Bit 7 of tima_reload marks the window after the reload; here it stays set through cycle
        // 23 and clears at 24.
        timer_advance(ctx.get(), 1);
        EXPECT_NE(ctx->tima_reload & 0x80, 0) << i;
    }
    timer_advance(ctx.get(), 1);
    EXPECT_EQ(ctx->tima_reload, 0);
}

// Overflow is at cycle 16, the reload at 20 and the window's end at 24. Writes 2, 5 and 9 cycles
// after the overflow therefore land at 18 (waiting), 21 (in the window) and 25 (past it).
TEST(Timer, TimaAndTmaWritesAroundReload) {
    struct Case {
        const char* name;
        u32 cycles_after_overflow;  // before the write
        u16 address;
        u8 expect_tima, expect_tma;
        bool expect_irq;
    } cases[] = {
        {"TIMA while waiting cancels the reload", 2, 0xFF05, 0x33, 0x80, false},
        {"TIMA in the window is ignored", 5, 0xFF05, 0x80, 0x80, true},
        {"TMA in the window lands in TIMA", 5, 0xFF06, 0x33, 0x33, true},
        {"TMA while waiting is taken by the reload", 2, 0xFF06, 0x33, 0x33, true},
        {"TIMA after the window is stored", 9, 0xFF05, 0x33, 0x80, true},
    };
    for (const Case& c : cases) {
        CtxPtr ctx = make_ctx(Machine::Dmg);
        setup_timer(ctx.get(), 0x05, 0, 0xFF, 0x80);
        timer_advance(ctx.get(), 16 + c.cycles_after_overflow);
        mem_write8(ctx.get(), c.address, 0x33);
        // Runs the early cases on to cycle 24, before the next TIMA step at 32. The min keeps 8 -
        // 9 from wrapping to a huge span in the last case.
        timer_advance(ctx.get(), 8 - std::min<u32>(8, c.cycles_after_overflow));
        EXPECT_EQ(ctx->io[0x05], c.expect_tima) << c.name;
        EXPECT_EQ(ctx->io[0x06], c.expect_tma) << c.name;
        EXPECT_EQ((ctx->io[0x0F] & 0x04) != 0, c.expect_irq) << c.name;
    }
}

// TIMA steps when the selected DIV bit falls, whatever makes it fall. It starts at 0x10, so 0x11
// means the write caused one step. Going from TAC 05 to 04 moves the choice from bit 3 to bit 9:
// DIV 0x0008 makes that a fall, 0x0208 does not. Switching the timer off or on differs by model
// and by how recently the bit fell.
TEST(Timer, DivAndTacWriteEdges) {
    struct Case {
        const char* name;
        Machine m;
        u8 old_tac;
        u16 div;
        u16 address;
        u8 value;
        u8 expect_tima;
    } cases[] = {
        {"DIV write with bit 3 set", Machine::Dmg, 0x05, 0x0008, 0xFF04, 0x00, 0x11},
        {"DIV write with bit 3 clear", Machine::Dmg, 0x05, 0x0010, 0xFF04, 0x00, 0x10},
        {"DIV write with timer off", Machine::Dmg, 0x01, 0x0008, 0xFF04, 0x00, 0x10},
        {"TAC 05->04, bit 3 set, bit 9 clear", Machine::Dmg, 0x05, 0x0008, 0xFF07, 0x04, 0x11},
        {"TAC 05->04, bits 3 and 9 set", Machine::Dmg, 0x05, 0x0208, 0xFF07, 0x04, 0x10},
        {"TAC 05->00 on DMG", Machine::Dmg, 0x05, 0x0008, 0xFF07, 0x00, 0x11},
        {"TAC 05->00 on CGB", Machine::Cgb, 0x05, 0x0008, 0xFF07, 0x00, 0x10},
        {"TAC 00->05 just after bit 3 fell", Machine::Dmg, 0x00, 0x0010, 0xFF07, 0x05, 0x11},
        {"TAC 00->05 with bit 3 clear long since", Machine::Dmg, 0x00, 0x0011, 0xFF07, 0x05, 0x10},
    };
    for (const Case& c : cases) {
        CtxPtr ctx = make_ctx(c.m);
        setup_timer(ctx.get(), c.old_tac, c.div, 0x10, 0x00);
        mem_write8(ctx.get(), c.address, c.value);
        EXPECT_EQ(ctx->io[0x05], c.expect_tima) << c.name;
        if (c.address == 0xFF04) {
            EXPECT_EQ(mem_read8(ctx.get(), 0xFF04), 0x00) << c.name;
            // The whole 16-bit counter is cleared, not just the upper byte that DIV shows.
            EXPECT_EQ(ctx->div_counter, 0) << c.name;
        } else {
            EXPECT_EQ(ctx->io[0x07], c.value) << c.name;
        }
    }
}

// Shared by all cases because the callback carries no state, so it must be cleared before each
// transfer.
struct SerialLog {
    static inline std::vector<u8> bytes;
    static void out(GuestContext*, u8 b) { bytes.push_back(b); }
};

// A normal transfer takes 8 bits of 512 cycles, 4096 in all. Bit 1 of the control value selects
// the 32 times faster clock, 128 cycles, only on a CGB in its own mode; DMG and compatibility mode
// keep 4096.
TEST(Serial, InternalClockTransferCompletes) {
    struct Case {
        Machine m;
        u8 sc;
        u8 stored;
        u32 cycles;
    } cases[] = {{Machine::Dmg, 0x81, 0xFF, 4096}, {Machine::Cgb, 0x83, 0xFF, 128}, {Machine::Dmg, 0x83, 0xFF, 4096},
                 {Machine::CgbCompat, 0x83, 0xFF, 4096}, {Machine::Cgb, 0x81, 0xFD, 4096}};
    for (const Case& c : cases) {
        CtxPtr ctx = make_ctx(c.m);
        SerialLog::bytes.clear();
        ctx->host.serial_out = SerialLog::out;
        mem_write8(ctx.get(), 0xFF01, 0x42);
        mem_write8(ctx.get(), 0xFF02, c.sc);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF02), c.stored);
        ctx->io[0x0F] = 0xE0;
        // Stopping one cycle short and then ticking once pins the end to the exact cycle.
        tick(ctx.get(), c.cycles - 1);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF02), c.stored);
        EXPECT_TRUE(SerialLog::bytes.empty());
        tick(ctx.get(), 1);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF02), c.stored & 0x7F);
        // With no partner only ones are shifted in, while the callback still gets the byte that
        // was sent.
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF01), 0xFF);
        EXPECT_EQ(ctx->io[0x0F] & 0x08, 0x08);
        ASSERT_EQ(SerialLog::bytes.size(), 1u);
        EXPECT_EQ(SerialLog::bytes[0], 0x42);
    }
}

TEST(Serial, TransfersThatNeverComplete) {
    for (int disabled = 0; disabled < 2; ++disabled) {
        CtxPtr ctx = make_ctx(Machine::Dmg);
        ctx->config.serial_enabled = disabled ? 0 : 1;
        // 0x80 asks for an external clock, which nobody supplies; 0x81 would finish after 4096
        // cycles if serial were enabled. Bit 7 stays set in both cases.
        mem_write8(ctx.get(), 0xFF02, disabled ? 0x81 : 0x80);
        tick(ctx.get(), 20000);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF02) & 0x80, 0x80);
        EXPECT_EQ(ctx->io[0x0F] & 0x08, 0);
    }
}

TEST(Serial, ControlWriteAbandonsRunningTransfer) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    mem_write8(ctx.get(), 0xFF02, 0x81);
    tick(ctx.get(), 4000);
    mem_write8(ctx.get(), 0xFF02, 0x81);
    // Cycle 4100 is past the first transfer's end at 4096 but well before the restarted one's at
    // 8096, so an interrupt here would mean the old transfer had lived on.
    tick(ctx.get(), 100);
    EXPECT_EQ(ctx->serial_active, 1);
    EXPECT_EQ(ctx->io[0x0F] & 0x08, 0);
}

}  // namespace
