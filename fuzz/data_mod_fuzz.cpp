// Data-mod reader. The image size and SHA-256 in the header are set to the
// context's so inputs reach the entry handling; an activated mod is then
// read through across the whole image.
#include <cstring>
#include <vector>

#include "core/guest_context.h"
#include "frontend/entry/data_mod.h"
#include "frontend/entry/sha256.h"
#include "fuzz_support.h"
#include "support/rom_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const RomBuilder rom = RomBuilder(0x8000, 0x00, 0x00).title("FUZZMOD");
    static GuestContext* ctx = [] {
        GuestContext* c = guest_context_create(nullptr);
        if (!c || !guest_context_load_rom(c, rom.data(), rom.size())) std::abort();
        return c;
    }();
    static const std::vector<u8> digest = [] {
        std::vector<u8> d(32);
        sha256(ctx->rom, ctx->rom_size, d.data());
        return d;
    }();
    std::vector<u8> bytes(data, data + size);
    if (bytes.size() >= 56) {
        const u64 rom_size = ctx->rom_size;
        std::memcpy(&bytes[16], &rom_size, 8);
        std::memcpy(&bytes[24], digest.data(), digest.size());
    }
    const std::string path = fuzz_scratch_dir() + "/input.gbdmod";
    fuzz_write_file(path, bytes.data(), bytes.size());
    if (data_mod_activate(ctx, path.c_str()) == DATA_MOD_OK) {
        u64 sum = 0;
        for (u64 i = 0; i <= ctx->rom_size; ++i) sum += rom_read_patched(ctx, i, false);
        if (sum == 0xFFFFFFFFFFFFFFFFull) __builtin_trap();
    } else if (ctx->data_mod) {
        __builtin_trap();  // a refused mod leaves none behind
    }
    data_mod_release(ctx);
    return 0;
}
