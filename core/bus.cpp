// PLACEHOLDER bus: ROM, work RAM, high RAM and the I/O array, no side effects.
#include "core/bus.h"

#include "core/guest_context.h"
#include "frontend/data_mod.h"

static u8 placeholder_source_read(GuestContext* ctx, u16 address) {
    if (address < 0x8000)
        return rom_read_patched(ctx, static_cast<u64>(rom_bank_for_address(ctx, address)) * 0x4000 + (address & 0x3FFF), false);
    if (address >= 0xC000 && address < 0xE000) return ctx->wram[address & 0x1FFF];
    return 0xFF;
}

u8 mem_read8(GuestContext* ctx, u16 address) {
    if (address >= 0xFF80 && address < 0xFFFF) return ctx->hram[address - 0xFF80];
    if (address >= 0xFF00) return ctx->io[address == 0xFFFF ? 0x80 : address - 0xFF00];
    return placeholder_source_read(ctx, address);
}

void mem_write8(GuestContext* ctx, u16 address, u8 value) {
    if (address >= 0xC000 && address < 0xE000) ctx->wram[address & 0x1FFF] = value;
    else if (address >= 0xFF80 && address < 0xFFFF) ctx->hram[address - 0xFF80] = value;
    else if (address >= 0xFF00 && address < 0xFF80) ctx->io[address - 0xFF00] = value;
    else if (address == 0xFFFF) ctx->io[0x80] = value;
}

void mem_write16(GuestContext* ctx, u16 address, u16 value) {
    mem_write8(ctx, address, static_cast<u8>(value));
    mem_write8(ctx, static_cast<u16>(address + 1), static_cast<u8>(value >> 8));
}

u8 dma_source_read(GuestContext* ctx, u16 address) { return placeholder_source_read(ctx, address); }
u8 mem_read8_ex(GuestContext* ctx, u16 address, bool) { return mem_read8(ctx, address); }
void mem_write8_ex(GuestContext* ctx, u16 address, u8 value, bool) { mem_write8(ctx, address, value); }
u16 mem_read16(GuestContext* ctx, u16 address) {
    const u8 lo = mem_read8(ctx, address);
    return static_cast<u16>(lo | (mem_read8(ctx, static_cast<u16>(address + 1)) << 8));
}
void mbc_write(GuestContext*, u16, u8) {}
u8 joypad_read(const GuestContext*) { return 0xFF; }
void trace_vram_write(GuestContext*, u16, u8, bool, const char*) {}
bool ppu_trace_active(const GuestContext*) { return false; }
