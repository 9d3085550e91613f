#pragma once
// runtime_prefs.ini in the per-user preference folder: sound output, the
// save slot and both binding tables.
#include <string>

std::string runtime_prefs_path();
// Reads the file into the live values and bindings (a missing file is no
// error), then applies the toggle_port_ui migration.
void runtime_prefs_load();
// Writes the live values and bindings; false, with a message, on failure.
bool runtime_prefs_write();
