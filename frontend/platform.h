#pragma once
// Platform start and stop: headless (SDL's timers only) or full (window,
// renderer, streaming texture, audio device, controller, menu library and
// packs). Every operation that needs an SDL object does nothing without it.
#include <string>

#include "core/types.h"
#include "frontend/frontend_state.h"

void platform_set_headless(bool on);
bool platform_init(int start_scale);
void platform_shutdown();
void set_orientation_lock(int mode);

// PLINTHOS_BENCHMARK's accepted spellings of "on".
bool benchmark_env_enabled(const char* value);

// Lexically normal form with "/" separators; empty for a null or empty path.
std::string path_normalize(const char* path);
