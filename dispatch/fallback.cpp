#include "dispatch/fallback.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/guest_context.h"
#include "core/switches.h"
#include "dispatch/interpreter.h"

namespace {

// Hotspot order, higher first: in use, then more cycles, entries,
// instructions, then lower bank and pc. Inlined: between two used entries
// `cycles` nearly always decides.
[[gnu::always_inline]] inline bool ranks_above(const InterpHotspot& x, const InterpHotspot& y) {
    if (x.used != y.used) return x.used > y.used;
    if (x.cycles != y.cycles) [[likely]] return x.cycles > y.cycles;
    if (x.entries != y.entries) return x.entries > y.entries;
    if (x.instructions != y.instructions) return x.instructions > y.instructions;
    if (x.bank != y.bank) return x.bank < y.bank;
    return x.pc < y.pc;
}

// Whether no entry ranks strictly above the one before it; between used
// entries fewer cycles settle a pair at once.
inline bool hotspots_sorted(const InterpHotspot* table) {
#pragma GCC unroll 16
    for (int i = 1; i < kHotspotCount; ++i) {
        const InterpHotspot& x = table[i];
        const InterpHotspot& y = table[i - 1];
        if (x.used == y.used && x.cycles < y.cycles) [[likely]] continue;
        if (ranks_above(x, y)) return false;
    }
    return true;
}

// Stable insertion sort into rank order.
[[gnu::noinline]] void sort_hotspots(InterpHotspot* table) {
    for (int i = 1; i < kHotspotCount; ++i) {
        const InterpHotspot moving = table[i];
        int j = i;
        while (j > 0 && ranks_above(moving, table[j - 1])) {
            table[j] = table[j - 1];
            --j;
        }
        table[j] = moving;
    }
}

// The first of the lowest-ranked entries: a later one replaces the one
// remembered only when it ranks strictly lower.
[[gnu::noinline]] InterpHotspot* lowest_hotspot(InterpHotspot* table) {
    InterpHotspot* lowest = table;
    for (int i = 1; i < kHotspotCount; ++i)
        if (ranks_above(*lowest, table[i])) lowest = &table[i];
    return lowest;
}

// Bank and pc as one word, to match an entry with one comparison.
static_assert(offsetof(InterpHotspot, pc) == offsetof(InterpHotspot, bank) + sizeof(u16));
inline u32 address_key(u16 bank, u16 pc) {
    u16 pair[2] = {bank, pc};
    u32 k;
    std::memcpy(&k, pair, sizeof k);
    return k;
}
inline u32 address_key(const InterpHotspot& h) {
    u32 k;
    std::memcpy(&k, reinterpret_cast<const unsigned char*>(&h) + offsetof(InterpHotspot, bank), sizeof k);
    return k;
}

void claim_hotspot(InterpHotspot* h, u16 bank, u16 pc) {
    std::memset(h, 0, sizeof(*h));
    h->used = 1;
    h->bank = bank;
    h->pc = pc;
}

}  // namespace

const char* fallback_reason_name(u32 reason) {
    switch (reason) {
    case FALLBACK_ADDRESS_NOT_COMPILED: return "address_not_compiled";
    case FALLBACK_BANK_NOT_COMPILED: return "bank_not_compiled";
    case FALLBACK_PAGE_NOT_COMPILED: return "page_not_compiled";
    case FALLBACK_WRITABLE_HRAM: return "writable_hram";
    default: return "unknown";
    }
}

