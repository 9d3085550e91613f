#pragma once
// Turns each 160x144 ARGB guest frame into what the window shows, and keeps
// the frame counters that input scripts and frame dumps follow.
#include "core/types.h"

constexpr int kGuestWidth = 160;
constexpr int kGuestHeight = 144;
constexpr int kMaxOutputWidth = 336;

struct PresenterState {
    i32 guest_frame_counter;  // new frames presented; the first is 1
    u64 present_count;
    u32 last_frame[kGuestWidth * kGuestHeight];
    u8 last_frame_valid;
    u32 blank_frame[kGuestWidth * kGuestHeight];
    u8 blank_frame_ready;
    u32 wide_frame[kMaxOutputWidth * kGuestHeight];
    u32 composed_frame[kMaxOutputWidth * kGuestHeight];
    i32 composed_width;
    u8 composed_valid;
    i32 music_last_id = -1;  // no ID seen yet
    i32 music_stable_frames;
    double render_ms_total;
};

struct FrameTimings {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double vsync_ms;  // written by frame pacing
    u32 paced_cycles;
};

extern PresenterState presenter;

// Platform start-up: frame counters, the last-frame flag and the timings.
void presenter_reset();

void present_new_frame(const u32* frame);
void present_repeat(const u32* frame);
void present_blank();
void present_frame(const u32* frame, bool is_new);
void frame_timing_get(FrameTimings* out);
// Frame pacing writes its part of the record.
void frame_timing_set_pacing(double vsync_ms, u32 paced_cycles);
