// OAM DMA and CGB HDMA.
#include "core/dma.h"

#include <cinttypes>
#include <cstdio>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/rom_view.h"
#include "video/ppu.h"

namespace {

// Two copy engines share one source reader that has no side effects. An FF46 write arms an OAM
// transfer; the tick then counts down its delay and copies bytes into OAM, while the access check
// tells the bus which addresses are refused. An FF55 write either copies all its blocks at once,
// ticking the guest after each, or arms a mode in which the picture unit asks for one block per
// H-blank. The HDMA state is mirrored into the I/O array after each change, and the next FF55
// write starts from those bytes.
enum class Bus { External, Video, WorkRam };

Bus bus_of_page(u8 page) {
    if (page >= 0x80 && page <= 0x9F) return Bus::Video;
    if (page >= 0xC0) return Bus::WorkRam;
    return Bus::External;  // 00-7F, A0-BF
}

// Steps end where the remaining count is a multiple of four, so bytes land on the same cycles
// however the budget is split. With 640 left and a budget of 6, byte 0 is copied at 636 and the
// count stops at 634; the next call takes 2 cycles to 632 and copies byte 1.
void advance_transfer(GuestContext* ctx, u32 budget) {
    OamDmaState& d = ctx->dma;
    while (d.active && budget > 0) {
        u32 step = d.cycles_remaining % 4;
        if (step == 0) step = 4;
        if (step > budget) step = budget;
        if (step > d.cycles_remaining) step = d.cycles_remaining;  // restored states only
        d.cycles_remaining = static_cast<u16>(d.cycles_remaining - step);
        if (d.progress < kOamSize && d.cycles_remaining % 4 == 0) {
            u16 source = static_cast<u16>((d.active_source_high << 8) + d.progress);
            u8 byte;
            if (d.active_source_high >= 0xE0 && ctx_is_cgb_model(ctx)) {
                byte = 0xFF;
            } else {
                // Clearing bit 13 maps FE10 to DE10. Without it dma_source_read would answer 0xFF
                // from FE00 up.
                if (d.active_source_high >= 0xE0) source &= 0xDFFF;
                byte = dma_source_read(ctx, source);
            }
            ctx->oam[d.progress] = byte;
            ++d.progress;
        }
        if (d.progress >= kOamSize || d.cycles_remaining == 0) d.active = 0;
        budget -= step;
    }
}

// Doubled at double speed, so a 16-byte block takes the same real time.
inline u32 hdma_block_cycles(const GuestContext* ctx) { return ctx->cgb_double_speed ? 64 : 32; }

}  // namespace

void oam_dma_start(GuestContext* ctx, u8 value) {
    guest_sync_ppu(ctx);
    if (ctx->ppu) ctx->ppu->dma = value;
    ctx->io[0x46] = value;
    trace_dma_start(ctx, value);
    OamDmaState& d = ctx->dma;
    d.source_high = value;
    // A running transfer keeps its source and progress: it goes on copying during the delay, and
    // oam_dma_advance switches to the new source afterwards.
    if (!d.active) {
        d.active_source_high = value;
        d.progress = 0;
        d.cycles_remaining = 640;
    }
    // Another write while a start is pending begins the countdown again.
    d.start_delay = 8;
    d.start_pending = 1;
}

void oam_dma_advance(GuestContext* ctx, u32 n) {
    OamDmaState& d = ctx->dma;
    if (d.start_pending && d.start_delay != 0) {
        // Splits n at the end of the delay: an old transfer gets the first part, the new one the
        // rest. With 8 delay cycles and n = 12, the last 4 cycles copy byte 0 of the new source.
        const u32 m = n < d.start_delay ? n : d.start_delay;
        if (n != 0 && d.active) advance_transfer(ctx, m);
        d.start_delay = static_cast<u8>(d.start_delay - m);
        if (d.start_delay > 0) return;
        n -= m;
        d.active = 1;
        d.start_pending = 0;
        d.active_source_high = d.source_high;
        d.progress = 0;
        d.cycles_remaining = 640;
    } else if (d.start_pending) {
        // A pending start with no delay left (restored state): begin now.
        d.active = 1;
        d.start_pending = 0;
        d.active_source_high = d.source_high;
        d.progress = 0;
        d.cycles_remaining = 640;
    }
    if (n == 0 || !d.active) return;
    advance_transfer(ctx, n);
}

