// Frames per second with the sound unit on (samples to a counting sink) and
// off (no unit, as with --no-audio), on both models.
//   sound_bench [rom] [frames]
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"

namespace {

// Measures sound in two ways: run times whole emulated frames with the unit on or off, and
// unit_alone drives apu_catch_up directly with no CPU. Both install count_sample as the host
// callback, which adds to this shared counter, and both zero it just before their timed loop. A
// count must therefore be copied or printed before the next measurement starts, and two
// measurements cannot overlap.
u64 g_samples = 0;
void count_sample(GuestContext*, i16, i16) { ++g_samples; }

// On failure it returns false and leaves *fps and *samples untouched.
bool run(const std::vector<u8>& image, u32 model, bool sound, u64 frames, double* fps, u64* samples) {
    RuntimeOptions o{};
    o.model = model;
    // A CGB machine with a ROM whose CGB flag lacks bit 7 runs in compatibility mode; the DMG
    // model never sets it.
    o.cgb_compatibility_mode = (model == 1 && !(image[0x143] & 0x80)) ? 1 : 0;
    o.rom_supports_cgb = (image[0x143] & 0x80) ? 1 : 0;
    o.audio_enabled = sound ? 1 : 0;
    switches_reset();
    GuestContext* ctx = guest_context_create(&o);
    if (!ctx || !guest_context_load_rom(ctx, image.data(), image.size())) {
        guest_context_destroy(ctx);
        return false;
    }
    guest_context_reset(ctx);
    HostCallbacks host{};
    host.audio_sample = count_sample;
    guest_set_host_callbacks(ctx, &host);
    g_samples = 0;
    const auto start = std::chrono::steady_clock::now();
    for (u64 f = 0; f < frames; ++f) {
        guest_begin_frame(ctx);
        ctx->stopped = 0;
        guest_run(ctx, kFrameCycles);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *fps = secs > 0 ? static_cast<double>(frames) / secs : 0;
    *samples = g_samples;
    guest_context_destroy(ctx);
    return true;
}

// The unit alone with all four channels playing, fed in 4-cycle spans as
// the core does with eager hand-over: how many times faster than real time.
double unit_alone(u64 seconds) {
    GuestContext* ctx = guest_context_create(nullptr);
    if (!ctx) return 0;
    HostCallbacks host{};
    host.audio_sample = count_sample;
    guest_set_host_callbacks(ctx, &host);
    // Pairs of low address byte and value, written in order. Each channel's envelope or DAC
    // register comes before the write with bit 7 set that triggers it (0x14, 0x19, 0x1E, 0x23),
    // because a channel with its DAC off does not start.
    const u8 setup[][2] = {{0x25, 0xFF}, {0x11, 0x80}, {0x12, 0xF0}, {0x13, 0x00}, {0x14, 0x87},
                           {0x16, 0x40}, {0x17, 0xF0}, {0x18, 0x80}, {0x19, 0x86}, {0x1A, 0x80},
                           {0x1C, 0x20}, {0x1D, 0x00}, {0x1E, 0x87}, {0x21, 0xF0}, {0x22, 0x11},
                           {0x23, 0x80}};
    for (const auto& w : setup) apu_write(ctx, static_cast<u16>(0xFF00 | w[0]), w[1]);
    g_samples = 0;
    u16 div = 0;
    // Multiplying before dividing by 4 keeps the span count exact for the whole duration.
    const u64 spans = seconds * kSoundClock / 4;
    const auto start = std::chrono::steady_clock::now();
    for (u64 i = 0; i < spans; ++i) {
        apu_catch_up(ctx, div, 4, false, 0);
        // Each call gets the divider value at the start of its span. The 16-bit value wraps from
        // 0xFFFC to 0, as the hardware divider does.
        div = static_cast<u16>(div + 4);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    guest_context_destroy(ctx);
    // Emulated seconds over host seconds: 60 seconds of sound in 0.5 gives 120.
    return secs > 0 ? static_cast<double>(seconds) / secs : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path =
        argc > 1 ? argv[1] : std::string(VESPER_ROM_DIR) + "/blargg/cpu_instrs/individual/01-special.gb";
    // Text that is not a number parses as 0, which the check below rejects.
    const u64 frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3600;
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // run reads the CGB flag at 0x143, so shorter images must stop here.
    if (image.size() < 0x150) {
        std::fprintf(stderr, "sound_bench: cannot read a cartridge image from %s\n", path.c_str());
        return 1;
    }
    if (frames == 0) {
        std::fprintf(stderr, "sound_bench: frame count must be a positive number\n");
        return 1;
    }
    std::printf("%s, %" PRIu64 " frames\n", path.c_str(), frames);
    for (u32 model : {0u, 1u}) {
        for (bool sound : {true, false}) {
            double fps = 0;
            u64 samples = 0;
            if (!run(image, model, sound, frames, &fps, &samples)) {
                std::fprintf(stderr, "sound_bench: cannot start a context\n");
                return 1;
            }
            std::printf("%s sound %-3s %10.1f frames/s  %" PRIu64 " samples\n", model ? "CGB" : "DMG",
                        sound ? "on" : "off", fps, samples);
        }
    }
    const double x = unit_alone(60);
    std::printf("sound unit alone, 4 channels, 4-cycle spans: %.1fx real time (%" PRIu64 " samples)\n", x,
                g_samples);
    return 0;
}
