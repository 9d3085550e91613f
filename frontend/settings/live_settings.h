#pragma once
// Live settings: loaded at platform start from config.ini and
// runtime_prefs.ini, written back to both by save_runtime_prefs.
#include "frontend/settings/input_bindings.h"

void platform_load_settings();
void save_runtime_prefs();

// Edits of the bindings (controls panel, capture, reset to defaults); each
// releases what the edit touched, recomposes the joypad and is saved at once.
void assign_binding(int table, int action, int slot, InputBinding binding);
void finish_binding_capture(InputBinding binding);
void reset_default_bindings();
