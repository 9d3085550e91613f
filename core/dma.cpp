// PLACEHOLDER: no DMA yet.
#include "core/dma.h"

void hdma_hblank_step(GuestContext*) {}
