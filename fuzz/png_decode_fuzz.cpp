// PNG reader of the HD texture pack and the window icon: the header check
// and stb_image behind it, from memory and through the file path.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "presentation/packs/png_decode.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma clang diagnostic pop

// With VESPER_FUZZ_SEED set, writes a small valid PNG there first: media
// files are never kept in the repository.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("VESPER_FUZZ_SEED")) {
        std::vector<u8> rgba(5 * 3 * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<u8>(i * 37);
        if (!stbi_write_png(seed, 5, 3, 4, rgba.data(), 5 * 4)) std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    int w = 0, h = 0;
    char why[160];
    u8* pixels = png_decode_rgba_memory(data, size, &w, &h, why, sizeof why);
    if (pixels) {
        if (w < 1 || h < 1 || w > kPngMaxSide || h > kPngMaxSide || static_cast<i64>(w) * h > kPngMaxPixels) {
            __builtin_trap();
        }
        volatile u8 last = pixels[static_cast<size_t>(w) * h * 4 - 1];
        (void)last;
        png_free(pixels);
    }
    // The streamed path must agree with the memory one.
    const std::string path = fuzz_scratch_dir() + "/input.png";
    fuzz_write_file(path, data, size);
    int fw = 0, fh = 0;
    u8* streamed = png_decode_rgba_file(path.c_str(), &fw, &fh);
    if ((streamed != nullptr) != (pixels != nullptr) || (streamed && (fw != w || fh != h))) __builtin_trap();
    png_free(streamed);
    return 0;
}
