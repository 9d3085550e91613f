#pragma once
// The 256-byte start options copied into every context. Save states store the
// record byte for byte, so its layout is a file format: never reorder fields.
#include <cstddef>

#include "core/types.h"

struct HostConfiguration {
    u8 present;
    u8 applied;
    u8 enabled;
    u8 reserved_43[69];
    char policy_id[76];
    char sha256[68];
};

struct RuntimeOptions {
    u32 model;                  // 0 DMG, 1 CGB
    u8 cgb_compatibility_mode;  // a CGB runs a DMG cartridge
    u8 rom_supports_cgb;
    u8 rom_cgb_only;
    u8 reserved_7;
    u8 audio_enabled;
    u8 serial_enabled;
    u8 reserved_10[2];
    u32 reserved_value;  // built-in 100; nothing reads it
    u8 rtc_override;
    u8 reserved_17[7];
    u64 rtc_unix_time;
    u8 ignore_rtc_persistence;
    u8 native_presentation;
    u8 reserved_34[6];
    HostConfiguration host_configuration;
};

static_assert(sizeof(RuntimeOptions) == 256);
static_assert(offsetof(RuntimeOptions, cgb_compatibility_mode) == 4);
static_assert(offsetof(RuntimeOptions, audio_enabled) == 8);
static_assert(offsetof(RuntimeOptions, serial_enabled) == 9);
static_assert(offsetof(RuntimeOptions, reserved_value) == 12);
static_assert(offsetof(RuntimeOptions, rtc_override) == 16);
static_assert(offsetof(RuntimeOptions, rtc_unix_time) == 24);
static_assert(offsetof(RuntimeOptions, ignore_rtc_persistence) == 32);
static_assert(offsetof(RuntimeOptions, native_presentation) == 33);
static_assert(offsetof(RuntimeOptions, host_configuration) == 40);
static_assert(offsetof(RuntimeOptions, host_configuration.policy_id) == 112);
static_assert(offsetof(RuntimeOptions, host_configuration.sha256) == 188);
