/*
 * Starts and stops the SDL side of the program around the shared frontend state. platform_init
 * settles headless or full mode, resets the state and then starts things in order of need: SDL,
 * settings, packs, controller, audio, window, renderer, menu library and texture. Sound, icon and
 * menu library may fail without stopping the start. A missing window, renderer or texture ends it,
 * and the partial start is undone by the same teardown that platform_shutdown uses.
 */
#include "frontend/platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/input_script.h"
#include "frontend/imgui_compat.h"
#include "frontend/input/controllers.h"
#include "frontend/input/joypad.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/display.h"
#include "frontend/platform/window_icon.h"
#include "frontend/settings/live_settings.h"
#include "frontend/settings/settings.h"
#include "presentation/effects/atmosphere.h"
#include "presentation/effects/flashlight.h"
#include "presentation/menu/menu.h"
#include "presentation/packs/hd_pack.h"
#include "presentation/packs/music_pack.h"
#include "presentation/presenter.h"

FrontendState frontend;
int platform_start_fault = START_FAULT_NONE;

namespace {

constexpr const char* kWindowTitle = "Vesperhollow Plinthos";

// Disarms itself on a match, so each fault fires once. SDL's error text is set because the window
// and renderer failure messages are printed from SDL_GetError.
bool injected(int step) {
    if (platform_start_fault != step) return false;
    platform_start_fault = START_FAULT_NONE;
    SDL_SetError("injected start-up fault");
    return true;
}

void reset_frontend_for_start(int start_scale) {
    // Clamps to 1 to 8: a scale of 0 gives 1, and 12 gives 8.
    const int scale = start_scale < 1 ? 1 : (start_scale > 8 ? 8 : start_scale);
    frontend.window_scale = scale;
    frontend.window_width = scale * kGuestWidth;
    frontend.window_height = scale * kGuestHeight;
    // The viewport covers the whole window for now; a full start ends with viewport_update.
    frontend.viewport_x = frontend.viewport_y = 0;
    frontend.viewport_width = frontend.window_width;
    frontend.viewport_height = frontend.window_height;

    presenter_reset();
    // The Game Boy reads a pressed key as a 0 bit, so 0xFF means nothing is held. joypad_compose
    // runs at the end, after these masks are set.
    frontend.host_buttons = frontend.host_directions = 0xFF;
    frontend.script_buttons = frontend.script_directions = 0xFF;
    frontend.fullscreen = 0;
    frontend.focus_paused = 0;
    frontend.render_reset = 0;
    frontend.overlay_visible = 0;
    frontend.max_speed = 0;
    frontend.capture_active = 0;
    frontend.capture_type = 0;
    joypad_compose();
}

// One teardown for shut-down and for every failed start: each step acts only
// on what exists, so it is safe after a start that stopped anywhere.
void platform_teardown() {
    // The packs and the menu library go before the renderer and window they were given.
    hd_pack_shutdown();
    music_pack_shutdown();
    input_record_shutdown();
    audio_shutdown();
    port_ui_clear();
    controller_reset();
    frontend.capture_active = 0;
    frontend.capture_type = 0;
    imgui_compat_shutdown();
    frontend.imgui_started = false;
    // Destroying a renderer also frees its textures, so the texture has to go first; the window
    // goes last because the renderer draws into it.
    if (frontend.texture) SDL_DestroyTexture(frontend.texture);
    if (frontend.renderer) SDL_DestroyRenderer(frontend.renderer);
    if (frontend.window) SDL_DestroyWindow(frontend.window);
    // Cleared handles make a second teardown skip the destroy calls above.
    frontend.texture = nullptr;
    frontend.renderer = nullptr;
    frontend.window = nullptr;
    frontend.ctx = nullptr;
    frontend.focus_paused = 0;
    frontend.render_reset = 0;
    // SDL_Quit comes after every other SDL call, and only when SDL_Init succeeded here.
    if (frontend.sdl_started) {
        SDL_Quit();
        frontend.sdl_started = false;
    }
}

// The driver variables are set before SDL_Init because SDL reads them when the matching subsystem
// starts. Settings are loaded here too, so a headless run uses the same ones.
bool start_headless() {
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

SDL_Renderer* create_renderer(SDL_Window* window) {
    std::fprintf(stderr, "[SDL] Creating renderer...\n");
    // Never with the present-vsync flag: vsync reaches SDL only through the
    // menu.
    const bool fail = injected(START_FAULT_RENDERER);
    // Index -1 lets SDL take the first driver that supports the flags.
    SDL_Renderer* r = fail ? nullptr : SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!r) {
        std::fprintf(stderr, "[SDL] Hardware renderer failed, trying software fallback...\n");
        // The fault was read once into fail, since a second injected() call would find the hook
        // disarmed and let the software renderer succeed.
        r = fail ? nullptr : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!r) std::fprintf(stderr, "[SDL] SDL_CreateRenderer failed: %s\n", SDL_GetError());
    return r;
}

bool start_full() {
    std::fprintf(stderr, "[SDL] Initializing SDL...\n");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "[SDL] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    // Set as soon as SDL runs: platform_init tears a failed start down only when this flag is
    // true.
    frontend.sdl_started = true;
    // Sound is started on its own: a machine whose audio driver cannot start
    // still runs, silently (audio_open does nothing without the subsystem).
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "[SDL] Audio unavailable, running without sound: %s\n", SDL_GetError());
    }

    // Must come before the packs and the window, which take the folder paths from settings and the
    // full-screen flag from frontend.
    platform_load_settings();
    flashlight_reset();
    atmosphere_reset();
    char folder[256];
    // The path is cut to 255 characters. The buffer is refilled for the music pack and ends with
    // this function, so a pointer to it must not be kept.
    std::snprintf(folder, sizeof folder, "%s", settings.hd_pack_path);
    hd_pack_init(folder);
    std::snprintf(folder, sizeof folder, "%s", settings.music_pack_path);
    music_pack_init(folder);
    std::fprintf(stderr, "[SDL] SDL initialized.\n");

    controller_reset();
    controller_open_first();
    audio_list_devices();
    (void)audio_open(false);

    std::fprintf(stderr, "[SDL] Creating window...\n");
    // The desktop kind of full screen keeps the display's current mode instead of switching
    // resolution.
    const Uint32 flags = frontend.fullscreen ? (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_SHOWN)
                                             : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    frontend.window = injected(START_FAULT_WINDOW)
                          ? nullptr
                          : SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                             frontend.window_width, frontend.window_height, flags);
    if (!frontend.window) {
        std::fprintf(stderr, "[SDL] SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    std::fprintf(stderr, "[SDL] Window created.\n");
    // The smallest window still has one pixel for each guest pixel.
    SDL_SetWindowMinimumSize(frontend.window, kGuestWidth, kGuestHeight);
    fit_window_to_display();  // a start scale too large for the screen
    (void)window_icon_apply(frontend.window);

    frontend.renderer = create_renderer(frontend.window);
    if (!frontend.renderer) return false;
    // The pack was initialised before any renderer existed, so it is handed the renderer here.
    hd_pack_reload(frontend.renderer);

    frontend.imgui_started = imgui_compat_init(frontend.window, frontend.renderer);
    if (!frontend.imgui_started) std::fprintf(stderr, "[SDL] Menu library failed to start; running without menu\n");

    // The fault is tested first, so an injected failure makes no texture.
    if (injected(START_FAULT_TEXTURE) || !texture_recreate()) return false;
    viewport_update();
    return true;
}

}  // namespace

