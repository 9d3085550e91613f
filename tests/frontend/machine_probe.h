#pragma once
// Tests that need a running machine first check that a one-frame run moves
// guest time at all, so a broken run loop fails them with a clear message.
#include <gtest/gtest.h>

#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "support/rom_builder.h"

inline bool machine_runs() {
    static const bool runs = [] {
        const std::vector<u8> image = RomBuilder(0x8000).at(0x100, {0x18, 0xFE}).bytes;
        GuestContext* ctx = guest_context_create(nullptr);
        guest_context_load_rom(ctx, image.data(), image.size());
        guest_begin_frame(ctx);
        const u32 ran = guest_run(ctx, 70224);
        guest_context_destroy(ctx);
        return ran > 0;
    }();
    return runs;
}

#define REQUIRE_RUNNING_MACHINE() ASSERT_TRUE(machine_runs()) << "the run loop runs no guest code"
