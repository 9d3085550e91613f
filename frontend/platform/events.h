#pragma once
// The SDL event loop of the running program: keyboard, controllers and touch
// into held states and the joypad, the fixed keys, hot-plug, window and
// background events.
#include <SDL.h>

struct GuestContext;

// After each slice of the normal loop: handles the queued events (none when
// headless), applies the input script, composes the joypad and advances the
// input recording. False when the run must end.
bool platform_poll(GuestContext* ctx);
// One event; false for a quit or a close of our window.
bool platform_handle_event(const SDL_Event& ev, GuestContext* ctx);
// While paused in the background the poll waits for events.
void set_focus_paused(bool paused);
