/*
 * Builds a reset, self-destroying guest context for a chosen machine, loading a test image when
 * one is given.
 */
#pragma once
// Shared helpers for the core tests: contexts by model with an optional image.
#include <memory>
#include <vector>

#include "core/guest_context.h"
#include "core/switches.h"
#include "support/rom_builder.h"

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

enum class Machine { Dmg, Cgb, CgbCompat };

inline CtxPtr make_ctx(Machine m, const RomBuilder* rom = nullptr) {
    switches_reset();
    RuntimeOptions o{};
    o.model = m == Machine::Dmg ? 0 : 1;
    o.cgb_compatibility_mode = m == Machine::CgbCompat ? 1 : 0;
    o.audio_enabled = 0;
    o.serial_enabled = 1;
    CtxPtr ctx(guest_context_create(&o));
    if (ctx && rom) {
        guest_context_load_rom(ctx.get(), rom->data(), rom->size());
        // Type, ROM size and RAM size sit at 0x147 to 0x149, so shorter images count as plain ROM.
        // The type is set before the reset that follows.
        ctx->mbc_type = rom->size() >= 0x14A ? rom->bytes[0x147] : 0;
        guest_context_reset(ctx.get());
    }
    return ctx;
}
