// Cheats: work RAM and high RAM are filled with a pattern, one frame is
// applied, and exactly the bytes listed here (by hand) may differ, for each
// built-in cheat and for GameShark codes; codes that are not valid change
// nothing; the custom list's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "frontend/settings/settings.h"
#include "presentation/effects/cheats.h"

namespace {

// Lets the unique_ptr below give a context back through guest_context_destroy, both when SetUp
// replaces it and when the fixture is destroyed.
struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};

// Guest addresses as the cheats name them; wram offsets and hram offsets
// are told apart by a flag bit.
constexpr u32 kHram = 0x10000;
// Turns a $C000-$CFFF address into an offset in the flat work RAM array: C(0xC3A4) is 0x3A4.
// Nothing checks the range, and a lower address would wrap to a huge unsigned offset.
u32 C(u16 address) { return address - 0xC000u; }
// Banks lie one after another, 0x1000 bytes each, so D(2, 0xD491) is 0x2491. Bank 0 gives the same
// offsets as C(): D(0, 0xD000) equals C(0xC000).
u32 D(int bank, u16 address) { return static_cast<u32>(bank) * 0x1000u + (address - 0xD000u); }
// H(0xFF80) is 0x10000 and H(0xFFFE) is 0x1007E. The flag bit lies above the offsets of banks 0 to
// 7, which end at 0x7FFF, so both kinds of key can share one Writes map.
u32 H(u16 address) { return kHram | (address - 0xFF80u); }

using Writes = std::map<u32, u8>;

// Tests arrange memory with set(), call remember(), run the cheats and then call expect_only().
// The order matters: bytes set after remember() would be reported as writes of the cheats.
class Cheats : public testing::Test {
protected:
    std::unique_ptr<GuestContext, CtxDeleter> ctx;
    std::vector<u8> wram, hram;  // the memory before the frame

    // GameSharkCodes also calls this directly between codes, so it has to rebuild everything a
    // test can change: the context, both memories, the banks, the flags and the custom code list.
    void SetUp() override {
        RuntimeOptions o{};
        o.model = 1;
        ctx.reset(guest_context_create(&o));
        ASSERT_TRUE(ctx);
        // The multiplication wraps at 32 bits and spreads the values, so a stray write of a
        // constant nearly always differs from what was there. A write that happens to equal the
        // old byte goes unnoticed, which is why cases set the bytes they care about.
        for (u32 i = 0; i < kWramSize; ++i) ctx->wram[i] = static_cast<u8>((i * 2654435761u) >> 13);
        for (u32 i = 0; i < kHramSize; ++i) ctx->hram[i] = static_cast<u8>(0x80 + i * 3);
        // A mapped bank other than 1 or 2 separates cheats that address a fixed bank from ones
        // that follow the mapping. InfiniteHealth, for example, must change $D491 in bank 2 and
        // leave it in bank 3.
        ctx->wram_bank = 3;
        ctx->rom_bank = 5;
        flags(0);
        cheat_engine = CheatEngine{};
    }
    // settings and cheat_engine are globals that outlive the fixture, so they are cleared here to
    // keep flags and codes out of later tests.
    void TearDown() override {
        flags(0);
        cheat_engine = CheatEngine{};
    }
    static void flags(u8 v) {
        settings.infinite_health = settings.infinite_ammo = settings.one_hit_kill = v;
        settings.freeze_reticle = settings.all_weapons = settings.infinite_items = v;
    }
    // Gives a reference into the live context, not into the remembered copy. The mask 0xFF drops
    // the flag bit and keeps the high RAM offset.
    u8& at(u32 where) { return where & kHram ? ctx->hram[where & 0xFF] : ctx->wram[where]; }
    void set(const Writes& w) {
        for (const auto& [where, value] : w) at(where) = value;
    }
    // Bit 0x40 of $C3A4 is enough for the built-in cheats to run, whatever $C3B9-$C3BB hold.
    void in_progress() { set({{C(0xC3A4), 0x40}}); }
    // 0xBF sets all bits except 0x40, which shows that no other bit of $C3A4 counts. The three
    // counters must be zero too, since one that is not would do instead.
    void not_in_progress() { set({{C(0xC3A4), 0xBF}, {C(0xC3B9), 0}, {C(0xC3BA), 0}, {C(0xC3BB), 0}}); }
    void remember() {
        wram.assign(ctx->wram, ctx->wram + kWramSize);
        hram.assign(ctx->hram, ctx->hram + kHramSize);
    }
    // Every byte is as before except the listed ones, which hold their values.
    void expect_only(const Writes& writes) {
        // Walks all banks, mapped or not, so a write to the wrong bank is caught. A listed byte
        // must hold its value even if it had it before; the list says what is there afterwards,
        // not that a write took place. The first mismatch ends the check.
        for (u32 i = 0; i < kWramSize; ++i) {
            const auto w = writes.find(i);
            ASSERT_EQ(ctx->wram[i], w == writes.end() ? wram[i] : w->second)
                << "work RAM bank " << i / 0x1000 << " offset " << std::hex << i % 0x1000;
        }
        for (u32 i = 0; i < kHramSize; ++i) {
            const auto w = writes.find(kHram | i);
            ASSERT_EQ(ctx->hram[i], w == writes.end() ? hram[i] : w->second) << "high RAM " << std::hex << 0xFF80 + i;
        }
    }
};

