#pragma once
// OAM DMA and CGB HDMA.
#include "core/types.h"

struct GuestContext;

// FF46 write: starts or schedules the replacement of an OAM DMA.
void oam_dma_start(GuestContext* ctx, u8 value);
// Raw CPU cycles; tick calls it while a start is pending or a transfer runs.
void oam_dma_advance(GuestContext* ctx, u32 cycles);
// Whether a running OAM DMA refuses a CPU access to the address.
bool oam_dma_blocks_access(const GuestContext* ctx, u16 address);
// Bank-mapped read without side effects or blocking, the source of both engines.
u8 dma_source_read(GuestContext* ctx, u16 address);
void trace_dma_start(GuestContext* ctx, u8 value);

u8 hdma5_read(const GuestContext* ctx);
// The bus calls guest_sync_ppu just before.
void hdma5_write(GuestContext* ctx, u8 value);
// One H-blank HDMA block when armed (called by the picture unit at draw->hblank).
void hdma_hblank_step(GuestContext* ctx);
void hdma_copy_block(GuestContext* ctx);
// FF51-FF55 bytes of the I/O array from the HDMA state.
void hdma_refresh_registers(GuestContext* ctx);
