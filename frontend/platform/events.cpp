/*
 * Takes SDL's events and turns them into joypad state, menu actions and platform changes. The poll
 * hands each event first to the menu backend and then to platform_handle_event, where an active
 * binding capture may consume it before the touch, key and controller handling. Handlers update
 * the pressed flags or axis values and finish in after_input, which composes the joypad and raises
 * its interrupt. A return value of false means that the run should end. While the focus is paused
 * the poll blocks, waiting for further events.
 */
#include "frontend/platform/events.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include "core/guest_context.h"
#include "core/joypad_lines.h"
#include "diagnostics/input_script.h"
#include "frontend/frontend_state.h"
#include "frontend/input/controllers.h"
#include "frontend/input/hotkeys.h"
#include "frontend/input/joypad.h"
#include "frontend/input/module_host.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/display.h"
#include "frontend/saves/save_slots.h"
#include "frontend/settings/input_bindings.h"
#include "frontend/settings/live_settings.h"

namespace {

// About half of an axis's full travel of 32,767, so a slight tilt isn't taken as a binding.
constexpr i32 kAxisPress = 16000;

// A menu context whose SDL2 backend is running (events may be given to it).
bool menu_context() { return ImGui::GetCurrentContext() && ImGui::GetIO().BackendPlatformUserData; }

void menu_wheel(float horizontal, float vertical) {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheelH += horizontal;
    io.MouseWheel += vertical;
}

void capture_cancel() {
    frontend.capture_active = 0;
    frontend.capture_type = 0;
    frontend.capture_slot = 0;
}

// During a capture presses are taken for the binding (or swallowed) but
// releases go on, so that an input held when the capture began is let go.
bool capture_consumes(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_KEYDOWN:
        // Key repeats, and keys pressed while a controller binding is being captured, are
        // swallowed without ending the capture.
        if (frontend.capture_type == TABLE_KEYBOARD && !ev.key.repeat) {
            const SDL_Scancode sc = ev.key.keysym.scancode;
            if (sc == SDL_SCANCODE_ESCAPE || sc == SDL_SCANCODE_AC_BACK) capture_cancel();
            else finish_binding_capture({BINDING_KEY, static_cast<u32>(sc)});
        }
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        const i32 value = ev.caxis.value;
        // Passed on, so that a stick coming back to rest during a capture still updates the stored
        // axis value and lets go of its action.
        if (value > -kAxisPress && value < kAxisPress) return false;
        if (frontend.capture_type == TABLE_CONTROLLER) {
            if (value >= kAxisPress) {
                assign_binding(TABLE_CONTROLLER, frontend.capture_action, frontend.capture_slot,
                               {BINDING_AXIS_PLUS, ev.caxis.axis});
                capture_cancel();
            } else {
                finish_binding_capture({BINDING_AXIS_MINUS, ev.caxis.axis});
            }
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        if (frontend.capture_type == TABLE_CONTROLLER) {
            // The guide button can't be bound, as it is reserved for the menu; pressing it just
            // ends the capture.
            if (ev.cbutton.button != SDL_CONTROLLER_BUTTON_GUIDE)
                assign_binding(TABLE_CONTROLLER, frontend.capture_action, frontend.capture_slot,
                               {BINDING_BUTTON, ev.cbutton.button});
            capture_cancel();
        }
        return true;
    default: return false;
    }
}

// After held states changed: hotkeys, a module that may take the input, and
// the joypad interrupt for lines newly pressed.
void after_input(GuestContext* ctx, u8 old_directions, u8 old_buttons, bool interrupt) {
    // The old values were read before the event was applied; composing first lets the steps below
    // work with the new state.
    joypad_compose();
    process_hotkeys(ctx);
    const bool taken = module_forward_buttons(ctx, old_directions, old_buttons);
    // Skipped when a module has taken the input, and when there is no guest context to interrupt.
    if (interrupt && ctx && !taken) joypad_interrupt_test(ctx, old_directions, old_buttons, joypad_state[1], joypad_state[0]);
}

void handle_key(const SDL_KeyboardEvent& key, GuestContext* ctx, u8 old_directions, u8 old_buttons) {
    const bool down = key.type == SDL_KEYDOWN;
    const bool first = down && !key.repeat;
    const SDL_Scancode sc = key.keysym.scancode;
    // Fixed keys, ahead of the bindings.
    switch (sc) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:
        // Repeats and the release do nothing but still return here, so these keys never reach the
        // bindings and holding one doesn't make the menu flicker.
        if (first) frontend.menu_open = !frontend.menu_open;
        return;
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F3:
        if (first && ctx) {
            const ModuleEvent event{sc == SDL_SCANCODE_F2 ? MODULE_EVENT_PORT_UI : MODULE_EVENT_F3, 1};
            (void)module_host_send_event(ctx, &event);
        }
        return;
    case SDL_SCANCODE_F4:
        if (first) snapshot_with_message(nullptr);
        return;
    default: break;
    }
    // The search doesn't stop at a match, so a key bound to several actions or slots sets them
    // all. The flags are a flat array by action, then slot: with two slots per action, action 3
    // slot 1 would be entry 7.
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingSlots; ++s) {
            const InputBinding& b = frontend.keyboard_bindings[a][s];
            if (b.kind == BINDING_KEY && (b.code & 0xFFFF) == static_cast<u32>(sc))
                frontend.key_pressed[a * kBindingSlots + s] = down ? 1 : 0;
        }
    }
    // Releases and key repeats pass false, so they update the state without testing for an
    // interrupt.
    after_input(ctx, old_directions, old_buttons, first);
}

