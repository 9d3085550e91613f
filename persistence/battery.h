#pragma once
// Battery RAM (.sav) and MBC3 clock (.rtc) persistence: the core-side steps
// the context life cycle calls, and the host-side file functions the
// frontend installs as host callback slots 4-7.
#include <cstddef>

#include "core/battery_store.h"
#include "core/types.h"

struct GuestContext;

constexpr u32 kRtcMagic = 0x47525443;  // bytes 43 54 52 47
constexpr u32 kRtcVersion = 2;
constexpr size_t kRtcRecordSize = 40;

// Core side: declared in core/battery_store.h.

// Host side: slots battery_load, battery_save, rtc_load, rtc_save.
bool battery_load_file(GuestContext* ctx, const char* name, u8* buffer, size_t size);
bool battery_save_file(GuestContext* ctx, const char* name, const u8* bytes, size_t size);
bool rtc_load_file(GuestContext* ctx, const char* name, u8* buffer, size_t size);
bool rtc_save_file(GuestContext* ctx, const char* name, const u8* bytes, size_t size);

// Wall-clock seconds used for the clock: the --rtc-unix-time override when
// set, else the system time (0 when not positive).
u64 rtc_wall_clock_now(const GuestContext* ctx);
