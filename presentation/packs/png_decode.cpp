// The project's one stb_image unit: PNG only, static symbols (Debian's Dear
// ImGui library may carry stb symbols of its own), and a dimension limit
// inside stb as a second line behind png_check_header.
#include "presentation/packs/png_decode.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "persistence/file_access.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// This must stand before the include of stb_image.h, which compiles the implementation and reads
// the macro there. Naming the constant keeps stb's limit and the header check's side limit the
// same.
#define STBI_MAX_DIMENSIONS kPngMaxSide

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wunused-parameter"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr u8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kHeaderBytes = 24;  // signature, IHDR length and type, width, height

// PNG stores its integers with the high byte first. The casts come before the shifts because a u8
// promotes to signed int, where a top byte of 0x80 or more would not fit after the shift by 24.
// Bytes 00 00 01 00 give 256.
u32 read_be32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// A null buffer or a zero size drops the text, which is what makes the message optional for
// callers. Longer text is cut to fit and still terminated.
void set_message(char* message, size_t size, const char* text) {
    if (message && size) std::snprintf(message, size, "%s", text);
}

// The chunk lengths must stay inside the file up to IEND: stb_image grows
// its image-data buffer to a claimed length before it reads the bytes. An
// empty image-data chunk before any data is refused too, since stb copies it
// to a buffer it has not allocated yet.
template <typename ReadAt>
bool check_chunks(ReadAt read_at, u64 size, char* message, size_t message_size) {
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so it takes 12
    // bytes more than its length says. The walk starts right after the signature.
    u64 at = sizeof kSignature;
    bool have_data = false;
    for (;;) {
        u8 h[8];
        // Running out of bytes before IEND leaves the loop and ends in the "truncated PNG"
        // message.
        if (!read_at(at, h, sizeof h)) break;
        const u32 length = read_be32(h);
        // The middle test has to come before the last one, or the subtraction of 12 could wrap
        // round to a huge value. With 100 bytes in all and a chunk at 33, 67 remain, so a length
        // up to 55 passes and 56 is refused.
        if (length > 0x7FFFFFFFu || size - at < 12 || size - at - 12 < length) break;
        // Bytes after IEND are not looked at, so trailing data doesn't make a file invalid here.
        if (std::memcmp(h + 4, "IEND", 4) == 0) return true;
        if (std::memcmp(h + 4, "IDAT", 4) == 0) {
            if (length == 0 && !have_data) {
                set_message(message, message_size, "PNG with an empty image data chunk");
                return false;
            }
            have_data = true;
        }
        // The step is at least 12, so the walk must end. An IHDR of 13 bytes at offset 8 puts the
        // next chunk at 33.
        at += 12 + static_cast<u64>(length);
    }
    set_message(message, message_size, "truncated PNG");
    return false;
}