// One frame of one built-in cheat. setup is applied after in_progress() and may override it, as
// AllWeapons does with $C3A4; expected lists the bytes checked by value, and all others must stay
// as they were.
struct BuiltInCase {
    const char* name;
    u8 Settings::*flag;
    u16 rom_bank;
    Writes setup;
    Writes expected;
};

// googletest finds this by argument-dependent lookup and shows the name of a failing case instead
// of a dump of its bytes.
void PrintTo(const BuiltInCase& c, std::ostream* os) { *os << c.name; }

class CheatsBuiltIn : public Cheats, public testing::WithParamInterface<BuiltInCase> {};

TEST_P(CheatsBuiltIn, WritesExactlyItsBytes) {
    const BuiltInCase& c = GetParam();
    in_progress();
    ctx->rom_bank = c.rom_bank;
    set(c.setup);
    // Taken after setup, so bytes that setup placed and the cheat leaves alone need no entry in
    // expected.
    remember();
    settings.*c.flag = 1;
    cheats_apply_frame(ctx.get());
    expect_only(c.expected);
    // Another value than 1 in the flag does nothing.
    set(c.setup);
    // setup restores just its own bytes, and the others still hold what the first frame wrote, so
    // the comparison needs a new starting point.
    remember();
    settings.*c.flag = 2;
    cheats_apply_frame(ctx.get());
    expect_only({});
}

// The byte at offset 0x46 of each page is filled so that one of banks 1 and 4 can change: even
// pages hold 5 (page 2 holds 2) in bank 1 and 0 in bank 4, odd pages hold 1 in bank 1 and 200 in
// bank 4. A page is named by the high byte of its address, so 0xD3 means $D300 and the byte at
// $D346.
Writes one_hit_kill_pages() {
    Writes w;
    for (int p = 0; p < 16; ++p) {
        w[D(1, static_cast<u16>(0xD046 + p * 0x100))] = p == 2 ? 2 : p % 2 == 0 ? 5 : 1;
        w[D(4, static_cast<u16>(0xD046 + p * 0x100))] = p % 2 == 0 ? 0 : 200;
        w[D(2, static_cast<u16>(0xD046 + p * 0x100))] = 9;  // other banks are not enemies
    }
    // $C228-$C22B name pages 3 and 15 (and 3 again); 0x12 names none.
    w[C(0xC228)] = 0xD3;
    w[C(0xC229)] = 0x12;
    w[C(0xC22A)] = 0xDF;
    w[C(0xC22B)] = 0xD3;
    // $C22C-$C22F spare pages 3 (but it is named above), 5 and 0; 0xE5 names none.
    w[C(0xC22C)] = 0xD3;
    w[C(0xC22D)] = 0xD5;
    w[C(0xC22E)] = 0xE5;
    w[C(0xC22F)] = 0xD0;
    return w;
}

