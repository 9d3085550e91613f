// Ogg Vorbis reader of the music pack: the header check, the loop comments
// and the decoder with its resampling, under a length limit of about 24
// seconds so each input stays quick.
#include <cstdlib>

#include "fuzz_support.h"
#include "presentation/packs/music_resample.h"
#include "presentation/packs/ogg_vorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    char why[96];
    const bool headers = ogg_check_headers(data, size, why, sizeof why);
    MusicLoop loop{};
    // stb_vorbis may still refuse what passed the check (the setup header).
    if (ogg_read_loop_points(data, size, &loop) && !headers) __builtin_trap();
    if (loop.end != 0 && !loop.has_loop) __builtin_trap();

    constexpr u64 kLimit = 1u << 20;
    u32 frames = 0;
    OggInfo info{};
    StereoFrame* pcm = ogg_decode(data, size, kLimit, &frames, &info);
    if (pcm) {
        if (!headers || frames == 0 || frames > kLimit) __builtin_trap();
        if (frames != music_resampled_frames(info.source_frames, info.rate)) __builtin_trap();
        volatile i16 last = pcm[frames - 1].right;
        (void)last;
        std::free(pcm);
    }
    return 0;
}
