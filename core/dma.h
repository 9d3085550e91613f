#pragma once
// OAM DMA and CGB HDMA.
#include "core/types.h"

struct GuestContext;

// One H-blank HDMA block when armed (called by the picture unit at draw->hblank).
void hdma_hblank_step(GuestContext* ctx);
