#pragma once
// Streaming texture, viewport, fullscreen and window scale.
bool texture_recreate();
void apply_scale_filter();
void viewport_update();
void set_fullscreen(bool on);
void apply_window_scale();
void reset_display_defaults();
