#pragma once
// The window icon: "hd_pack/icon.png", else "app_icon.png", in the working
// folder. A missing or unreadable icon is silent.
#include <SDL.h>

#include "core/types.h"

// 8-bit RGBA pixels of a PNG file (free with window_icon_free), or null.
u8* window_icon_decode(const char* path, int* width, int* height);
void window_icon_free(u8* pixels);

// The second file is tried only when the first does not decode. False when
// no icon was set.
bool window_icon_apply(SDL_Window* window);
