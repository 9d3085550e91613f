#pragma once
// Post effects over the composed picture, in place: a colour grade, dark odd
// lines (scanlines), a phosphor mask in columns, a corner vignette and
// animated film grain. With every effect off the picture is left untouched.
#include "core/types.h"

struct GuestContext;

constexpr int kAtmosphereMaxWidth = 336;
constexpr int kAtmosphereMaxHeight = 144;

enum ColorGrade : i32 {
    GRADE_OFF = 0,
    GRADE_COLD_BLUE = 1,
    GRADE_BLEACH_BYPASS = 2,
    GRADE_SEPIA = 3,
    GRADE_MONOCHROME = 4,
};

struct AtmosphereState {
    u32 grain_seed;  // runs on from pixel to pixel and frame to frame
    i32 vignette_width, vignette_height;
    i32 vignette_intensity;  // the table was built for this intensity
    u8 vignette_table[kAtmosphereMaxHeight][kAtmosphereMaxWidth];  // brightness in 1/256
};

extern AtmosphereState atmosphere_state;

void atmosphere_reset();
// ctx is not used. Pictures larger than 336 x 144 are left alone.
void atmosphere_apply(GuestContext* ctx, u32* picture, int width, int height);
