// A halted CPU's one tick to its next event lands where 4-cycle steps first
// reach that event, with the same machine after it, and is long when
// nothing happens for long.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core_fixture.h"
#include "persistence/persistence_support.h"
#include "support/state_bytes.h"

namespace {

struct SpanCase {
    const char* name;
    Machine machine;
    bool double_speed;
    std::vector<std::pair<u16, u8>> writes;  // bus writes before halting
    u32 at;                                  // CPU cycles run before halting
    u32 min_span;                            // the span is at least this long
    bool wakes;                              // its event requests an interrupt
};

const std::vector<SpanCase>& cases() {
    static const std::vector<SpanCase> c = {
        {"to V-blank", Machine::Cgb, false, {{0xFF41, 0x00}}, 5000, 50000, true},
        {"to V-blank, DMG", Machine::Dmg, false, {{0xFF41, 0x00}}, 20000, 40000, true},
        {"to V-blank, double speed", Machine::Cgb, true, {{0xFF41, 0x00}}, 5001, 100000, true},
        {"to the H-blank", Machine::Cgb, false, {{0xFF41, 0x08}}, 1000, 4, false},
        {"to LY=LYC", Machine::Dmg, false, {{0xFF45, 0x30}, {0xFF41, 0x40}}, 3000, 4, false},
        {"to the timer overflow", Machine::Cgb, false,
         {{0xFF41, 0x00}, {0xFF06, 0x10}, {0xFF05, 0x80}, {0xFF07, 0x04}}, 700, 20000, true},
        {"to the timer overflow, double speed", Machine::Cgb, true,
         {{0xFF41, 0x00}, {0xFF05, 0xC0}, {0xFF07, 0x05}}, 701, 1000, true},
        {"to the serial end", Machine::Cgb, false, {{0xFF41, 0x00}, {0xFF01, 0x42}, {0xFF02, 0x81}}, 300, 3000, true},
        {"LCD off, to the frame's worth", Machine::Dmg, false, {{0xFF40, 0x00}}, 100, 60000, false},
    };
    return c;
}

CtxPtr halted_machine(const SpanCase& c) {
    static const RomBuilder rom;
    CtxPtr ctx = make_ctx(c.machine, &rom);
    if (!ctx) return nullptr;
    if (c.double_speed) ctx->cgb_double_speed = 1;
    for (u32 n = 0; n < c.at; n += 4) guest_tick(ctx.get(), n + 4 <= c.at ? 4 : c.at - n);
    for (const auto& [address, value] : c.writes) mem_write8(ctx.get(), address, value);
    ctx->io[kIoIE] = 0x1F;
    ctx->io[0x0F] = 0;
    ctx->halted = 1;
    tick(ctx.get(), 4);  // as guest_halt does; the units are up to date after it
    return ctx;
}

TEST(HaltSpan, OneTickLandsWhereFourCycleStepsReachTheEvent) {
    for (const SpanCase& c : cases()) {
        SCOPED_TRACE(c.name);
        CtxPtr one = halted_machine(c);
        CtxPtr steps = halted_machine(c);
        ASSERT_TRUE(one && steps);
        const u32 span = guest_halt_span(one.get());
        ASSERT_NE(span, 0u);
        EXPECT_EQ(span % 4, 0u);
        EXPECT_GE(span, c.min_span);
        guest_tick(one.get(), span);
        // Nothing that wakes the CPU or ends the frame before the last step.
        for (u32 n = 0; n < span; n += 4) {
            guest_sync_units(steps.get());
            ASSERT_EQ(steps->io[0x0F] & 0x1F, 0) << "an interrupt was requested " << span - n << " cycles early";
            ASSERT_FALSE(steps->frame_done) << "the frame ended " << span - n << " cycles early";
            guest_tick(steps.get(), 4);
        }
        guest_sync_units(one.get());
        guest_sync_units(steps.get());
        if (c.wakes) {
            EXPECT_NE(one->io[0x0F] & 0x1F, 0) << "the span stopped short of its event";
        }
        const std::vector<u8> a = state_bytes::of(one.get());
        const std::vector<u8> b = state_bytes::of(steps.get());
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(persist_test::first_difference(a, b), "");
    }
}

// Where every tick must be seen, the run loop's own HALT step is taken.
TEST(HaltSpan, NoneWhileTheExactPathsRunOrADmaIsUnderWay) {
    const SpanCase& c = cases()[0];
    {
        CtxPtr ctx = halted_machine(c);
        ASSERT_TRUE(ctx);
        const state_bytes::ExactPaths reference;
        EXPECT_EQ(guest_halt_span(ctx.get()), 0u);
    }
    {
        CtxPtr ctx = halted_machine(c);
        ASSERT_TRUE(ctx);
        mem_write8(ctx.get(), 0xFF46, 0xC0);
        guest_tick(ctx.get(), 4);
        EXPECT_EQ(guest_halt_span(ctx.get()), 0u);
    }
}

}  // namespace
