#pragma once
// The one_hit_kill cheat as the translated hooks of ROM bank 13 read it:
// afresh each time a hook runs, acting only on 1 (the settings file and the
// menu store 0 or 1). The interpreter has no hooks.
#include "frontend/settings/settings.h"

inline bool one_hit_kill_enabled() { return settings.one_hit_kill == 1; }
