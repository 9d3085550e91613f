/*
 * SDL events go in together with a width and height; separate calls read back nibbles and flags.
 */
#pragma once
// The on-screen touch gamepad.
#include <SDL.h>

#include "core/types.h"

void touch_handle_event(const SDL_Event& ev, int width, int height);
void touch_draw_overlay(SDL_Renderer* renderer, int width, int height);
u8 touch_dpad_nibble();
u8 touch_button_nibble();
bool touch_dash_held();
bool touch_menu_requested();
void touch_clear_menu_request();
