/*
 * Builds a cartridge image in memory: the constructor zero-fills it and writes the header, then
 * chained calls patch bytes in place. The header setters renew the checksum themselves, but at()
 * and code() do not, so call fix_checksum() after using those on 0x134-0x14C.
 */
#pragma once
// Small in-memory cartridge images for tests: a valid header and whatever
// code or data a test places in it.
#include <cstring>
#include <string>
#include <vector>

#include "core/types.h"

struct RomBuilder {
    std::vector<u8> bytes;

    explicit RomBuilder(size_t size = 0x8000, u8 cart_type = 0x00, u8 ram_size_code = 0x00) : bytes(size, 0x00) {
        static const u8 logo[48] = {
            0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
            0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
            0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
            0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
        };
        // A smaller image stays all zero, with no header.
        if (size >= 0x150) {
            std::memcpy(&bytes[0x104], logo, sizeof(logo));
            bytes[0x147] = cart_type;
            bytes[0x149] = ram_size_code;
            size_t banks = size / 0x4000;
            // Smallest code whose 2 << code covers the banks: 2 MiB is 128 banks, giving 6.
            u8 rom_code = 0;
            while ((static_cast<size_t>(2) << rom_code) < banks) ++rom_code;
            bytes[0x148] = rom_code;
            fix_checksum();
        }
    }

    RomBuilder& title(const std::string& t) {
        // Zero padding runs through 0x143, the CGB flag byte, so cgb_flag() must come after
        // title().
        for (size_t i = 0; i < 16; ++i) bytes[0x134 + i] = i < t.size() ? static_cast<u8>(t[i]) : 0;
        return fix_checksum();
    }
    RomBuilder& cgb_flag(u8 flag) { bytes[0x143] = flag; return fix_checksum(); }
    RomBuilder& old_licensee(u8 v) { bytes[0x14B] = v; return fix_checksum(); }
    RomBuilder& at(size_t offset, std::initializer_list<u8> data) {
        // Nothing grows the image; the data must fit.
        for (u8 b : data) bytes[offset++] = b;
        return *this;
    }
    // Places code at an absolute image offset (bank * 0x4000 + (addr & 0x3FFF)).
    RomBuilder& code(size_t bank, u16 address, std::initializer_list<u8> data) {
        // Bank 0 with address 0x4100 masks to 0x0100, so 0x4000 is added back.
        return at(bank * 0x4000 + (address & 0x3FFF) + (bank == 0 && address >= 0x4000 ? 0x4000 : 0), data);
    }
    // Every 16 KiB bank starts with its own number, for bank-mapping tests.
    RomBuilder& tag_banks() {
        // Tags wrap at 256 banks.
        for (size_t b = 1; b < bytes.size() / 0x4000; ++b) bytes[b * 0x4000] = static_cast<u8>(b);
        return *this;
    }
    RomBuilder& fix_checksum() {
        u8 x = 0;
        // Wraps modulo 256: 25 zero bytes give 0xE7.
        for (size_t i = 0x134; i <= 0x14C; ++i) x = static_cast<u8>(x - bytes[i] - 1);
        bytes[0x14D] = x;
        return *this;
    }
    const u8* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
};
