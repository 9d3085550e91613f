#include "frontend/neighbour_calls.h"

#include "audio/apu_debug.h"
#include "frontend/platform_headless.h"
#include "persistence/save_identity.h"
#include "persistence/savestate.h"
#include "persistence/state_json.h"

// Scripts are accepted and ignored until input automation lands.
bool neighbour_input_script_install(const char*) { return true; }
void neighbour_input_record_start(const char*) {}
void neighbour_dump_frames_set(const char*) {}
void neighbour_snapshot_frames_set(const char*) {}
void neighbour_composed_frames_set(const char*) {}
void neighbour_dump_present_frames_set(const char*) {}
void neighbour_screenshot_prefix_set(const char*) {}

bool neighbour_set_save_directory(const char* dir) { return set_save_directory(dir); }
bool neighbour_savestate_read(GuestContext* ctx, const char* path) { return savestate_read(ctx, path); }
bool neighbour_savestate_write(GuestContext* ctx, const char* path) { return savestate_write(ctx, path); }
bool neighbour_write_state_json(GuestContext* ctx, const char* path) { return write_state_json(ctx, path); }

void neighbour_audio_debug_capture_enable(bool on) { audio_debug_capture_enable(on); }
// A negative length would wrap to years of capture.
void neighbour_audio_debug_capture_seconds(i32 seconds) {
    audio_debug_capture_seconds(seconds < 0 ? 0u : static_cast<u32>(seconds));
}
void neighbour_audio_debug_trace_enable(bool on) { audio_debug_trace_enable(on); }
void neighbour_audio_stats_set_logging(bool) {}

// Headless runs present nothing; the presenter brings the windowed forms.
void neighbour_present_new_frame(const u32*) {}
void neighbour_present_repeat(const u32*) {}
void neighbour_present_blank() {}
PresentTimes neighbour_frame_timing_get() { return PresentTimes{0, 0, 0, 0, frame_pace_last_wait_ms()}; }

bool neighbour_differential_available() { return true; }

