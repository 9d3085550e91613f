/*
 * Reads the cartridge image as it is, giving FF without an image or past its end.
 */
#include "frontend/data_mod.h"

#include "core/guest_context.h"

void data_mod_release(GuestContext* ctx) {
    if (ctx) ctx->data_mod = nullptr;
}

u8 rom_read_patched(const GuestContext* ctx, u64 offset, bool) {
    if (!ctx || !ctx->rom || offset >= ctx->rom_size) return 0xFF;
    return ctx->rom[offset];
}