// Matches whole strings with case: "True" or "1 " counts as off, as does an unset variable.
bool benchmark_env_enabled(const char* value) {
    if (!value) return false;
    static const char* const kOn[] = {"1", "true", "TRUE", "yes", "YES", "on", "ON"};
    for (const char* s : kOn) {
        if (std::strcmp(value, s) == 0) return true;
    }
    return false;
}

void platform_set_headless(bool on) { frontend.headless = on ? 1 : 0; }

void orientation_hint_set(int mode) {
    const char* value = mode == 1   ? "LandscapeLeft LandscapeRight"
                        : mode == 2 ? "Portrait PortraitUpsideDown"
                                    : "LandscapeLeft LandscapeRight Portrait PortraitUpsideDown";
    // The value is a space-separated list of allowed orientations, which SDL reads on iOS only.
    SDL_SetHint("SDL_IOS_ORIENTATIONS", value);
}

// The mode is stored before the save so that the save can include it. The save's result is
// dropped: the hint stands for this run even when writing fails.
void set_orientation_lock(int mode) {
    settings.orientation_lock = mode;
    orientation_hint_set(mode);
    (void)config_save(nullptr);
}

bool platform_init(int start_scale) {
    // The variable can only turn headless mode on; it does not undo platform_set_headless(true).
    if (!frontend.headless && benchmark_env_enabled(SDL_getenv("PLINTHOS_BENCHMARK"))) frontend.headless = 1;
    reset_frontend_for_start(start_scale);
    // Needs no teardown on failure, because the only step that can fail there is SDL_Init itself.
    if (frontend.headless) return start_headless();
    if (start_full()) return true;
    // Nothing was started when SDL itself failed; otherwise the partial
    // start is undone and SDL stopped.
    if (frontend.sdl_started) platform_teardown();
    return false;
}

void platform_shutdown() { platform_teardown(); }
