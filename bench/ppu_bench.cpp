// Picture-unit cost: frames per second of a CPU test ROM on the interpreter,
// with the picture unit (with and without the ARGB conversion) and without
// one. Usage: ppu_bench [rom relative to the ROM folder] [frames]
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "video/ppu.h"

namespace {

enum class Variant { WithConversion, WithoutConversion, BenchmarkMode, NoPictureUnit };
constexpr Variant kVariants[] = {Variant::WithConversion, Variant::WithoutConversion, Variant::BenchmarkMode,
                                 Variant::NoPictureUnit};

const char* variant_name(Variant v) {
    switch (v) {
    case Variant::WithConversion: return "picture unit, ARGB conversion";
    case Variant::WithoutConversion: return "picture unit, no conversion  ";
    case Variant::BenchmarkMode: return "benchmark mode, no conversion";
    case Variant::NoPictureUnit: return "no picture unit              ";
    }
    return "?";
}

// Seconds for `frames` frames of at most one frame's cycles each; negative on failure.
double run(const std::vector<u8>& image, bool cgb, Variant variant, u64 frames) {
    switches_reset();
    rgb_frame_conversion = variant == Variant::WithConversion ? 1 : 0;
    benchmark_mode = variant == Variant::BenchmarkMode ? 1 : 0;
    RuntimeOptions opts{};
    opts.model = cgb ? 1 : 0;
    opts.rom_supports_cgb = (image[0x143] & 0x80) ? 1 : 0;
    opts.cgb_compatibility_mode = (cgb && !opts.rom_supports_cgb) ? 1 : 0;
    opts.audio_enabled = 0;
    opts.serial_enabled = 1;
    GuestContext* ctx = guest_context_create(&opts);
    if (!ctx || !guest_context_load_rom(ctx, image.data(), image.size())) {
        guest_context_destroy(ctx);
        return -1;
    }
    guest_context_reset(ctx);
    PpuState* ppu = ctx->ppu;
    if (variant == Variant::NoPictureUnit) ctx->ppu = nullptr;

    auto start = std::chrono::steady_clock::now();
    for (u64 f = 0; f < frames; ++f) {
        guest_begin_frame(ctx);
        ctx->stopped = 0;
        guest_run(ctx, kFrameCycles);
    }
    auto end = std::chrono::steady_clock::now();

    ctx->ppu = ppu;
    guest_context_destroy(ctx);
    switches_reset();
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string rel = argc > 1 ? argv[1] : "blargg/cpu_instrs/individual/01-special.gb";
    u64 frames = 3600;
    if (argc > 2) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(argv[2], &end, 10);
        if (errno || !end || *end || argv[2][0] == '-' || v == 0 || v > 100000000ull) {
            std::fprintf(stderr, "ppu_bench: frames must be a number from 1 to 100000000\n");
            return 2;
        }
        frames = v;
    }
    std::string path = std::string(VESPER_ROM_DIR) + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) image.clear();
    if (image.size() < 0x150) {
        std::fprintf(stderr, "ppu_bench: cannot read a cartridge image from %s\n", path.c_str());
        return 1;
    }

    std::printf("%s, %" PRIu64 " frames\n", rel.c_str(), frames);
    for (bool cgb : {false, true}) {
        double without = 0;
        double seconds[4] = {};
        for (Variant v : kVariants) {
            double s = run(image, cgb, v, frames);
            if (s < 0) {
                std::fprintf(stderr, "ppu_bench: the image could not be attached\n");
                return 1;
            }
            seconds[static_cast<int>(v)] = s;
            if (v == Variant::NoPictureUnit) without = s;
        }
        const double us = 1e6 / static_cast<double>(frames);
        for (Variant v : kVariants) {
            double s = seconds[static_cast<int>(v)];
            double per_frame_us = (s - without) * us;
            std::printf("%s %s: %9.1f frames/s", cgb ? "CGB" : "DMG", variant_name(v), static_cast<double>(frames) / s);
            if (v == Variant::WithConversion) {
                std::printf("   conversion ~%5.1f us/frame",
                            (s - seconds[static_cast<int>(Variant::WithoutConversion)]) * us);
            }
            if ((v == Variant::WithConversion || v == Variant::WithoutConversion) && per_frame_us > 0) {
                std::printf("   picture unit ~%6.1f us/frame", per_frame_us);
            }
            std::printf("\n");
        }
    }
    // Without a picture unit LY never moves and no V-blank ends a halt, so the
    // guest takes other paths (it may even run slower): the difference is an
    // estimate, not a measurement of the unit alone, and shown only when the
    // run without one was the faster.
    std::printf("(picture unit cost estimated against the run without one; a guest frame lasts 16,742 us)\n");
    return 0;
}
