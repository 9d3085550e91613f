#pragma once
// Vignette, film grain, scanlines, CRT mask and colour grades.
#include "core/types.h"

struct GuestContext;

void atmosphere_reset();
void atmosphere_apply(GuestContext* ctx, u32* picture, int width, int height);
