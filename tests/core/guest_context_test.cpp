/*
 * Checks a GuestContext from creation to destruction: its post-boot registers, what loading a ROM
 * sets up, how addresses map to ROM banks, what a reset keeps and when destruction saves. Tests
 * hold the context in a CtxPtr, which destroys it at scope end; the persistence test uses a raw
 * pointer because it must watch the destruction itself. ROM images come from RomBuilder and go in
 * through guest_context_load_rom, after which fields are read and written directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/guest_context.h"
#include "support/rom_builder.h"

namespace {

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

// Value-initialised first, so a field not set here still has a defined value. Model 1 selects the
// CGB; tests that want the DMG put model back to 0.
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
    // The unpacked flags must agree with F, the low byte of AF: 0xB0 is 1011 0000, so Z, H and C
    // are set and N is clear.
    EXPECT_EQ(ctx->f_z, 1);
    EXPECT_EQ(ctx->f_n, 0);
    EXPECT_EQ(ctx->f_h, 1);
    EXPECT_EQ(ctx->f_c, 1);
    EXPECT_NE(ctx->apu, nullptr);
    EXPECT_EQ(ctx->rtc.active, 1);
}

// Compatibility mode only has meaning on a CGB, so a request for it on model 0 is dropped and the
// DMG register values apply.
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
    // F is 0x80 here, which leaves Z as the one flag set.
    EXPECT_EQ(ctx->f_z, 1);
    EXPECT_EQ(ctx->f_h, 0);
    EXPECT_EQ(ctx->f_c, 0);
    EXPECT_EQ(ctx->io[0x04], 0x00);
    EXPECT_EQ(ctx->io[0x4D], 0x7E);
    EXPECT_EQ(ctx->io[0x70], 0xF8);
}

// Old licensee 0x33 defers to the two-character maker code: "01" then counts like old licensee
// 0x01, while "02" leaves BC at 0 whatever the title holds. With 0x01 the maker code plays no
// part, as the "00" rows show. HL is 0x991A for the sums 0x43 and 0x58 and 0x007C otherwise.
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
        // The context was created before it had a ROM, so the registers that depend on the header
        // are right only after a reset that follows the load.
        guest_context_reset(ctx.get());
        EXPECT_EQ(ctx->bc, c.bc) << "licensee " << int(c.licensee) << " maker " << c.maker;
        EXPECT_EQ(ctx->hl, c.hl);
    }
}

// The size codes do not rise in order: 4 means 128 KiB but 5 means 64 KiB, and the unknown code 6
// gives no RAM. Types 0x05 and 0x06 get 512 bytes whatever the code says, and 0x0F has none.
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
    // A 16 KiB image holds bank 0 alone, so even the switchable window at 0x4000 resolves to bank
    // 0.
    RomBuilder small(0x4000);
    guest_context_load_rom(ctx.get(), small.data(), small.size());
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 0);

    RomBuilder plain(0x8000, 0x00);
    guest_context_load_rom(ctx.get(), plain.data(), plain.size());
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 1);
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x7FFF), 1);
    // The counter is 32 bits wide because a u16 would wrap from 0xF000 to 0 and the loop would
    // never end.
    for (u32 a = 0x8000; a <= 0xFFFF; a += 0x1000) EXPECT_EQ(rom_bank_for_address(ctx.get(), static_cast<u16>(a)), 0);
    EXPECT_EQ(rom_bank_for_address(nullptr, 0x4000), 0);
}

TEST(GuestContext, Mbc1MulticartMapping) {
    RomBuilder rom(0x100000, 0x01);
    // Offset 0x40104 is the header logo position inside bank 0x10 (0x40000 / 0x4000). A second
    // copy of the 48 logo bytes there is what marks the image as a multicart.
    std::memcpy(&rom.bytes[0x40104], &rom.bytes[0x104], 48);
    CtxPtr ctx(guest_context_create(nullptr));
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    ASSERT_EQ(ctx->mbc1_multicart, 1);
    // On a multicart the upper bits start at bit 4, not bit 5: (1 << 4) | (0x12 & 0x0F) = 0x12,
    // where a plain MBC1 would give 0x32.
    ctx->rom_bank_upper = 1;
    ctx->rom_bank_reg = 0x12;
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 0x12);
    // The low four bits are 0 but the register as a whole is not, so no step from bank 0 to 1
    // takes place and the result stays 0x10.
    ctx->rom_bank_reg = 0x10;
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x4000), 0x10);
    // In mode 1 the upper bits also reach the lower window: 1 << 4 = 0x10.
    ctx->mbc_mode = 1;
    EXPECT_EQ(rom_bank_for_address(ctx.get(), 0x0000), 0x10);
}

TEST(GuestContext, ResetKeepsTimeClockAndMemories) {
    RomBuilder rom(0x8000, 0x10, 0x03);
    CtxPtr ctx(guest_context_create(nullptr));
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), rom.data(), rom.size()));
    ctx->mbc_type = 0x10;
    ctx->cycles = 123456;
    ctx->total_cycles = 999999;
    ctx->rtc.s = 42;
    ctx->tima_reload = 3;
    ctx->wram[5] = 0x55;
    // The image declares 32 KiB of cartridge RAM, so eram is allocated and this index is in range.
    ctx->eram[7] = 0x77;
    ctx->halted = ctx->ime = ctx->stopped = 1;
    ctx->dma.active = 1;
    ctx->hdma.blocks_remaining = 9;
    ctx->rom_bank_reg = 9;
    ctx->ram_enabled = 1;
    ctx->completed_frames = 8;
    guest_context_reset(ctx.get());
    EXPECT_EQ(ctx->cycles, 123456u);
    EXPECT_EQ(ctx->total_cycles, 999999u);
    EXPECT_EQ(ctx->rtc.s, 42);
    EXPECT_EQ(ctx->tima_reload, 3);
    EXPECT_EQ(ctx->wram[5], 0x55);
    EXPECT_EQ(ctx->eram[7], 0x77);
    EXPECT_EQ(ctx->mbc_type, 0x10);
    EXPECT_EQ(ctx->halted + ctx->ime + ctx->stopped + ctx->dma.active + ctx->hdma.blocks_remaining, 0);
    // The bank register returns to 1, not 0, so that 0x4000 shows the second bank again.
    EXPECT_EQ(ctx->rom_bank_reg, 1);
    EXPECT_EQ(ctx->rom_bank, 1);
    EXPECT_EQ(ctx->ram_enabled, 0);
    EXPECT_EQ(ctx->completed_frames, 0u);
}

// The first cartridge leaves a stopped clock at 30 seconds and 32 KiB of RAM. None of that may
// leak into the second, which starts with a running clock at 0 and 8 KiB.
TEST(GuestContext, AttachReplacesClockAndRam) {
    RomBuilder first(0x8000, 0x10, 0x03);
    RomBuilder second(0x8000, 0x1B, 0x02);
    CtxPtr ctx(guest_context_create(nullptr));
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), first.data(), first.size()));
    ctx->rtc.s = 30;
    ctx->rtc.active = 0;
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), second.data(), second.size()));
    EXPECT_EQ(ctx->mbc_type, 0x1B);
    EXPECT_EQ(ctx->eram_size, 8u * 1024);
    EXPECT_EQ(ctx->rtc.s, 0);
    EXPECT_EQ(ctx->rtc.active, 1);
}

// The callback is a plain function that can capture nothing, so it reports through this global; a
// test must clear it before the step it observes.
bool g_save_called = false;
bool record_save(GuestContext*, const char*, const u8*, size_t) {
    g_save_called = true;
    return true;
}

TEST(GuestContext, RejectedPersistenceSuppressesAutomaticSave) {
    RomBuilder rom(0x8000, 0x03, 0x02);
    GuestContext* ctx = guest_context_create(nullptr);
    ASSERT_TRUE(guest_context_load_rom(ctx, rom.data(), rom.size()));
    HostCallbacks host{};
    host.battery_save = record_save;
    guest_set_host_callbacks(ctx, &host);
    ctx->persistence_rejected = 1;
    g_save_called = false;
    // Capture has to start before the destruction, since the notice is written to stderr during
    // it.
    testing::internal::CaptureStderr();
    guest_context_destroy(ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g_save_called);
    EXPECT_NE(err.find("[ZEPH] Automatic persistence save suppressed because persisted data was rejected during load\n"),
              std::string::npos);
    // Destroying a null context must simply return.
    guest_context_destroy(nullptr);
}

}  // namespace
