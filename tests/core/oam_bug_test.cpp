/*
 * Checks how a CPU access during the PPU's OAM scan corrupts OAM on a DMG. The fixture fills OAM
 * with a fixed pattern, keeps a copy and places the PPU in the scan; a test then moves the PPU if
 * needed, makes one access and compares OAM with values worked out from the copy. OAM is treated
 * as 20 rows of four 16-bit words, and the PPU's dot picks the row. Tests that loop put the
 * pattern back before each access, since corruption would otherwise add up.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/oam_bug.h"
#include "core_fixture.h"
#include "video/ppu.h"

namespace {

using Oam = std::array<u8, kOamSize>;

// Word j (0 to 3) of a row, low byte first: row 2, word 1 is bytes 18 and 19.
u16 w(const Oam& o, u32 row, u32 j) { return static_cast<u16>(o[8 * row + 2 * j] | (o[8 * row + 2 * j + 1] << 8)); }

bool row_equals(const Oam& o, u32 a, u32 b) { return std::equal(&o[8 * a], &o[8 * a + 8], &o[8 * b]); }

class OamBug : public ::testing::Test {
protected:
    CtxPtr ctx = make_ctx(Machine::Dmg);
    // The reference pattern, set once in SetUp; expected values must come from here, because
    // ctx->oam is changed by the access under test.
    Oam before{};

    void SetUp() override {
        ASSERT_NE(ctx->ppu, nullptr);
        // A fixed seed gives the same bytes each run. Bits 16 to 23 are used because the low bits
        // of such a generator repeat after short periods, and rows that looked alike would hide a
        // copy.
        u32 seed = 0x1234567;
        for (u32 i = 0; i < kOamSize; ++i) {
            seed = seed * 1103515245u + 12345u;
            ctx->oam[i] = static_cast<u8>(seed >> 16);
        }
        std::copy(ctx->oam, ctx->oam + kOamSize, before.begin());
        scan(10, 2, 0);
    }
    void scan(u8 ly, u32 mode, u32 dot, u8 startup = 0) {
        ctx->ppu->lcdc = 0x91;
        ctx->ppu->ly = ly;
        ctx->ppu->mode = mode;
        ctx->ppu->visible_mode = static_cast<u8>(mode);
        ctx->ppu->mode_cycles = dot;
        ctx->ppu->startup = startup;
    }
    Oam now() const {
        Oam o;
        std::copy(ctx->oam, ctx->oam + kOamSize, o.begin());
        return o;
    }
};

TEST_F(OamBug, WriteRecombinesRowWithPrevious) {
    oam_bug_write(ctx.get(), 0xFE00);
    const Oam o = now();
    const u16 x = w(before, 1, 0), d = w(before, 0, 0), c = w(before, 0, 2);
    // Each bit takes the value that at least two of x, d and c share: x=1, d=1, c=0 gives (1 & 1)
    // ^ 0 = 1, while x=1, d=0, c=0 gives 0.
    EXPECT_EQ(w(o, 1, 0), static_cast<u16>(((x ^ c) & (d ^ c)) ^ c));
    for (u32 j = 1; j < 4; ++j) EXPECT_EQ(w(o, 1, j), w(before, 0, j));
    for (u32 i = 16; i < kOamSize; ++i) EXPECT_EQ(o[i], before[i]) << i;
    EXPECT_TRUE(row_equals(o, 0, 0));
    EXPECT_EQ(w(o, 0, 0), w(before, 0, 0));
}

// Each case breaks one condition for corruption. The dots lie just outside the ranges the next
// test finds active: 76 follows 75, and 5 and 82 enclose 6 to 81.
TEST_F(OamBug, AccessesThatCorruptNothing) {
    struct Case {
        const char* name;
        Machine m;
        u8 ly;
        u32 mode;
        u32 dot;
        u8 startup;
        u8 lcdc;
        u16 address;
    } cases[] = {
        {"dot 76 of mode 2", Machine::Dmg, 10, 2, 76, 0, 0x91, 0xFE00},
        {"mode 3", Machine::Dmg, 10, 3, 10, 0, 0x91, 0xFE00},
        {"mode 0 of a normal line", Machine::Dmg, 10, 0, 10, 0, 0x91, 0xFE00},
        {"line 144", Machine::Dmg, 144, 2, 10, 0, 0x91, 0xFE00},
        {"LCD off", Machine::Dmg, 10, 2, 10, 0, 0x11, 0xFE00},
        {"CGB model", Machine::Cgb, 10, 2, 10, 0, 0x91, 0xFE00},
        {"outside FE00-FEFF", Machine::Dmg, 10, 2, 10, 0, 0x91, 0xFDFF},
        {"start-up dot 5", Machine::Dmg, 0, 0, 5, 1, 0x91, 0xFE00},
        {"start-up dot 82", Machine::Dmg, 0, 0, 82, 1, 0x91, 0xFE00},
    };
    for (const Case& c : cases) {
        CtxPtr other = make_ctx(c.m);
        std::copy(before.begin(), before.end(), other->oam);
        other->ppu->lcdc = c.lcdc;
        other->ppu->ly = c.ly;
        other->ppu->mode = c.mode;
        other->ppu->mode_cycles = c.dot;
        other->ppu->startup = c.startup;
        oam_bug_write(other.get(), c.address);
        oam_bug_read(other.get(), c.address);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), other->oam)) << c.name;
    }
}

// In mode 2 the row is dot / 4 + 1, so dot 75 gives 19. In the start-up line it is (dot - 2) / 4,
// so dot 6 gives 1 and dot 81 gives 19.
TEST_F(OamBug, RowFromDotInScanAndStartup) {
    struct Case {
        u32 mode, dot;
        u8 startup;
        u32 row;
    } cases[] = {{2, 0, 0, 1}, {2, 3, 0, 1}, {2, 4, 0, 2}, {2, 72, 0, 19}, {2, 75, 0, 19},
                 {0, 6, 1, 1}, {0, 10, 1, 2}, {0, 81, 1, 19}};
    for (const Case& c : cases) {
        std::copy(before.begin(), before.end(), ctx->oam);
        scan(c.startup ? 0 : 10, c.mode, c.dot, c.startup);
        // FE10 would itself lie in row 2, yet the expected row follows the dot alone.
        oam_bug_write(ctx.get(), 0xFE10);
        const Oam o = now();
        for (u32 r = 0; r < 20; ++r) {
            const bool changed = !std::equal(&o[8 * r], &o[8 * r + 8], &before[8 * r]);
            EXPECT_EQ(changed, r == c.row) << "dot " << c.dot << " row " << r;
        }
    }
}

TEST_F(OamBug, ReadOddRow) {
    scan(10, 2, 8);  // row 3
    oam_bug_read(ctx.get(), 0xFE00);
    const Oam o = now();
    // A bit is set if row 2's first word has it, or if row 3's first word and row 2's third word
    // both do. Rows 2 and 3 then end up identical.
    const u16 v = static_cast<u16>(w(before, 2, 0) | (w(before, 3, 0) & w(before, 2, 2)));
    EXPECT_EQ(w(o, 2, 0), v);
    EXPECT_EQ(w(o, 3, 0), v);
    EXPECT_TRUE(row_equals(o, 3, 2));
    for (u32 j = 1; j < 4; ++j) EXPECT_EQ(w(o, 2, j), w(before, 2, j));
}

TEST_F(OamBug, ReadRowSixteenCopiesIntoRowZero) {
    scan(10, 2, 60);  // row 16
    oam_bug_read(ctx.get(), 0xFEFF);
    const Oam o = now();
    const u16 a = w(before, 12, 0), b = w(before, 14, 0), c = w(before, 15, 2), d = w(before, 15, 0),
              x = w(before, 16, 0);
    // Row 15 can only gain bits here, those common to all four other words, and is then copied
    // over rows 14, 12, 16 and 0.
    EXPECT_EQ(w(o, 15, 0), static_cast<u16>(d | (a & b & c & x)));
    for (u32 r : {14u, 12u, 16u, 0u}) EXPECT_TRUE(row_equals(o, r, 15)) << r;
}

TEST_F(OamBug, ReadRowTwoStaysInsideOam) {
    scan(10, 2, 4);  // row 2 reaches back to row 0 only
    oam_bug_read(ctx.get(), 0xFE00);
    const Oam o = now();
    const u16 b = w(before, 0, 0), c = w(before, 1, 2), d = w(before, 1, 0), x = w(before, 2, 0);
    // Where d has a 1, the result is 1 unless x, c and b are all 0; where d has a 0, it is 1 only
    // if all three are 1.
    EXPECT_EQ(w(o, 1, 0), static_cast<u16>((x & c & b) | ((x | c | b) & d)));
    EXPECT_TRUE(row_equals(o, 0, 1));
    EXPECT_TRUE(row_equals(o, 2, 1));
}

// Every reachable row, both kinds: each rewrites only rows up to the
// accessed one, and never leaves OAM (sanitizers watch the rest).
TEST_F(OamBug, EveryRowTouchesOnlyRowsUpToItself) {
    for (u32 dot = 0; dot < 76; ++dot) {
        for (int kind = 0; kind < 2; ++kind) {
            std::copy(before.begin(), before.end(), ctx->oam);
            scan(20, 2, dot);
            if (kind) oam_bug_read(ctx.get(), 0xFE00);
            else oam_bug_write(ctx.get(), 0xFE00);
            const u32 row = 2 * dot / 8 + 1;
            const Oam o = now();
            for (u32 r = row + 1; r < 20; ++r) ASSERT_TRUE(std::equal(&o[8 * r], &o[8 * r + 8], &before[8 * r]));
            // This relies on the varied pattern: with OAM all zero, a corruption would leave it
            // unchanged and the check would fail.
            ASSERT_FALSE(std::equal(o.begin(), o.end(), before.begin())) << dot << " kind " << kind;
        }
    }
}

}  // namespace
