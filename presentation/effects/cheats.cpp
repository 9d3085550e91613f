/*
 * Applies cheats by overwriting guest memory again on each call, so a value the game changes is
 * put back the next time. cheats_apply_frame runs the built-in cheats behind the game_in_progress
 * test, then the enabled custom codes without that test. cheat_engine holds the custom list,
 * packed from index 0, which the add and remove functions keep without gaps. Codes are stored as
 * text and parsed afresh at each use.
 */
#include "presentation/effects/cheats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/guest_context.h"
#include "frontend/settings/settings.h"

CheatEngine cheat_engine;

namespace {

// $C000-$CFFF: work RAM bank 0.
u8& wram_c(GuestContext* ctx, u16 address) { return ctx->wram[address - 0xC000]; }
// $D000-$DFFF of work RAM bank `bank`, whichever bank is mapped.
u8& wram_d(GuestContext* ctx, int bank, u16 address) { return ctx->wram[bank * 0x1000 + (address - 0xD000)]; }

// Both ends are included. wram_c does no range check, so first and last must lie in $C000-$CFFF.
void set_range(GuestContext* ctx, u16 first, u16 last, u8 value) {
    for (u32 a = first; a <= last; ++a) wram_c(ctx, static_cast<u16>(a)) = value;
}

// A byte naming a page $Dp00-$DpFF: high nibble 0xD, p the low nibble.
bool names_page(u8 b) { return (b & 0xF0) == 0xD0; }
u16 page_address(int page, u8 offset) { return static_cast<u16>(0xD000 + page * 0x100 + offset); }

void put_le16(GuestContext* ctx, int page, u8 offset, int value) {
    wram_d(ctx, 1, page_address(page, offset)) = static_cast<u8>(value & 0xFF);
    wram_d(ctx, 1, page_address(page, static_cast<u8>(offset + 1))) = static_cast<u8>((value >> 8) & 0xFF);
}

bool game_in_progress(GuestContext* ctx) {
    // all_weapons sets this same bit and infinite_health fills these same three bytes, so after
    // either has run the test stays true until the guest clears them.
    return (wram_c(ctx, 0xC3A4) & 0x40) || wram_c(ctx, 0xC3B9) || wram_c(ctx, 0xC3BA) || wram_c(ctx, 0xC3BB);
}

void infinite_health(GuestContext* ctx) {
    wram_c(ctx, 0xC3B9) = 100;
    wram_c(ctx, 0xC3BA) = 100;
    wram_c(ctx, 0xC3BB) = 120;
    // Clears bit 3 and keeps the other bits.
    for (u16 a = 0xC3BC; a <= 0xC3BE; ++a) wram_c(ctx, a) &= 0xF7;
    set_range(ctx, 0xC3D0, 0xC3D2, 0);
    wram_d(ctx, 2, 0xD491) = 0x30;
}

void infinite_ammo(GuestContext* ctx) { set_range(ctx, 0xC3C1, 0xC3C5, 99); }

// Caps an enemy's hit points (the $Dp46 byte of banks 1 and 4) at 1.
void clamp_page(GuestContext* ctx, int page) {
    for (int bank : {1, 4}) {
        u8& hp = wram_d(ctx, bank, page_address(page, 0x46));
        // 0 stays 0, so an enemy without hit points is not given one back.
        if (hp >= 2) hp = 1;
    }
}

// Every page but those named in $C22C-$C22F and not in $C228-$C22B.
void one_hit_kill(GuestContext* ctx) {
    // This pass comes without the exemption below, so a page named in both lists is still capped.
    // Bytes outside $D0-$DF name no page and are skipped.
    for (u16 a = 0xC228; a <= 0xC22B; ++a) {
        const u8 b = wram_c(ctx, a);
        if (names_page(b)) clamp_page(ctx, b & 0x0F);
    }
    u8 spared[4];
    for (int i = 0; i < 4; ++i) spared[i] = wram_c(ctx, static_cast<u16>(0xC22C + i));
    for (int p = 0; p < 16; ++p) {
        bool named = false;
        // A spared byte of 0xD3 exempts page 3; a byte that names no page matches nothing.
        for (u8 b : spared) named = named || b == 0xD0 + p;
        if (!named) clamp_page(ctx, p);
    }
}

bool reticle_range(u8 v) { return v >= 80 && v <= 148; }

void freeze_reticle(GuestContext* ctx) {
    if (ctx->rom_bank == 13 || ctx->rom_bank == 14) {
        const u8 p = wram_c(ctx, 0xC22C), q = wram_c(ctx, 0xC22D);
        // 114 is the middle of the accepted 80..148. It stands unless page q holds a value in that
        // range, at offset 0x8F or, failing that, at 0x32.
        int c = 114;
        if (names_page(q)) {
            const u8 first = wram_d(ctx, 1, page_address(q & 0x0F, 0x8F));
            const u8 second = wram_d(ctx, 1, page_address(q & 0x0F, 0x32));
            if (reticle_range(first)) c = first;
            else if (reticle_range(second)) c = second;
        }
        wram_c(ctx, 0xC2E9) = static_cast<u8>(c);
        if (names_page(p)) {
            const int page = p & 0x0F;
            wram_d(ctx, 1, page_address(page, 0x8F)) = static_cast<u8>(c);
            // For c = 114 this stores 1824, $0720: $20 at offset 0x32 and $07 at 0x33. The next
            // line stores 34 * 16 = 544; c is at least 80, so that difference is not negative.
            put_le16(ctx, page, 0x32, c * 16);
            put_le16(ctx, page, 0x3A, (c - 80) * 16);
            for (u16 a : {u16{0xCBCD}, u16{0xCBCE}}) {
                const u8 r = wram_c(ctx, a);
                if (names_page(r)) put_le16(ctx, r & 0x0F, 0x3A, (c - 80) * 16);
            }
        }
        wram_c(ctx, 0xCBD3) = 0;
        wram_c(ctx, 0xCBD4) = 1;
        wram_c(ctx, 0xCBD5) = 0;
        wram_c(ctx, 0xCBCB) |= 0x08;
        set_range(ctx, 0xCBE0, 0xCBE8, 0);
    }
    // Written in any ROM bank, unlike the block above.
    wram_c(ctx, 0xC186) = 2;
}

void all_weapons(GuestContext* ctx) {
    // OR keeps the bits the game has already set.
    wram_c(ctx, 0xC3A4) |= 0x40;
    wram_c(ctx, 0xC3A5) |= 0x55;
    wram_c(ctx, 0xC3A6) |= 0x15;
    wram_c(ctx, 0xC3BF) = 0xFF;
    wram_c(ctx, 0xC3C0) = 0xFF;
    static constexpr u8 kAmmo[5] = {30, 10, 6, 30, 4};
    for (int i = 0; i < 5; ++i) {
        u8& ammo = wram_c(ctx, static_cast<u16>(0xC3C1 + i));
        // Fills empty slots and leaves other counts alone. With infinite_ammo on, which runs
        // earlier in the frame, the slots already hold 99.
        if (ammo == 0) ammo = kAmmo[i];
    }
}

void infinite_items(GuestContext* ctx) {
    wram_c(ctx, 0xC3A7) |= 0x40;
    wram_c(ctx, 0xC3A8) |= 0x55;
    set_range(ctx, 0xC3CB, 0xC3CF, 9);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A pair as strtol reads it in base 16: "5Z" gives 5, "ZZ" gives 0.
long pair_value(const char* pair) {
    const char text[3] = {pair[0], pair[1], '\0'};
    return std::strtol(text, nullptr, 16);
}

}  // namespace

void cheats_apply_frame(GuestContext* ctx) {
    if (!ctx || !ctx->wram) return;
    if (game_in_progress(ctx)) {
        if (settings.infinite_health == 1) infinite_health(ctx);
        if (settings.infinite_ammo == 1) infinite_ammo(ctx);
        if (settings.one_hit_kill == 1) one_hit_kill(ctx);
        if (settings.freeze_reticle == 1) freeze_reticle(ctx);
        if (settings.all_weapons == 1) all_weapons(ctx);
        if (settings.infinite_items == 1) infinite_items(ctx);
    }
    // The second bound keeps the index inside the array whatever the count says.
    for (int i = 0; i < cheat_engine.custom_code_count && i < kMaxCustomCheatCodes; ++i) {
        const CustomCheatCode& entry = cheat_engine.custom_codes[i];
        if (entry.enabled == 1) cheat_apply_gameshark_code(ctx, entry.code);
    }
}

void cheat_apply_gameshark_code(GuestContext* ctx, const char* code) {
    if (!code || !*code) return;
    // Longer than the eight digits a code needs, so surplus digits are counted and the code is
    // refused instead of being cut to a valid one.
    char digits[31];
    int count = 0;
    for (const char* p = code; *p && count < static_cast<int>(sizeof digits); ++p) {
        if (*p == ' ' || *p == '\t' || *p == '-') continue;
        digits[count++] = *p;
    }
    if (count != 8) return;
    int bank_digit = 0;
    if (digits[0] == '0' && digits[1] == '1') {
        bank_digit = 0;
    } else if (digits[0] == '9') {
        bank_digit = hex_digit(digits[1]);
        // A second character that is no hex digit counts as 0, the mapped bank.
        if (bank_digit < 0) bank_digit = 0;
    } else {
        return;
    }
    const u8 value = static_cast<u8>(pair_value(digits + 2) & 0xFF);
    // The low byte comes first: "010A21D4" writes $0A to $D421.
    const u16 address = static_cast<u16>((pair_value(digits + 6) * 256 + pair_value(digits + 4)) & 0xFFFF);
    if (!ctx || !ctx->wram) return;
    if (address >= 0xD000 && address <= 0xDFFF) {
        int bank = bank_digit & 7;
        // Bank 0 counts as 1, as the hardware does for the $D000 window. For a nonzero digit the
        // mask keeps the bank within eight, so "9A" selects bank 2.
        if (bank_digit == 0) bank = ctx->wram_bank == 0 ? 1 : ctx->wram_bank & 7;
        wram_d(ctx, bank, address) = value;
    } else if (address >= 0xC000 && address <= 0xCFFF) {
        wram_c(ctx, address) = value;
    } else if (address >= 0xFF80 && address <= 0xFFFE && ctx->hram) {
        ctx->hram[address - 0xFF80] = value;
    }
}

bool cheat_add_custom_code(const char* name, const char* code, u8 enabled) {
    CheatEngine& e = cheat_engine;
    if (!code || e.custom_code_count >= kMaxCustomCheatCodes) return false;
    CustomCheatCode& entry = e.custom_codes[e.custom_code_count];
    std::snprintf(entry.name, sizeof entry.name, "%s", name && *name ? name : "Custom Cheat");
    std::snprintf(entry.code, sizeof entry.code, "%s", code);
    entry.enabled = enabled;
    e.custom_code_count += 1;
    return true;
}

void cheat_remove_custom_code(int index) {
    CheatEngine& e = cheat_engine;
    if (index < 0 || index >= e.custom_code_count) return;
    // The ranges overlap, hence memmove. Removing index 1 of 5 moves 3 entries down; removing the
    // last moves none.
    std::memmove(&e.custom_codes[index], &e.custom_codes[index + 1],
                 sizeof(CustomCheatCode) * static_cast<size_t>(e.custom_code_count - index - 1));
    e.custom_code_count -= 1;
    // Blanks the slot that fell free, which otherwise would still hold a copy of the last entry.
    e.custom_codes[e.custom_code_count] = CustomCheatCode{};
}
