#pragma once
// The cartridge image a translation was made from; a program built from the
// translation accepts only that image.
#include "core/types.h"

extern const u64 translation_image_size;
extern const char translation_image_sha256[65];
