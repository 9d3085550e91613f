#pragma once
// 16:9 and 21:9 output built from remembered background scenery.
#include "core/types.h"

struct GuestContext;

int widescreen_output_width();   // 160, 256 or 336 by the widescreen_mode setting
int widescreen_output_height();  // 144
void widescreen_cache_reset();
void widescreen_compose(GuestContext* ctx, const u32* source, u32* out, int* out_width, int* out_height);
