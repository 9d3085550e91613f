#include "dispatch/fallback.h"

#include <cstring>
#include <utility>

#include "core/guest_context.h"
#include "core/switches.h"
#include "dispatch/interpreter.h"

namespace {

// Hotspot order, higher first: in use, then more cycles, entries,
// instructions, then lower bank and pc.
bool ranks_above(const InterpHotspot& x, const InterpHotspot& y) {
    if (x.used != y.used) return x.used > y.used;
    if (x.cycles != y.cycles) return x.cycles > y.cycles;
    if (x.entries != y.entries) return x.entries > y.entries;
    if (x.instructions != y.instructions) return x.instructions > y.instructions;
    if (x.bank != y.bank) return x.bank < y.bank;
    return x.pc < y.pc;
}

bool hotspots_sorted(const InterpHotspot* table) {
    for (int i = 1; i < kHotspotCount; ++i)
        if (ranks_above(table[i], table[i - 1])) return false;
    return true;
}

// Stable insertion sort into rank order.
void sort_hotspots(InterpHotspot* table) {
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

    InterpHotspot* table = ctx->hotspots;
    InterpHotspot* slot = nullptr;
    InterpHotspot* lowest = nullptr;
    for (int i = 0; i < kHotspotCount; ++i) {
        InterpHotspot& h = table[i];
        if (!h.used) {
            std::memset(&h, 0, sizeof(h));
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
        if (!lowest || ranks_above(*lowest, h)) lowest = &h;
    }
    if (!slot) {
        // Table full: the coldest entry gives way and loses its counts.
        slot = lowest;
        std::memset(slot, 0, sizeof(*slot));
        slot->used = 1;
        slot->bank = bank;
        slot->pc = pc;
    }
    slot->entries += 1;
    slot->instructions += instructions;
    slot->cycles += cycles;
    slot->last_frame = ctx->completed_frames + 1;

    // The table is sorted after every update, so only the slot can be out
    // of place: moved up past the entries it now outranks it lands where a
    // stable sort puts it. A table changed from outside (a restored state)
    // may be unsorted anywhere: then the whole stable sort runs.
    for (InterpHotspot* at = slot; at != table && ranks_above(*at, at[-1]); --at) std::swap(*at, at[-1]);
    if (!hotspots_sorted(table)) sort_hotspots(table);
}