void handle_axis(const SDL_ControllerAxisEvent& motion, GuestContext* ctx) {
    const i32 value = motion.value;
    // With the menu open, a stick also scrolls it, in proportion to the tilt: pushed fully up,
    // -32767 gives +0.8 per event. The motion still goes on to the bindings below.
    if (frontend.menu_open && menu_context() &&
        (motion.axis == SDL_CONTROLLER_AXIS_LEFTY || motion.axis == SDL_CONTROLLER_AXIS_RIGHTY) &&
        (value > 8000 || value < -8000))
        menu_wheel(0.0f, static_cast<float>(value) / -32767.0f * 0.8f);
    const u8 old_directions = joypad_state[1], old_buttons = joypad_state[0];
    // axis_values is written for axes 0 to 5, SDL's sticks and triggers; a higher number would not
    // be stored.
    if (motion.axis <= 5) frontend.axis_values[motion.axis] = motion.value;
    update_axis_binding_states();
    // One motion can press or release a direction, so the interrupt test always runs here and
    // compares the old state with the new.
    after_input(ctx, old_directions, old_buttons, true);
}

void handle_button(const SDL_ControllerButtonEvent& pad, GuestContext* ctx, u8 old_directions, u8 old_buttons) {
    const bool down = pad.type == SDL_CONTROLLERBUTTONDOWN;
    if (down && frontend.menu_open && menu_context()) {
        // Returns before the bindings, so the press that closes the menu isn't also a press in the
        // game.
        if (pad.button == SDL_CONTROLLER_BUTTON_B || pad.button == SDL_CONTROLLER_BUTTON_BACK) {
            frontend.menu_open = 0;
            return;
        }
        if (pad.button == SDL_CONTROLLER_BUTTON_DPAD_UP) menu_wheel(0.0f, 2.5f);
        if (pad.button == SDL_CONTROLLER_BUTTON_DPAD_DOWN) menu_wheel(0.0f, -2.5f);
    }
    // Press and release both stop here, ahead of the bindings; just the press toggles the menu.
    if (pad.button == SDL_CONTROLLER_BUTTON_GUIDE) {
        if (down) frontend.menu_open = !frontend.menu_open;
        return;
    }
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingSlots; ++s) {
            const InputBinding& b = frontend.controller_bindings[a][s];
            if (b.kind == BINDING_BUTTON && (b.code & 0xFFFF) == pad.button)
                frontend.pad_pressed[a * kBindingSlots + s] = down ? 1 : 0;
        }
    }
    after_input(ctx, old_directions, old_buttons, down);
}

bool give_event(const SDL_Event& ev, GuestContext* ctx) {
    // The menu backend sees the event first, even one that a binding capture then swallows.
    if (menu_context()) (void)ImGui_ImplSDL2_ProcessEvent(&ev);
    return platform_handle_event(ev, ctx);
}

}  // namespace

bool platform_poll(GuestContext* ctx) {
    if (!frontend.headless) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (!give_event(ev, ctx)) return false;
        }
        // In the background the game, its sound and the picture stand still.
        while (frontend.focus_paused) {
            // Blocks until an event arrives instead of spinning. The loop ends once a handled
            // event clears focus_paused, or when waiting fails.
            if (!SDL_WaitEvent(&ev)) break;
            if (!give_event(ev, ctx)) return false;
        }
    }
    // Runs in headless mode too. Scripted input goes in before the joypad is composed, and the
    // recorder is polled after that.
    input_script_apply(ctx);
    joypad_compose();
    input_record_poll(ctx);
    // A lost recording ends the run; its status says so.
    return !input_record_failed();
}