// Pages 0 and 5 are spared. Page 3 is spared by $C22C but also named by $C228, which wins, so it
// is in the list. Pages named nowhere, such as 7, are changed as well.
Writes one_hit_kill_expected() {
    Writes w;
    for (int p = 0; p < 16; ++p) {
        if (p == 0 || p == 5) continue;
        if (p % 2 == 0) w[D(1, static_cast<u16>(0xD046 + p * 0x100))] = 1;  // 5 or 2 -> 1; 0 stays
        else w[D(4, static_cast<u16>(0xD046 + p * 0x100))] = 1;              // 200 -> 1; 1 stays
    }
    return w;
}

// Step 5 and the end of the reticle cheat, with $CBCB 0x31 before.
Writes reticle_tail(Writes w) {
    w[C(0xCBD3)] = 0;
    w[C(0xCBD4)] = 1;
    w[C(0xCBD5)] = 0;
    // 0x31 with bit 0x08 added; the other bits are kept.
    w[C(0xCBCB)] = 0x39;
    for (u16 a = 0xCBE0; a <= 0xCBE8; ++a) w[C(a)] = 0;
    w[C(0xC186)] = 2;
    return w;
}

// p and q are the high bytes of the two pages and r1 and r2 those of the extra pages. With q =
// 0xD7 the candidates are read at $D78F, then $D732. The chosen c gives two 16-bit values, low
// byte first: 16 * c, and that less 1280. For c = 100 these are 1600 and 320, stored at offsets
// 0x32 and 0x3A of page p; r1 and r2 receive the second one.
Writes reticle_setup(u8 p, u8 q, u8 first, u8 second, u8 r1, u8 r2) {
    return {{C(0xC22C), p},          {C(0xC22D), q},          {D(1, 0xD78F), first}, {D(1, 0xD732), second},
            {C(0xCBCD), r1},         {C(0xCBCE), r2},         {C(0xCBCB), 0x31},     {C(0xCBD4), 0x77},
            {C(0xCBE0), 0x11},       {C(0xCBE8), 0x22},       {C(0xC186), 0x99}};
}

