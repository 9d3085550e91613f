#pragma once
// Frontend services the machine calls. PLACEHOLDER forms.
#include "core/types.h"

struct GuestContext;

// Active-low nibbles: [0] buttons, [1] directions. 0xFF 0xFF at start.
extern u8 joypad_state[2];

void audio_stats_reset();
void module_host_deactivate(GuestContext* ctx);