bool platform_handle_event(const SDL_Event& ev, GuestContext* ctx) {
    if (ev.type == SDL_QUIT) return false;
    // With several windows open, closing one other than the main window doesn't end the run.
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
        (!frontend.window || ev.window.windowID == SDL_GetWindowID(frontend.window)))
        return false;
    if (frontend.capture_active == 1 && capture_consumes(ev)) return true;

    // The remembered size serves when there is neither a renderer nor a window. Touch positions
    // are judged against the renderer's output size when there is one.
    int width = frontend.window_width, height = frontend.window_height;
    if (frontend.renderer) SDL_GetRendererOutputSize(frontend.renderer, &width, &height);
    else if (frontend.window) SDL_GetWindowSize(frontend.window, &width, &height);
    // Read before the touch handling, so that the interrupt test can tell lines newly pressed from
    // those already held.
    const u8 old_directions = joypad_state[1], old_buttons = joypad_state[0];

    touch_handle_event(ev, width, height);
    if (touch_menu_requested()) {
        frontend.menu_open = !frontend.menu_open;
        // Without this the same request would toggle the menu again on the next event.
        touch_clear_menu_request();
    }
    if (ev.type == SDL_FINGERDOWN || ev.type == SDL_FINGERUP || ev.type == SDL_FINGERMOTION) {
        // SDL gives finger motion as a fraction of the window, so it is scaled to pixels first: a
        // drag of 0.1 across a width of 1,200 is 120 pixels, or 4 wheel steps.
        if (ev.type == SDL_FINGERMOTION && frontend.menu_open && menu_context())
            menu_wheel(static_cast<float>(width) * ev.tfinger.dx / 30.0f,
                       static_cast<float>(height) * ev.tfinger.dy / 20.0f);
        joypad_compose();
        process_hotkeys(ctx);
        joypad_interrupt_test(ctx, old_directions, old_buttons, joypad_state[1], joypad_state[0]);
    }

    switch (ev.type) {
    case SDL_APP_WILLENTERBACKGROUND: set_focus_paused(true); break;
    case SDL_APP_DIDENTERFOREGROUND: set_focus_paused(false); break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_RESIZED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // Fullscreen sizes are kept out of the remembered size, which is what leaving
            // fullscreen restores.
            if (!frontend.fullscreen) {
                frontend.window_width = ev.window.data1;
                frontend.window_height = ev.window.data2;
            }
            viewport_update();
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: handle_key(ev.key, ctx, old_directions, old_buttons); break;
    case SDL_CONTROLLERAXISMOTION: handle_axis(ev.caxis, ctx); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: handle_button(ev.cbutton, ctx, old_directions, old_buttons); break;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added controller SDL gives a device index, while the removed and remapped events
        // carry an instance id; that is why those two compare with controller_instance_id.
        if (!frontend.controller) (void)controller_open(ev.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (frontend.controller && controller_instance_id() == ev.cdevice.which) {
            controller_reset();
            // Falls back to another controller that is still connected, if there is one.
            controller_open_first();
        }
        break;
    case SDL_CONTROLLERDEVICEREMAPPED:
        if (frontend.controller && controller_instance_id() == ev.cdevice.which) controller_detect_family();
        break;
    case SDL_AUDIODEVICEADDED:
        if (!ev.adevice.iscapture) audio_list_devices();
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (!ev.adevice.iscapture) {
            audio_list_devices();
            const u32 open = audio_output_state().device;
            // Losing some other output just refreshes the list. When the device in use goes, the
            // output is opened again, with the counters kept.
            if (open != 0 && ev.adevice.which == open) (void)audio_open(true);
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // Set before the texture is recreated, which clears it on success; it stays set if that
        // fails.
        frontend.render_reset = 1;
        (void)texture_recreate();
        break;
    default: break;
    }
    return true;
}

void set_focus_paused(bool paused) {
    const u8 value = paused ? 1 : 0;
    // A repeated notice changes nothing, so the audio isn't synced twice and no needless redraw is
    // flagged.
    if (frontend.focus_paused == value) return;
    // Has to be stored before audio_sync_pause, which decides by the focus state whether the
    // device plays.
    frontend.focus_paused = value;
    audio_sync_pause();
    if (!paused) {
        // The window may have changed while the platform was paused, so on return the viewport is
        // worked out afresh and a render reset is flagged.
        if (frontend.window) viewport_update();
        frontend.render_reset = 1;
    }
}
