// Batched sound spans must hand the sound unit exactly what eager stepping
// does, across a speed switch and register accesses.
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/guest_abi.h"
#include "core/guest_time.h"
#include "core_fixture.h"

namespace {

// Globals, because the sample callback is a plain function without state of its own; run clears
// both before it ticks.
u64 g_samples = 0;
u64 g_hash = 0;
void sink(GuestContext*, i16 left, i16 right) {
    ++g_samples;
    // Multiplying before adding makes the hash depend on sample order. The u16 casts keep a
    // negative right sample from spilling into the left one's bits.
    g_hash = g_hash * 1000003u + static_cast<u16>(left) * 65536u + static_cast<u16>(right);
}

std::pair<u64, u64> run(bool eager) {
    switches_reset();
    RuntimeOptions o{};
    o.model = 1;
    o.audio_enabled = 1;
    o.serial_enabled = 1;
    CtxPtr ctx(guest_context_create(&o));
    HostCallbacks host{};
    host.audio_sample = sink;
    guest_set_host_callbacks(ctx.get(), &host);
    eager_audio = eager ? 1 : 0;
    g_samples = g_hash = 0;
    const std::pair<u16, u8> writes[] = {{0xFF26, 0x80}, {0xFF25, 0xFF}, {0xFF24, 0x77},
                                         {0xFF12, 0xF1}, {0xFF11, 0x80}, {0xFF14, 0x87}};
    for (auto [address, value] : writes) mem_write8(ctx.get(), address, value);
    // Uneven steps, one of them 3 cycles, so that batches do not line up with a fixed grid.
    const u32 chunks[] = {4, 8, 12, 24, 3, 16, 20};
    for (int i = 0; i < 60000; ++i) {
        tick(ctx.get(), chunks[i % 7]);
        if (i == 20000) {
            // Setting bit 0 of KEY1 arms the speed switch that STOP then performs, so the
            // remaining steps run after it.
            ctx->io[0x4D] |= 1;
            guest_stop(ctx.get());
        }
        if (i % 5000 == 0) (void)mem_read8(ctx.get(), 0xFF26);
        if (i == 40000) mem_write8(ctx.get(), 0xFF04, 0);
    }
    // Cycles still pending must reach the sound unit before the totals are read, or the batched
    // run could come out short.
    apu_flush_pending(ctx.get());
    eager_audio = 0;
    return {g_samples, g_hash};
}

TEST(SoundSpans, BatchedEqualsEager) {
    const auto batched = run(false);
    const auto eager = run(true);
    EXPECT_EQ(batched.first, eager.first);
    EXPECT_EQ(batched.second, eager.second);
}

}  // namespace
