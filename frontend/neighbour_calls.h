#pragma once
// Operations of other subsystems that start-up and the run loop call but
// that have not landed yet. Each body is the one call to wire in; until then
// it says plainly what it does instead.
#include "core/types.h"

struct GuestContext;

// Input scripts, recording, frame lists and screenshots.
bool neighbour_input_script_install(const char* script);
void neighbour_input_record_start(const char* path);
void neighbour_dump_frames_set(const char* list);
void neighbour_snapshot_frames_set(const char* list);
void neighbour_composed_frames_set(const char* list);
void neighbour_dump_present_frames_set(const char* list);
void neighbour_screenshot_prefix_set(const char* prefix);

// Persistence.
bool neighbour_set_save_directory(const char* dir);
bool neighbour_savestate_read(GuestContext* ctx, const char* path);
bool neighbour_savestate_write(GuestContext* ctx, const char* path);
bool neighbour_write_state_json(GuestContext* ctx, const char* path);

// Sound diagnostics.
void neighbour_audio_debug_capture_enable(bool on);
void neighbour_audio_debug_capture_seconds(i32 seconds);
void neighbour_audio_debug_trace_enable(bool on);
void neighbour_audio_stats_set_logging(bool on);

// Presenter: frame timings of the last present, in milliseconds.
struct PresentTimes {
    double upload_ms, compose_ms, present_ms, render_ms, vsync_ms;
};
void neighbour_present_new_frame(const u32* frame);
void neighbour_present_repeat(const u32* frame);
void neighbour_present_blank();
PresentTimes neighbour_frame_timing_get();

// Differential tester: false when it is not part of this build.
bool neighbour_differential_available();
