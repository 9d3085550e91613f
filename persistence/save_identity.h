#pragma once
// Save identity: the name persistence files are called by and the folder
// they live in.
#include <cstddef>
#include <string>

struct GuestContext;

constexpr size_t kPersistencePathCapacity = 512;  // 511 characters and a NUL

// Clears the context's save title and copies at most 63 characters of name.
void set_save_title(GuestContext* ctx, const char* name);
// The cartridge header title (17-byte out), "UNKNOWN_GAME" when unreadable.
void read_cartridge_title(const GuestContext* ctx, char* out);
bool cartridge_title_differs(const GuestContext* ctx, const char* name);

// --save-dir: an existing directory, stored absolute and lexically normal.
// Null or empty clears it. False leaves the previous folder in place.
bool set_save_directory(const char* dir);
const std::string& save_directory();

// Path of the persistence file for name + suffix (".sav" by default) in the
// save folder. Only the last component of name is used, and never one that
// could leave the folder. A path longer than 511 characters is refused with
// a message and out is left empty: cutting it would name another file.
bool persistence_path(char* out, const char* name, const char* suffix);

// The file base persistence_path uses for a name (exposed for tests).
std::string persistence_file_base(const char* name);

// The folder used without --save-dir: the program's folder when it can be
// written, else SDL's per-user folder (logged once).
std::string default_save_folder_for(const char* program_folder);
