#include "frontend/neighbour_calls.h"

#include <filesystem>
#include <system_error>

#include "frontend/platform_headless.h"

// Scripts are accepted and ignored until input automation lands.
bool neighbour_input_script_install(const char*) { return true; }
void neighbour_input_record_start(const char*) {}
void neighbour_dump_frames_set(const char*) {}
void neighbour_snapshot_frames_set(const char*) {}
void neighbour_composed_frames_set(const char*) {}
void neighbour_dump_present_frames_set(const char*) {}
void neighbour_screenshot_prefix_set(const char*) {}

// Until persistence lands: the folder must exist; nothing is remembered.
bool neighbour_set_save_directory(const char* dir) {
    if (!dir || !*dir) return true;
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec);
}
// No save-state or JSON writer yet: report failure rather than pretend.
bool neighbour_savestate_read(GuestContext*, const char*) { return false; }
bool neighbour_savestate_write(GuestContext*, const char*) { return false; }
bool neighbour_write_state_json(GuestContext*, const char*) { return false; }

void neighbour_audio_debug_capture_enable(bool) {}
void neighbour_audio_debug_capture_seconds(i32) {}
void neighbour_audio_debug_trace_enable(bool) {}
void neighbour_audio_stats_set_logging(bool) {}

// Headless runs present nothing; the presenter brings the windowed forms.
void neighbour_present_new_frame(const u32*) {}
void neighbour_present_repeat(const u32*) {}
void neighbour_present_blank() {}
PresentTimes neighbour_frame_timing_get() { return PresentTimes{0, 0, 0, 0, frame_pace_last_wait_ms()}; }

bool neighbour_differential_available() { return false; }

// The dispatcher owns this name table; weak so its definition wins once it lands.
__attribute__((weak)) const char* fallback_reason_name(u32 reason) {
    switch (reason) {
    case 1: return "address_not_compiled";
    case 2: return "bank_not_compiled";
    case 3: return "page_not_compiled";
    case 4: return "writable_hram";
    default: return "unknown";
    }
}
