#pragma once
// Asking the user for the cartridge image in windowed runs: the desktop's own
// file picker (zenity or kdialog) when one is installed, started without a
// shell, and an SDL message box for a wrong choice.
#include <cstddef>

// True when a display is there to show a picker on.
bool desktop_dialogs_available();
// True when zenity or kdialog is on PATH.
bool desktop_chooser_installed();
// Fills path with the chosen file; false on cancel or without a picker (then
// a message box says none is installed and how to start with --rom).
bool desktop_pick_rom(char* path, size_t size);
void desktop_show_error(const char* caption, const char* text);
