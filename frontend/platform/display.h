#pragma once
// Streaming texture, viewport, fullscreen and window scale.
bool texture_recreate();
void apply_scale_filter();
void viewport_update();
void set_fullscreen(bool on);
// A window larger than its display's usable area is made to fit it (its
// shape kept) and centred there; nothing for one that fits or fullscreen.
void fit_window_to_display();
// Sizes the window for the scale, within the display's usable area.
void apply_window_scale();
void reset_display_defaults();
