#pragma once
// The one_hit_kill cheat setting as the translated hooks read it (0 or 1).
// Kept here until the settings record owns it; the settings code and the
// menu write it, translated code only compares it with 1.
#include "core/types.h"

inline u8 one_hit_kill_setting = 0;

inline bool one_hit_kill_enabled() { return one_hit_kill_setting == 1; }
