#pragma once
// The SDL event loop of the running program.
#include <SDL.h>

struct GuestContext;

// After each slice of the normal loop; false when the run must end.
bool platform_poll(GuestContext* ctx);
bool platform_handle_event(const SDL_Event& ev, GuestContext* ctx);
void set_focus_paused(bool paused);
