// Stand-ins for the widescreen composer, lighting, atmosphere and cheats
// until they land: the picture passes through unchanged.
#include "frontend/settings.h"
#include "presentation/atmosphere.h"
#include "presentation/cheats.h"
#include "presentation/flashlight.h"
#include "presentation/widescreen.h"

int widescreen_output_width() { return 160; }
int widescreen_output_height() { return 144; }
void widescreen_cache_reset() {}
void widescreen_compose(GuestContext*, const u32*, u32*, int*, int*) {}

void flashlight_reset() {}
int update_facing_direction(u8) { return 0; }
void apply_flashlight(GuestContext*, u32*, int, int) {}

void atmosphere_reset() {}
void atmosphere_apply(GuestContext*, u32*, int, int) {}

void cheats_apply_frame(GuestContext*) {}
