#pragma once
// The guest memory bus. No cycles of its own: callers tick around accesses.
// Time moves inside only through guest_sync_ppu (owed HDMA stall cycles)
// and a general-purpose HDMA started by an FF55 write.
#include "core/guest_context.h"
#include "core/types.h"

// oam_hook: run the DMG OAM corruption for FE00-FEFF before the access.
u8 mem_read8_ex(GuestContext* ctx, u16 address, bool oam_hook);
void mem_write8_ex(GuestContext* ctx, u16 address, u8 value, bool oam_hook);
// The guest ABI forms, hooked. Work RAM and high RAM go straight to their
// arrays while no OAM DMA can claim the bus: nothing else decides those.
// ROM reads go straight to the mapped bank while the ROM map is current.
inline u8 mem_read8(GuestContext* ctx, u16 address);
inline void mem_write8(GuestContext* ctx, u16 address, u8 value);
// Little-endian, low byte first, both hooked.
u16 mem_read16(GuestContext* ctx, u16 address);
void mem_write16(GuestContext* ctx, u16 address, u16 value);

// Bank-mapped read without side effects, used for DMA sources.
u8 dma_source_read(GuestContext* ctx, u16 address);

// Cartridge controller register write (0000-7FFF).
void mbc_write(GuestContext* ctx, u16 address, u8 value);
// FF00 as the guest reads it.
u8 joypad_read(const GuestContext* ctx);

// Trace line of a CPU write to video RAM (picture-unit trace window only).
void trace_vram_write(GuestContext* ctx, u16 address, u8 value, bool accepted, const char* reason);
// True when the picture-unit trace file is open and the frame is in its window.
bool ppu_trace_active(const GuestContext* ctx);

namespace bus_detail {
inline bool dma_idle(const GuestContext* ctx) { return (ctx->dma.active | ctx->dma.start_pending) == 0; }
// The byte of work RAM (C000-DFFF) or high RAM (FF80-FFFE) at `address`,
// or null for every other address.
inline u8* plain_ram(GuestContext* ctx, u16 address) {
    if (address >= 0xC000 && address < 0xD000) return ctx->wram + (address - 0xC000u);
    if (address >= 0xD000 && address < 0xE000) return ctx->wram + (ctx->wram_bank & 7) * 0x1000u + (address - 0xD000u);
    if (address >= 0xFF80 && address < 0xFFFF) return ctx->hram + (address - 0xFF80u);
    return nullptr;
}
// The image byte a ROM address (0000-7FFF) reads, or null where the bus
// decides (a stale map, a window it does not cover).
inline const u8* rom_byte(const GuestContext* ctx, u16 address) {
    if (!rom_map_current(ctx)) return nullptr;
    const u8* w = ctx->rom_map.window[address >> 14];
    return w ? w + (address & 0x3FFF) : nullptr;
}
// The byte a read of `address` gives without side effects and without a
// dependence on time (ROM, work RAM, high RAM), or null. Callers check
// dma_idle first.
inline const u8* pure_byte(GuestContext* ctx, u16 address) {
    if (address < 0x8000) return rom_byte(ctx, address);
    return plain_ram(ctx, address);
}
}  // namespace bus_detail

inline u8 mem_read8(GuestContext* ctx, u16 address) {
    if (bus_detail::dma_idle(ctx))
        if (const u8* p = bus_detail::pure_byte(ctx, address)) return *p;
    return mem_read8_ex(ctx, address, true);
}

inline void mem_write8(GuestContext* ctx, u16 address, u8 value) {
    if (bus_detail::dma_idle(ctx)) {
        if (u8* p = bus_detail::plain_ram(ctx, address)) {
            *p = value;
            return;
        }
    }
    mem_write8_ex(ctx, address, value, true);
}
