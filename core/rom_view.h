#pragma once
// The cartridge image as the guest sees it, with any data mod laid over it.
#include "core/types.h"

struct GuestContext;

// The image byte at offset as the guest sees it; raw ignores the data mod.
u8 rom_read_patched(const GuestContext* ctx, u64 offset, bool raw);
// Drops the context's data mod, if any.
void data_mod_release(GuestContext* ctx);
