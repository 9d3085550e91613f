#pragma once
// Data-mod overlay on the cartridge image. PLACEHOLDER until data mods land:
// there is never an overlay, so every read is the image byte.
#include "core/types.h"

struct GuestContext;

void data_mod_release(GuestContext* ctx);
u8 rom_read_patched(const GuestContext* ctx, u64 offset, bool raw);
