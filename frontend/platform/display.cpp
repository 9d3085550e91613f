/*
 * Keeps the window, the streaming texture and the viewport in step with the display settings.
 * Window sizes go through place_window, which fits them to the display and stores the result in
 * frontend as the windowed size that leaving fullscreen restores. A change of size or mode is
 * followed by viewport_update, which works out from the window and the scaling mode where the
 * picture lies. The reset puts the defaults in force first and then copies them to the settings
 * and saves them.
 */
#include "frontend/platform/display.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/frontend_state.h"
#include "frontend/platform/audio_output.h"
#include "frontend/settings/settings.h"
#include "presentation/effects/widescreen.h"
#include "presentation/presenter.h"

namespace {

// Needs an existing texture, which the callers make sure of. A filter mode other than 1 means
// nearest.
void set_texture_filter() {
    SDL_SetTextureScaleMode(frontend.texture, frontend.filter_mode == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// The part of the window's display that a window may take (without panels
// and docks), less the window's own frame. False when SDL knows none.
bool usable_area(SDL_Rect* area, int* left, int* top) {
    int display = SDL_GetWindowDisplayIndex(frontend.window);
    if (display < 0) display = 0;
    if (SDL_GetDisplayUsableBounds(display, area) != 0 || area->w <= 0 || area->h <= 0) return false;
    int t = 0, l = 0, b = 0, r = 0;
    // When the border sizes can't be had, the window is treated as frameless and the whole usable
    // area counts.
    if (SDL_GetWindowBordersSize(frontend.window, &t, &l, &b, &r) != 0) t = l = b = r = 0;
    *left = l;
    *top = t;
    area->w = std::max(1, area->w - l - r);
    area->h = std::max(1, area->h - t - b);
    return true;
}

// Sizes the window to w x h, made smaller with its shape kept where that
// would not fit the usable area, and centres it there. The size it got is
// the remembered windowed size.
void place_window(int w, int h) {
    SDL_Rect area{};
    int left = 0, top = 0;
    const bool known = usable_area(&area, &left, &top);
    if (known && (w > area.w || h > area.h)) {
        // The tighter side decides for both: 1600 x 1440 in an area of 1280 x 720 gives min(0.8,
        // 0.5) = 0.5, so 800 x 720. Rounding down and the clamps keep the result within the area
        // and at least 1 pixel.
        const double fit = std::min(static_cast<double>(area.w) / w, static_cast<double>(area.h) / h);
        w = std::clamp(static_cast<int>(std::floor(w * fit)), 1, area.w);
        h = std::clamp(static_cast<int>(std::floor(h * fit)), 1, area.h);
    }
    SDL_SetWindowSize(frontend.window, w, h);
    // Read back because the window system may grant a size other than the one asked for; the
    // centring below uses the real one.
    SDL_GetWindowSize(frontend.window, &w, &h);
    frontend.window_width = w;
    frontend.window_height = h;
    if (known) {
        // The position is that of the window's content, so the left and top borders are added to
        // keep the frame inside the usable area too.
        SDL_SetWindowPosition(frontend.window, area.x + left + std::max(0, (area.w - w) / 2),
                              area.y + top + std::max(0, (area.h - h) / 2));
    } else {
        SDL_SetWindowPosition(frontend.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

}  // namespace

bool texture_recreate() {
    // With no renderer or in headless mode there is nothing to create, and that counts as success.
    if (!frontend.renderer || frontend.headless) return true;
    if (frontend.texture) SDL_DestroyTexture(frontend.texture);
    frontend.texture = nullptr;
    const int w = widescreen_output_width();
    const int h = kGuestHeight;
    frontend.texture_width = w;
    frontend.texture_height = h;
    frontend.texture = SDL_CreateTexture(frontend.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!frontend.texture) {
        std::fprintf(stderr, "[SDL] Failed to recreate texture: %s\n", SDL_GetError());
        return false;
    }
    set_texture_filter();
    // Cleared only on success; after a failed creation a pending reset stays flagged.
    frontend.render_reset = 0;
    return true;
}

void apply_scale_filter() {
    if (frontend.renderer && frontend.texture) set_texture_filter();
}

void viewport_update() {
    const int fw = widescreen_output_width();
    const int fh = kGuestHeight;
    if (!frontend.window) {
        // Without a window the viewport is simply the picture at the window scale, placed at the
        // origin.
        frontend.viewport_x = frontend.viewport_y = 0;
        frontend.viewport_width = fw * frontend.window_scale;
        frontend.viewport_height = fh * frontend.window_scale;
        return;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(frontend.window, &ww, &wh);
    if (ww <= 0) ww = fw;
    if (wh <= 0) wh = fh;
    const double sx = static_cast<double>(ww) / fw;
    const double sy = static_cast<double>(wh) / fh;
    int w = ww, h = wh;
    switch (frontend.scaling_mode) {
    case 0: {  // Pixel Perfect
        // The integer divisions give the whole-number zoom that fits both ways. A 160 x 144
        // picture in a 500 x 400 window gets min(3, 2) = 2, so 320 x 288 at 90, 56. In a window
        // smaller than the picture the zoom stays 1 and the edges are cut off.
        const int k = std::max(1, std::min(ww / fw, wh / fh));
        w = fw * k;
        h = fh * k;
        break;
    }
    case 1:    // Aspect Fit
    case 2: {  // Aspect Fill
        // The smaller factor shows the whole picture, the larger one covers the window. A 160 x
        // 144 picture in a 500 x 400 window becomes 444 x 400 when fitted, and 500 x 450 when
        // filling, with y at -25 so that the overflow is shared by top and bottom.
        double s = frontend.scaling_mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        if (!(s > 0.0)) s = 1.0;
        w = static_cast<int>(std::floor(s * fw + 0.5));
        h = static_cast<int>(std::floor(s * fh + 0.5));
        break;
    }
    default: break;  // Stretch
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    frontend.viewport_width = w;
    frontend.viewport_height = h;
    frontend.viewport_x = (ww - w) / 2;
    // A portrait window keeps the picture near the top; the touch gamepad's
    // portrait layout lies below it.
    frontend.viewport_y = wh > ww ? 12 : (wh - h) / 2;
}

void set_fullscreen(bool on) {
    if (!frontend.window || (frontend.fullscreen != 0) == on) return;
    if (on) {
        // Remembered before the switch, because afterwards the window reports the fullscreen size.
        SDL_GetWindowSize(frontend.window, &frontend.window_width, &frontend.window_height);
        // The flag follows what SDL did: on a refusal it keeps its old value, and callers can read
        // it to learn the outcome.
        if (SDL_SetWindowFullscreen(frontend.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) frontend.fullscreen = 1;
    } else if (SDL_SetWindowFullscreen(frontend.window, 0) == 0) {
        frontend.fullscreen = 0;
        place_window(frontend.window_width, frontend.window_height);
    }
    viewport_update();
}

void fit_window_to_display() {
    if (!frontend.window || frontend.fullscreen) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    SDL_Rect area{};
    int left = 0, top = 0;
    // Leaves the window where it is when it fits or the area is unknown; otherwise place_window
    // would recentre it.
    if (!usable_area(&area, &left, &top) || (w <= area.w && h <= area.h)) return;
    place_window(w, h);
    viewport_update();
}

void apply_window_scale() {
    // Stored even in fullscreen, where the window itself is left alone, so that leaving fullscreen
    // brings up the new scale.
    frontend.window_width = widescreen_output_width() * frontend.window_scale;
    frontend.window_height = kGuestHeight * frontend.window_scale;
    if (frontend.window && !frontend.fullscreen) place_window(frontend.window_width, frontend.window_height);
    viewport_update();
}

namespace {

// The reset values that config.ini holds, so the file says what is shown
// (the speed is not one: the file's speed is only read at start).
void save_display_settings() {
    settings.window_scale = frontend.window_scale;
    settings.palette_idx = frontend.palette_idx;
    settings.vsync = frontend.vsync;
    settings.scaling_mode = frontend.scaling_mode;
    settings.filter_mode = frontend.filter_mode;
    settings.fullscreen = frontend.fullscreen;
    (void)config_save(nullptr);
}

}  // namespace

void reset_display_defaults() {
    frontend.window_scale = 5;
    frontend.speed_percent = 100;
    frontend.palette_idx = 0;
    frontend.smooth_lcd = 1;
    frontend.vsync = 0;
    frontend.overlay_visible = 0;
    frontend.max_speed = 0;
    frontend.scaling_mode = 0;
    frontend.filter_mode = 0;
    if (frontend.renderer && frontend.texture) SDL_SetTextureScaleMode(frontend.texture, SDL_ScaleModeNearest);
    if (frontend.renderer) SDL_RenderSetVSync(frontend.renderer, 0);
    if (frontend.window) {
        if (frontend.fullscreen) {
            // Must come before apply_window_scale, which doesn't size a fullscreen window.
            set_fullscreen(false);
            if (frontend.fullscreen) {  // SDL refused: stay fullscreen
                // The new scaling mode still applies to the fullscreen picture, so the viewport is
                // worked out again, and the other defaults are saved with the fullscreen flag
                // still set.
                viewport_update();
                audio_reset_stream(true);
                save_display_settings();
                return;
            }
        }
        apply_window_scale();
    } else {
        frontend.fullscreen = 0;
    }
    audio_reset_stream(true);  // the speed may have changed
    save_display_settings();
}
