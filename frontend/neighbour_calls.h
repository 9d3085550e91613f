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

// Audio statistics.
void neighbour_audio_stats_set_logging(bool on);

// Presenter: frame timings of the last present, in milliseconds.
struct PresentTimes {
    double upload_ms, compose_ms, present_ms, render_ms, vsync_ms;
};
void neighbour_present_new_frame(const u32* frame);
void neighbour_present_repeat(const u32* frame);
void neighbour_present_blank();
PresentTimes neighbour_frame_timing_get();
