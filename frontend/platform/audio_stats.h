#pragma once
// Counts of the samples on their way from the sound unit to the device, in
// windows of at least a second. Main thread only; the callback's underruns
// arrive through the audio ring. audio_stats_reset is declared with the
// machine's host hooks (core/host_hooks.h).
#include <cstddef>

#include "core/types.h"

struct AudioStats {
    u32 generated;  // current window
    u32 queued;
    u32 dropped;
    u32 fill;  // at the last record
    u32 capacity;
    u32 max_fill;
    float buffer_ms;
    u32 rate;
    u64 window_start_ms;  // 0 = no window yet
    float measured_rate;  // last completed window
    u32 last_generated;
    u32 last_queued;
    u32 last_dropped;
    u32 underruns;  // current window
    u64 total_generated;
    u64 total_queued;
    u64 total_dropped;
    u64 total_underruns;
    u8 active;  // counters move only while set
    u8 logging;
    char text[512];
};

extern AudioStats audio_stats;

void audio_stats_set_logging(bool on);
void audio_stats_set_buffer(u32 fill, u32 capacity, u32 rate);
// Adds the underruns the callback counted since the last fold.
void audio_stats_fold_underruns();
// Folds the underruns and records the ring's fill, capacity and rate.
void audio_stats_refresh();
// Ends the window once a second has passed, printing the report when logging.
void audio_stats_tick(u64 now_ms);
// Writes the report lines of the current window (with their newlines).
void audio_stats_format_report(const AudioStats* s, char* out, size_t capacity);
const char* audio_stats_overlay_text();
