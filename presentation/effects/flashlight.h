#pragma once
// The flashlight: darkens the composed picture outside a cone of light that
// starts at the picture's centre (where the player stands while exploring)
// and points the way the d-pad was last pressed. Only exploration scenes
// with sprites on screen are lit; other screens are left alone. The cone
// shapes of the four facings are kept as light maps and rebuilt only when
// the picture size, beam angle or reach change.
#include "core/types.h"

struct GuestContext;

constexpr int kLightMapWidth = 336;
constexpr int kLightMapHeight = 144;

enum Facing : u32 { FACING_DOWN = 0, FACING_UP = 1, FACING_LEFT = 2, FACING_RIGHT = 3 };

struct FlashlightState {
    u32 facing;
    u32 frame_counter;  // frames the light was applied on; drives the flicker
    i32 map_width, map_height;
    i32 map_angle, map_reach;
    u8 light_maps[4][kLightMapHeight][kLightMapWidth];  // [facing][row][column], 0 dark .. 255 full light
};

extern FlashlightState flashlight_state;

// The beam's shape: set by the menu (angle 30..120, reach 60..250) and kept
// for the run only.
extern i32 beam_angle_deg;
extern i32 beam_reach_px;

void flashlight_reset();
// directions: the active-low direction nibble of the composed joypad (bit 0
// right, 1 left, 2 up, 3 down). Returns the facing, unchanged when none is held.
int update_facing_direction(u8 directions);
// picture: width x height words, row stride width.
void apply_flashlight(GuestContext* ctx, u32* picture, int width, int height);
