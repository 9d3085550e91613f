#pragma once
// Pictures as binary PPM, with the frame hash line.
#include "core/types.h"

// True only when the whole file was written and closed.
bool save_screenshot_ppm(const char* path, const u32* argb, int width, int frame_number);
