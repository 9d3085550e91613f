#pragma once
// State snapshots for debugging: a binary dump of work RAM, high RAM, I/O and
// OAM ("MORVANTE-SNAPSHOT-1", 33,219 bytes) and a readable companion text,
// numbered on from the highest already in the folder. Never read back.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

constexpr size_t kSnapshotFileSize = 33219;

void snapshot_set_folder(const char* folder);
// Snapshots written by this run.
u32 snapshot_session_count();
const char* snapshot_folder();
// True when the binary file was created. message (capacity bytes) gets the
// result text for the menu.
bool snapshot_write(GuestContext* ctx, const char* label, char* message, size_t capacity);
// Back to the start of a run (tests only).
void snapshot_reset();
