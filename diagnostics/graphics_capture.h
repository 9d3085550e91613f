#pragma once
// Graphics capture for art authors: every tile of both VRAM banks in all
// sixteen CGB palettes, both tile maps, the last picture and a manifest,
// as PNG files in a new numbered folder "capture_NNNN" under a root.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

// Root used when the configured capture root is empty.
constexpr const char* kDefaultCaptureRoot = "asset_dump";

// Writes one capture. message (capacity bytes, may be null) receives
// "Graphics captured: <folder>" or the reason of the failure. Main thread,
// between frames.
bool graphics_capture_dump(GuestContext* ctx, const char* root, char* message, size_t capacity);
// "folder/manifest.txt" with the LCD registers of the moment; true when every
// write succeeded and the file closed cleanly.
bool graphics_capture_write_manifest(GuestContext* ctx, const char* folder);
