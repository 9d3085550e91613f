#pragma once
// The guest memory bus. No cycles of its own: callers tick around accesses.
#include "core/types.h"

struct GuestContext;

u8 mem_read8(GuestContext* ctx, u16 address);
void mem_write8(GuestContext* ctx, u16 address, u8 value);
// Little-endian, low byte first (LD (nn),SP).
void mem_write16(GuestContext* ctx, u16 address, u16 value);
// Bank-mapped read without side effects, used for DMA sources.
u8 dma_source_read(GuestContext* ctx, u16 address);