bool oam_dma_blocks_access(const GuestContext* ctx, u16 address) {
    const OamDmaState& d = ctx->dma;
    // With no transfer running, a fresh start leaves the bus open until four of its eight delay
    // cycles have passed.
    const bool busy = d.active || (d.start_pending && d.start_delay < 5);
    if (!busy) return false;
    if (address == 0xFF46 || (address >= 0xFF80 && address <= 0xFFFE)) return false;
    // During a restart the old transfer still owns the bus, so its page decides, not the newly
    // written one.
    const u8 page = d.active ? d.active_source_high : d.source_high;
    // On CGB only the bus of the source is taken: a source in C0 leaves ROM readable. OAM and the
    // I/O area are not refused here.
    if (ctx_is_cgb_model(ctx)) {
        if (address >= 0xFE00) return false;
        const u8 addr_page = static_cast<u8>(address >> 8);
        if (addr_page >= 0xC0) return bus_of_page(page) == Bus::WorkRam;
        return bus_of_page(addr_page) == bus_of_page(page);
    }
    // On DMG cartridge and work RAM count as one bus: source page C1 refuses 0150 but not 8000,
    // and source page 80 refuses only 8000-9FFF below FE00.
    if (address >= 0xFE00) return true;
    const bool video_address = address >= 0x8000 && address <= 0x9FFF;
    const bool video_source = page >= 0x80 && page <= 0x9F;
    return video_source ? video_address : !video_address;
}

u8 dma_source_read(GuestContext* ctx, u16 address) {
    if (address < 0x8000) {
        // Bank 5 at 4123 gives 5 * 0x4000 + 0x123 = 0x14123.
        const u64 offset = static_cast<u64>(rom_bank_for_address(ctx, address)) * 0x4000 + (address & 0x3FFF);
        if (offset >= ctx->rom_size) return 0xFF;
        return rom_read_patched(ctx, offset, false);
    }
    if (address < 0xA000) return ctx->vram[(ctx->vram_bank & 1) * 0x2000u + (address - 0x8000u)];
    if (address < 0xC000) {
        if (!ctx->eram || !ctx->ram_enabled) return 0xFF;
        const u64 index = static_cast<u64>(ctx->ram_bank) * 0x2000 + (address - 0xA000u);
        return index < ctx->eram_size ? ctx->eram[index] : 0xFF;
    }
    // Must come before the echo step below, which would turn FE00 into DE00.
    if (address >= 0xFE00) return 0xFF;
    if (address >= 0xE000) address = static_cast<u16>(address - 0x2000);
    if (address < 0xD000) return ctx->wram[address - 0xC000u];
    return ctx->wram[(ctx->wram_bank & 7) * 0x1000u + (address - 0xD000u)];
}

void trace_dma_start(GuestContext* ctx, u8 value) {
    if (!ppu_trace_active(ctx)) return;
    std::fprintf(ctx->ppu_trace_file, "[DMA-START] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u src=%02X00\n",
                 static_cast<unsigned long long>(ctx->completed_frames + 1), ctx->frame_cycles, ctx->pc,
                 rom_bank_for_address(ctx, ctx->pc), ctx->io[0x44], ctx->io[0x41] & 3u, value);
}

u8 hdma5_read(const GuestContext* ctx) {
    if (!ctx_is_cgb_mode(ctx)) return 0xFF;
    const HdmaState& h = ctx->hdma;
    // The register holds the block count minus one, with bit 7 clear while armed. Three blocks
    // left read 0x02 when armed and 0x82 after a stop.
    if (h.active || h.hblank_mode) return static_cast<u8>((h.blocks_remaining - 1) & 0x7F);
    if (h.blocks_remaining == 0) return 0xFF;
    return static_cast<u8>(0x80 | ((h.blocks_remaining - 1) & 0x7F));
}

