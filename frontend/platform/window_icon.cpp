/*
 * Sets the window icon by wrapping decoded PNG pixels in a temporary SDL surface, with a second
 * file to fall back on.
 */
#include "frontend/platform/window_icon.h"

#include "presentation/packs/png_decode.h"

// The HD pack's PNG decoder: PNG only, size checked before decoding.
u8* window_icon_decode(const char* path, int* width, int* height) {
    *width = *height = 0;
    return png_decode_rgba_file(path, width, height);
}

void window_icon_free(u8* pixels) { png_free(pixels); }

bool window_icon_apply(SDL_Window* window) {
    if (!window) return false;
    int w = 0, h = 0;
    u8* pixels = window_icon_decode("hd_pack/icon.png", &w, &h);
    if (!pixels) pixels = window_icon_decode("app_icon.png", &w, &h);
    if (!pixels) return false;
    bool set = false;
    if (w > 0 && h > 0) {
        // The surface borrows the pixels, so they are freed only after it; SDL keeps its own copy
        // of the icon. The masks put red in the lowest byte, which matches RGBA byte order on
        // little-endian machines.
        SDL_Surface* icon =
            SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        if (icon) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
            set = true;
        }
    }
    window_icon_free(pixels);
    return set;
}
