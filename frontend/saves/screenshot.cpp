#include "frontend/saves/screenshot.h"
#include "persistence/file_access.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>


namespace {
constexpr int kRows = 144;
}

u32 frame_hash(const u32* argb, size_t words) {
    u32 h = 0;
    for (size_t i = 0; i < words; ++i) h = (h * 33u) ^ argb[i];
    return h;
}

bool save_screenshot_ppm(const char* path, const u32* argb, int width, int frame_number) {
    if (!path || !argb || width <= 0) return false;
    std::string normal;
    try {
        normal = path_normalize(path);
    } catch (...) {
        return false;
    }
    const size_t words = static_cast<size_t>(width) * kRows;
    // The hash line comes first, so a run is comparable even where the file
    // cannot be written.
    std::printf("[AUTO] Frame %d hash: %08X\n", frame_number, frame_hash(argb, words));

    std::FILE* f = std::fopen(normal.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", width, kRows) > 0;
    std::vector<u8> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < kRows && ok; ++y) {
        const u32* src = argb + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = static_cast<u8>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<u8>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<u8>(src[x]);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    ok = std::fflush(f) == 0 && ok;
    // A cut picture is no screenshot; only a regular file is ours to remove
    // (a device such as /dev/full stays).
    struct stat info {};
    const bool regular = ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        if (regular) std::remove(normal.c_str());
        std::fprintf(stderr, "[AUTO] Failed writing screenshot: %s\n", normal.c_str());
        return false;
    }
    std::printf("[AUTO] Saved screenshot: %s\n", normal.c_str());
    return true;
}
