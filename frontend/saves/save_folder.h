#pragma once
// Where battery saves and save states go when no --save-dir is given: beside
// the program while its folder is writable (where saves have always been),
// else the per-user data folder. A game's saves already in the other place
// are found: a writable program folder without any of them gives way to a
// user folder that has some, and saves beside a read-only program are copied
// into the user folder (never over a file there).
#include <string>

// The folder for the save files of file base `base` (persistence_file_base
// of the save title). user_folder may be empty (none known); then the program
// folder is kept.
std::string save_folder_choose(const std::string& program_folder, bool program_writable,
                               const std::string& user_folder, const std::string& base);

// For the running program: SDL's base and preference paths, the save title
// given; sets the save directory and says once when it is not the program's
// folder. Does nothing when a save directory is set already.
void save_folder_apply(const char* save_title);
