#pragma once
// The guest memory bus. No cycles of its own: callers tick around accesses.
// Time moves inside only through guest_sync_ppu (owed HDMA stall cycles)
// and a general-purpose HDMA started by an FF55 write.
#include "core/types.h"

struct GuestContext;

// oam_hook: run the DMG OAM corruption for FE00-FEFF before the access.
u8 mem_read8_ex(GuestContext* ctx, u16 address, bool oam_hook);
void mem_write8_ex(GuestContext* ctx, u16 address, u8 value, bool oam_hook);
// The guest ABI forms, hooked.
u8 mem_read8(GuestContext* ctx, u16 address);
void mem_write8(GuestContext* ctx, u16 address, u8 value);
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
