// Fallback sites and interpreter hotspots.
#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "dispatch/fallback.h"
#include "machine_fixture.h"
#include "persistence/savestate.h"
#include "translated/page_dispatch.h"

namespace {

// Turns recording on and stops the machine, so a test can record fallbacks at made-up addresses
// without guest code running there. The base SetUp must come first, since it provides ctx.
class FallbackTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fallback_recording = 1;
        ctx->stopped = 1;  // the interpreter runs nothing: only the records move
    }
};

TEST_F(FallbackTest, SiteKeepsTheVariantsItWasCreatedWith) {
    record_fallback_and_interpret(ctx, 66, 0x4000, FALLBACK_BANK_NOT_COMPILED, 50);
    // Bank, address and reason match the first call, so this finds the existing site: entries goes
    // to 2 and the 7 is ignored.
    record_fallback_and_interpret(ctx, 66, 0x4000, FALLBACK_BANK_NOT_COMPILED, 7);
    ASSERT_EQ(ctx->fallback_site_count, 1);
    const FallbackSite& s = ctx->fallback_sites[0];
    EXPECT_EQ(s.bank, 66);
    EXPECT_EQ(s.pc, 0x4000);
    EXPECT_EQ(s.reason, FALLBACK_BANK_NOT_COMPILED);
    EXPECT_EQ(s.compiled_bank_variants, 50);
    EXPECT_EQ(s.entries, 2u);
}

TEST_F(FallbackTest, EmptyPageDispatcherPassesItsArgumentsUnchanged) {
    // The arguments are address, then bank. Both must arrive in the site as given, with 0 compiled
    // variants, as the page holds no code.
    dispatch_page_7F(ctx, 0x7F12, 200);
    ASSERT_EQ(ctx->fallback_site_count, 1);
    EXPECT_EQ(ctx->fallback_sites[0].bank, 200);
    EXPECT_EQ(ctx->fallback_sites[0].pc, 0x7F12);
    EXPECT_EQ(ctx->fallback_sites[0].reason, FALLBACK_ADDRESS_NOT_COMPILED);
    EXPECT_EQ(ctx->fallback_sites[0].compiled_bank_variants, 0);
}

TEST_F(FallbackTest, SameAddressForTwoReasonsIsTwoSites) {
    record_fallback_and_interpret(ctx, 3, 0x4100, FALLBACK_ADDRESS_NOT_COMPILED, 0);
    // The reason is part of what identifies a site, along with bank and address.
    record_fallback_and_interpret(ctx, 3, 0x4100, FALLBACK_BANK_NOT_COMPILED, 4);
    EXPECT_EQ(ctx->fallback_site_count, 2);
}

TEST_F(FallbackTest, The257thSiteIsDroppedButStillCounted) {
    // The addresses run from 0x4000 to 0x4100. The last finds the table of 256 full, so it gets no
    // site, but the counters and the last-address fields still move on to it.
    for (u32 i = 0; i < 257; ++i)
        record_fallback_and_interpret(ctx, 1, static_cast<u16>(0x4000 + i), FALLBACK_ADDRESS_NOT_COMPILED, 0);
    EXPECT_EQ(ctx->fallback_site_count, 256);
    EXPECT_EQ(ctx->fallback_sites_dropped, 1u);
    EXPECT_EQ(ctx->dispatch_fallbacks, 257u);
    EXPECT_EQ(ctx->frame_fallbacks, 257u);
    EXPECT_EQ(ctx->frame_first_fallback_pc, 0x4000);
    EXPECT_EQ(ctx->frame_last_fallback_pc, 0x4100);
    EXPECT_EQ(ctx->last_fallback_pc, 0x4100);
    EXPECT_EQ(ctx->interpreter_entries, 257u);  // still interpreted
    // An existing site still gathers statistics with the table full.
    record_fallback_and_interpret(ctx, 1, 0x4000, FALLBACK_ADDRESS_NOT_COMPILED, 0);
    EXPECT_EQ(ctx->fallback_sites[0].entries, 2u);
    EXPECT_EQ(ctx->fallback_sites_dropped, 1u);
}

