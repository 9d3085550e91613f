#pragma once
// The user's settings as config.ini holds them: one process-wide record, in
// the file's key order. Loading never clamps; each value is limited where it
// is used. Most values are copied into live values of the frontend at start.
#include "core/types.h"

struct Settings {
    // [Display]
    i32 widescreen_mode;  // 0 native 160, 1 widescreen 256, 2 ultrawide 336
    i32 scaling_mode;     // 0 Pixel Perfect, 1 Aspect Fit, 2 Aspect Fill, 3 Stretch
    i32 filter_mode;      // 0 nearest, 1 linear
    u8 fullscreen;
    i32 window_scale;
    u8 vsync;
    i32 palette_idx;  // 0 none, 1 grey, 2 amber
    i32 orientation_lock;
    // [Lighting]
    u8 flashlight_enabled;
    i32 flashlight_intensity;
    i32 ambient_darkness;
    u8 flashlight_flicker;
    // [Atmosphere]
    u8 vignette_enabled;
    i32 vignette_intensity;
    u8 film_grain_enabled;
    i32 grain_intensity;
    u8 scanlines_enabled;
    i32 scanline_intensity;
    u8 crt_mask_enabled;
    i32 crt_mask_intensity;
    i32 color_grade_mode;
    // [HDPack]
    u8 enable_hd_pack;
    char hd_pack_path[256];
    u8 enable_hd_backgrounds;
    u8 enable_hd_monsters;
    u8 enable_hd_portraits;
    // [MusicPack]
    u8 enable_music_pack;
    char music_pack_path[256];
    i32 music_volume;  // key "volume" of [MusicPack]
    i32 duck_percent;
    u8 loop;
    // [Audio]
    u8 audio_enabled;  // key "enabled"
    u8 muted;
    i32 audio_volume;  // key "volume" of [Audio]
    char device_name[128];
    i32 latency_ms;
    // [Cheats]
    u8 infinite_health;
    u8 infinite_ammo;
    u8 one_hit_kill;
    u8 freeze_reticle;
    u8 all_weapons;
    u8 infinite_items;
    // [Gameplay]
    i32 dash_mode;  // 0 off, 1 hold to run, 2 always run
    i32 dash_speed_percent;
    u8 dash_button_b;
    // [General]
    char last_rom_path[512];
    u8 auto_save_state_on_exit;
    i32 speed_percent;
};

extern Settings settings;

// The settings-file path, "config.ini" until set.
void config_set_path(const char* path);
const char* config_get_path();
void config_fill_defaults(Settings* s);
enum class ConfigLoadResult {
    Read,        // the file was read into the record
    Missing,     // no file: defaults in the record and written to the file
    Unreadable,  // a file exists but could not be read: defaults in the
                 // record, the file left as it is
};
// A null or empty path means the stored one. The record is reset to the
// defaults before reading.
ConfigLoadResult config_load_file(const char* path);
// config_load_file, true when the file was read.
bool config_load(const char* path);
// True only when the whole file reached the disk.
bool config_save(const char* path);
