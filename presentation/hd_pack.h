#pragma once
// Replacement high-resolution images drawn over a few of the game's screens.
#include <SDL.h>

struct GuestContext;

void hd_pack_init(const char* folder);
void hd_pack_reload(SDL_Renderer* renderer);
void hd_pack_shutdown();
void hd_pack_draw_overlay(GuestContext* ctx, SDL_Renderer* renderer, int x, int y, int w, int h);
