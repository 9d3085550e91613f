#pragma once
// DMG OAM corruption by CPU accesses to FE00-FEFF during OAM scan.
#include "core/types.h"

struct GuestContext;

void oam_bug_write(GuestContext* ctx, u16 address);
void oam_bug_read(GuestContext* ctx, u16 address);
// The [OAM-WRITE] trace line; a null reason prints "-".
void trace_oam_write(GuestContext* ctx, u16 address, u8 value, bool accepted, const char* reason);
