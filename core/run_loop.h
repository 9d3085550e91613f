#pragma once
// The run loop: frames, budgeted slices, single steps, LCD on/off bookkeeping.
#include "core/types.h"

struct GuestContext;

void guest_begin_frame(GuestContext* ctx);
// Runs until the frame is done or the budget is used (0 or 0xFFFFFFFF: none).
u32 guest_run(GuestContext* ctx, u32 budget);
// One step for the differential tester; returns the cycles that passed.
u32 guest_step(GuestContext* ctx, bool force_interpreter);
// The finished 160x144 ARGB frame, or null without a picture unit.
const u32* guest_framebuffer(GuestContext* ctx);
// Called by the picture unit's LCDC write after the LCD went off or on.
void lcd_transition_note(GuestContext* ctx, bool on, u8 old_lcdc, u8 new_lcdc, u8 ly, u8 mode);
