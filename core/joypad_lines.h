#pragma once
// The joypad lines the bus reads from P1; the frontend's input drives them.
#include "core/types.h"

// Active-low nibbles: [0] buttons, [1] directions. 0xFF 0xFF at start.
extern u8 joypad_state[2];
