#pragma once
// Save states: the whole machine in one "GBSV" version 9 file. Layout,
// little-endian, sections back to back:
//   header 56 | core block 1,256 | external RAM | work RAM 32,768 |
//   video RAM 16,384 | OAM 160 | high RAM 127 | I/O + IE 129 |
//   PpuState (raw) | ApuState (raw, through apu_save_state)
#include <cstddef>

#include "core/types.h"

struct GuestContext;

constexpr u32 kSavestateMagic = 0x56534247;  // "GBSV"
constexpr u32 kSavestateVersion = 9;
constexpr size_t kSavestateHeaderSize = 56;
constexpr size_t kCoreStateBlockSize = 1256;
constexpr u64 kRomHashStart = 0xCBF29CE484222325ull;  // the FNV-1a offset basis

struct CoreStateBlock {
    u8 bytes[kCoreStateBlockSize];
};

// Written through the staged replace: a failed save keeps the previous file.
// A device target (/dev/null) is written straight, never replaced.
bool savestate_write(GuestContext* ctx, const char* path);
// Opens only a regular file, without blocking. Checks every size, the image
// hash and that the picture unit's register latches agree with the I/O bytes
// mirroring them before it changes anything; a refused file leaves the
// context exactly as it was. Restored indices are clamped.
bool savestate_read(GuestContext* ctx, const char* path);

void core_state_pack(const GuestContext* ctx, CoreStateBlock* block);
void core_state_unpack(GuestContext* ctx, const CoreStateBlock* block);

u64 savestate_rom_hash(const u8* image, u64 size);
// Brings restored indices and flags back into the ranges the machine's
// arrays allow. Called by savestate_read after applying a file.
void savestate_sanitize(GuestContext* ctx);
