/*
 * Composes the active-low joypad nibbles from the host and script masks and raises the guest's
 * joypad interrupt on new presses. With active-low lines an AND means that either source can press
 * one.
 */
#include "frontend/joypad.h"

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "frontend/machine_services.h"

void joypad_compose() {
    joypad_state[0] = frontend.host_buttons & frontend.script_buttons;
    joypad_state[1] = frontend.host_directions & frontend.script_directions;
}

void update_axis_binding_states() {}

void joypad_interrupt_test(GuestContext* ctx, u8 old_directions, u8 old_buttons, u8 new_directions,
                           u8 new_buttons) {
    if (!ctx) return;
    const u8 p1 = ctx->io[0x00];
    const bool directions = !(p1 & 0x10) && (old_directions & ~new_directions & 0x0F);
    // Old 0x0F and new 0x0D leave 0x02, a press.
    const bool buttons = !(p1 & 0x20) && (old_buttons & ~new_buttons & 0x0F);
    if (directions || buttons) {
        ctx->io[0x0F] |= 0x10;
        ctx->halted = 0;
    }
}
