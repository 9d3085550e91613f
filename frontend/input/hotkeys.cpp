/*
 * Turns held actions into one-time commands and works out the emulation speed. process_hotkeys
 * compares each action with its state from the previous call, runs the command on a new press,
 * then refreshes the fast-forward and dash flags. effective_speed_percent derives the speed from
 * these flags, and comparing it before and after shows whether the audio stream must be reset.
 */
#include "frontend/input/hotkeys.h"

#include <cstdio>

#include "core/guest_context.h"
#include "core/joypad_lines.h"
#include "frontend/frontend_state.h"
#include "frontend/input/joypad.h"
#include "frontend/input/module_host.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/audio_output.h"
#include "frontend/saves/save_slots.h"
#include "frontend/settings/live_settings.h"
#include "frontend/settings/settings.h"

namespace {

int dash_speed_percent() {
    const int d = settings.dash_speed_percent;
    // A setting outside 125..250 is replaced by 200, not clamped: 300 gives 200.
    return d >= 125 && d <= 250 ? d : 200;
}

void select_slot(int slot) {
    frontend.save_slot = slot;
    std::snprintf(frontend.slot_message, sizeof frontend.slot_message, "Selected slot %d", slot + 1);
    slot_message_posted();
    save_runtime_prefs();
}

void run_edge_action(GuestContext* ctx, int action) {
    switch (action) {
    case ACTION_TOGGLE_MAX_SPEED: frontend.max_speed = !frontend.max_speed; break;
    case ACTION_SAVE_STATE: save_state_slot(ctx, frontend.save_slot); break;
    case ACTION_LOAD_STATE: load_state_slot(ctx, frontend.save_slot); break;
    // Adding 9 modulo 10 steps back without going negative: slot 0 wraps to 9, shown as slot 10.
    case ACTION_PREVIOUS_STATE_SLOT: select_slot((frontend.save_slot + 9) % 10); break;
    case ACTION_NEXT_STATE_SLOT: select_slot((frontend.save_slot + 1) % 10); break;
    case ACTION_TOGGLE_OVERLAY: frontend.overlay_visible = !frontend.overlay_visible; break;
    case ACTION_TOGGLE_MUTE:
        frontend.muted.store(frontend.muted.load(std::memory_order_relaxed) ? 0 : 1, std::memory_order_relaxed);
        save_runtime_prefs();
        break;
    case ACTION_TOGGLE_MENU: frontend.menu_open = !frontend.menu_open; break;
    case ACTION_TOGGLE_PORT_UI:
        if (ctx) {
            const ModuleEvent event{MODULE_EVENT_PORT_UI, 1};
            (void)module_host_send_event(ctx, &event);
        }
        break;
    default: break;
    }
}

bool dash_wanted() {
    if (!dash_state_allows(frontend.ctx)) return false;
    // The lines are active low, so a low nibble of 0xF means nothing is held and 0xE means one
    // direction is.
    const bool moving = (joypad_state[1] & 0x0F) != 0x0F;
    if (settings.dash_mode == 2) return moving;
    const bool trigger = action_held(ACTION_DASH) || touch_dash_held() ||
                         (frontend.run_latch == 1 && settings.dash_button_b == 1);
    return moving && trigger;
}

}  // namespace

int effective_speed_percent() {
    if (frontend.max_speed) return 500;
    const int base = frontend.speed_percent;
    if (frontend.fast_forward_held && base < 250) return 250;
    if (frontend.dash_active) {
        // Dash never slows the game: base 100 with dash 200 gives 200, while base 300 stays 300.
        const int dash = dash_speed_percent();
        return base > dash ? base : dash;
    }
    return base;
}

void process_hotkeys(GuestContext* ctx) {
    // Read before the loop, because a command in it can toggle max_speed.
    const int old_speed = effective_speed_percent();
    for (int i = ACTION_FAST_FORWARD; i <= ACTION_DASH; ++i) {
        const bool held = action_held(i);
        // Fast forward and dash lie outside this range: they act while held, so only their state
        // is stored.
        if (held && !frontend.action_states[i] && i >= ACTION_TOGGLE_MAX_SPEED && i <= ACTION_TOGGLE_PORT_UI)
            run_edge_action(ctx, i);
        frontend.action_states[i] = held ? 1 : 0;
    }
    frontend.fast_forward_held = frontend.action_states[ACTION_FAST_FORWARD];
    frontend.dash_active = dash_wanted() ? 1 : 0;
    if (effective_speed_percent() != old_speed) audio_reset_stream(true);
}
