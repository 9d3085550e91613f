#pragma once
// The flashlight cone over the composed picture.
#include "core/types.h"

struct GuestContext;

void flashlight_reset();
// directions: the active-low direction nibble of the composed joypad.
int update_facing_direction(u8 directions);
void apply_flashlight(GuestContext* ctx, u32* picture, int width, int height);
