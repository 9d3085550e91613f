#include "frontend/window_icon.h"

// A private, PNG-only copy of the decoder: static functions, so it cannot
// clash with another unit that builds stb_image. Icons larger than this are
// refused before their pixels are allocated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

u8* window_icon_decode(const char* path, int* width, int* height) {
    int channels = 0;
    *width = *height = 0;
    return stbi_load(path, width, height, &channels, 4);
}

void window_icon_free(u8* pixels) { stbi_image_free(pixels); }

bool window_icon_apply(SDL_Window* window) {
    if (!window) return false;
    int w = 0, h = 0;
    u8* pixels = window_icon_decode("hd_pack/icon.png", &w, &h);
    if (!pixels) pixels = window_icon_decode("app_icon.png", &w, &h);
    if (!pixels) return false;
    bool set = false;
    if (w > 0 && h > 0) {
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