TEST_F(FallbackTest, RecordingOffTouchesNoFallbackCounter) {
    fallback_recording = 0;
    record_fallback_and_interpret(ctx, 1, 0x4000, FALLBACK_ADDRESS_NOT_COMPILED, 0);
    EXPECT_EQ(ctx->fallback_site_count, 0);
    EXPECT_EQ(ctx->dispatch_fallbacks, 0u);
    EXPECT_EQ(ctx->fallback_in_step, 0);
    // Interpretation does not depend on the recording switch, so its own entry count and the
    // hotspot table still move.
    EXPECT_EQ(ctx->interpreter_entries, 1u);
    EXPECT_EQ(ctx->hotspots[0].entries, 1u);
}

TEST(FallbackReasonName, NamesAndUnknown) {
    // The codes are written as numbers, so renumbering the reasons would show here; 0 and 5 are
    // the values just outside the range.
    EXPECT_STREQ(fallback_reason_name(1), "address_not_compiled");
    EXPECT_STREQ(fallback_reason_name(2), "bank_not_compiled");
    EXPECT_STREQ(fallback_reason_name(3), "page_not_compiled");
    EXPECT_STREQ(fallback_reason_name(4), "writable_hram");
    EXPECT_STREQ(fallback_reason_name(0), "unknown");
    EXPECT_STREQ(fallback_reason_name(5), "unknown");
}

// --- hotspots

struct HotRun {
    u16 bank, pc;
    u32 instructions, cycles;
};

// True when used entries come first and each neighbouring pair is in rank order: more cycles, then
// more entries, then more instructions, then the lower bank, then the lower pc. Entries equal in
// all of these may stand either way round.
bool table_sorted(const GuestContext* ctx) {
    for (int i = 1; i < kHotspotCount; ++i) {
        const InterpHotspot& a = ctx->hotspots[i - 1];
        const InterpHotspot& b = ctx->hotspots[i];
        // At the border between used and unused entries only the order of the flags matters; the
        // counts of the unused one mean nothing.
        if (a.used != b.used) {
            if (!a.used) return false;
            continue;
        }
        if (!a.used) continue;
        // The counts are swapped between the two tuples because more is better for them, while
        // bank and pc stay in place because less is better. With 90 cycles in a and 80 in b, ka
        // starts with 80 and kb with 90, so the pair is in order.
        const auto ka = std::make_tuple(b.cycles, b.entries, b.instructions, a.bank, a.pc);
        const auto kb = std::make_tuple(a.cycles, a.entries, a.instructions, b.bank, b.pc);
        if (ka > kb) return false;
    }
    return true;
}

// The used flag is tested because an unused entry can still carry an old address.
bool has(const GuestContext* ctx, u16 bank, u16 pc) {
    for (const InterpHotspot& h : ctx->hotspots)
        if (h.used && h.bank == bank && h.pc == pc) return true;
    return false;
}

// A full table, one more address, and the entry that must make room for it.
struct ReplacementCase {
    const char* name;
    std::vector<HotRun> fill;  // 16 distinct addresses
    HotRun newcomer;
    u16 evicted_bank, evicted_pc;
};

class HotspotReplacement : public MachineTest, public testing::WithParamInterface<ReplacementCase> {};

// With equal false the bank is fixed and the cycles climb by 10: from 50 they run 50, 60 up to
// 200, so 0x4000 ranks lowest. With equal true each entry has 100 cycles and its own bank, and
// cycles_of_first has no effect.
std::vector<HotRun> sixteen(u32 cycles_of_first, u16 bank_base, bool equal) {
    std::vector<HotRun> v;
    for (u16 i = 0; i < 16; ++i)
        v.push_back({static_cast<u16>(bank_base + (equal ? i : 0)), static_cast<u16>(0x4000 + i), 1,
                     equal ? 100u : cycles_of_first + 10u * i});
    return v;
}

