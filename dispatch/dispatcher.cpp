#include "dispatch/dispatcher.h"

#include <cinttypes>
#include <cstdio>

#include "core/bus.h"
#include "core/entry_trace_hook.h"
#include "core/guest_context.h"
#include "core/switches.h"
#include "dispatch/fallback.h"
#include "dispatch/ram_handlers.h"
#include "translated/page_dispatch.h"

// LD A,0xC7; LDH (0x46),A; LD A,0x28; DEC A; JR NZ,-3; RET
const u8 hram_dma_routine[10] = {0x3E, 0xC7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

namespace {

// Video RAM, cartridge RAM, work RAM, echo and OAM have no translated code.
void dispatch_uncompiled_page(GuestContext* ctx, u16 pc, u16 bank) {
    record_fallback_and_interpret(ctx, bank, pc, FALLBACK_PAGE_NOT_COMPILED, 0);
}

struct PageTable {
    PageDispatcher page[256];
    constexpr PageTable() : page() {
        for (auto& p : page) p = dispatch_uncompiled_page;
#define VESPER_ROUTE_PAGE(pg) page[0x##pg] = dispatch_page_##pg;
        VESPER_PAGE_DISPATCHERS(VESPER_ROUTE_PAGE)
#undef VESPER_ROUTE_PAGE
    }
};
constexpr PageTable kPages{};

bool hram_routine_in_place(GuestContext* ctx) {
    for (u16 i = 0; i < 10; ++i) {
        // During an OAM DMA the bus decides what the CPU would read.
        const u8 v = ctx->dma.active ? mem_read8(ctx, static_cast<u16>(0xFF80 + i)) : ctx->hram[i];
        if (v != hram_dma_routine[i]) return false;
    }
    return true;
}

// Code that no native handler performed: the high-RAM routine's translated
// copy, the interpreter for other high RAM, else the address's page.
void route(GuestContext* ctx, u16 pc, u16 bank) {
    if (pc >= 0xFF80 && pc <= 0xFF89 && ((kHramDmaRoutineEntries >> (pc - 0xFF80)) & 1) &&
        hram_routine_in_place(ctx)) {
        dispatch_page_FF(ctx, pc, bank);
    } else if (pc >= 0xFF80 && pc <= 0xFFFE) {
        record_fallback_and_interpret(ctx, bank, pc, FALLBACK_WRITABLE_HRAM, 0);
    } else {
        kPages.page[pc >> 8](ctx, pc, bank);
    }
}

}  // namespace

void guest_dispatch(GuestContext* ctx, u16 pc) {
    ctx->pc = pc;
    while (!ctx->stopped && !ctx->halted && !ctx->halt_bug) {
        pc = ctx->pc;
        const u16 bank = rom_bank_mapped(ctx, pc);
        if (instruction_limit != 0) {
            if (instruction_counter >= instruction_limit) {
                std::fprintf(stderr, "[LIMIT] Reached instruction limit %" PRIu64 "\n", instruction_limit);
                guest_limit_exit();
            }
            instruction_counter += 1;
        }
        if (ctx->entry_trace_enabled == 1) trace_entry(ctx, bank, pc);
        if (trace_enabled == 1) std::fprintf(stderr, "[TRACE] Dispatch 0x%04X (Bank %d)\n", pc, bank);

        // Below C000 no native handler performs anything: ROM and video
        // RAM go straight to their page.
        if (pc < 0xC000) {
            kPages.page[pc >> 8](ctx, pc, bank);
        } else if (!exec_hram_dma_wait_idiom(ctx, pc) && !exec_io_region_control_flow(ctx, pc) &&
                   !exec_ram_instruction(ctx, pc)) {
            route(ctx, pc, bank);
        }
        if (ctx->single_step) return;
    }
}