void hdma_refresh_registers(GuestContext* ctx) {
    const HdmaState& h = ctx->hdma;
    // These bytes carry the advanced addresses, so an FF55 write without new addresses continues
    // after the last block.
    ctx->io[0x51] = static_cast<u8>(h.source >> 8);
    ctx->io[0x52] = static_cast<u8>(h.source & 0xF0);
    ctx->io[0x53] = static_cast<u8>((h.dest >> 8) & 0x1F);
    ctx->io[0x54] = static_cast<u8>(h.dest & 0xF0);
    ctx->io[0x55] = hdma5_read(ctx);
}

void hdma5_write(GuestContext* ctx, u8 value) {
    if (!ctx_is_cgb_mode(ctx)) return;
    HdmaState& h = ctx->hdma;
    // Clearing bit 7 while H-blank mode is armed only stops it. The block count stays for FF55 to
    // report.
    if (!(value & 0x80) && h.hblank_mode) {
        h.active = 0;
        h.hblank_mode = 0;
        hdma_refresh_registers(ctx);
        return;
    }
    // 0x00 asks for 1 block, 0x7F for 128, which is 2048 bytes.
    h.blocks_remaining = static_cast<u8>((value & 0x7F) + 1);
    h.source = static_cast<u16>((ctx->io[0x51] << 8) | (ctx->io[0x52] & 0xF0));
    h.dest = static_cast<u16>(0x8000 + ((ctx->io[0x53] & 0x1F) << 8) + (ctx->io[0x54] & 0xF0));
    h.hblank_mode = (value >> 7) & 1;
    h.active = 1;
    if (h.hblank_mode) {
        // In H-blank mode active is set only while a block is being copied; hdma_hblank_step
        // refuses to run if it is already set.
        h.active = 0;
        // The catch-up before this write let the picture unit stay behind
        // past drawing ends, which from now on copy a block.
        ctx->ppu_quiet = 0;
        ctx->tick_budget = 0;
    } else {
        do {
            guest_sync_deferred(ctx);
            hdma_copy_block(ctx);
            guest_tick(ctx, hdma_block_cycles(ctx));
        } while (h.active || h.blocks_remaining != 0);
    }
    hdma_refresh_registers(ctx);
}

void hdma_hblank_step(GuestContext* ctx) {
    if (!ctx_is_cgb_mode(ctx)) return;
    HdmaState& h = ctx->hdma;
    if (!h.hblank_mode || h.active || ctx->halted || ctx->stop_mode_active) return;
    h.active = 1;
    hdma_copy_block(ctx);
    // The cost is added as a debt instead of ticked, since the picture unit is the caller here.
    ctx->stall_cycles = static_cast<u16>(ctx->stall_cycles + hdma_block_cycles(ctx));
}

void hdma_copy_block(GuestContext* ctx) {
    HdmaState& h = ctx->hdma;
    if (!ctx_is_cgb_mode(ctx) || h.blocks_remaining == 0) {
        // Nothing to copy: a restored state must not spin a general-purpose loop.
        h.active = 0;
        return;
    }
    const u32 bank_base = (ctx->vram_bank & 1) * 0x2000u;
    for (u16 i = 0; i < 16; ++i) {
        const u8 byte = dma_source_read(ctx, static_cast<u16>(h.source + i));
        // Masked: a destination restored from outside stays inside video RAM.
        ctx->vram[bank_base + ((static_cast<u16>(h.dest + i) - 0x8000u) & 0x1FFF)] = byte;
    }
    h.source = static_cast<u16>(h.source + 16);
    h.dest = static_cast<u16>(h.dest + 16);
    --h.blocks_remaining;
    // The transfer also ends when the destination leaves video RAM: after the block at 9FF0 it is
    // A000, and the blocks left are dropped.
    if (h.blocks_remaining != 0 && h.dest >= 0x8000 && h.dest < 0xA000) {
        if (h.hblank_mode) h.active = 0;
    } else {
        h.hblank_mode = 0;
        h.blocks_remaining = 0;
        h.active = 0;
    }
    hdma_refresh_registers(ctx);
}
