/*
 * Handles pending SDL events unless headless, then applies scripted input before the joypad lines
 * are composed and the input recorder is polled; a quit event returns false before those three
 * steps.
 */
#include "frontend/events.h"

#include "core/guest_context.h"
#include "diagnostics/input_script.h"
#include "frontend/frontend_state.h"
#include "frontend/joypad.h"

bool platform_poll(GuestContext* ctx) {
    if (!frontend.headless) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (!platform_handle_event(ev, ctx)) return false;
        }
    }
    input_script_apply(ctx);
    joypad_compose();
    input_record_poll(ctx);
    return true;
}

bool platform_handle_event(const SDL_Event& ev, GuestContext*) { return ev.type != SDL_QUIT; }

void set_focus_paused(bool paused) { frontend.focus_paused = paused ? 1 : 0; }
