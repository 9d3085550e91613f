#pragma once
// Platform start and stop. Only the headless platform exists so far: SDL is
// started for its timers alone; no window, renderer, sound device, packs or
// menu. A run that asks for a window runs headless and says so once.
#include "core/types.h"

struct GuestContext;

// The fields of the frontend state that exist so far.
struct FrontendState {
    GuestContext* ctx;
    u8 headless;
    u8 smooth_lcd;  // present and pace inside long frames
    u8 focus_paused;
    u8 host_buttons, host_directions;
    u8 script_buttons, script_directions;
    i32 window_scale, window_width, window_height;
    bool sdl_started;
};
extern FrontendState frontend;

void platform_set_headless(bool on);
bool platform_init(int start_scale);
void platform_shutdown();
// After each slice of the normal loop; false when the run must end.
bool platform_poll(GuestContext* ctx);
void joypad_compose();

// PLINTHOS_BENCHMARK's accepted spellings of "on".
bool benchmark_env_enabled(const char* value);

// Frame pacing. Headless and focus-paused runs are not paced.
void frame_pace(u32 cycles);
double frame_pace_last_wait_ms();
bool smooth_lcd_get();
void smooth_lcd_set(bool on);