// Bytes already right are mostly left out of the lists: AllWeapons keeps $C3C2 at 5 because it
// fills zeros alone, and InfiniteItems finds $C3CD at 9. Flag bytes are merged, not replaced: 0xFF
// becomes 0xF7 in $C3BC, and 0x80 becomes 0xD5 in $C3A5. In the second reticle case 79 is just
// below the accepted range and 148 is its upper end. Names become part of the test names, so they
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Flags, CheatsBuiltIn,
    testing::Values(
        BuiltInCase{"InfiniteHealth", &Settings::infinite_health, 5,
                    {{C(0xC3BC), 0xFF}, {C(0xC3BD), 0x08}, {C(0xC3BE), 0x13}, {C(0xC3D0), 0x55}, {C(0xC3D1), 0x01},
                     {C(0xC3D2), 0x80}, {D(2, 0xD491), 0x00}, {D(3, 0xD491), 0x00}},
                    {{C(0xC3B9), 100}, {C(0xC3BA), 100}, {C(0xC3BB), 120}, {C(0xC3BC), 0xF7}, {C(0xC3BD), 0x00},
                     {C(0xC3BE), 0x13}, {C(0xC3D0), 0}, {C(0xC3D1), 0}, {C(0xC3D2), 0}, {D(2, 0xD491), 0x30}}},
        BuiltInCase{"InfiniteAmmo", &Settings::infinite_ammo, 5,
                    {{C(0xC3C1), 0}, {C(0xC3C5), 250}},
                    {{C(0xC3C1), 99}, {C(0xC3C2), 99}, {C(0xC3C3), 99}, {C(0xC3C4), 99}, {C(0xC3C5), 99}}},
        BuiltInCase{"OneHitKill", &Settings::one_hit_kill, 5, one_hit_kill_pages(), one_hit_kill_expected()},
        BuiltInCase{"FreezeReticleOtherBank", &Settings::freeze_reticle, 12, reticle_setup(0xD2, 0xD7, 100, 90, 0xD9, 0x42),
                    {{C(0xC186), 2}}},
        // c = 100 from $D78F: $D232 = 1600 (0x0640), $D23A = 320 (0x0140), also at page 9 from $CBCD.
        BuiltInCase{"FreezeReticleFirstCandidate", &Settings::freeze_reticle, 13,
                    reticle_setup(0xD2, 0xD7, 100, 90, 0xD9, 0x42),
                    reticle_tail({{C(0xC2E9), 100},
                                  {D(1, 0xD28F), 100},
                                  {D(1, 0xD232), 0x40},
                                  {D(1, 0xD233), 0x06},
                                  {D(1, 0xD23A), 0x40},
                                  {D(1, 0xD23B), 0x01},
                                  {D(1, 0xD93A), 0x40},
                                  {D(1, 0xD93B), 0x01}})},
        // c = 148 from $D732: 2368 (0x0940) and 1088 (0x0440), pages from both $CBCD and $CBCE.
        BuiltInCase{"FreezeReticleSecondCandidate", &Settings::freeze_reticle, 14,
                    reticle_setup(0xD2, 0xD7, 79, 148, 0xD9, 0xDA),
                    reticle_tail({{C(0xC2E9), 148},
                                  {D(1, 0xD28F), 148},
                                  {D(1, 0xD232), 0x40},
                                  {D(1, 0xD233), 0x09},
                                  {D(1, 0xD23A), 0x40},
                                  {D(1, 0xD23B), 0x04},
                                  {D(1, 0xD93A), 0x40},
                                  {D(1, 0xD93B), 0x04},
                                  {D(1, 0xDA3A), 0x40},
                                  {D(1, 0xDA3B), 0x04}})},
        // Neither candidate in 80..148: c = 114, 1824 (0x0720) and 544 (0x0220).
        BuiltInCase{"FreezeReticleDefault", &Settings::freeze_reticle, 13,
                    reticle_setup(0xD2, 0xD7, 200, 10, 0x42, 0x43),
                    reticle_tail({{C(0xC2E9), 114},
                                  {D(1, 0xD28F), 114},
                                  {D(1, 0xD232), 0x20},
                                  {D(1, 0xD233), 0x07},
                                  {D(1, 0xD23A), 0x20},
                                  {D(1, 0xD23B), 0x02}})},
        BuiltInCase{"FreezeReticleNoTargetPage", &Settings::freeze_reticle, 13,
                    reticle_setup(0xD2, 0x37, 100, 100, 0x42, 0x43),
                    reticle_tail({{C(0xC2E9), 114},
                                  {D(1, 0xD28F), 114},
                                  {D(1, 0xD232), 0x20},
                                  {D(1, 0xD233), 0x07},
                                  {D(1, 0xD23A), 0x20},
                                  {D(1, 0xD23B), 0x02}})},
        // $C22C names no page: no bank-1 page byte, not even the one $CBCD names.
        BuiltInCase{"FreezeReticleNoPlayerPage", &Settings::freeze_reticle, 13,
                    reticle_setup(0x42, 0xD7, 100, 90, 0xD9, 0xDA), reticle_tail({{C(0xC2E9), 100}})},
        BuiltInCase{"AllWeapons", &Settings::all_weapons, 5,
                    {{C(0xC3A4), 0x02}, {C(0xC3B9), 7}, {C(0xC3A5), 0x80}, {C(0xC3A6), 0x01}, {C(0xC3C1), 0}, {C(0xC3C2), 5}, {C(0xC3C3), 0},
                     {C(0xC3C4), 0}, {C(0xC3C5), 0}, {C(0xC3BF), 0}, {C(0xC3C0), 1}},
                    {{C(0xC3A4), 0x42}, {C(0xC3A5), 0xD5}, {C(0xC3A6), 0x15}, {C(0xC3BF), 0xFF}, {C(0xC3C0), 0xFF}, {C(0xC3C1), 30},
                     {C(0xC3C3), 6}, {C(0xC3C4), 30}, {C(0xC3C5), 4}}},
        BuiltInCase{"InfiniteItems", &Settings::infinite_items, 5,
                    {{C(0xC3A7), 0x01}, {C(0xC3A8), 0xAA}, {C(0xC3CD), 9}},
                    {{C(0xC3A7), 0x41}, {C(0xC3A8), 0xFF}, {C(0xC3CB), 9}, {C(0xC3CC), 9}, {C(0xC3CE), 9}, {C(0xC3CF), 9}}}),
    [](const testing::TestParamInfo<BuiltInCase>& i) { return std::string(i.param.name); });

