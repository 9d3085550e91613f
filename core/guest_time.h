#pragma once
// Guest time: every guest instruction ends its cycles here.
#include "core/types.h"

struct GuestContext;

// Advances guest time by CPU cycles (halved for real-time parts in double speed).
void tick(GuestContext* ctx, u32 cycles);
// Brings the picture unit up to ctx->cycles and runs owed HDMA stall cycles.
void guest_sync_ppu(GuestContext* ctx);
// Hands the deferred sound span to the sound unit.
void apu_flush_pending(GuestContext* ctx);
// The DIV write: flushes sound, steps the frame sequencer edge, clears the divider.
void div_write(GuestContext* ctx);
