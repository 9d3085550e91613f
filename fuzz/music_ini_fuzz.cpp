// Loop-point INI files of the music pack (music_pack.ini, track_<n>.ini).
#include <cstdio>

#include "fuzz_support.h"
#include "presentation/packs/music_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    std::FILE* f = fmemopen(const_cast<u8*>(data), size, "r");
    if (!f) return 0;
    MusicLoop loop{};
    music_ini_read(f, "[track_4]", "[Track_4.ogg]", &loop);
    std::fclose(f);
    if (!loop.has_loop && loop.start != 0) __builtin_trap();
    return 0;
}
