// Loop-point time texts of the music pack: the first four bytes are the
// sample rate (little-endian, any value), the rest is the text.
#include <string>

#include "fuzz_support.h"
#include "presentation/packs/music_time.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    int rate = 44100;
    if (size >= 4) {
        const u32 r = data[0] | data[1] << 8 | data[2] << 16 | static_cast<u32>(data[3]) << 24;
        rate = static_cast<int>(r);
        data += 4;
        size -= 4;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const i64 frames = music_pack_parse_time(text.c_str(), rate);
    if (frames < 0 || frames > 0xFFFFFFFFll) __builtin_trap();
    char out[32];
    music_pack_format_time(static_cast<u32>(frames), out, sizeof out);
    return 0;
}
