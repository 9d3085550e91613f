#pragma once
// Live settings: loaded at platform start from config.ini and
// runtime_prefs.ini, written back to both by save_runtime_prefs.
void platform_load_settings();
void save_runtime_prefs();