// A game is in progress here, so the result comes from the flags being off and not from the check
// for a running game.
TEST_F(Cheats, NothingOnWritesNothing) {
    in_progress();
    remember();
    cheats_apply_frame(ctx.get());
    expect_only({});
}

// All six flags are on, yet the one byte that changes comes from the custom code.
TEST_F(Cheats, BuiltInsWaitForAGameButCodesDoNot) {
    not_in_progress();
    remember();
    flags(1);
    ASSERT_TRUE(cheat_add_custom_code("ammo", "0163C1C3", 1));
    cheats_apply_frame(ctx.get());
    expect_only({{C(0xC3C1), 99}});
    // Any of $C3B9-$C3BB counts as a game in progress.
    for (u16 a : {u16{0xC3B9}, u16{0xC3BA}, u16{0xC3BB}}) {
        // Clears what the previous pass left, including the health values the cheats wrote to
        // $C3B9-$C3BB, so the single address set next is the sole sign of a game.
        not_in_progress();
        at(C(a)) = 1;
        ctx->rom_bank = 5;
        cheats_apply_frame(ctx.get());
        // $C3C2 is checked because the custom code writes $C3C1, which would be 99 in any case.
        EXPECT_EQ(at(C(0xC3C2)), 99) << std::hex << a;
        EXPECT_EQ(at(C(0xC186)), 2);
        // Otherwise the 99 from this pass would satisfy the next one.
        at(C(0xC3C2)) = 0;
    }
}

// AllWeapons alone would put 30 and 6 into the two zeros. With both cheats on, the result must be
// 99 throughout, which would fail if AllWeapons overwrote counts that are not zero after the ammo
// cheat had run.
TEST_F(Cheats, AmmoFillOfAllWeaponsOnlyReplacesZeros) {
    in_progress();
    set({{C(0xC3C1), 0}, {C(0xC3C3), 0}});
    settings.infinite_ammo = 1;
    settings.all_weapons = 1;
    cheats_apply_frame(ctx.get());
    for (u16 a = 0xC3C1; a <= 0xC3C5; ++a) EXPECT_EQ(at(C(a)), 99) << std::hex << a;
}

// The codes write the same address with different values, so the final byte tells which was
// applied last: 99 from the built-in, then 0x11, then 0x22. Entries with enabled 0 or 2 are passed
// over, as a flag other than 1 is for the built-ins.
TEST_F(Cheats, CustomCodesWinOverBuiltInsAndEarlierCodes) {
    in_progress();
    settings.infinite_ammo = 1;
    ASSERT_TRUE(cheat_add_custom_code("a", "0111C1C3", 1));
    ASSERT_TRUE(cheat_add_custom_code("b", "0122C1C3", 1));
    ASSERT_TRUE(cheat_add_custom_code("off", "0133C1C3", 0));
    ASSERT_TRUE(cheat_add_custom_code("two", "0144C1C3", 2));
    ASSERT_TRUE(cheat_add_custom_code("bad", "0155C1C", 1));  // stored, skipped
    remember();
    cheats_apply_frame(ctx.get());
    Writes w{{C(0xC3C1), 0x22}, {C(0xC3C2), 99}, {C(0xC3C3), 99}, {C(0xC3C4), 99}, {C(0xC3C5), 99}};
    expect_only(w);
}

// mapped_bank goes into wram_bank before the code runs, and an empty expected means the code must
// change nothing.
struct CodeCase {
    const char* code;
    u8 mapped_bank;
    Writes expected;
};

