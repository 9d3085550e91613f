#pragma once
// The on-screen touch gamepad: d-pad, A, B, Select, Start, dash, and the
// menu and show/hide buttons in the top corners. Up to ten fingers; the
// union of their buttons feeds the joypad, the dash and the menu toggle.
// Its settings last for the run only.
#include <SDL.h>

#include "core/types.h"

enum TouchButtonMask : u32 {
    TOUCH_UP = 0x1,
    TOUCH_DOWN = 0x2,
    TOUCH_LEFT = 0x4,
    TOUCH_RIGHT = 0x8,
    TOUCH_A = 0x10,
    TOUCH_B = 0x20,
    TOUCH_SELECT = 0x40,
    TOUCH_START = 0x80,
    TOUCH_MENU = 0x100,
    TOUCH_SHOW_HIDE = 0x200,
    TOUCH_DASH = 0x400,
};

constexpr int kTouchFingers = 10;

struct TouchFinger {
    i64 id;
    float x, y;  // normalised 0..1
    u32 buttons;
    u8 used;
};

struct TouchControls {
    // Settings (the menu changes them)
    u8 enabled = 0;
    u8 show = 1;
    u8 auto_hide = 1;
    i32 opacity = 65;  // percent
    u8 haptics = 1;    // kept, not used
    float scale = 1.0f;
    // State
    u8 controller_in_use = 0;
    TouchFinger fingers[kTouchFingers] = {};
    u32 buttons = 0;
    u8 menu_request = 0;
};

extern TouchControls touch_controls;

struct TouchPoint {
    float x, y;
};
// Element centres in output pixels; portrait when taller than wide.
struct TouchLayout {
    float s;  // scale: max(0.6, min(W, H) / 480 * TouchControls.scale)
    bool portrait;
    TouchPoint show_hide, menu, dpad, a, b, dash, select, start;
};
TouchLayout touch_layout(int width, int height);

// Every event, with the renderer's output size.
void touch_handle_event(const SDL_Event& ev, int width, int height);
// Buttons under a normalised position.
u32 touch_hit_test(float x, float y, int width, int height);
// Drawn over the picture with SDL primitives.
void touch_draw_overlay(SDL_Renderer* renderer, int width, int height);
// The gamepad shows and takes input: enabled, shown, and not auto-hidden by
// a controller in use.
bool touch_gamepad_active();
// Active-low nibbles for joypad_compose (upper four bits 1).
u8 touch_dpad_nibble();
u8 touch_button_nibble();
bool touch_dash_held();
bool touch_menu_requested();
void touch_clear_menu_request();
