/*
 * Starts and stops the headless platform and owns the shared frontend state. platform_init resets
 * the input masks and presenter counters, picks SDL drivers, starts SDL's timers and then loads
 * the settings; platform_shutdown undoes the SDL part.
 */
#include "frontend/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/joypad.h"
#include "frontend/live_settings.h"
#include "presentation/presenter.h"

FrontendState frontend;

bool benchmark_env_enabled(const char* value) {
    if (!value) return false;
    static const char* const kOn[] = {"1", "true", "TRUE", "yes", "YES", "on", "ON"};
    for (const char* s : kOn) {
        if (std::strcmp(value, s) == 0) return true;
    }
    return false;
}

std::string path_normalize(const char* path) {
    if (!path || !*path) return std::string();
    // Works on the text alone, without touching the disk: "a/./b/../c" becomes "a/c", and symbolic
    // links are not resolved.
    std::string s = std::filesystem::path(path).lexically_normal().generic_string();
    return s.empty() ? std::string(".") : s;
}

void platform_set_headless(bool on) { frontend.headless = on ? 1 : 0; }

void set_orientation_lock(int) {}

bool platform_init(int start_scale) {
    if (!frontend.headless && benchmark_env_enabled(SDL_getenv("PLINTHOS_BENCHMARK"))) frontend.headless = 1;
    if (!frontend.headless) {
        std::fprintf(stderr, "[SDL] Windowed platform not available in this build; running headless\n");
        frontend.headless = 1;
    }

    // Clamped to 1..8: 0 becomes 1 and 12 becomes 8. A scale of 3 gives a 480 by 432 window.
    const int scale = start_scale < 1 ? 1 : (start_scale > 8 ? 8 : start_scale);
    frontend.window_scale = scale;
    frontend.window_width = scale * 160;
    frontend.window_height = scale * 144;
    frontend.host_buttons = frontend.host_directions = 0xFF;
    frontend.script_buttons = frontend.script_directions = 0xFF;
    frontend.focus_paused = 0;
    presenter.guest_frame_counter = 0;
    presenter.present_count = 0;
    presenter.last_frame_valid = 0;
    // Runs after the masks are set to released, so no press from an earlier run carries over.
    joypad_compose();

    // Only when unset: a driver the user chose stays.
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Has to precede SDL_Init, since SDL reads the driver names when a subsystem starts.
    if (!SDL_getenv("SDL_AUDIODRIVER")) SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "[SDL] SDL_Init failed in benchmark mode: %s\n", SDL_GetError());
        return false;
    }
    // Set once SDL_Init has succeeded; platform_shutdown relies on it to call SDL_Quit once per
    // successful start.
    frontend.sdl_started = true;
    platform_load_settings();
    return true;
}

void platform_shutdown() {
    frontend.ctx = nullptr;
    frontend.focus_paused = 0;
    if (frontend.sdl_started) {
        SDL_Quit();
        frontend.sdl_started = false;
    }
}
