/*
 * Turns the held states of keys, pad buttons and axes into active-low joypad nibbles, where a 0
 * bit means pressed. joypad_compose ANDs the host, script and touch masks, so a line reads pressed
 * when any source presses it, and then it may hide B. Axis input enters through axis_pressed, so
 * update_axis_binding_states has to run before a compose that should see a new stick position.
 */
#include "frontend/input/joypad.h"

#include "core/guest_context.h"
#include "core/joypad_lines.h"
#include "frontend/frontend_state.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/settings/settings.h"
#include "presentation/effects/flashlight.h"

bool action_held(int action) {
    if (action < 0 || action >= kActionCount) return false;
    for (int s = 0; s < kBindingSlots; ++s) {
        // The slots of an action lie side by side: with two slots, action 3 owns entries 6 and 7.
        const int i = action * kBindingSlots + s;
        if (frontend.key_pressed[i] || frontend.pad_pressed[i] || frontend.axis_pressed[i]) return true;
    }
    return false;
}

bool dash_state_allows(const GuestContext* ctx) {
    if (settings.dash_mode == 0 || !ctx || !ctx->wram) return false;
    if ((ctx->wram_bank & 7) == 2) return false;
    const u8* w = ctx->wram;
    if (!w[0x03B9] && !w[0x03BA] && !w[0x03BB] && !w[0x03A4]) return false;
    return ctx->rom_bank != 13 && ctx->rom_bank != 14;
}

void joypad_compose() {
    u8 directions = 0xFF, buttons = 0xFF;
    for (int line = 0; line < 4; ++line) {
        if (action_held(ACTION_RIGHT + line)) directions &= static_cast<u8>(~(1u << line));
        if (action_held(ACTION_A + line)) buttons &= static_cast<u8>(~(1u << line));
    }
    frontend.host_directions = directions;
    frontend.host_buttons = buttons;
    joypad_state[1] = frontend.host_directions & frontend.script_directions & touch_dpad_nibble();
    joypad_state[0] = frontend.script_buttons & frontend.host_buttons & touch_button_nibble();

    // Holding B while walking runs: the game must not see that B.
    if (settings.dash_button_b && dash_state_allows(frontend.ctx)) {
        // B from the script or touch shows up in the composed nibble alone, so that is tested as
        // well as the bindings.
        const bool b_held = action_held(ACTION_B) || !(joypad_state[0] & 0x02);
        if (!b_held) {
            frontend.run_latch = 0;
        } else if ((joypad_state[1] & 0x0F) != 0x0F) {
            frontend.run_latch = 1;
            joypad_state[0] |= 0x02;
        } else if (frontend.run_latch == 1) {
            joypad_state[0] |= 0x02;
        }
    } else {
        frontend.run_latch = 0;
    }
    update_facing_direction(joypad_state[1]);
}

void update_axis_binding_states() {
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingSlots; ++s) {
            const InputBinding& b = frontend.controller_bindings[a][s];
            const u32 axis = b.code & 0xFFFF;
            // A code above 5 has no axis value and reads as 0, which passes neither threshold.
            const i32 value = axis <= 5 ? frontend.axis_values[axis] : 0;
            const bool pressed =
                (b.kind == BINDING_AXIS_PLUS && value > 15999) || (b.kind == BINDING_AXIS_MINUS && value < -15999);
            frontend.axis_pressed[a * kBindingSlots + s] = pressed ? 1 : 0;
        }
    }
}

void joypad_interrupt_test(GuestContext* ctx, u8 old_directions, u8 old_buttons, u8 new_directions,
                           u8 new_buttons) {
    if (!ctx) return;
    const u8 p1 = ctx->io[0x00];
    // A clear select bit in P1 selects its group. Old 0x0F and new 0x0E give 0x01, a new press; a
    // release gives 0.
    const bool directions = !(p1 & 0x10) && (old_directions & ~new_directions & 0x0F);
    const bool buttons = !(p1 & 0x20) && (old_buttons & ~new_buttons & 0x0F);
    if (directions || buttons) {
        ctx->io[0x0F] |= 0x10;
        ctx->halted = 0;
    }
}