TEST_F(Cheats, GameSharkCodes) {
    // A code is read as type, value, low address byte, high address byte: 0163C1C3 is type 01,
    // value 0x63 (99) and address $C3C1. Spaces, tabs and hyphens are dropped before the eight
    // digits are counted.
    const CodeCase cases[] = {
        {"910AC1C3", 3, {{C(0xC3C1), 0x0A}}},  // the bank digit plays no part below $D000
        {"0163C1C3", 3, {{C(0xC3C1), 99}}},
        {"01 63 C1 C3", 3, {{C(0xC3C1), 99}}},
        {"01-63-C1-C3", 3, {{C(0xC3C1), 99}}},
        {"\t01\t63 -C1C3  ", 3, {{C(0xC3C1), 99}}},
        {"01abc1c3", 3, {{C(0xC3C1), 0xAB}}},
        {"015ZC1C3", 3, {{C(0xC3C1), 0x05}}},  // as strtol reads pairs
        {"01ZZC1C3", 3, {{C(0xC3C1), 0x00}}},
        {"0163C1Z3", 3, {}},  // HH "Z3" reads as 0: $00C1 is ROM
        {"017F00D0", 3, {{D(3, 0xD000), 0x7F}}},      // the mapped bank
        {"017F00D0", 0, {{D(1, 0xD000), 0x7F}}},      // bank 0 mapped counts as 1
        {"927FFFDF", 3, {{D(2, 0xDFFF), 0x7F}}},      // bank 2 whatever is mapped
        {"9a7F00D0", 3, {{D(2, 0xD000), 0x7F}}},      // digit A: A & 7 = 2
        {"9F7F00D0", 3, {{D(7, 0xD000), 0x7F}}},
        {"987F00D0", 3, {{D(0, 0xD000), 0x7F}}},      // bank 0: the memory at $C000
        {"9Z7F00D0", 5, {{D(5, 0xD000), 0x7F}}},      // no hexadecimal digit: the mapped bank
        {"01EE80FF", 3, {{H(0xFF80), 0xEE}}},
        {"01EEFEFF", 3, {{H(0xFFFE), 0xEE}}},
        // Nothing: wrong lengths, types and addresses.
        {"", 3, {}},
        {"0163C1C", 3, {}},
        {"0163C1C3A", 3, {}},
        {"0163C1C3 0163C1C3 0163C1C3 0163C1C3", 3, {}},
        {"0263C1C3", 3, {}},
        {"0063C1C3", 3, {}},
        {"A163C1C3", 3, {}},
        {"016300E0", 3, {}},
        {"0163FFFD", 3, {}},
        {"016300FE", 3, {}},
        {"0163FFFF", 3, {}},
        {"016340FF", 3, {}},
        {"016300A0", 3, {}},
        {"01630080", 3, {}},
        {"01630040", 3, {}},
        {"- - -", 3, {}},
    };
    for (const CodeCase& c : cases) {
        // A failed ASSERT in expect_only returns from that helper alone and the loop goes on, so
        // the trace is needed to tell which code failed.
        SCOPED_TRACE(c.code);
        // Starts each code from a fresh context, so an earlier code's write cannot be mistaken for
        // this one's. The mapped bank has to be set afterwards because SetUp makes it 3.
        SetUp();
        ctx->wram_bank = c.mapped_bank;
        remember();
        cheat_apply_gameshark_code(ctx.get(), c.code);
        expect_only(c.expected);
    }
    SetUp();
    remember();
    // A null code and a null context must both return without touching memory.
    cheat_apply_gameshark_code(ctx.get(), nullptr);
    cheat_apply_gameshark_code(nullptr, "0163C1C3");
    expect_only({});
}

// The code targets high RAM, which is still there, so the test shows that missing work RAM stops
// even writes that do not need it.
TEST_F(Cheats, NoWorkRamDoesNothing) {
    ASSERT_TRUE(cheat_add_custom_code("a", "01EE80FF", 1));
    u8* wram_array = ctx->wram;
    ctx->wram = nullptr;
    flags(1);
    // remember() and expect_only() read through ctx->wram, which is null here, so high RAM is
    // copied and compared by hand.
    const std::vector<u8> before(ctx->hram, ctx->hram + kHramSize);
    cheats_apply_frame(ctx.get());
    cheat_apply_gameshark_code(ctx.get(), "01EE80FF");
    cheats_apply_frame(nullptr);
    // Put back before the check, so the fixture destroys a context that has its array again.
    ctx->wram = wram_array;
    EXPECT_EQ(std::vector<u8>(ctx->hram, ctx->hram + kHramSize), before);
}

