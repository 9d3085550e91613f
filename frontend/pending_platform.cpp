// Stand-ins for the presenter until it lands (nothing is drawn yet), and for
// the platform's call into sound output that the audio stream builds.
#include <cstdio>
#include <cstring>

#include "core/guest_context.h"
#include "diagnostics/frame_dumps.h"
#include "frontend/audio_output.h"
#include "frontend/frontend_state.h"
#include "frontend/screenshot.h"
#include "persistence/snapshot.h"
#include "presentation/presenter.h"

namespace {
FrameTimings g_timings;
}  // namespace

void audio_shutdown() {}

PresenterState presenter;

void presenter_reset() {
    presenter.guest_frame_counter = 0;
    presenter.present_count = 0;
    presenter.last_frame_valid = 0;
    g_timings = FrameTimings{};
}

// Counting and dumps only: nothing is drawn yet.
void present_frame(const u32* frame, bool is_new) {
    if (!frame) return;
    presenter.present_count += 1;
    const FrameDumpLists& d = frame_dump_lists;
    char path[600];
    if (is_new) {
        const i32 n = ++presenter.guest_frame_counter;
        std::memcpy(presenter.last_frame, frame, sizeof presenter.last_frame);
        presenter.last_frame_valid = 1;
        if (frame_list_contains(d.snapshot_frames, n)) {
            char label[32], message[512];
            std::snprintf(label, sizeof label, "frame-%d", n);
            (void)snapshot_write(frontend.ctx, label, message, sizeof message);
        }
        if (frame_list_contains(d.dump_frames, n)) {
            std::snprintf(path, sizeof path, "%s_%05d.ppm", d.screenshot_prefix, n);
            (void)save_screenshot_ppm(path, frame, kGuestWidth, n);
        }
    }
    const i32 n = presenter.guest_frame_counter;
    if (frame_list_contains(d.dump_present_frames, n)) {
        std::snprintf(path, sizeof path, "%s_guest_%05d_present_%06llu.ppm", d.screenshot_prefix, n,
                      static_cast<unsigned long long>(presenter.present_count));
        (void)save_screenshot_ppm(path, frame, kGuestWidth, n);
    }
    g_timings.upload_ms = g_timings.compose_ms = g_timings.present_ms = g_timings.render_ms = 0;
}
void present_new_frame(const u32* frame) { present_frame(frame, true); }
void present_repeat(const u32* frame) {
    present_frame(presenter.last_frame_valid ? presenter.last_frame : frame, false);
}
void present_blank() {
    if (!presenter.blank_frame_ready) {
        for (u32& p : presenter.blank_frame) p = 0xFFE0F8D0u;
        presenter.blank_frame_ready = 1;
    }
    present_frame(presenter.last_frame_valid ? presenter.last_frame : presenter.blank_frame, false);
}
void frame_timing_get(FrameTimings* out) {
    if (out) *out = g_timings;
}
void frame_timing_set_pacing(double vsync_ms, u32 paced_cycles) {
    g_timings.vsync_ms = vsync_ms;
    g_timings.paced_cycles = paced_cycles;
}
