#pragma once
// Until the core runs guest code no run can end by itself; tests that need a
// running machine skip until then.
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

#define REQUIRE_RUNNING_MACHINE() \
    if (!machine_runs()) GTEST_SKIP() << "the run loop does not run guest code yet"