TEST_F(Cheats, CustomListLimits) {
    // A null code is refused and must not use up a place in the list.
    EXPECT_FALSE(cheat_add_custom_code("x", nullptr, 1));
    EXPECT_EQ(cheat_engine.custom_code_count, 0);
    for (int i = 0; i < kMaxCustomCheatCodes; ++i) {
        const std::string name = "code " + std::to_string(i);
        // Odd entries are enabled and even ones are not, so entry 31 is expected to have enabled
        // 1.
        ASSERT_TRUE(cheat_add_custom_code(name.c_str(), "0163C1C3", static_cast<u8>(i & 1)));
    }
    const CheatEngine full = cheat_engine;
    EXPECT_FALSE(cheat_add_custom_code("33rd", "0163C1C3", 1));
    EXPECT_EQ(cheat_engine.custom_code_count, kMaxCustomCheatCodes);
    // Compares the whole structure, so a refused add may neither alter an entry nor move the
    // count.
    EXPECT_EQ(std::memcmp(&full, &cheat_engine, sizeof full), 0);
    EXPECT_STREQ(cheat_engine.custom_codes[31].name, "code 31");
    EXPECT_EQ(cheat_engine.custom_codes[31].enabled, 1);
}

// A missing or empty name gets the default text. Of 70 name characters 63 are kept, and of 40 code
// characters 31. Building a std::string from the field stops at the terminator, so the comparison
// also shows that the cut text is terminated.
TEST_F(Cheats, AddedTextsAreCutToTheirFields) {
    const std::string long_name(70, 'n'), long_code(40, '1');
    ASSERT_TRUE(cheat_add_custom_code("", "0163C1C3", 1));
    ASSERT_TRUE(cheat_add_custom_code(nullptr, "0163C1C3", 1));
    ASSERT_TRUE(cheat_add_custom_code(long_name.c_str(), long_code.c_str(), 0));
    EXPECT_STREQ(cheat_engine.custom_codes[0].name, "Custom Cheat");
    EXPECT_STREQ(cheat_engine.custom_codes[1].name, "Custom Cheat");
    EXPECT_EQ(std::string(cheat_engine.custom_codes[2].name), std::string(63, 'n'));
    EXPECT_EQ(std::string(cheat_engine.custom_codes[2].code), std::string(31, '1'));
    EXPECT_EQ(cheat_engine.custom_codes[2].enabled, 0);
}

TEST_F(Cheats, RemoveKeepsTheOrder) {
    // The name doubles as the code text; adding does not check that a code is valid, so these are
    // stored as they are.
    for (const char* n : {"first", "second", "third"}) ASSERT_TRUE(cheat_add_custom_code(n, n, 1));
    // Covers a negative index, the first one past the end (equal to the count) and one far beyond
    // it.
    for (int index : {-1, 3, 100}) {
        cheat_remove_custom_code(index);
        EXPECT_EQ(cheat_engine.custom_code_count, 3) << index;
    }
    // Removing the first entry moves the later ones down one place, so "third" is at index 1 when
    // that index is removed below.
    cheat_remove_custom_code(0);
    ASSERT_EQ(cheat_engine.custom_code_count, 2);
    EXPECT_STREQ(cheat_engine.custom_codes[0].name, "second");
    EXPECT_STREQ(cheat_engine.custom_codes[1].name, "third");
    cheat_remove_custom_code(1);
    ASSERT_EQ(cheat_engine.custom_code_count, 1);
    EXPECT_STREQ(cheat_engine.custom_codes[0].name, "second");
    // The freed place takes a new code.
    ASSERT_TRUE(cheat_add_custom_code("fourth", "x", 1));
    // The new code goes right behind the remaining entry, at the index equal to the old count.
    EXPECT_STREQ(cheat_engine.custom_codes[1].name, "fourth");
}

}  // namespace
