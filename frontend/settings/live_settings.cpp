/*
 * Carries user settings between the two files on disk and the live frontend state. At start,
 * built-in values come first, then config.ini by way of the settings struct, then
 * runtime_prefs.ini, so a later source wins where both hold a value, such as the volume. On the
 * way back, save_runtime_prefs copies the live values into settings and writes both files. Binding
 * edits change the frontend tables, clear the matching pressed flags, recompose the joypad and
 * save.
 */
#include "frontend/settings/live_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontend/frontend_state.h"
#include "frontend/input/joypad.h"
#include "frontend/platform/platform.h"
#include "frontend/settings/input_bindings.h"
#include "frontend/settings/runtime_prefs.h"
#include "frontend/settings/settings.h"
#include "persistence/file_access.h"
#include "persistence/snapshot.h"

namespace {

// Copies at most max_chars characters and at most N - 1, so the result is always terminated and a
// longer source is cut without notice. src must be a terminated string, not null.
template <size_t N>
void copy_text(char (&dst)[N], const char* src, size_t max_chars = N - 1) {
    const size_t n = std::min({std::strlen(src), max_chars, N - 1});
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The menu's range; config.ini is not clamped when read, and the audio
// callback multiplies by this value.
i32 clamp_master_volume(i32 v) { return std::clamp(v, 0, 200); }

void prepare_capture_folders() {
    const std::string p = path_normalize("snapshots");
    // With no usable path the snapshot folder and capture_root keep their earlier values.
    if (p.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);  // failures are not fatal: snapshots report their own
    snapshot_set_folder(p.c_str());
    // The dump folder sits beside the snapshots folder, not in it: "/x/snapshots" gives
    // "/x/asset_dump".
    const std::string root = (std::filesystem::path(p).parent_path() / "asset_dump").generic_string();
    copy_text(frontend.capture_root, root.c_str());
}

void copy_display_and_sound_from_settings() {
    const Settings& s = settings;
    frontend.scaling_mode = s.scaling_mode;
    frontend.filter_mode = s.filter_mode;
    frontend.fullscreen = s.fullscreen;
    frontend.vsync = s.vsync;
    frontend.palette_idx = s.palette_idx;
    // Limits the scale to 1..8, so a hand-edited 0 becomes 1 and 20 becomes 8.
    frontend.window_scale = std::clamp(s.window_scale, 1, 8);
    // Zero or a negative value means no speed was given, and the current one stays.
    if (s.speed_percent > 0) frontend.speed_percent = s.speed_percent;
    frontend.audio_enabled = s.audio_enabled;
    frontend.muted.store(s.muted, std::memory_order_relaxed);
    frontend.volume_percent.store(clamp_master_volume(s.audio_volume), std::memory_order_relaxed);
    frontend.latency_ms = s.latency_ms;
    // An empty name leaves the field as it is. platform_load_settings clears it beforehand, so at
    // start that means no device chosen.
    if (s.device_name[0]) copy_text(frontend.audio_device_name, s.device_name);
}

void copy_effects_and_packs_from_settings() {
    const Settings& s = settings;
    frontend.flashlight_enabled = s.flashlight_enabled;
    frontend.flashlight_intensity = s.flashlight_intensity;
    frontend.ambient_darkness = s.ambient_darkness;
    frontend.flashlight_flicker = s.flashlight_flicker;
    frontend.vignette_enabled = s.vignette_enabled;
    frontend.vignette_intensity = s.vignette_intensity;
    frontend.film_grain_enabled = s.film_grain_enabled;
    frontend.grain_intensity = s.grain_intensity;
    frontend.scanlines_enabled = s.scanlines_enabled;
    frontend.scanline_intensity = s.scanline_intensity;
    frontend.crt_mask_enabled = s.crt_mask_enabled;
    frontend.crt_mask_intensity = s.crt_mask_intensity;
    frontend.color_grade_mode = s.color_grade_mode;
    frontend.enable_music_pack.store(s.enable_music_pack, std::memory_order_relaxed);
    copy_text(frontend.music_pack_path, s.music_pack_path, 255);
    frontend.music_volume.store(s.music_volume, std::memory_order_relaxed);
    frontend.duck_percent.store(s.duck_percent, std::memory_order_relaxed);
    frontend.music_loop.store(s.loop, std::memory_order_relaxed);
    frontend.enable_hd_pack = s.enable_hd_pack;
    copy_text(frontend.hd_pack_path, s.hd_pack_path, 255);
    frontend.enable_hd_backgrounds = s.enable_hd_backgrounds;
    frontend.enable_hd_monsters = s.enable_hd_monsters;
    frontend.enable_hd_portraits = s.enable_hd_portraits;
}

// The counterpart of the two functions above. It must run before config_save, or the file would
// get the values settings held before the last live change.
void copy_live_values_to_settings() {
    Settings& s = settings;
    s.scaling_mode = frontend.scaling_mode;
    s.filter_mode = frontend.filter_mode;
    s.fullscreen = frontend.fullscreen;
    s.vsync = frontend.vsync;
    s.palette_idx = frontend.palette_idx;
    s.window_scale = frontend.window_scale;
    s.audio_enabled = frontend.audio_enabled;
    // Keeps bit 0 alone, so settings gets 0 or 1 whatever other bits the live value carries.
    s.muted = frontend.muted.load(std::memory_order_relaxed) & 1;
    s.audio_volume = frontend.volume_percent.load(std::memory_order_relaxed);
    s.latency_ms = frontend.latency_ms;
    copy_text(s.device_name, frontend.audio_device_name);
    s.flashlight_enabled = frontend.flashlight_enabled;
    s.flashlight_intensity = frontend.flashlight_intensity;
    s.ambient_darkness = frontend.ambient_darkness;
    s.flashlight_flicker = frontend.flashlight_flicker;
    s.vignette_enabled = frontend.vignette_enabled;
    s.vignette_intensity = frontend.vignette_intensity;
    s.film_grain_enabled = frontend.film_grain_enabled;
    s.grain_intensity = frontend.grain_intensity;
    s.scanlines_enabled = frontend.scanlines_enabled;
    s.scanline_intensity = frontend.scanline_intensity;
    s.crt_mask_enabled = frontend.crt_mask_enabled;
    s.crt_mask_intensity = frontend.crt_mask_intensity;
    s.color_grade_mode = frontend.color_grade_mode;
    s.enable_music_pack = frontend.enable_music_pack.load(std::memory_order_relaxed);
    copy_text(s.music_pack_path, frontend.music_pack_path);
    s.music_volume = frontend.music_volume.load(std::memory_order_relaxed);
    s.duck_percent = frontend.duck_percent.load(std::memory_order_relaxed);
    s.loop = frontend.music_loop.load(std::memory_order_relaxed);
    s.enable_hd_pack = frontend.enable_hd_pack;
    copy_text(s.hd_pack_path, frontend.hd_pack_path);
    s.enable_hd_backgrounds = frontend.enable_hd_backgrounds;
    s.enable_hd_monsters = frontend.enable_hd_monsters;
    s.enable_hd_portraits = frontend.enable_hd_portraits;
}

bool valid_action_slot(int action, int slot) {
    return action >= 0 && action < kActionCount && slot >= 0 && slot < kBindingSlots;
}

}  // namespace

// The order of steps matters here: each source overwrites what the one before it set, and values a
// source leaves out keep what they had.
void platform_load_settings() {
    frontend.audio_enabled = 1;
    frontend.muted.store(0, std::memory_order_relaxed);
    frontend.latency_ms = 80;
    frontend.volume_percent.store(100, std::memory_order_relaxed);
    frontend.audio_device_name[0] = '\0';

    // Defaults go in before runtime_prefs.ini is read, because that file is applied line by line:
    // an action with a missing or refused line keeps its default.
    bindings_set_defaults();
    bindings_release_held_inputs();
    frontend.max_speed = 0;
    frontend.save_slot = 0;
    frontend.slot_message[0] = '\0';

    const std::string path = path_normalize("config.ini");
    if (!path.empty()) config_set_path(path.c_str());
    const ConfigLoadResult loaded = config_load_file(nullptr);

    prepare_capture_folders();
    copy_display_and_sound_from_settings();
    orientation_hint_set(settings.orientation_lock);
    // The file is rewritten at every start, but never over one that exists
    // and could not be read: that would replace the user's settings with
    // the defaults.
    if (loaded != ConfigLoadResult::Unreadable) (void)config_save(nullptr);
    copy_effects_and_packs_from_settings();

    // Read last, so its audio values override those from config.ini. The joypad is composed after
    // that, once the bindings and the cleared input flags are final.
    runtime_prefs_load();
    joypad_compose();
}

// Neither result is passed on, so callers cannot tell that a save failed; runtime_prefs_write
// prints its own message.
void save_runtime_prefs() {
    copy_live_values_to_settings();
    (void)config_save(nullptr);
    (void)runtime_prefs_write();
}

// An invalid action or slot, or an unknown table, changes no binding, but the joypad is still
// recomposed and the preferences saved.
void assign_binding(int table, int action, int slot, InputBinding binding) {
    if (valid_action_slot(action, slot)) {
        // The pressed flags are flat arrays with one entry per binding: action 10, slot 1 is entry
        // 10 * 2 + 1 = 21.
        const int held = action * kBindingSlots + slot;
        if (table == TABLE_KEYBOARD) {
            frontend.keyboard_bindings[action][slot] = binding;
            // Without this, replacing the binding of a key that is still down would leave the
            // action held, since its release no longer matches the new binding.
            frontend.key_pressed[held] = 0;
        } else if (table == TABLE_CONTROLLER) {
            frontend.controller_bindings[action][slot] = binding;
            frontend.pad_pressed[held] = 0;
            frontend.axis_pressed[held] = 0;
            // The axis flag was just cleared, so the axis states are worked out again with the new
            // binding in place.
            update_axis_binding_states();
        }
    }
    joypad_compose();
    save_runtime_prefs();
}

void finish_binding_capture(InputBinding binding) {
    // The capture fields say where the binding goes, so they are used before being cleared below.
    // When no capture is running, the binding is dropped and the fields are just cleared.
    if (frontend.capture_active == 1)
        assign_binding(frontend.capture_type, frontend.capture_action, frontend.capture_slot, binding);
    frontend.capture_active = 0;
    frontend.capture_type = 0;
    frontend.capture_slot = 0;
}

void reset_default_bindings() {
    bindings_set_defaults();
    // Comes after the tables change and before the joypad is composed, so no press made under the
    // old bindings carries over into the new ones.
    bindings_release_held_inputs();
    joypad_compose();
    save_runtime_prefs();
}
