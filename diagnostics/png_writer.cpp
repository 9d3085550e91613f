/*
 * Writes RGBA pixels as a PNG file without compressing them. The image is built in memory: rows
 * are copied behind a filter byte, wrapped in stored deflate blocks inside a zlib stream, and
 * closed with an Adler-32. Only then is the file opened and the signature and chunks written, each
 * chunk with its own CRC, so bad arguments or failed allocations leave no file behind.
 */
#include "diagnostics/png_writer.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr size_t kMaxPath = 1023;
constexpr size_t kStoredBlock = 65535;
// PNG chunk lengths are limited to 2^31 - 1.
constexpr u64 kMaxChunk = 0x7FFFFFFFull;

// Each entry is the CRC effect of one byte, shifted out lowest bit first; built at compile time.
constexpr std::array<u32, 256> make_crc_table() {
    std::array<u32, 256> t{};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<u32, 256> kCrcTable = make_crc_table();

// PNG integers and the Adler-32 are big-endian: 160 becomes 00 00 00 A0.
void put_be32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

bool write_all(std::FILE* f, const void* data, size_t length) {
    return length == 0 || std::fwrite(data, 1, length, f) == length;
}

// Gives null instead of throwing, and the bytes are uninitialised, so the caller must test the
// pointer and fill the whole buffer.
std::unique_ptr<u8[]> allocate(size_t n) { return std::unique_ptr<u8[]>(new (std::nothrow) u8[n]); }

}  // namespace

u32 png_crc32_update(u32 crc, const u8* data, size_t length) {
    for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The single byte 0x01 makes a and b both 2, so the result is 0x00020002.
u32 zlib_adler32(const u8* data, size_t length) {
    constexpr u32 kMod = 65521;
    u32 a = 1, b = 0;
    while (length > 0) {
        // 5,552 bytes is the most that cannot overflow 32 bits before the modulo.
        const size_t n = length < 5552 ? length : 5552;
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
        data += n;
        length -= n;
    }
    return (b << 16) | a;
}

bool png_write_chunk(std::FILE* file, const char type[4], const u8* data, size_t length) {
    // Null data is accepted only with length 0, as the empty IEND chunk passes it.
    if (!file || length > kMaxChunk || (length && !data)) return false;
    u8 head[8];
    put_be32(head, static_cast<u32>(length));
    std::memcpy(head + 4, type, 4);
    u32 crc = png_crc32_update(0xFFFFFFFFu, head + 4, 4);
    crc = png_crc32_update(crc, data, length) ^ 0xFFFFFFFFu;
    u8 tail[4];
    put_be32(tail, crc);
    return write_all(file, head, 8) && write_all(file, data, length) && write_all(file, tail, 4);
}

bool png_write_rgba(const char* folder, const char* name, const u8* rgba, u32 width, u32 height) {
    if (!folder || !name || !rgba || width == 0 || height == 0) return false;
    char path[kMaxPath + 1];
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) > kMaxPath) return false;

    // One filter byte precedes each row. For 160 x 144 the stride is 641 and the raw size 92,304;
    // that takes 2 blocks, so the stream has 2 + 10 + 92,304 + 4 = 92,320 bytes.
    const u64 stride = u64{width} * 4 + 1;
    const u64 raw_size = stride * height;
    const u64 blocks = raw_size == 0 ? 1 : (raw_size + kStoredBlock - 1) / kStoredBlock;
    const u64 zlib_size = 2 + blocks * 5 + raw_size + 4;
    // The width limit also guards the products above: within it the stride stays below 2^31, so
    // multiplying by a 32-bit height cannot wrap 64 bits.
    if (width > kMaxChunk / 4 || zlib_size > kMaxChunk) return false;

    auto raw = allocate(static_cast<size_t>(raw_size));
    auto zlib = allocate(static_cast<size_t>(zlib_size));
    if (!raw || !zlib) return false;

    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (u32 y = 0; y < height; ++y) {
        u8* row = raw.get() + static_cast<size_t>(y) * stride;
        row[0] = 0;  // filter: none
        std::memcpy(row + 1, rgba + static_cast<size_t>(y) * row_bytes, row_bytes);
    }

    // Two header bytes come first; read as one number, 0x7801 is 30,721 = 31 x 991, and zlib
    // requires a multiple of 31.
    u8* z = zlib.get();
    *z++ = 0x78;
    *z++ = 0x01;
    for (u64 done = 0; done < raw_size;) {
        // A stored block has a 16-bit length, written low byte first and followed by its
        // complement, hence the split at 65,535 bytes.
        const u64 len = raw_size - done < kStoredBlock ? raw_size - done : kStoredBlock;
        const bool last = done + len == raw_size;
        *z++ = last ? 1 : 0;  // BFINAL, BTYPE 00 (stored)
        *z++ = static_cast<u8>(len);
        *z++ = static_cast<u8>(len >> 8);
        *z++ = static_cast<u8>(~len);
        *z++ = static_cast<u8>(~len >> 8);
        std::memcpy(z, raw.get() + done, static_cast<size_t>(len));
        z += len;
        done += len;
    }
    // The checksum covers the raw rows with their filter bytes, not the block headers.
    put_be32(z, zlib_adler32(raw.get(), static_cast<size_t>(raw_size)));
    z += 4;

    u8 ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 6;   // RGBA
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // no interlace

    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    static const u8 kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    bool ok = write_all(f, kSignature, sizeof kSignature) && png_write_chunk(f, "IHDR", ihdr, sizeof ihdr) &&
              png_write_chunk(f, "IDAT", zlib.get(), static_cast<size_t>(z - zlib.get())) &&
              png_write_chunk(f, "IEND", nullptr, 0);
    // fclose stands first so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
