#pragma once
// Joypad composition from bindings, input script and touch, and the guest's
// joypad interrupt for newly pressed lines.
#include "core/types.h"

struct GuestContext;

void joypad_compose();
void update_axis_binding_states();
// Raises IF bit 4 and wakes a halted CPU when a line of a selected group
// went from released to pressed between the old and new nibbles.
void joypad_interrupt_test(GuestContext* ctx, u8 old_directions, u8 old_buttons, u8 new_directions,
                           u8 new_buttons);
