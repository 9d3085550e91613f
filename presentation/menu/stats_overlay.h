#pragma once
// The statistics overlay's lines, built from a record of figures so they can
// be checked as text; stats_overlay_draw (presentation/menu/menu.h) gathers the
// figures of the running system and shows the lines.
#include <cstddef>

#include "core/types.h"
#include "presentation/presenter.h"

struct OverlayFigures {
    float fps;
    i32 viewport_width, viewport_height;
    i32 scaling_mode;
    u32 paced_frames;  // frame pacing's count of measured waits
    double render_ms_total;
    double wait_total_ms;
    FrameTimings timings;
    u32 ring_fill;
    u64 underruns;
    bool smooth_lcd;
    const char* audio_text;
    // The interpreter's figures, only with a context attached.
    bool has_context;
    bool fallbacks_uncounted;  // fallback recording is off: the two fallback counts stay 0
    u32 frame_fallbacks;
    u64 dispatch_fallbacks;
    u64 interpreter_entries;
    u8 coverage_gap;
    u8 hotspot_used;
    u16 hotspot_bank, hotspot_pc;
    u64 hotspot_entries;
};

constexpr int kOverlayMaxLines = 12;
struct OverlayLines {
    char text[kOverlayMaxLines][512];
    int count;
    int separator_before;  // index of the line a separator precedes, -1 for none
};

// The name of the scaling mode the viewport uses for a live value: any value
// outside 0..2 is drawn as Stretch.
const char* scaling_mode_name(i32 mode);
OverlayFigures stats_overlay_figures();
void stats_overlay_lines(const OverlayFigures& f, OverlayLines* out);