TEST_P(HotspotReplacement, EvictsTheLowestRanked) {
    const ReplacementCase& c = GetParam();
    for (const HotRun& r : c.fill) interp_record_execution(ctx, r.bank, r.pc, r.instructions, r.cycles);
    ASSERT_TRUE(has(ctx, c.evicted_bank, c.evicted_pc));
    // The entry to evict is chosen among those already in the table. A newcomer therefore gets in
    // even when it ranks below them all, as with 5 cycles against a lowest of 50.
    interp_record_execution(ctx, c.newcomer.bank, c.newcomer.pc, c.newcomer.instructions, c.newcomer.cycles);
    EXPECT_TRUE(has(ctx, c.newcomer.bank, c.newcomer.pc));
    EXPECT_FALSE(has(ctx, c.evicted_bank, c.evicted_pc));
    EXPECT_TRUE(table_sorted(ctx));
    // Sixteen fills and the newcomer; an eviction takes nothing off the total.
    EXPECT_EQ(ctx->interpreter_entries, 17u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotspotReplacement,
    testing::Values(
        // Fewest cycles goes, wherever it sits.
        ReplacementCase{"FewestCycles", sixteen(50, 1, false), {9, 0x5000, 1, 5}, 1, 0x4000},
        // All equal: the highest bank goes (banks 1..16, same pc order).
        ReplacementCase{"HighestBankAmongEquals", sixteen(0, 1, true), {0, 0x5000, 1, 1}, 16, 0x400F},
        // Equal counts and banks: the highest pc goes.
        ReplacementCase{"HighestPcAmongEquals",
                        [] {
                            std::vector<HotRun> v;
                            for (u16 i = 0; i < 16; ++i) v.push_back({2, static_cast<u16>(0x4000 + i), 3, 70});
                            return v;
                        }(),
                        {2, 0x3000, 3, 1}, 2, 0x400F}),
    [](const testing::TestParamInfo<ReplacementCase>& i) { return std::string(i.param.name); });

TEST_F(MachineTest, HotspotTableStaysSortedAndReadsInRankOrder) {
    // 1:4000 starts with 40 cycles below the 80s and climbs to the top when its second run makes
    // 90. Among the 80s, 9 instructions beat 5, and 0:0100 goes before 0:0200 by its lower pc
    // although it came later.
    const HotRun runs[] = {{1, 0x4000, 5, 40}, {1, 0x4100, 5, 80}, {0, 0x0200, 9, 80}, {1, 0x4000, 1, 50},
                        {3, 0x4000, 1, 1},  {0, 0x0100, 9, 80}};
    for (const HotRun& r : runs) {
        interp_record_execution(ctx, r.bank, r.pc, r.instructions, r.cycles);
        EXPECT_TRUE(table_sorted(ctx));
    }
    // 1:4000 has 90 cycles; 0:0100, 0:0200 and 1:4100 have 80 (then by entries,
    // instructions, bank and pc).
    const u16 order[][2] = {{1, 0x4000}, {0, 0x0100}, {0, 0x0200}, {1, 0x4100}, {3, 0x4000}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ctx->hotspots[i].bank, order[i][0]) << i;
        EXPECT_EQ(ctx->hotspots[i].pc, order[i][1]) << i;
    }
    EXPECT_EQ(ctx->hotspots[0].entries, 2u);
    // Six runs at five addresses: the repeated one was found again and did not take a second slot.
    EXPECT_FALSE(ctx->hotspots[5].used);
}

// The update as first written: claim or find the slot, then one stable
// insertion sort over the whole table. The table reaching interp_record_
// execution must come out the same, entry for entry, from any start: also
// from an unsorted table (a restored state), duplicate addresses, counts
// about to wrap and unused entries left between used ones.
bool reference_ranks_above(const InterpHotspot& x, const InterpHotspot& y) {
    if (x.used != y.used) return x.used > y.used;
    if (x.cycles != y.cycles) return x.cycles > y.cycles;
    if (x.entries != y.entries) return x.entries > y.entries;
    if (x.instructions != y.instructions) return x.instructions > y.instructions;
    if (x.bank != y.bank) return x.bank < y.bank;
    return x.pc < y.pc;
}

