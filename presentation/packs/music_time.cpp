/*
 * Turns loop-point texts into 44,100 Hz frame counts and frame counts back into text. The helpers
 * for u32 bounds are shared by the parser and the code that adds loop lengths.
 */
#include "presentation/packs/music_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

u32 music_saturate_u32(double value) {
    // Infinity gives 0 and does not saturate. The range is tested first because an out-of-range
    // cast is undefined.
    if (!std::isfinite(value) || value <= 0.0) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<u32>(value);
}

u32 music_add_saturating(u32 a, u64 b) {
    // Capping b first keeps the u64 sum from wrapping.
    const u64 sum = static_cast<u64>(a) + (b > 0xFFFFFFFFu ? 0xFFFFFFFFu : b);
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(sum);
}

i64 music_pack_parse_time(const char* text, int rate) {
    if (!text) return 0;
    while (*text == '\t' || *text == ' ' || *text == ':' || *text == '=') ++text;
    if (!*text) return 0;
    const double frames_per_second = kMusicRate;
    // "1:30.5" becomes 90.5 seconds, or 3,991,050 frames.
    if (const char* colon = std::strchr(text, ':')) {
        const double minutes = std::strtod(text, nullptr);
        const double seconds = std::strtod(colon + 1, nullptr);
        if (!std::isfinite(minutes) || !std::isfinite(seconds)) return 0;
        return music_saturate_u32((minutes * 60.0 + seconds) * frames_per_second);
    }
    // "2.5" gives 110,250 frames and "2s" gives 88,200.
    if (std::strpbrk(text, ".sS")) return music_saturate_u32(std::strtod(text, nullptr) * frames_per_second);
    const long long n = std::strtoll(text, nullptr, 10);
    if (n <= 0) return 0;
    const double r = rate > 0 ? rate : frames_per_second;
    // A count of 1,000 at 22,050 Hz becomes 2,000.
    return music_saturate_u32(static_cast<double>(n) * (frames_per_second / r));
}

void music_pack_format_time(u32 frames, char* out, size_t size) {
    if (!out || size == 0) return;
    const u32 minutes = frames / (kMusicRate * 60);
    const u32 seconds = (frames / kMusicRate) % 60;
    // The product stays below 44,100,000, within u32. The result is truncated: 3,991,050 frames
    // print as "01:30.500".
    const u32 millis = (frames % kMusicRate) * 1000 / kMusicRate;
    std::snprintf(out, size, "%02u:%02u.%03u", minutes, seconds, millis);
}
