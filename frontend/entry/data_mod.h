#pragma once
// Data mods: verified patches laid over the cartridge image as the guest sees
// it. The context's own image copy is never changed.
#include <vector>

#include "core/rom_view.h"
#include "core/types.h"

struct GuestContext;

enum DataModStatus : u32 {
    DATA_MOD_OK = 0,
    DATA_MOD_INVALID_ARGUMENT = 1,
    DATA_MOD_IO_ERROR = 2,
    DATA_MOD_INVALID_ARTIFACT = 3,
    DATA_MOD_ABI_MISMATCH = 4,
    DATA_MOD_ROM_MISMATCH = 5,
    DATA_MOD_SOURCE_MISMATCH = 6,
    DATA_MOD_OUT_OF_MEMORY = 7,
};

struct DataModPatch {
    u64 offset;
    u64 length;
    std::vector<u8> replacement;
};

struct DataModRecord {
    u8 identifier[32];
    u64 entry_count;
    std::vector<DataModPatch> patches;  // ascending, non-overlapping
    u64 first_offset;                   // patched span, for the quick miss test
    u64 end_offset;
};

constexpr u32 kDataModHeaderSize = 92;
constexpr u32 kDataModMaxEntries = 4096;
constexpr u64 kDataModMaxBytes = 1048576;

// All patches or none: on any failure the context has no data mod. The
// machine's reads and the release are declared in core/rom_view.h.
DataModStatus data_mod_activate(GuestContext* ctx, const char* path);
u64 data_mod_entry_count(const GuestContext* ctx);
const char* data_mod_status_name(u32 status);

