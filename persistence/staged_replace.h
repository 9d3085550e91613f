#pragma once
// Staged, atomic file replace: the new content goes to a stage file beside
// the target, is forced to the disk, and is then renamed over the target, so
// after a crash at any point the target holds the whole old or the whole new
// content.
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/types.h"

enum PersistKind : u32 {
    PERSIST_BATTERY_RAM = 0,
    PERSIST_RTC_DATA = 1,
};

// Fault hook for tests: the next transaction of transaction_fault_kind takes
// the mode (1 short by one byte, 2 full disk, 3 stop after staging, 4 half
// written) and the mode returns to 0.
extern u32 transaction_fault_mode;
extern u32 transaction_fault_kind;

// Refuses a target that is a FIFO, a device or a link to one.
bool persist_transaction_v1(const char* path, const u8* bytes, size_t size, PersistKind kind);

// The steps, for writers that assemble a file from several sections.
struct StagedFile {
    std::string target;
    std::string stage;  // target + ".tmp-v1"
    std::FILE* file = nullptr;
};

// Creates the stage afresh: a stale one (or a link planted under its name)
// is removed first and never followed. False with errno set.
bool staged_open(StagedFile& staged, const char* target);
// Flushes, forces the data to the disk and closes the stage. Always closes.
bool staged_close(StagedFile& staged);
// Renames the stage over the target and forces the folder entry to the
// disk. False with errno set; the stage is then still there.
bool staged_commit(StagedFile& staged);
// Closes the stage if it is open and removes it.
void staged_discard(StagedFile& staged);
