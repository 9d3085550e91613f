#pragma once
// A DMG context on a small ROM-only image, with the switches reset around
// every test. Code goes into ROM through the builder or into RAM directly.
#include <gtest/gtest.h>

#include "core/guest_context.h"
#include "core/switches.h"
#include "support/rom_builder.h"

class MachineTest : public testing::Test {
protected:
    void SetUp() override {
        switches_reset();
        load(RomBuilder());
    }
    void TearDown() override {
        guest_context_destroy(ctx);
        ctx = nullptr;
        switches_reset();
    }

    void load(const RomBuilder& rom, u32 model = 0) {
        guest_context_destroy(ctx);
        RuntimeOptions opts{};
        opts.model = model;
        opts.serial_enabled = 1;
        ctx = guest_context_create(&opts);
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(guest_context_load_rom(ctx, rom.data(), rom.size()));
        ctx->mbc_type = rom.bytes[0x147];
        guest_context_reset(ctx);
    }

    // Code at pc in high RAM (FF80-FFFE).
    void put_hram(u16 pc, std::initializer_list<u8> bytes) {
        for (u8 b : bytes) ctx->hram[pc++ - 0xFF80] = b;
    }
    // Code at pc in work-RAM bank 0 (C000-CFFF).
    void put_wram(u16 pc, std::initializer_list<u8> bytes) {
        for (u8 b : bytes) ctx->wram[pc++ - 0xC000] = b;
    }

    GuestContext* ctx = nullptr;
};