void reference_record(InterpHotspot* table, u16 bank, u16 pc, u32 instructions, u32 cycles, u64 frame) {
    InterpHotspot* slot = nullptr;
    InterpHotspot* lowest = nullptr;
    // The scan stops at the first unused slot or matching address, whichever comes first. With a
    // gap ahead of a match, the address is given a second entry in the gap; a rewrite that looked
    // for the match first would give another table.
    for (int i = 0; i < kHotspotCount; ++i) {
        InterpHotspot& h = table[i];
        if (!h.used) {
            h = InterpHotspot{};
            h.used = 1;
            h.bank = bank;
            h.pc = pc;
            slot = &h;
            break;
        }
        if (h.bank == bank && h.pc == pc) {
            slot = &h;
            break;
        }
        // Only a strictly lower entry replaces the candidate, so among full equals the earliest
        // slot is evicted.
        if (!lowest || reference_ranks_above(*lowest, h)) lowest = &h;
    }
    // Reached only when the table is full and holds no match. The evicted entry's counts are
    // cleared, so the new address starts from zero.
    if (!slot) {
        slot = lowest;
        *slot = InterpHotspot{};
        slot->used = 1;
        slot->bank = bank;
        slot->pc = pc;
    }
    slot->entries += 1;
    slot->instructions += instructions;
    // The sum is unsigned and may wrap: a count just under the maximum becomes a small one, and
    // the entry drops in rank.
    slot->cycles += cycles;
    slot->last_frame = frame;
    for (int i = 1; i < kHotspotCount; ++i) {
        // A copy is needed because the first shift overwrites slot i. Entries move only past ones
        // they strictly outrank, so equals keep their order and the result is unique even with
        // duplicates.
        const InterpHotspot moving = table[i];
        int j = i;
        while (j > 0 && reference_ranks_above(moving, table[j - 1])) {
            table[j] = table[j - 1];
            --j;
        }
        table[j] = moving;
    }
}

// Returns an empty string when the tables agree. The text shows only addresses and cycles, so two
// halves that look alike mean a difference in entries, instructions, last_frame or the used flag.
std::string first_table_difference(const InterpHotspot* a, const InterpHotspot* b) {
    for (int i = 0; i < kHotspotCount; ++i) {
        const InterpHotspot& x = a[i];
        const InterpHotspot& y = b[i];
        if (x.used != y.used || x.bank != y.bank || x.pc != y.pc || x.entries != y.entries ||
            x.instructions != y.instructions || x.cycles != y.cycles || x.last_frame != y.last_frame)
            return "entry " + std::to_string(i) + ": " + std::to_string(x.bank) + ":" + std::to_string(x.pc) +
                   " cycles " + std::to_string(x.cycles) + " vs " + std::to_string(y.bank) + ":" +
                   std::to_string(y.pc) + " cycles " + std::to_string(y.cycles);
    }
    return "";
}

enum class Start { Empty, Unsorted, Wrapping, Gaps, Duplicates };

class HotspotUpdate : public MachineTest, public testing::WithParamInterface<Start> {};

TEST_P(HotspotUpdate, MatchesOneWholeSortAfterEveryUpdate) {
    // Each start gets its own fixed seed, so a failure repeats at the same update.
    std::mt19937 rng(1234 + static_cast<int>(GetParam()));
    InterpHotspot reference[kHotspotCount] = {};
    // Writes the same entry to both tables directly, bypassing the update, so the starting order
    // is whatever the case below makes it.
    auto seed_entry = [&](int i, u16 bank, u16 pc, u64 cycles, u64 entries, u8 used) {
        InterpHotspot h{};
        h.used = used;
        h.bank = bank;
        h.pc = pc;
        h.cycles = cycles;
        h.entries = entries;
        h.instructions = entries * 3;
        ctx->hotspots[i] = reference[i] = h;
    };
    switch (GetParam()) {
    case Start::Empty: break;
    case Start::Unsorted:
        for (int i = 0; i < kHotspotCount; ++i)
            seed_entry(i, static_cast<u16>(i % 3), static_cast<u16>(0x4000 + 7 * i), rng() % 500, rng() % 9, 1);
        break;
    // Cycles start within 300 of the maximum, so an update can wrap them. Addresses repeat after
    // 12 slots, which adds duplicates as well.
    case Start::Wrapping:
        for (int i = 0; i < kHotspotCount; ++i)
            seed_entry(i, 0, static_cast<u16>(0x4000 + (i % 12)), UINT64_MAX - (rng() % 300), UINT64_MAX - i, 1);
        break;
    // Slots 1, 4, 7 and so on are unused but keep an address and counts. The reference ranks
    // unused entries by those leftovers too, so their order is also compared.
    case Start::Gaps:
        for (int i = 0; i < kHotspotCount; ++i)
            seed_entry(i, 1, static_cast<u16>(0x4000 + i), rng() % 200, 1 + rng() % 4, (i % 3) != 1);
        break;
    case Start::Duplicates:
        // Hand-made: hot addresses twice over, each pair equal in every count
        // that ranks (the frame tells them apart).
        for (int i = 0; i < kHotspotCount; ++i) {
            // Slots 0 and 1 get 800 cycles, 2 and 3 get 700, and so on down: the table starts in
            // order, and only ties decide which of a pair moves.
            seed_entry(i, static_cast<u16>((i / 2) % 3), static_cast<u16>(0x4000 + (i / 2) % 4),
                       100u * static_cast<u64>(8 - i / 2), 2, 1);
            ctx->hotspots[i].last_frame = reference[i].last_frame = static_cast<u64>(i);
        }
        break;
    }
    for (int step = 0; step < 4000; ++step) {
        // A few hot addresses, many cold ones: entries move up, fall out and come back.
        const u32 pick = rng() % 100;
        // One draw fixes both pc and bank. Picks below 60 share 12 addresses (pick % 4 with pick %
        // 3), while the 40 picks above have a different pc each, more than the table holds.
        const u16 pc = static_cast<u16>(0x4000 + (pick < 60 ? pick % 4 : pick % 40));
        const u16 bank = static_cast<u16>(pick % 3);
        const u32 instructions = 1 + rng() % 20;
        // Some updates add no cycles, so the entry can rise only through its entries and
        // instructions.
        const u32 cycles = pick < 5 ? 0 : 4 + rng() % 400;
        ctx->completed_frames = static_cast<u64>(step / 100);
        interp_record_execution(ctx, bank, pc, instructions, cycles);
        // The recorded frame is the one in progress, one more than the completed frames.
        reference_record(reference, bank, pc, instructions, cycles, ctx->completed_frames + 1);
        ASSERT_EQ(first_table_difference(ctx->hotspots, reference), "") << "after update " << step;
    }
}

