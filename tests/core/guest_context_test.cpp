#include <gtest/gtest.h>

#include "core/guest_context.h"
#include "support/rom_builder.h"

namespace {

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

RuntimeOptions cgb_options(u8 compat) {
    RuntimeOptions o{};
    o.model = 1;
    o.cgb_compatibility_mode = compat;
    o.audio_enabled = 1;
    o.serial_enabled = 1;
    return o;
}

TEST(GuestContext, NullOptionsGiveDmgPostBootState) {
    CtxPtr ctx(guest_context_create(nullptr));
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->af, 0x01B0);
    EXPECT_EQ(ctx->bc, 0x0013);
    EXPECT_EQ(ctx->de, 0x00D8);
    EXPECT_EQ(ctx->hl, 0x014D);
    EXPECT_EQ(ctx->sp, 0xFFFE);
    EXPECT_EQ(ctx->pc, 0x0100);
    EXPECT_EQ(ctx->io[0x04], 0xAB);
    EXPECT_EQ(ctx->io[0x02], 0x7E);
    EXPECT_EQ(ctx->io[0x46], 0xFF);
    EXPECT_EQ(ctx->f_z, 1);
    EXPECT_EQ(ctx->f_n, 0);
    EXPECT_EQ(ctx->f_h, 1);
    EXPECT_EQ(ctx->f_c, 1);
    EXPECT_NE(ctx->apu, nullptr);
    EXPECT_EQ(ctx->rtc.active, 1);
}

TEST(GuestContext, CompatibilityFlagForcedOffOnDmgModel) {
    RuntimeOptions o = cgb_options(1);
    o.model = 0;
    CtxPtr ctx(guest_context_create(&o));
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 0);
    EXPECT_EQ(ctx->af, 0x01B0);
}

TEST(GuestContext, CgbModeReset) {
    RuntimeOptions o = cgb_options(0);
    CtxPtr ctx(guest_context_create(&o));
    EXPECT_EQ(ctx->af, 0x1180);
    EXPECT_EQ(ctx->f_z, 1);
    EXPECT_EQ(ctx->f_h, 0);
    EXPECT_EQ(ctx->f_c, 0);
    EXPECT_EQ(ctx->io[0x04], 0x00);
    EXPECT_EQ(ctx->io[0x4D], 0x7E);
    EXPECT_EQ(ctx->io[0x70], 0xF8);
}

TEST(GuestContext, CompatibilityModeTitleChecksum) {
    struct Case { u8 licensee; const char* maker; u8 sum_target; u16 bc; u16 hl; };
    const Case cases[] = {
        {0x01, "00", 0x58, 0x0058, 0x991A},
        {0x01, "00", 0x43, 0x0043, 0x991A},
        {0x01, "00", 0x10, 0x0010, 0x007C},
        {0x33, "01", 0x58, 0x0058, 0x991A},
        {0x33, "02", 0x58, 0x0000, 0x007C},
    };
    for (const Case& c : cases) {
        RomBuilder rom;
        rom.bytes[0x134] = c.sum_target;  // every other title byte is 0
        rom.bytes[0x144] = static_cast<u8>(c.maker[0]);
        rom.bytes[0x145] = static_cast<u8>(c.maker[1]);
        rom.old_licensee(c.licensee);
        RuntimeOptions o = cgb_options(1);
        CtxPtr ctx(guest_context_create(&o));
        ASSERT_TRUE(guest_context_load_rom(ctx.get(), rom.data(), rom.size()));
        guest_context_reset(ctx.get());
        EXPECT_EQ(ctx->bc, c.bc) << "licensee " << int(c.licensee) << " maker " << c.maker;
        EXPECT_EQ(ctx->hl, c.hl);
    }
}

TEST(GuestContext, CartridgeRamSizes) {
    struct Case { u8 type; u8 code; u64 size; };
    const Case cases[] = {
        {0x03, 1, 2048}, {0x03, 2, 8192}, {0x03, 3, 32768}, {0x03, 4, 131072},
        {0x03, 5, 65536}, {0x03, 0, 0}, {0x03, 6, 0}, {0x06, 0, 512}, {0x05, 3, 512},
        {0x0F, 0, 0},
    };
    for (const Case& c : cases) {
        RomBuilder rom(0x8000, c.type, c.code);
        CtxPtr ctx(guest_context_create(nullptr));
        ASSERT_TRUE(guest_context_load_rom(ctx.get(), rom.data(), rom.size()));
        EXPECT_EQ(ctx->eram_size, c.size) << "type " << int(c.type) << " code " << int(c.code);
        EXPECT_EQ(ctx->eram != nullptr, c.size != 0);
    }
}

TEST(GuestContext, RomBankForAddress) {
    CtxPtr ctx(guest_context_create(nullptr));
    RomBuilder small(0x4000);
    guest_context_load_rom(ctx.get(), small.data(), small.size());
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 0);

    RomBuilder plain(0x8000, 0x00);
    guest_context_load_rom(ctx.get(), plain.data(), plain.size());
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 1);
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x7FFF), 1);
    for (u32 a = 0x8000; a <= 0xFFFF; a += 0x1000) EXPECT_EQ(rom_bank_for_address(ctx.get(), static_cast<u16>(a)), 0);
    EXPECT_EQ(rom_bank_for_address(nullptr, 0x4000), 0);
}

TEST(GuestContext, Mbc1MulticartMapping) {
    RomBuilder rom(0x100000, 0x01);
    std::memcpy(&rom.bytes[0x40104], &rom.bytes[0x104], 48);
    CtxPtr ctx(guest_context_create(nullptr));
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    ASSERT_EQ(ctx->mbc1_multicart, 1);
    ctx->rom_bank_upper = 1;
    ctx->rom_bank_reg = 0x12;
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 0x12);
    ctx->rom_bank_reg = 0x10;
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 0x10);
    ctx->mbc_mode = 1;
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x0000), 0x10);
}

}  // namespace
