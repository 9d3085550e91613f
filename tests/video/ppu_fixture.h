#pragma once
// A context with a picture unit, driven dot by dot without a CPU.
#include <gtest/gtest.h>

#include <memory>

#include "core/guest_context.h"
#include "core/switches.h"
#include "support/rom_builder.h"
#include "video/ppu.h"

enum class Model { Dmg, Compat, Cgb };

inline RuntimeOptions options_for(Model model) {
    RuntimeOptions o{};
    o.model = model == Model::Dmg ? 0 : 1;
    o.cgb_compatibility_mode = model == Model::Compat ? 1 : 0;
    o.audio_enabled = 0;
    return o;
}

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

// Dots from switching the LCD on to the start of line `line` (1-153) of the
// first frame: the first line is 452 dots long.
constexpr u32 line_start(u32 line) { return 452 + 456 * (line - 1); }

struct PpuHarness {
    CtxPtr ctx;
    PpuState* ppu = nullptr;

    explicit PpuHarness(Model model, const RomBuilder* rom = nullptr) {
        switches_reset();
        RuntimeOptions o = options_for(model);
        ctx.reset(guest_context_create(&o));
        if (!ctx || !ctx->ppu) return;
        if (rom) {
            guest_context_load_rom(ctx.get(), rom->data(), rom->size());
            ppu_reset(ctx->ppu, ctx.get());
        }
        ppu = ctx->ppu;
    }

    void write(u16 address, u8 value) { ppu_write_register(ppu, ctx.get(), address, value); }
    u8 read(u16 address) { return ppu_read_register(ppu, address); }
    void step(u32 dots) { ppu_step(ppu, ctx.get(), dots); }
    u8& iflag() { return ctx->io[0x0F]; }

    // Off and on again with `lcdc`: the machine starts its 452-dot first line.
    void restart_lcd(u8 lcdc = 0x91) {
        write(0xFF40, 0x00);
        write(0xFF40, static_cast<u8>(lcdc | 0x80));
        iflag() = 0;
    }
    u8 stat_mode() { return read(0xFF41) & 3; }
};