std::string start_name(const testing::TestParamInfo<Start>& i) {
    // Indexed by the enumerator's value, so the names must stay in the order of Start.
    static const char* const names[] = {"Empty", "Unsorted", "Wrapping", "Gaps", "Duplicates"};
    return names[static_cast<int>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Starts, HotspotUpdate,
                         testing::Values(Start::Empty, Start::Unsorted, Start::Wrapping, Start::Gaps, Start::Duplicates),
                         start_name);

// A restored state may hold its hotspots in any order, even in a context whose
// own updates had kept them sorted: the next update sorts the whole table.
TEST_F(MachineTest, HotspotsRestoredOutOfOrderAreSortedAtTheNextUpdate) {
    // Twenty addresses for sixteen slots: each late one pushes out the lowest, which leaves 0x4004
    // to 0x4013, sorted, with 44 to 59 cycles.
    for (u16 i = 0; i < 20; ++i) interp_record_execution(ctx, 0, static_cast<u16>(0x4000 + i), 2, 40u + i);
    CoreStateBlock block;
    core_state_pack(ctx, &block);
    InterpHotspot reference[kHotspotCount];
    for (int i = 0; i < kHotspotCount; ++i) {
        // Cycles rise with the slot, 10, 11 and so on, the reverse of rank order.
        ctx->hotspots[i] = InterpHotspot{1, 2, static_cast<u16>(0x5000 + i), 1, 1, static_cast<u64>(10 + i), 0};
        reference[i] = ctx->hotspots[i];
    }
    CoreStateBlock unsorted;
    core_state_pack(ctx, &unsorted);
    // The order of these steps matters. The sorted state is restored and updated once, so the
    // context has just kept its table in order; then the unsorted state replaces it. An update
    // that still relied on the earlier order would move only its own entry and leave the rest
    // reversed.
    core_state_unpack(ctx, &block);
    interp_record_execution(ctx, 0, 0x4000, 1, 4);  // left in order by its own updates
    core_state_unpack(ctx, &unsorted);
    ctx->completed_frames = 7;
    // Slot 3 goes from 13 to 17 cycles and to 2 entries, so it must end just above 0x5007, which
    // has 17 cycles but 1 entry.
    interp_record_execution(ctx, 2, 0x5003, 1, 4);
    reference_record(reference, 2, 0x5003, 1, 4, 8);
    EXPECT_EQ(first_table_difference(ctx->hotspots, reference), "");
}

}  // namespace
