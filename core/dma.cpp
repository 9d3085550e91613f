// STUB bodies until the engines land; signatures are final.
#include "core/dma.h"

#include "core/guest_context.h"

void oam_dma_start(GuestContext*, u8) {}
void oam_dma_advance(GuestContext*, u32) {}
bool oam_dma_blocks_access(const GuestContext*, u16) { return false; }
void trace_dma_start(GuestContext*, u8) {}
u8 hdma5_read(const GuestContext*) { return 0xFF; }
void hdma5_write(GuestContext*, u8) {}
void hdma_hblank_step(GuestContext*) {}
void hdma_copy_block(GuestContext*) {}
void hdma_refresh_registers(GuestContext*) {}
