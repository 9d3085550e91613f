// A jump to itself taken in batches leaves the machine as the same jump
// taken one at a time: every stop (frame end, timer interrupt) comes at the
// same cycle and the whole saved machine is the same after them, on each
// model, with the LCD, timer and sound on.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/bus.h"
#include "core/guest_abi.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/run_loop.h"
#include "core_fixture.h"
#include "persistence/persistence_support.h"
#include "support/state_bytes.h"

namespace {

constexpr u16 kLoop = 0x0150;

// JP 0150 at 0150; LCD on, sound on, the timer at 16 cycles with its
// interrupt enabled, IME as given.
CtxPtr idle_machine(Machine m, bool ime) {
    static RomBuilder rom = [] {
        RomBuilder r;
        r.at(kLoop, {0xC3, 0x50, 0x01});
        return r;
    }();
    switches_reset();
    RuntimeOptions o{};
    o.model = m == Machine::Dmg ? 0 : 1;
    o.cgb_compatibility_mode = m == Machine::CgbCompat ? 1 : 0;
    o.audio_enabled = 1;
    CtxPtr ctx(guest_context_create(&o));
    if (!ctx || !ctx->apu) return nullptr;
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    guest_context_reset(ctx.get());
    mem_write8(ctx.get(), 0xFF40, 0x91);
    // Channel 1 playing.
    mem_write8(ctx.get(), 0xFF26, 0x80);
    mem_write8(ctx.get(), 0xFF12, 0xF0);
    mem_write8(ctx.get(), 0xFF14, 0x87);
    ctx->pc = kLoop;
    ctx->ime = ime ? 1 : 0;
    ctx->io[kIoIE] = 0x05;  // V-blank and timer
    ctx->io[0x0F] = 0;
    ctx->io[0x06] = 0x00;  // TMA
    ctx->io[0x07] = 0x05;  // on, 16 cycles
    ctx->ppu_quiet = 0;
    ctx->tick_budget = 0;
    return ctx;
}

// Runs the loop until it stops, `stops` times; after each stop the stop is
// cleared as the run loop would after taking the interrupt or the frame.
// The cycle of every stop, then the whole saved machine.
template <class Jump>
std::pair<std::vector<u64>, std::vector<u8>> run(GuestContext* ctx, int stops, Jump jump) {
    std::vector<u64> at;
    for (int i = 0; i < stops; ++i) {
        // A bound, so that a loop that never stops fails instead of hanging.
        for (u32 n = 0; !ctx->stopped && n < 10'000'000; ++n) jump(ctx);
        if (!ctx->stopped) break;
        at.push_back(ctx->total_cycles);
        ctx->stopped = 0;
        if (ctx->frame_done) guest_begin_frame(ctx);
        ctx->io[0x0F] = 0;
        ctx->tick_budget = 0;
    }
    guest_sync_units(ctx);
    return {at, state_bytes::of(ctx)};
}

TEST(IdleLoop, BatchedSelfJumpMatchesSingleJumps) {
    for (Machine m : {Machine::Dmg, Machine::Cgb, Machine::CgbCompat}) {
        for (bool ime : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "model " << static_cast<int>(m) << " ime " << ime);
            CtxPtr single = idle_machine(m, ime);
            CtxPtr batched = idle_machine(m, ime);
            ASSERT_TRUE(single && batched);
            // With IME the timer stops the loop every 4,096 cycles, without it each frame.
            const int stops = ime ? 30 : 4;
            const auto a = run(single.get(), stops, [](GuestContext* c) { op_jump(c, kLoop, 16); });
            const auto b = run(batched.get(), stops, [](GuestContext* c) { op_jump_self(c, kLoop, 16); });
            EXPECT_EQ(a.first, b.first) << "the loops stopped at different cycles";
            ASSERT_EQ(a.first.size(), static_cast<size_t>(stops));
            ASSERT_FALSE(a.second.empty());
            EXPECT_EQ(a.second, b.second) << persist_test::first_difference(a.second, b.second);
            EXPECT_GT(batched->total_cycles, 70224u) << "the loop did not run past a frame";
        }
    }
}

// A stop already due (an enabled interrupt with IME set, a finished frame)
// ends the loop after one jump, batched or not.
TEST(IdleLoop, AStopAlreadyDueEndsTheLoopAfterOneJump) {
    for (int due = 0; due < 2; ++due) {
        SCOPED_TRACE(due == 0 ? "interrupt" : "frame");
        CtxPtr single = idle_machine(Machine::Cgb, true);
        CtxPtr batched = idle_machine(Machine::Cgb, true);
        ASSERT_TRUE(single && batched);
        for (GuestContext* c : {single.get(), batched.get()}) {
            guest_tick(c, 4);  // a tick budget for the batch to use
            ASSERT_GT(c->tick_budget, 64u);
            if (due == 0) {
                c->io[0x0F] = 0x04;
            } else {
                for (u32 n = 0; !c->frame_done && n < 100'000; ++n) guest_tick(c, 4);
                ASSERT_TRUE(c->frame_done);
                c->stopped = 0;
            }
        }
        op_jump(single.get(), kLoop, 16);
        op_jump_self(batched.get(), kLoop, 16);
        EXPECT_TRUE(batched->stopped);
        EXPECT_EQ(batched->total_cycles, single->total_cycles);
    }
}

// The end of the run's cycle budget stops the loop at the same cycle.
TEST(IdleLoop, TheCycleBudgetEndsBothAtTheSameCycle) {
    for (Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (u32 budget : {50'000u, 50'001u, 50'008u}) {
            SCOPED_TRACE(::testing::Message() << "model " << static_cast<int>(m) << " budget " << budget);
            CtxPtr single = idle_machine(m, false);
            CtxPtr batched = idle_machine(m, false);
            ASSERT_TRUE(single && batched);
            for (GuestContext* c : {single.get(), batched.get()}) {
                c->cycle_budget = budget;
                c->budget_start = c->cycles;
            }
            const auto a = run(single.get(), 1, [](GuestContext* c) { op_jump(c, kLoop, 16); });
            const auto b = run(batched.get(), 1, [](GuestContext* c) { op_jump_self(c, kLoop, 16); });
            ASSERT_EQ(a.first.size(), 1u);
            EXPECT_EQ(a.first, b.first);
            EXPECT_EQ(a.second, b.second) << persist_test::first_difference(a.second, b.second);
            EXPECT_GE(batched->cycles - batched->budget_start, budget);
        }
    }
}

}  // namespace
