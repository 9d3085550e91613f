/*
 * Defines the shared joypad nibbles, with each line released at start.
 */
#include "core/joypad_lines.h"

u8 joypad_state[2] = {0xFF, 0xFF};
