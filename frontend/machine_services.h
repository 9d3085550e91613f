#pragma once
// Frontend services that the machine calls.
#include "core/types.h"

struct GuestContext;

// Active-low nibbles: [0] buttons, [1] directions. 0xFF 0xFF at start.
extern u8 joypad_state[2];

// Audio statistics arrive with the audio output; nothing to reset before.
void audio_stats_reset();
// No context that the system creates has a module host.
void module_host_deactivate(GuestContext* ctx);
