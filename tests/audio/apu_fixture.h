/*
 * Builds a guest context with sound enabled and collects its output for the tests. make_context
 * points the static sink at this fixture's vector before it installs the callback, and stores the
 * unit's address for direct access. Tests then write registers, run cycles and inspect samples or
 * state.
 */
#pragma once
// A context with a sound unit whose samples land in a vector.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/apu.h"
#include "audio/apu_debug.h"
#include "core/guest_context.h"

struct StereoSample {
    i16 left;
    i16 right;
};

class ApuTest : public ::testing::Test {
protected:
    struct CtxDeleter {
        void operator()(GuestContext* c) const { guest_context_destroy(c); }
    };

    static std::vector<StereoSample>* sink_target;
    static void sink(GuestContext*, i16 l, i16 r) { sink_target->push_back({l, r}); }

    void SetUp() override { make_context(0); }
    void TearDown() override {
        // The context goes first, so a sample produced during destruction would still find a valid
        // sink_target.
        ctx.reset();
        audio_debug_reset_for_tests();
        sink_target = nullptr;
    }

    void make_context(u32 model) {
        RuntimeOptions o{};
        o.model = model;
        o.audio_enabled = 1;
        ctx.reset(guest_context_create(&o));
        ASSERT_TRUE(ctx);
        ASSERT_TRUE(ctx->apu);
        sink_target = &samples;
        HostCallbacks cb{};
        cb.audio_sample = &ApuTest::sink;
        guest_set_host_callbacks(ctx.get(), &cb);
        apu = ctx->apu;
    }

    void w(u16 address, u8 value) { apu_write(ctx.get(), address, value); }
    u8 r(u16 address) { return apu_read(ctx.get(), address); }
    // Normal-speed CPU cycles from a divider that meets no falling edge soon.
    void run(u32 cycles, u16 div = 0) { apu_catch_up(ctx.get(), div, cycles, false, 0); }

    std::unique_ptr<GuestContext, CtxDeleter> ctx;
    // Borrowed from ctx, and to be fetched again whenever ctx is replaced.
    ApuState* apu = nullptr;
    std::vector<StereoSample> samples;
};

inline std::vector<StereoSample>* ApuTest::sink_target = nullptr;
