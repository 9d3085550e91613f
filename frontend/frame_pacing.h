#pragma once
// Pacing of guest time to real time at the effective speed.
#include "core/types.h"

// 0 cycles paces one frame of 70,224.
void frame_pace(u32 cycles);
bool smooth_lcd_get();
void smooth_lcd_set(bool on);
