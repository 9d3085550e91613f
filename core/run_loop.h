#pragma once
// The run loop: frames, budgeted slices, single steps, interrupt service,
// HALT and STOP waits, LCD on/off bookkeeping.
#include "core/types.h"

struct GuestContext;

void guest_begin_frame(GuestContext* ctx);
// Runs until the frame is done or at least budget cycles have passed
// (0 or 0xFFFFFFFF: no budget handed to tick); returns the normal-speed
// cycles that passed. Ends at the first instruction boundary past the budget.
u32 guest_run(GuestContext* ctx, u32 budget);
// One step for the differential tester; returns the cycles that passed.
u32 guest_step(GuestContext* ctx, bool force_interpreter);
// Dispatches the highest-priority pending interrupt when ime is set.
void guest_service_interrupt(GuestContext* ctx);
// The finished 160x144 ARGB frame, or null without a picture unit.
const u32* guest_framebuffer(GuestContext* ctx);
// Called by the picture unit's LCDC write after the LCD went off or on.
void lcd_transition_note(GuestContext* ctx, bool on, u8 old_lcdc, u8 new_lcdc, u8 ly, u8 mode);
// Cycles a halted CPU advances in one pass (budget_left: 0xFFFFFFFF when unbudgeted).
u32 guest_halt_step(const GuestContext* ctx, u32 budget_left);
