#pragma once
// runtime_prefs.ini in the per-user preference folder: sound output, the
// save slot and both binding tables, as key=value lines.
#include <string>

// SDL's preference folder for "plinthos"/"runtime" joined with the file name
// (its folders created), else "runtime_prefs.ini" in the working directory.
std::string runtime_prefs_path();
// Reads the file into the live values and bindings (a missing file is no
// error), then applies the toggle_port_ui migration.
void runtime_prefs_load();
// Writes the live values and bindings; false, with a message, on failure.
bool runtime_prefs_write();

// One file, read leniently line by line into the live values and bindings.
// False when it does not open. port_ui_line (may be null) tells whether a
// controller binding of toggle_port_ui was read.
bool runtime_prefs_read_file(const char* path, bool* port_ui_line);
// The 82 lines through the staged replace: the previous file stays whole
// unless the new one reached the disk. False on any failure (no message).
bool runtime_prefs_write_to(const char* path);
