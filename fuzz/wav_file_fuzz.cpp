// WAV reader of the music pack: the chunk walk for the sampler loop, then
// SDL's loader and converter behind the track length limit.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "presentation/packs/wav_file.h"

namespace {

void put16(std::vector<u8>& b, u32 v) {
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
}
void put32(std::vector<u8>& b, u32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void chunk(std::vector<u8>& b, const char* id, const std::vector<u8>& body) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<u32>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

}  // namespace

// With VESPER_FUZZ_SEED set, writes a small 22,050 Hz mono WAV with a
// sampler loop there first: media files are never kept in the repository.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("VESPER_FUZZ_SEED")) {
        std::vector<u8> fmt, smpl, data, body = {'W', 'A', 'V', 'E'};
        put16(fmt, 1);
        put16(fmt, 1);
        put32(fmt, 22050);
        put32(fmt, 44100);
        put16(fmt, 2);
        put16(fmt, 16);
        for (int i = 0; i < 15; ++i) put32(smpl, i == 7 ? 1 : i == 11 ? 10 : i == 12 ? 90 : 0);
        for (int i = 0; i < 200; ++i) put16(data, static_cast<u32>(i * 300));
        chunk(body, "fmt ", fmt);
        chunk(body, "smpl", smpl);
        chunk(body, "data", data);
        std::vector<u8> file;
        chunk(file, "RIFF", body);
        std::FILE* f = std::fopen(seed, "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) std::abort();
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size == 0 || size > 0x7FFFFFFF) return 0;
    const int len = static_cast<int>(size);
    SDL_RWops* rw = SDL_RWFromConstMem(data, len);
    if (!rw) return 0;
    MusicLoop loop{};
    const bool riff = wav_read_loop_points(rw, &loop);
    SDL_RWclose(rw);
    if (!riff && loop.has_loop) __builtin_trap();

    constexpr u64 kLimit = 1u << 20;
    u32 frames = 0;
    StereoFrame* pcm = wav_decode(SDL_RWFromConstMem(data, len), kLimit, &frames);
    if (pcm) {
        if (frames == 0 || frames > kLimit) __builtin_trap();
        volatile i16 last = pcm[frames - 1].left;
        (void)last;
        std::free(pcm);
    }
    return 0;
}
