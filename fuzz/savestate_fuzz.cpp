// Save-state reader. The image hash and size in the header are set to the
// context's, so inputs reach the section and core-block handling; a loaded
// state is then run for a while so any index the reader failed to clamp
// shows up under the sanitizers.
#include <cstring>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "fuzz_support.h"
#include "persistence/savestate.h"
#include "support/rom_builder.h"

namespace {

const RomBuilder& fuzz_rom() {
    static const RomBuilder rom = RomBuilder(0x10000, 0x1B, 0x03).title("FUZZSTATE").tag_banks();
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

}  // namespace

// With VESPER_FUZZ_SEED set, writes a valid state there first (the seed the
// script adds to the corpus; it is too large to keep in the repository).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seed = std::getenv("VESPER_FUZZ_SEED")) {
        GuestContext* ctx = make_context(true);
        for (int i = 0; i < 3; ++i) {
            guest_begin_frame(ctx);
            ctx->stopped = 0;
            guest_run(ctx, kFrameCycles);
        }
        if (!savestate_write(ctx, seed)) std::abort();
        guest_context_destroy(ctx);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    std::vector<u8> bytes(data, data + size);
    const bool cgb = size > 52 ? (data[52] & 1) != 0 : true;  // the header's unchecked reserved word
    GuestContext* ctx = make_context(cgb);
    if (bytes.size() >= 20) {
        const u64 hash = savestate_rom_hash(ctx->rom, ctx->rom_size);
        const u32 rom_size = static_cast<u32>(ctx->rom_size);
        std::memcpy(&bytes[8], &hash, 8);
        std::memcpy(&bytes[16], &rom_size, 4);
    }
    const std::string path = fuzz_scratch_dir() + "/input.state";
    fuzz_write_file(path, bytes.data(), bytes.size());
    if (savestate_read(ctx, path.c_str())) {
        for (int i = 0; i < 2; ++i) {
            guest_begin_frame(ctx);
            ctx->stopped = 0;
            guest_run(ctx, kFrameCycles);
        }
    }
    guest_context_destroy(ctx);
    return 0;
}
