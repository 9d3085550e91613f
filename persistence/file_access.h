#pragma once
// The two ways every reader and every staged writer touch the file system.
// Readers never block on a FIFO or device and never read without end from a
// link to /dev/zero; stage files are created fresh, never through a link.
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/types.h"

// Opens path for reading without blocking in open(); refuses anything but a
// regular file and files larger than max_size. Null on failure with errno
// set (ENOENT kept as it came, so callers can tell "missing"); reason, when
// given, gets a short text for the message.
std::FILE* open_regular_read(const char* path, u64 max_size, std::string* reason = nullptr);
// The same as a descriptor (-1 on failure). size, when given, receives the
// file's size.
int open_regular_read_fd(const char* path, u64 max_size, std::string* reason = nullptr, u64* size = nullptr);

// What path is now: missing, a regular file, or something else (a FIFO, a
// device, a folder, a link to one of those). Writers that replace a file use
// it to keep their hands off what is not theirs.
enum class PathKind { Missing, Regular, Other };
PathKind path_kind(const char* path);
// path names a FIFO, a device or a socket (through links too): a node a
// staged replace must leave alone. A folder is not one (the rename itself
// fails on it).
bool path_is_special(const char* path);

// Creates the stage file exclusively: a stale stage (or a link planted in its
// place) is removed first, and O_EXCL | O_NOFOLLOW make sure the new file is
// the one written. -1 with errno set on failure.
int open_stage_fd(const char* stage, int mode = 0666);
std::FILE* open_stage(const char* stage);

// Removes what a killed run left under a stage name (a file, or a link,
// never its target); folders and the like stay.
void remove_stale_stage(const std::string& stage);

// Lexically normal form with "/" separators; empty for a null or empty path.
std::string path_normalize(const char* path);
