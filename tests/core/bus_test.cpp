/*
 * Drives the memory bus through mem_write8 and mem_read8 and checks which ROM bank, RAM bank,
 * clock register or I/O value answers. The tests create a context with make_ctx, with or without a
 * RomBuilder image, do a series of accesses whose order matters, and compare what is read with
 * expected bytes or with the context's own fields. Some set context fields directly to imitate
 * state that did not come from a bus write. Joypad lines live outside the context, so the test
 * that changes them puts the released value back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>
#include <utility>

#include "core/bus.h"
#include "core/guest_time.h"
#include "core/joypad_lines.h"
#include "core_fixture.h"
#include "frontend/entry/data_mod.h"
#include "video/ppu.h"

namespace {

using Writes = std::vector<std::pair<u16, u8>>;

// Each bank of the image starts with its own number, so reading 0x4000 (or
// 0x0000) names the bank the controller maps there.
TEST(BankControllers, RomMappingTable) {
    // Expected banks combine masking, the zero-to-one rule and the image size. MBC1 with low bits
    // 0x05 and upper bits 1 gives 1 << 5 | 5 = 0x25. On a 0x40000 image, which has 16 banks, 0x23
    // wraps to 0x03. MBC5 shows the same wrap: 0x85 reads bank 0x05 with 128 banks but bank 0x85
    // with 256.
    struct Case {
        const char* name;
        u8 type;
        size_t size;
        // Multicart keeps four low bits and shifts the upper bits by 4, so 0x12 with upper 1 gives
        // 0x10 | 2 = 0x12. The zero-to-one rule still looks at five bits: 0x10 is not zero, so it
        // passes the rule and then masks down to bank 0.
        bool multicart;
        // Applied in order after reset, so a row can set the upper bits first and switch the mode
        // afterwards.
        Writes writes;
        u8 bank_4000;
        u8 bank_0000;
    } cases[] = {
        {"MBC1 reset", 0x01, 0x100000, false, {}, 1, 0},
        {"MBC1 bank 0 selects 1", 0x01, 0x100000, false, {{0x2000, 0x00}}, 1, 0},
        {"MBC1 only five bits count", 0x01, 0x100000, false, {{0x2000, 0x20}}, 1, 0},
        {"MBC1 low bank", 0x01, 0x100000, false, {{0x3FFF, 0x1E}}, 0x1E, 0},
        {"MBC1 upper bits", 0x01, 0x100000, false, {{0x2000, 0x05}, {0x4000, 0x01}}, 0x25, 0},
        {"MBC1 mode 1 maps upper at 0000", 0x01, 0x100000, false, {{0x4000, 0x01}, {0x6000, 0x01}}, 0x21, 0x20},
        {"MBC1 upper wraps on small image", 0x01, 0x40000, false, {{0x2000, 0x03}, {0x4000, 0x01}}, 0x03, 0},
        {"MBC1 bank past image wraps", 0x01, 0x20000, false, {{0x2000, 0x09}}, 0x01, 0},
        {"multicart 0x10 is low bank 0", 0x01, 0x100000, true, {{0x2000, 0x10}}, 0x00, 0},
        {"multicart upper shift 4", 0x01, 0x100000, true, {{0x2000, 0x12}, {0x4000, 0x01}}, 0x12, 0},
        {"multicart mode 1", 0x01, 0x100000, true, {{0x4000, 0x01}, {0x6000, 0x01}}, 0x11, 0x10},
        {"MBC2 needs address bit 8", 0x05, 0x40000, false, {{0x2000, 0x05}}, 1, 0},
        {"MBC2 bank", 0x05, 0x40000, false, {{0x2100, 0x05}}, 5, 0},
        {"MBC2 bank 0 is 1", 0x05, 0x40000, false, {{0x0100, 0x00}}, 1, 0},
        {"MBC3 seven bits", 0x13, 0x200000, false, {{0x2000, 0x85}}, 0x05, 0},
        {"MBC3 bank 0 is 1", 0x11, 0x200000, false, {{0x2000, 0x00}}, 0x01, 0},
        {"MBC5 eight bits", 0x19, 0x200000, false, {{0x2000, 0x85}}, 0x05, 0},
        {"MBC5 bank 0 is allowed", 0x1B, 0x200000, false, {{0x2000, 0x00}}, 0x00, 0},
        {"MBC5 bank above 0x7F", 0x19, 0x400000, false, {{0x2000, 0x85}}, 0x85, 0},
        {"MBC5 writes 3000 set bit 8 only", 0x19, 0x200000, false, {{0x3000, 0x00}, {0x2FFF, 0x07}}, 0x07, 0},
        {"no controller", 0x00, 0x8000, false, {{0x2000, 0x05}}, 1, 0},
    };
    for (const Case& c : cases) {
        RomBuilder rom(c.size, c.type, 0x00);
        rom.tag_banks();
        // Repeats the 48 header bytes at 0x104 in bank 0x10 (0x40000 / 0x4000), which makes the
        // image count as a multicart. This has to come before make_ctx, because that call loads
        // the image.
        if (c.multicart) std::copy(rom.bytes.begin() + 0x104, rom.bytes.begin() + 0x134, rom.bytes.begin() + 0x40104);
        CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
        // The expected banks of a multicart row depend on this flag, so a wrong value ends the
        // test here instead of producing misleading bank mismatches.
        ASSERT_EQ(ctx->mbc1_multicart, c.multicart ? 1 : 0) << c.name;
        for (auto [address, value] : c.writes) mem_write8(ctx.get(), address, value);
        EXPECT_EQ(mem_read8(ctx.get(), 0x4000), c.bank_4000) << c.name;
        EXPECT_EQ(mem_read8(ctx.get(), 0x0000), c.bank_0000) << c.name;
        // Type 0x00 has no controller, so its rom_bank field is not held to the mapped bank.
        if (c.type != 0x00) {
            EXPECT_EQ(ctx->rom_bank, rom_bank_for_address(ctx.get(), 0x4000)) << c.name;
        }
    }
}

// Bank 0x103 does not fit in a one-byte tag, so a marker at offset 1 of that bank identifies it.
// The write at 0x3000 supplies bit 8 and the one at 0x2000 the low byte: 0x100 | 0x03 = 0x103. The
// low write must leave bit 8 alone.
TEST(BankControllers, Mbc5BitEight) {
    RomBuilder rom(0x800000, 0x19, 0x00);
    rom.bytes[0x103 * 0x4000 + 1] = 0x77;
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    mem_write8(ctx.get(), 0x3000, 0x01);
    mem_write8(ctx.get(), 0x2000, 0x03);
    EXPECT_EQ(ctx->rom_bank, 0x103);
    EXPECT_EQ(mem_read8(ctx.get(), 0x4001), 0x77);
}

// ROM reads go through a map of the two windows that is recomputed only
// when one of its inputs changed. Each step below changes one input the way
// something other than a controller write does (a restored state, a new
// image, a data mod); a map kept past its change reads the old bank.
TEST(BankControllers, RomReadsFollowEveryInputOfTheMap) {
    // 0x100000 bytes make 64 banks, enough for each bank number used below to stay unwrapped until
    // the image size itself is changed.
    RomBuilder rom(0x100000, 0x01, 0x00);
    rom.tag_banks();
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    GuestContext* c = ctx.get();
    // Reads both windows and then requires the two bank lookups to agree for 0x4000. The steps
    // build on each other, so the expected banks include the inputs changed earlier.
    auto expect_banks = [&](u8 at_0000, u8 at_4000, const char* step) {
        EXPECT_EQ(mem_read8(c, 0x4000), at_4000) << step;
        EXPECT_EQ(mem_read8(c, 0x0000), at_0000) << step;
        EXPECT_EQ(rom_bank_for_address(c, 0x4000), rom_bank_mapped(c, 0x4000)) << step;
    };
    expect_banks(0, 1, "reset");
    c->rom_bank_reg = 7;
    expect_banks(0, 7, "bank register");
    // The upper bits join above the five low bits: 1 << 5 | 7 = 0x27. In mode 0 the window at
    // 0x0000 stays on bank 0.
    c->rom_bank_upper = 1;
    expect_banks(0, 0x27, "upper bits");
    // Mode 1 applies the upper bits to the 0x0000 window as well, which moves it to bank 0x20.
    c->mbc_mode = 1;
    expect_banks(0x20, 0x27, "mode");
    // The shift drops from 5 to 4, so the same registers now give 0x10 and 0x17.
    c->mbc1_multicart = 1;
    expect_banks(0x10, 0x17, "multicart");
    c->mbc_type = 0x20;  // no known controller: the bank field itself
    c->rom_bank = 5;
    expect_banks(0, 5, "controller type");
    c->rom_bank = 9;
    expect_banks(0, 9, "bank field");
    // 0x20000 bytes hold 8 banks, so bank 9 wraps to 1.
    c->rom_size = 0x20000;
    expect_banks(0, 1, "image size");
    // The full size is needed again before the array is saved and overwritten below, since both
    // copies cover the whole image.
    c->rom_size = rom.size();
    // Only the bytes of this image are used; it is never loaded. Bank b starts with 0x80 + b, so
    // bank 9 reads 0x89 and cannot be confused with the first image, where it reads 9.
    RomBuilder other(0x100000, 0x20, 0x00);
    for (size_t b = 1; b < 64; ++b) other.bytes[b * 0x4000] = static_cast<u8>(0x80 + b);
    std::vector<u8> kept(c->rom, c->rom + c->rom_size);
    std::copy(other.bytes.begin(), other.bytes.end(), c->rom);  // same array, new bytes
    expect_banks(0, 0x89, "image bytes");
    // Puts the first image back, so a map that still points at the old array would read 9 in the
    // next step and not 0x89.
    std::copy(kept.begin(), kept.end(), c->rom);
    // The new array is allocated while the old one is still alive, which guarantees a different
    // address. Freeing first could let malloc return the same pointer, and the step would no
    // longer test a moved array.
    u8* moved = static_cast<u8*>(std::malloc(c->rom_size));
    std::copy(other.bytes.begin(), other.bytes.end(), moved);
    std::free(c->rom);
    c->rom = moved;
    expect_banks(0, 0x89, "image array");
    // Patches one byte, the first of bank 9 at 0x24000, and gives the range as 0x24000 up to but
    // not including 0x24001. The array keeps its 0x89, which shows again once the mod is removed.
    DataModRecord mod{};
    mod.patches.push_back({9 * 0x4000, 1, {0x5A}});
    mod.first_offset = 9 * 0x4000;
    mod.end_offset = 9 * 0x4000 + 1;
    c->data_mod = &mod;
    expect_banks(0, 0x5A, "data mod");
    // This also drops the pointer to the local record, which is destroyed before the context is.
    c->data_mod = nullptr;
    expect_banks(0, 0x89, "data mod removed");
}

// The value written to 0x4000 is kept in both modes but picks the RAM bank in mode 1 alone. The
// first write to 0xA000 therefore lands in bank 0 and the second, after the mode switch, at 0x2000
// in bank 1. Returning to mode 0 shows bank 0 again without touching the bank register.
TEST(BankControllers, Mbc1RamBanksFollowMode) {
    RomBuilder rom(0x80000, 0x03, 0x03);  // 32 KiB RAM
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0xFF) << "disabled after reset";
    mem_write8(ctx.get(), 0x0000, 0x0A);
    mem_write8(ctx.get(), 0x4000, 0x01);
    mem_write8(ctx.get(), 0xA000, 0x11);  // mode 0: bank 0
    mem_write8(ctx.get(), 0x6000, 0x01);
    mem_write8(ctx.get(), 0xA000, 0x22);  // mode 1: bank 1
    EXPECT_EQ(ctx->eram[0x0000], 0x11);
    EXPECT_EQ(ctx->eram[0x2000], 0x22);
    mem_write8(ctx.get(), 0x6000, 0x00);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0x11);
    // A value other than 0x0A closes RAM again, and reads fall back to 0xFF although the stored
    // byte is still there.
    mem_write8(ctx.get(), 0x0000, 0x00);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0xFF);
}

// Bank 1 would start at 0x2000, just past the 8 KiB array. Wrapping would read 0x55 and let 0x66
// overwrite it; instead the read gives 0xFF and the write is dropped.
TEST(BankControllers, RamBeyondItsSizeDoesNotWrap) {
    RomBuilder rom(0x8000, 0x1B, 0x02);  // MBC5, 8 KiB
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    mem_write8(ctx.get(), 0x0000, 0x0A);
    mem_write8(ctx.get(), 0xA000, 0x55);
    mem_write8(ctx.get(), 0x4000, 0x01);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0xFF);
    mem_write8(ctx.get(), 0xA000, 0x66);
    EXPECT_EQ(ctx->eram[0], 0x55);
}

// This RAM holds 512 half bytes. Of 0x5C only the low nibble C is kept, and the upper four bits
// read as ones, giving 0xFC. The area repeats every 0x200 addresses, so 0xA200 and 0xBE00 (0xA000
// + 15 * 0x200) reach the same cell.
TEST(BankControllers, Mbc2NibbleRam) {
    RomBuilder rom(0x40000, 0x06, 0x00);
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    mem_write8(ctx.get(), 0x0000, 0x0A);
    mem_write8(ctx.get(), 0xA000, 0x5C);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0xFC);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA200), 0xFC);
    EXPECT_EQ(mem_read8(ctx.get(), 0xBE00), 0xFC);
    mem_write8(ctx.get(), 0x0100, 0x0A);  // bit 8 set: a bank write, RAM stays on
    EXPECT_EQ(ctx->ram_enabled, 1);
}

TEST(BankControllers, Mbc3ClockLatch) {
    struct Case {
        const char* name;
        // A 0 arms the latch and a following 1 fires it, but a second 0 in a row disarms it and a
        // third arms it again. Another value such as 2 also disarms it.
        std::vector<u8> latch_writes;
        bool latched;
    } cases[] = {
        {"0 then 1 latches", {0x00, 0x01}, true},
        {"0 0 1 does not", {0x00, 0x00, 0x01}, false},
        {"1 alone does not", {0x01}, false},
        {"0 0 0 1 latches", {0x00, 0x00, 0x00, 0x01}, true},
        {"0 2 1 does not", {0x00, 0x02, 0x01}, false},
    };
    for (const Case& c : cases) {
        RomBuilder rom(0x8000, 0x10, 0x03);
        CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
        // The live and latched seconds start out different, so the value read at the end tells
        // whether the copy took place.
        ctx->rtc.s = 42;
        ctx->rtc.latched_s = 7;
        for (u8 v : c.latch_writes) mem_write8(ctx.get(), 0x6000, v);
        mem_write8(ctx.get(), 0x0000, 0x0A);
        // Selects the seconds register in place of a RAM bank. The latch writes above ran before
        // the 0x0A enable, so latching must work while RAM is still closed.
        mem_write8(ctx.get(), 0x4000, 0x08);
        EXPECT_EQ(mem_read8(ctx.get(), 0xA000), c.latched ? 42 : 7) << c.name;
    }
}

TEST(BankControllers, Mbc3ClockRegisterWrites) {
    RomBuilder rom(0x8000, 0x10, 0x03);
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    mem_write8(ctx.get(), 0x0000, 0x0A);
    // Seconds and minutes are stored modulo 60 and hours modulo 24: 75 becomes 15, 61 becomes 1
    // and 25 becomes 1. The two day registers keep the written value; bit 6 of 0xC1 is the halt
    // bit.
    const struct {
        u8 reg, value, stored;
    } writes[] = {{0x08, 75, 15}, {0x09, 61, 1}, {0x0A, 25, 1}, {0x0B, 0xFE, 0xFE}, {0x0C, 0xC1, 0xC1}};
    for (auto w : writes) {
        // The register must be selected before the data write, because 0xA000 is the same address
        // for all five.
        mem_write8(ctx.get(), 0x4000, w.reg);
        mem_write8(ctx.get(), 0xA000, w.value);
    }
    EXPECT_EQ(ctx->rtc.s, 15);
    EXPECT_EQ(ctx->rtc.m, 1);
    EXPECT_EQ(ctx->rtc.h, 1);
    EXPECT_EQ(ctx->rtc.dl, 0xFE);
    EXPECT_EQ(ctx->rtc.dh, 0xC1);
    EXPECT_EQ(ctx->rtc.active, 0) << "halt bit stops the clock";
    mem_write8(ctx.get(), 0x4000, 0x08);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0) << "reads come from the latched copy";
    // The 0 then 1 pair copies the live registers, after which the seconds written above become
    // readable.
    mem_write8(ctx.get(), 0x6000, 0x00);
    mem_write8(ctx.get(), 0x6000, 0x01);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 15);
    mem_write8(ctx.get(), 0x4000, 0x00);
    mem_write8(ctx.get(), 0xA000, 0x99);
    EXPECT_EQ(ctx->eram[0], 0x99) << "bank 0 selects RAM again";
    // 0x05 names neither one of the RAM banks nor a clock register from 0x08 to 0x0C, so the
    // earlier selection stays.
    mem_write8(ctx.get(), 0x4000, 0x05);  // ignored
    EXPECT_EQ(ctx->rtc_mode, 0);
}

// A header-less image attached after a controller image runs as plain ROM,
// never with the old controller's bank registers or RAM.
TEST(BankControllers, ShortImageDropsPreviousController) {
    RomBuilder big(0x100000, 0x03, 0x03);
    CtxPtr ctx = make_ctx(Machine::Dmg, &big);
    ASSERT_NE(ctx->eram, nullptr);
    // 0x100 bytes end before the header's type byte at 0x147, so the type has to be set to plain
    // ROM without reading it from the image.
    const std::vector<u8> tiny(0x100, 0xAA);
    // Loads into the existing context on purpose. make_ctx would build a new one and set mbc_type
    // itself, hiding anything left over from the first image.
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), tiny.data(), tiny.size()));
    guest_context_reset(ctx.get());
    EXPECT_EQ(ctx->mbc_type, 0x00);
    EXPECT_EQ(ctx->eram, nullptr);
    EXPECT_EQ(ctx->eram_size, 0u);
    mem_write8(ctx.get(), 0x2000, 0x1F);
    EXPECT_EQ(mem_read8(ctx.get(), 0x0000), 0xAA);
    EXPECT_EQ(mem_read8(ctx.get(), 0x00FF), 0xAA);
    EXPECT_EQ(mem_read8(ctx.get(), 0x0100), 0xFF) << "past the image";
    // The usual enable value has no RAM to open here, so the read stays at 0xFF.
    mem_write8(ctx.get(), 0x0000, 0x0A);
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0xFF);
}

// Bank numbers restored from outside (save states) never index out of the arrays.
TEST(Bus, OutOfRangeBankFieldsStayInsideArrays) {
    // No image is attached, so the cartridge RAM reads below expect 0xFF whatever the bank field
    // says. Work and video RAM are checked by reading back through the same bank field, without
    // stating which bank it resolves to.
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ctx->wram_bank = 0xFF;
    ctx->vram_bank = 0xFF;
    ctx->ram_bank = 0xFF;
    ctx->ram_enabled = 1;
    mem_write8(ctx.get(), 0xD000, 0x12);
    EXPECT_EQ(mem_read8(ctx.get(), 0xDFFF), 0x00);
    EXPECT_EQ(mem_read8(ctx.get(), 0xF000), 0x12);
    // Mode 0 leaves video RAM open to the CPU; in mode 3 the write and the read below would be
    // refused.
    ctx->io[0x41] = 0;
    if (ctx->ppu) ctx->ppu->mode = ctx->ppu->visible_mode = 0;
    mem_write8(ctx.get(), 0x9FFF, 0x34);
    EXPECT_EQ(mem_read8(ctx.get(), 0x9FFF), 0x34);
    EXPECT_EQ(mem_read8(ctx.get(), 0xBFFF), 0xFF);
    // Clock mode with a register number outside 0x08 to 0x0C has no byte to return, so the read
    // gives 0xFF.
    ctx->rtc_mode = 1;
    ctx->rtc_reg = 0x40;
    EXPECT_EQ(mem_read8(ctx.get(), 0xA000), 0xFF);
    mem_write8(ctx.get(), 0xA000, 0x01);
}

TEST(Bus, WorkRamBanksAndEcho) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    // Bank 0 cannot be mapped at 0xD000 and selects bank 1 instead. The register reads back as
    // 0xF8 | 1 = 0xF9, with its five unused bits set.
    mem_write8(ctx.get(), 0xFF70, 0x00);
    EXPECT_EQ(ctx->wram_bank, 1);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF70), 0xF9);
    mem_write8(ctx.get(), 0xD010, 0x01);
    mem_write8(ctx.get(), 0xFF70, 0x07);
    mem_write8(ctx.get(), 0xD010, 0x07);
    // Banks are 0x1000 bytes apart in the array, so 0xD010 is 0x7010 in bank 7 and 0x1010 in bank
    // 1. The echo at 0xF010 follows the selected bank as well.
    EXPECT_EQ(ctx->wram[0x7010], 0x07);
    EXPECT_EQ(ctx->wram[0x1010], 0x01);
    EXPECT_EQ(mem_read8(ctx.get(), 0xF010), 0x07);
    mem_write8(ctx.get(), 0xE123, 0x5A);
    EXPECT_EQ(mem_read8(ctx.get(), 0xC123), 0x5A);
}

TEST(Bus, InterruptRegistersAndUnusableArea) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    mem_write8(ctx.get(), 0xFF0F, 0xFF);
    // The request register stores five bits, and its three missing bits read as ones: 0x01 comes
    // back as 0xE1. The enable register at 0xFFFF keeps all eight bits.
    EXPECT_EQ(ctx->io[0x0F], 0x1F);
    mem_write8(ctx.get(), 0xFF0F, 0x01);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF0F), 0xE1);
    mem_write8(ctx.get(), 0xFFFF, 0xE5);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFFFF), 0xE5);
    mem_write8(ctx.get(), 0xFEA0, 0x12);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFEA0), 0xFF);
    mem_write8(ctx.get(), 0xFF80, 0x77);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF80), 0x77);
    // The lower address supplies the low byte. The mask leaves out 0xFF81, which this test did not
    // write.
    EXPECT_EQ(mem_read16(ctx.get(), 0xFF80) & 0xFF, 0x77);
    mem_write16(ctx.get(), 0xFF90, 0xBEEF);
    EXPECT_EQ(ctx->hram[0x10], 0xEF);
    EXPECT_EQ(ctx->hram[0x11], 0xBE);
}

TEST(Bus, Joypad) {
    // A zero bit means pressed or selected: 0x20 selects directions, 0x10 selects buttons and 0x00
    // both. With both selected the lines are ANDed, so 0x0C & 0x0A = 0x08 and the read is 0xC0 |
    // 0x08 = 0xC8. Bits above the low four of a line byte are ignored, as the 0xF7 row shows.
    struct Case {
        u8 select, buttons, directions, expect;
    } cases[] = {
        {0x20, 0xFF, 0x0E, 0xEE}, {0x30, 0x00, 0x00, 0xFF}, {0x00, 0x0C, 0x0A, 0xC8},
        {0x10, 0x07, 0x0F, 0xD7}, {0x20, 0x00, 0xF7, 0xE7},
    };
    CtxPtr ctx = make_ctx(Machine::Dmg);
    for (const Case& c : cases) {
        joypad_state[0] = c.buttons;
        joypad_state[1] = c.directions;
        mem_write8(ctx.get(), 0xFF00, c.select);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF00), c.expect) << std::hex << int(c.select);
    }
    // The order is the reverse of joypad_state, which has buttons first. The override must win
    // over the lines left by the last row, which would read 0xE7.
    u8 override_bytes[2] = {0x0B, 0x0F};  // directions, buttons
    ctx->joypad_override = override_bytes;
    mem_write8(ctx.get(), 0xFF00, 0x20);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF00), 0xEB);
    ctx->joypad_override = nullptr;
    // These lines are shared with later tests, so they are set back to nothing pressed.
    joypad_state[0] = joypad_state[1] = 0xFF;
}

TEST(Bus, CgbOnlyRegistersByMachine) {
    struct Case {
        u16 address;
        u8 write;
        // Expected reads after the write, by machine. Bits that cannot be written read as fixed
        // values: 0xFF52 drops its low four bits, so 0x3F reads 0x30, and 0xFF75 keeps bits 4 to 6
        // alone, so 0x00 reads 0x8F. In compatibility mode the registers 0xFF72, 0xFF75 and 0xFF76
        // still answer, while the others in the table read 0xFF.
        u8 cgb, compat, dmg;
    } cases[] = {
        {0xFF4D, 0x01, 0x7F, 0xFF, 0xFF}, {0xFF4F, 0x01, 0xFF, 0xFF, 0xFF}, {0xFF51, 0x12, 0x12, 0xFF, 0xFF},
        {0xFF52, 0x3F, 0x30, 0xFF, 0xFF}, {0xFF53, 0xFF, 0x1F, 0xFF, 0xFF}, {0xFF54, 0x0F, 0x00, 0xFF, 0xFF},
        {0xFF56, 0x00, 0x3E, 0xFF, 0xFF}, {0xFF6C, 0x00, 0xFE, 0xFF, 0xFF}, {0xFF70, 0x02, 0xFA, 0xFF, 0xFF},
        {0xFF72, 0x5A, 0x5A, 0x5A, 0xFF}, {0xFF74, 0x5A, 0x5A, 0xFF, 0xFF}, {0xFF75, 0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF75, 0x00, 0x8F, 0x8F, 0xFF}, {0xFF76, 0x12, 0x00, 0x00, 0xFF},
    };
    for (const Case& c : cases) {
        for (Machine m : {Machine::Cgb, Machine::CgbCompat, Machine::Dmg}) {
            // A new context for each pair keeps one register's write from affecting the next
            // check.
            CtxPtr ctx = make_ctx(m);
            mem_write8(ctx.get(), c.address, c.write);
            const u8 expect = m == Machine::Cgb ? c.cgb : m == Machine::CgbCompat ? c.compat : c.dmg;
            EXPECT_EQ(mem_read8(ctx.get(), c.address), expect) << std::hex << c.address << " machine " << int(m);
        }
    }
}

TEST(Bus, DoubleSpeedShowsInKey1) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ctx->cgb_double_speed = 1;
    // Bit 7 reports double speed and bit 0, the switch request, is clear; the bits between read as
    // ones.
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF4D), 0xFE);
}

TEST(Bus, VideoBankSelect) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ctx->io[0x41] = 0;
    if (ctx->ppu) ctx->ppu->mode = ctx->ppu->visible_mode = 0;
    mem_write8(ctx.get(), 0xFF4F, 0x01);
    mem_write8(ctx.get(), 0x8000, 0xB1);
    mem_write8(ctx.get(), 0xFF4F, 0x00);
    mem_write8(ctx.get(), 0x8000, 0xB0);
    // Bank 1 begins 0x2000 bytes into the array, so the two writes to 0x8000 land in different
    // cells.
    EXPECT_EQ(ctx->vram[0x0000], 0xB0);
    EXPECT_EQ(ctx->vram[0x2000], 0xB1);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF4F), 0xFE);
}

// Reads and writes can disagree. In the row with mode 3 and visible mode 2, reads of both memories
// are already refused while writes still land, even to OAM, which mode 2 in both fields would
// refuse.
TEST(Bus, VideoRamAndOamRefusedByPictureUnitMode) {
    CtxPtr ctx = make_ctx(Machine::Cgb);
    ASSERT_NE(ctx->ppu, nullptr);
    ctx->vram[0] = 0x11;
    ctx->oam[0] = 0x22;
    struct Case {
        u32 mode;
        u8 visible;
        bool vram_read, oam_read, vram_write, oam_write;
    } cases[] = {
        {0, 0, true, true, true, true},
        {2, 2, true, false, true, false},
        {3, 3, false, false, false, false},
        {1, 1, true, true, true, true},
        {3, 2, false, false, true, true},
    };
    for (const Case& c : cases) {
        ctx->ppu->mode = c.mode;
        ctx->ppu->visible_mode = c.visible;
        ctx->io[0x41] = static_cast<u8>(0x80 | c.visible);
        EXPECT_EQ(mem_read8(ctx.get(), 0x8000), c.vram_read ? ctx->vram[0] : 0xFF) << c.mode;
        EXPECT_EQ(mem_read8(ctx.get(), 0xFE00), c.oam_read ? ctx->oam[0] : 0xFF) << c.mode;
        // Writing the old value plus one always changes the byte, so a landed write shows whatever
        // the earlier rows left behind.
        const u8 v0 = ctx->vram[1], o0 = ctx->oam[1];
        mem_write8(ctx.get(), 0x8001, static_cast<u8>(v0 + 1));
        mem_write8(ctx.get(), 0xFE01, static_cast<u8>(o0 + 1));
        EXPECT_EQ(ctx->vram[1] != v0, c.vram_write) << c.mode;
        EXPECT_EQ(ctx->oam[1] != o0, c.oam_write) << c.mode;
    }
}

}  // namespace
