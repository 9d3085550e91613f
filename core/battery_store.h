#pragma once
// Battery RAM and clock persistence: the steps the context life cycle calls.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

void load_battery_ram(GuestContext* ctx);
void load_rtc(GuestContext* ctx);
bool save_battery_ram(GuestContext* ctx, const u8* bytes, size_t size);
bool persistence_save(GuestContext* ctx);
void rtc_advance_seconds(GuestContext* ctx, u64 seconds);
