// Stand-ins for the HD texture pack and the music pack until they land.
#include "presentation/hd_pack.h"
#include "presentation/music_pack.h"

void hd_pack_init(const char*) {}
void hd_pack_reload(SDL_Renderer*) {}
void hd_pack_shutdown() {}
void hd_pack_draw_overlay(GuestContext*, SDL_Renderer*, int, int, int, int) {}

void music_pack_init(const char*) {}
void music_pack_shutdown() {}
void music_pack_set_audio_device(u32) {}
void music_pack_play_track(int) {}
int music_pack_duck_percent() { return 100; }
void music_pack_mix(i16*, int) {}
