#pragma once
// Platform start and stop: headless (SDL's timers only) or full (window,
// renderer, streaming texture, audio device, controller, menu library and
// packs). Every operation that needs an SDL object does nothing without it.
#include "core/types.h"
#include "frontend/frontend_state.h"

void platform_set_headless(bool on);
bool platform_init(int start_scale);
void platform_shutdown();
// The menu's change of the orientation setting: stored, hinted, saved.
void set_orientation_lock(int mode);
// SDL's orientation hint for a setting: 1 landscape, 2 portrait, else any.
void orientation_hint_set(int mode);

// Fault hook for tests: the next full start fails at this step as if SDL
// had refused it, and the hook returns to none.
enum PlatformStartFault : int { START_FAULT_NONE, START_FAULT_WINDOW, START_FAULT_RENDERER, START_FAULT_TEXTURE };
extern int platform_start_fault;

// PLINTHOS_BENCHMARK's accepted spellings of "on".
bool benchmark_env_enabled(const char* value);
