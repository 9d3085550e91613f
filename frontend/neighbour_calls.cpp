#include "frontend/neighbour_calls.h"

#include "frontend/platform_headless.h"

// Scripts are accepted and ignored until input automation lands.
bool neighbour_input_script_install(const char*) { return true; }
void neighbour_input_record_start(const char*) {}
void neighbour_dump_frames_set(const char*) {}
void neighbour_snapshot_frames_set(const char*) {}
void neighbour_composed_frames_set(const char*) {}
void neighbour_dump_present_frames_set(const char*) {}
void neighbour_screenshot_prefix_set(const char*) {}

void neighbour_audio_stats_set_logging(bool) {}

// Headless runs present nothing; the presenter brings the windowed forms.
void neighbour_present_new_frame(const u32*) {}
void neighbour_present_repeat(const u32*) {}
void neighbour_present_blank() {}
PresentTimes neighbour_frame_timing_get() { return PresentTimes{0, 0, 0, 0, frame_pace_last_wait_ms()}; }

