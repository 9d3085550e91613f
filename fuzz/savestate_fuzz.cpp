// Save-state reader. The image hash and size in the header are set to the
// context's, so inputs reach the section and core-block handling; a loaded
// state is then run for a while so any index the reader failed to clamp
// shows up under the sanitizers, and it must finish its frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "fuzz_support.h"
#include "persistence/savestate.h"
#include "support/rom_builder.h"

namespace {

const RomBuilder& fuzz_rom() {
    static const RomBuilder rom = RomBuilder(0x8000, 0x1B, 0x03).title("FUZZSTATE").tag_banks();
    return rom;
}

GuestContext* make_context(bool cgb) {
    RuntimeOptions o{};
    o.model = cgb ? 1 : 0;
    o.audio_enabled = 1;
    o.serial_enabled = 1;
    GuestContext* ctx = guest_context_create(&o);
    if (!ctx) std::abort();
    guest_context_load_rom(ctx, fuzz_rom().data(), fuzz_rom().size());
    ctx->mbc_type = fuzz_rom().bytes[0x147];
    guest_context_reset(ctx);
    return ctx;
}

FuzzMachine& machine(bool cgb) {
    static FuzzMachine* dmg = new FuzzMachine(make_context(false));
    static FuzzMachine* colour = new FuzzMachine(make_context(true));
    return cgb ? *colour : *dmg;
}

// A frame in progress ends within one more frame's time; twice that, and
// a line over, is generous.
constexpr u32 kFrameBound = 2 * kFrameCycles + 456;

void run_frames(GuestContext* ctx, int frames) {
    for (int i = 0; i < frames; ++i) {
        guest_begin_frame(ctx);
        ctx->stopped = 0;
        guest_run(ctx, kFrameCycles);
    }
}

}  // namespace

// With VESPER_FUZZ_SEED set, writes a valid state there first (the seed the
// script adds to the corpus; it is too large to keep in the repository).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("VESPER_FUZZ_SEED")) {
        GuestContext* ctx = machine(true).restore();
        run_frames(ctx, 3);
        if (!savestate_write(ctx, seed)) std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    std::vector<u8> bytes(data, data + size);
    const bool cgb = size > 52 ? (data[52] & 1) != 0 : true;  // the header's unchecked reserved word
    GuestContext* ctx = machine(cgb).restore();
    static const u64 hash = savestate_rom_hash(ctx->rom, ctx->rom_size);  // one image for both models
    if (bytes.size() >= 20) {
        const u32 rom_size = static_cast<u32>(ctx->rom_size);
        std::memcpy(&bytes[8], &hash, 8);
        std::memcpy(&bytes[16], &rom_size, 4);
    }
    const std::string path = fuzz_scratch_dir() + "/input.state";
    fuzz_write_file(path, bytes.data(), bytes.size());
    if (!savestate_read(ctx, path.c_str())) return 0;
    // One frame passes every line and mode with the restored banks, indices
    // and unit records. With the LCD on, that frame must end within its
    // bound: a state that leaves the picture unit stuck stops the run's time
    // (--limit-frames would never end). Only the guest switching the LCD
    // itself excuses a frame that does not end.
    // The LCD counts as on when either the unit or FF40 says so: the guest
    // reads one, the frame follows the other.
    auto lcd_on = [ctx] { return ctx->ppu && ((ctx->ppu->lcdc | ctx->io[0x40]) & 0x80); };
    const bool on_at_load = lcd_on();
    guest_begin_frame(ctx);
    ctx->stopped = 0;
    guest_run(ctx, kFrameBound);
    if (on_at_load && lcd_on() && !ctx->frame_done && ctx->lcd_transitions == 0) {
        std::fprintf(stderr, "loaded state did not finish a frame within %u cycles (line %u, mode %u)\n", kFrameBound,
                     ctx->ppu->line, ctx->ppu->mode);
        std::abort();
    }
    return 0;
}
