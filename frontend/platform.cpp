#include "frontend/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/frame_pacing.h"
#include "frontend/joypad.h"
#include "frontend/live_settings.h"
#include "presentation/presenter.h"

FrontendState frontend;

namespace {
double g_last_wait_ms = 0.0;
}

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
    joypad_compose();
    g_last_wait_ms = 0.0;

    // Only when unset: a driver the user chose stays.
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!SDL_getenv("SDL_AUDIODRIVER")) SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "[SDL] SDL_Init failed in benchmark mode: %s\n", SDL_GetError());
        return false;
    }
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

void frame_pace(u32 cycles) {
    if (cycles == 0) cycles = 70224;
    if (frontend.headless || frontend.focus_paused) {
        g_last_wait_ms = 0.0;
        frame_timing_set_pacing(0.0, cycles);
        return;
    }
}

bool smooth_lcd_get() { return frontend.smooth_lcd != 0; }
void smooth_lcd_set(bool on) { frontend.smooth_lcd = on ? 1 : 0; }