void record_fallback_and_interpret(GuestContext* ctx, u16 bank, u16 pc, u32 reason, u16 compiled_bank_variants) {
    if (!ctx) return;
    if (fallback_recording != 1) {
        interpret(ctx, pc);
        return;
    }
    if (ctx->frame_fallbacks == 0) {
        ctx->frame_first_fallback_bank = bank;
        ctx->frame_first_fallback_pc = pc;
    }
    const u64 i0 = ctx->interpreter_instructions;
    const u32 c0 = ctx->cycles;
    ctx->fallback_in_step = 1;
    ctx->last_fallback_bank = bank;
    ctx->last_fallback_pc = pc;
    ctx->frame_last_fallback_bank = bank;
    ctx->frame_last_fallback_pc = pc;
    ctx->frame_fallbacks += 1;
    ctx->dispatch_fallbacks += 1;

    FallbackSite* site = nullptr;
    for (u32 i = 0; i < ctx->fallback_site_count; ++i) {
        FallbackSite& s = ctx->fallback_sites[i];
        if (s.bank == bank && s.pc == pc && s.reason == reason) {
            site = &s;
            break;
        }
    }
    if (!site) {
        if (ctx->fallback_site_count >= kFallbackSiteCount) {
            ctx->fallback_sites_dropped += 1;
            interpret(ctx, pc);
            return;
        }
        site = &ctx->fallback_sites[ctx->fallback_site_count++];
        std::memset(site, 0, sizeof(*site));
        site->used = 1;
        site->reason = reason;
        site->bank = bank;
        site->pc = pc;
        site->compiled_bank_variants = compiled_bank_variants;
        site->first_frame = site->last_frame = ctx->completed_frames + 1;
    }

    interpret(ctx, pc);

    site->entries += 1;
    site->instructions += ctx->interpreter_instructions - i0;
    site->cycles += static_cast<u32>(ctx->cycles - c0);
    site->last_frame = ctx->completed_frames + 1;
}

void interp_record_execution(GuestContext* ctx, u16 bank, u16 pc, u32 instructions, u32 cycles) {
    if (!ctx) return;
    ctx->interpreter_entries += 1;
    ctx->interpreter_instructions += instructions;
    ctx->interpreter_cycles += cycles;
    ctx->frame_interpreter_instructions += instructions;
    ctx->frame_interpreter_cycles += cycles;

    // The first unused entry or the first with this address, whichever
    // comes first; and whether the table is in order, which decides how
    // little of it needs sorting afterwards.
    InterpHotspot* const table = ctx->hotspots;
    const u32 key = address_key(bank, pc);
    int found = kHotspotCount;
#pragma GCC unroll 16
    for (int i = 0; i < kHotspotCount; ++i) {
        if (!table[i].used || address_key(table[i]) == key) {
            found = i;
            break;
        }
    }
    // Only this function keeps the table in order; the flag saves the check
    // while nothing else has written it.
    const bool in_order = ctx->hotspots_in_order || hotspots_sorted(table);

    InterpHotspot* slot;
    if (found < kHotspotCount) {
        slot = &table[found];
        if (!slot->used) claim_hotspot(slot, bank, pc);
    } else {
        // Table full: the coldest entry gives way and loses its counts. In
        // order, that is the last one, or the first of its equals.
        if (in_order) {
            slot = &table[kHotspotCount - 1];
            while (slot != table && !ranks_above(slot[-1], *slot)) --slot;
        } else {
            slot = lowest_hotspot(table);
        }
        claim_hotspot(slot, bank, pc);
    }
    slot->entries += 1;
    slot->instructions += instructions;
    slot->cycles += cycles;
    slot->last_frame = ctx->completed_frames + 1;

    // In a table that was in order only the slot can be out of place: moved
    // up past the entries it now outranks it lands where a stable sort puts
    // it, unless it now ranks below the next one (counts that wrap, a
    // replacement with fewer cycles). A table changed from outside (a
    // restored state) may be out of order anywhere. Either way the whole
    // stable sort then runs, and since the move passed no equal entry it
    // gives what it gives on the updated table.
    InterpHotspot* at = slot;
    while (at != table && ranks_above(*at, at[-1])) {
        std::swap(*at, at[-1]);
        --at;
    }
    if (in_order) {
        if (at == slot && at != table + kHotspotCount - 1 && ranks_above(at[1], *at)) [[unlikely]]
            sort_hotspots(table);
    } else if (!hotspots_sorted(table)) {
        sort_hotspots(table);
    }
    ctx->hotspots_in_order = 1;
}
