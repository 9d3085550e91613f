#pragma once
// A minimal PNG writer for graphics captures: 8-bit RGBA, one IDAT chunk
// holding a zlib stream of stored (uncompressed) deflate blocks, so no
// compression library is needed.
#include <cstddef>
#include <cstdio>

#include "core/types.h"

// Writes "folder/name". False when the path would not fit in 1,023
// characters, the size is empty or too large, on allocation failure, or on
// any write or close error.
bool png_write_rgba(const char* folder, const char* name, const u8* rgba, u32 width, u32 height);
// One chunk: length, type, data and the CRC-32 of type and data.
bool png_write_chunk(std::FILE* file, const char type[4], const u8* data, size_t length);

// Running CRC-32 of the PNG format (reflected 0xEDB88320): start with
// 0xFFFFFFFF and XOR the final value with 0xFFFFFFFF.
u32 png_crc32_update(u32 crc, const u8* data, size_t length);
// Adler-32 of zlib streams.
u32 zlib_adler32(const u8* data, size_t length);
