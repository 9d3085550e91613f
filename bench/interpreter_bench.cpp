// Interpreter speed: runs a ROM for a fixed number of frames with the empty
// translation (every instruction interpreted) and prints emulated frames per
// second and host CPU seconds.
//
//   interpreter_bench [rom] [frames] [dmg|cgb]
//   rom: a path, or one relative to the test ROM folder
//        (default blargg/cpu_instrs/individual/01-special.gb); frames default 3600.
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"

namespace {

// Validates the arguments, loads one image, builds one context and runs it frame by frame between
// two pairs of clock readings, so loading and setup stay out of the figures. The options must be
// filled in before the context is created, and the ROM loaded before the reset. Bad arguments end
// with code 2, an unreadable image or failed creation with 1.
int usage(const char* why) {
    std::fprintf(stderr, "interpreter_bench: %s\nusage: interpreter_bench [rom] [frames] [dmg|cgb]\n", why);
    return 2;
}

bool read_file(const std::string& path, std::vector<u8>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // An empty file still counts as read; the size check in main turns it away.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom = argc > 1 ? argv[1] : "blargg/cpu_instrs/individual/01-special.gb";
    u64 frames = 3600;
    if (argc > 2) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(argv[2], &end, 10);
        // strtoull accepts a minus sign and wraps, so the sign is tested apart. *end rejects
        // trailing text such as "10x", and errno catches overflow.
        if (errno || !end || *end || argv[2][0] == '-' || v == 0 || v > 100000000ull)
            return usage("frames must be a number from 1 to 100000000");
        frames = v;
    }
    u32 model = 0;
    if (argc > 3) {
        if (std::strcmp(argv[3], "cgb") == 0) model = 1;
        else if (std::strcmp(argv[3], "dmg") != 0) return usage("model must be dmg or cgb");
    }
    if (argc > 4) return usage("too many arguments");

    std::vector<u8> image;
    if (!read_file(rom, &image) && !read_file(std::string(VESPER_ROM_DIR) + "/" + rom, &image)) {
        std::fprintf(stderr, "interpreter_bench: cannot read %s\n", rom.c_str());
        return 1;
    }
    // The cartridge header ends at 0x14F, so this size makes the reads of 0x143 and 0x147 below
    // valid.
    if (image.size() < 0x150) {
        std::fprintf(stderr, "interpreter_bench: %s is not a cartridge image\n", rom.c_str());
        return 1;
    }

    RuntimeOptions opts{};
    opts.model = model;
    // Bit 7 of the CGB flag covers both 0x80 and 0xC0. Compatibility mode needs the CGB model and
    // a ROM without that bit.
    opts.rom_supports_cgb = (image[0x143] & 0x80) ? 1 : 0;
    opts.cgb_compatibility_mode = (model == 1 && !opts.rom_supports_cgb) ? 1 : 0;
    opts.serial_enabled = 1;
    GuestContext* ctx = guest_context_create(&opts);
    if (!ctx || !guest_context_load_rom(ctx, image.data(), image.size())) {
        std::fprintf(stderr, "interpreter_bench: cannot create the machine\n");
        guest_context_destroy(ctx);
        return 1;
    }
    ctx->mbc_type = image[0x147];
    guest_context_reset(ctx);

    const std::clock_t cpu0 = std::clock();
    const auto wall0 = std::chrono::steady_clock::now();
    for (u64 i = 0; i < frames; ++i) {
        guest_begin_frame(ctx);
        // Cleared before each run so that a stop left by one frame is not carried into the next.
        ctx->stopped = 0;
        guest_run(ctx, kFrameCycles);  // ends at the frame or after a frame's cycles
    }
    // std::clock counts processor time, so it can fall below the wall time when the host is busy.
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    std::printf("rom=%s model=%s frames=%" PRIu64 " instructions=%" PRIu64 " cycles=%" PRIu64 "\n", rom.c_str(),
                model ? "cgb" : "dmg", frames, ctx->interpreter_instructions, ctx->total_cycles);
    // Speed is relative to 59.7275 guest frames per second: 3600 frames in one second is about
    // 60.3x. A zero wall time prints 0 instead of dividing by it.
    std::printf("emulated_fps=%.1f host_cpu_seconds=%.3f wall_seconds=%.3f speed=%.1fx\n",
                wall > 0 ? static_cast<double>(frames) / wall : 0.0, cpu, wall,
                wall > 0 ? static_cast<double>(frames) / 59.7275 / wall : 0.0);
    guest_context_destroy(ctx);
    return 0;
}
