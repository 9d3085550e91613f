#pragma once
// PNG files to 8-bit RGBA (HD texture pack and window icon). Only PNG is
// accepted, and the header's size is checked before anything is decoded, so a
// small crafted file can't demand gigabytes.
#include <cstddef>

#include "core/types.h"

constexpr int kPngMaxSide = 8192;
constexpr i64 kPngMaxPixels = 4096 * 4096;  // 64 MiB of RGBA

// Reads the size from a PNG signature and IHDR chunk (the first 24 bytes).
// False with a reason in message (when given) for anything else or a size
// over the limits.
bool png_check_header(const u8* data, size_t size, int* width, int* height, char* message, size_t message_size);

// Malloc'd RGBA rows, width × height × 4 bytes; null with a reason in message
// (when given). Free with png_free.
u8* png_decode_rgba_memory(const u8* data, size_t size, int* width, int* height, char* message = nullptr,
                           size_t message_size = 0);
u8* png_decode_rgba_file(const char* path, int* width, int* height, char* message = nullptr, size_t message_size = 0);
void png_free(void* pixels);
