#pragma once
// Joypad composition from bindings, input script and touch, and the guest's
// joypad interrupt for newly pressed lines.
#include "core/types.h"

struct GuestContext;

// Recomputes the host nibbles from the held states and composes
// joypad_state with the script masks and the touch gamepad; hides B from the
// game while it serves as the run button.
void joypad_compose();
void update_axis_binding_states();
// Any of the six held states (keyboard, button, axis; both slots) is set.
bool action_held(int action);
// The game-state test shared by the dash and the B-button run rule: a dash
// mode is set and the game is walking about (not in combat, a menu or a
// cutscene, as its work RAM, WRAM bank and ROM bank show).
bool dash_state_allows(const GuestContext* ctx);
// Raises IF bit 4 and wakes a halted CPU when a line of a selected group
// went from released to pressed between the old and new nibbles.
void joypad_interrupt_test(GuestContext* ctx, u8 old_directions, u8 old_buttons, u8 new_directions,
                           u8 new_buttons);
