#pragma once
// The frontend's state: SDL objects, flags, live copies of the user's
// settings, bindings and held inputs. One instance, `frontend`, on the main
// thread; the few values the audio callback reads are relaxed atomics.
#include <SDL.h>

#include <atomic>

#include "core/types.h"
#include "frontend/settings/input_bindings.h"

struct GuestContext;

constexpr int kHeldStates = kActionCount * kBindingSlots;  // index action * 2 + slot

struct FrontendState {
    GuestContext* ctx = nullptr;

    // Platform
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    i32 texture_width = 0, texture_height = 0;
    u8 headless = 0;
    u8 focus_paused = 0;
    u8 render_reset = 0;
    bool sdl_started = false;
    bool imgui_started = false;

    // Window and display (live values)
    u8 fullscreen = 0;
    i32 window_scale = 1;
    i32 window_width = 160, window_height = 144;
    i32 viewport_x = 0, viewport_y = 0, viewport_width = 160, viewport_height = 144;
    i32 scaling_mode = 0;
    i32 filter_mode = 0;
    u8 vsync = 0;
    i32 palette_idx = 0;
    u8 smooth_lcd = 1;  // present and pace inside long frames

    // Menu, overlay and speed
    u8 menu_open = 0;
    u8 overlay_visible = 0;
    u8 max_speed = 0;
    u8 fast_forward_held = 0;
    u8 dash_active = 0;
    u8 run_latch = 0;
    i32 speed_percent = 100;
    u8 action_states[kActionCount] = {};

    // Joypad nibbles, active low
    u8 host_buttons = 0xFF, host_directions = 0xFF;
    u8 script_buttons = 0xFF, script_directions = 0xFF;

    // Bindings, held inputs and capture
    BindingTableData keyboard_bindings = {};
    BindingTableData controller_bindings = {};
    u8 key_pressed[kHeldStates] = {};
    u8 pad_pressed[kHeldStates] = {};
    u8 axis_pressed[kHeldStates] = {};
    i16 axis_values[6] = {};
    u8 capture_active = 0;
    i32 capture_type = 0, capture_action = 0, capture_slot = 0;

    // Game controller
    SDL_GameController* controller = nullptr;
    i32 controller_type = 0;
    i32 controller_family = 0;  // 0 generic, 1 Xbox-style, 2 PlayStation-style, 3 Nintendo-style
    char controller_name[128] = {};

    // Sound (live values); the audio callback reads the atomics
    u8 audio_enabled = 1;
    std::atomic<u8> muted{0};
    std::atomic<i32> volume_percent{100};  // master volume, 0..200
    i32 latency_ms = 80;
    char audio_device_name[256] = {};

    // Save states, snapshots and captures
    i32 save_slot = 0;
    char slot_message[512] = {};  // a slot path and its outcome
    u64 slot_message_ticks = 0;   // SDL_GetTicks64 when it was last set: shown over the game for a while
    char snapshot_message[512] = {};
    char capture_root[512] = {};

    // Lighting (live values)
    u8 flashlight_enabled = 0;
    i32 flashlight_intensity = 0;
    i32 ambient_darkness = 0;
    u8 flashlight_flicker = 0;
    // Atmosphere (live values)
    u8 vignette_enabled = 0;
    i32 vignette_intensity = 0;
    u8 film_grain_enabled = 0;
    i32 grain_intensity = 0;
    u8 scanlines_enabled = 0;
    i32 scanline_intensity = 0;
    u8 crt_mask_enabled = 0;
    i32 crt_mask_intensity = 0;
    i32 color_grade_mode = 0;
    // HD texture pack (live values)
    u8 enable_hd_pack = 0;
    char hd_pack_path[256] = {};
    u8 enable_hd_backgrounds = 0;
    u8 enable_hd_monsters = 0;
    u8 enable_hd_portraits = 0;
    // Music pack (live values); the audio callback reads the atomics
    std::atomic<u8> enable_music_pack{0};
    char music_pack_path[256] = {};
    std::atomic<i32> music_volume{0};
    std::atomic<i32> duck_percent{0};
    std::atomic<u8> music_loop{0};
};

extern FrontendState frontend;
