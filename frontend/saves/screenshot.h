#pragma once
// Pictures as binary PPM, with the frame hash line.
#include <cstddef>

#include "core/types.h"

// Prints "[AUTO] Frame n hash: h" (h = h * 33 ^ word over width x 144 words),
// then writes the file. True only when the whole file was written and closed;
// "[AUTO] Saved screenshot" is printed only then.
bool save_screenshot_ppm(const char* path, const u32* argb, int width, int frame_number);

// The hash of the frame lines.
u32 frame_hash(const u32* argb, size_t words);