// stb must agree with the header check and give the whole RGBA image.
u8* finish(u8* pixels, int w, int h, int expect_w, int expect_h, int* width, int* height, char* message,
           size_t message_size) {
    if (!pixels) {
        char text[128];
        // stb gives no reason for some failures.
        const char* why = stbi_failure_reason();
        std::snprintf(text, sizeof text, "PNG decode failed (%s)", why && *why ? why : "no reason given");
        set_message(message, message_size, text);
        return nullptr;
    }
    if (w != expect_w || h != expect_h) {
        // The caller gets only null from here on, so the buffer must be released before returning.
        // The output sizes are written on success only.
        stbi_image_free(pixels);
        set_message(message, message_size, "PNG size changed while decoding");
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

}  // namespace

// Reads nothing past the first 24 bytes, so the file loader can pass just the head of the file.
// The sizes are stored only on success, and either pointer may be null.
bool png_check_header(const u8* data, size_t size, int* width, int* height, char* message, size_t message_size) {
    if (!data || size < kHeaderBytes || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        set_message(message, message_size, "not a PNG file");
        return false;
    }
    // IHDR has to be the first chunk and exactly 13 bytes long; the fixed offsets of width (16)
    // and height (20) rest on that.
    if (read_be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        set_message(message, message_size, "PNG without an IHDR header");
        return false;
    }
    const u32 w = read_be32(data + 16), h = read_be32(data + 20);
    // Both sides are compared as unsigned, so values above the int range are refused before the
    // casts below. The area has its own limit: 8192 x 2048 is exactly 16,777,216 pixels and
    // passes, while 8192 x 2049 fails though each side is allowed.
    if (w == 0 || h == 0 || w > static_cast<u32>(kPngMaxSide) || h > static_cast<u32>(kPngMaxSide) ||
        static_cast<u64>(w) * h > static_cast<u64>(kPngMaxPixels)) {
        if (message && message_size) {
            std::snprintf(message, message_size, "PNG of %ux%u pixels is over the limit (%d a side, %lld in all)", w, h,
                          kPngMaxSide, static_cast<long long>(kPngMaxPixels));
        }
        return false;
    }
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return true;
}

u8* png_decode_rgba_memory(const u8* data, size_t size, int* width, int* height, char* message, size_t message_size) {
    int hw = 0, hh = 0;
    if (!width || !height || !png_check_header(data, size, &hw, &hh, message, message_size)) return nullptr;
    // stb takes the length as an int, so the size must fit before the cast further down.
    if (size > 0x7FFFFFFF) {
        set_message(message, message_size, "PNG file too large");
        return nullptr;
    }
    auto read_at = [&](u64 at, u8* out, size_t n) {
        // The first test keeps size - at from wrapping when the offset lies past the end.
        if (at > size || size - at < n) return false;
        std::memcpy(out, data + at, n);
        return true;
    };
    if (!check_chunks(read_at, size, message, message_size)) return nullptr;
    const int len = static_cast<int>(size);
    int iw = 0, ih = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &iw, &ih, &comp) || iw != hw || ih != hh) {
        set_message(message, message_size, "unreadable PNG header");
        return nullptr;
    }
    int w = 0, h = 0;
    // The 4 asks for RGBA whatever the file holds; comp receives the file's own channel count and
    // is not used.
    u8* pixels = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    return finish(pixels, w, h, hw, hh, width, height, message, message_size);
}

u8* png_decode_rgba_file(const char* path, int* width, int* height, char* message, size_t message_size) {
    if (!path || !width || !height) return nullptr;
    std::string reason;
    std::FILE* f = open_regular_read(path, ~u64{0}, &reason);
    if (!f) {
        set_message(message, message_size, ("can't open file: " + reason).c_str());
        return nullptr;
    }
    u8 head[kHeaderBytes];
    // A short file gives a count below 24, which png_check_header refuses before it looks at the
    // unfilled bytes.
    const size_t got = std::fread(head, 1, sizeof head, f);
    int hw = 0, hh = 0;
    u8* pixels = nullptr;
    auto read_at = [&](u64 at, u8* out, size_t n) {
        // fseek takes a long, so an offset that would not survive the cast counts as a failed
        // read.
        return at <= static_cast<u64>(LONG_MAX) && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 &&
               std::fread(out, 1, n, f) == n;
    };
    const long end = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    // The order matters: the chunk walk moves the file position, and stb reads from wherever the
    // file stands, so the rewind comes last.
    if (png_check_header(head, got, &hw, &hh, message, message_size) && end >= 0 &&
        check_chunks(read_at, static_cast<u64>(end), message, message_size) && std::fseek(f, 0, SEEK_SET) == 0) {
        int iw = 0, ih = 0, comp = 0;
        // stb puts the file position back after this query, so the load below starts at the
        // signature again.
        if (!stbi_info_from_file(f, &iw, &ih, &comp) || iw != hw || ih != hh) {
            set_message(message, message_size, "unreadable PNG header");
        } else {
            int w = 0, h = 0;
            u8* decoded = stbi_load_from_file(f, &w, &h, &comp, 4);
            pixels = finish(decoded, w, h, hw, hh, width, height, message, message_size);
        }
    }
    std::fclose(f);
    return pixels;
}

void png_free(void* pixels) { stbi_image_free(pixels); }
