/*
 * Builds the statistics overlay in three steps: stats_overlay_figures copies the live counters
 * into one record, stats_overlay_lines turns that record into text, and stats_overlay_draw shows
 * the text in an ImGui window. The middle step reads nothing but its argument, so it can run
 * without a live system. Lines are dropped from the end when their figures are not available.
 */
#include "presentation/menu/stats_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "core/guest_context.h"
#include "core/switches.h"
#include "frontend/frontend_state.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/audio_stats.h"
#include "frontend/platform/frame_pacing.h"
#include "presentation/menu/menu.h"

namespace {

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, and the values start at 3.
void add(OverlayLines* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(OverlayLines* out, const char* format, ...) {
    // A line beyond kOverlayMaxLines is dropped silently. vsnprintf cuts a long line to 511
    // characters and still terminates it.
    if (out->count >= kOverlayMaxLines) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out->text[out->count], sizeof out->text[0], format, args);
    va_end(args);
    ++out->count;
}

}  // namespace

const char* scaling_mode_name(i32 mode) {
    static const char* const kNames[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
    return mode >= 0 && mode <= 2 ? kNames[mode] : kNames[3];
}

OverlayFigures stats_overlay_figures() {
    OverlayFigures f{};
    f.fps = ImGui::GetIO().Framerate;
    f.viewport_width = frontend.viewport_width;
    f.viewport_height = frontend.viewport_height;
    f.scaling_mode = frontend.scaling_mode;
    f.paced_frames = frame_pacer.wait_count;
    f.render_ms_total = presenter.render_ms_total;
    f.wait_total_ms = frame_pacer.wait_total_ms;
    frame_timing_get(&f.timings);
    const AudioRing& ring = audio_ring_state();
    f.ring_fill = audio_ring_fill(&ring);
    f.underruns = ring.underruns.load(std::memory_order_relaxed);
    f.smooth_lcd = smooth_lcd_get();
    f.audio_text = audio_stats_overlay_text();
    // Without a context these fields keep the zeros from the initialiser, and has_context stays
    // false.
    if (const GuestContext* ctx = frontend.ctx) {
        f.has_context = true;
        f.fallbacks_uncounted = fallback_recording != 1;
        f.frame_fallbacks = ctx->frame_fallbacks;
        f.dispatch_fallbacks = ctx->dispatch_fallbacks;
        f.interpreter_entries = ctx->interpreter_entries;
        f.coverage_gap = ctx->coverage_gap;
        f.hotspot_used = ctx->hotspots[0].used;
        f.hotspot_bank = ctx->hotspots[0].bank;
        f.hotspot_pc = ctx->hotspots[0].pc;
        f.hotspot_entries = ctx->hotspots[0].entries;
    }
    return f;
}

void stats_overlay_lines(const OverlayFigures& f, OverlayLines* out) {
    out->count = 0;
    out->separator_before = -1;
    add(out, "FPS: %.1f", f.fps);
    add(out, "Press ESC for Menu");
    add(out, "Use F1 or a shortcut binding for Overlay");
    add(out, "Viewport: %d x %d (%s)", f.viewport_width, f.viewport_height, scaling_mode_name(f.scaling_mode));
    // The averages below divide by this count, so zero ends the list after the four lines above.
    // The audio and interpreter lines are left out with them.
    if (f.paced_frames == 0) return;
    const double c = f.paced_frames;
    // Totals become means per measured wait: 1200 ms over 600 waits prints as 2.0ms.
    add(out, "Render: %.1fms, VSync: %.1fms", f.render_ms_total / c, f.wait_total_ms / c);
    add(out, "Upload: %.2f Compose: %.2f Present: %.2f", f.timings.upload_ms, f.timings.compose_ms,
        f.timings.present_ms);
    // The 64-bit underrun count is capped at the largest u32 to fit %u, so a huge count sticks at
    // the top instead of wrapping to a small one.
    add(out, "AudioBuf: %u/%u, Underruns:%u", f.ring_fill, kAudioRingFrames,
        static_cast<u32>(std::min<u64>(f.underruns, 0xFFFFFFFFu)));
    add(out, "Smooth Slow Frames: %s", f.smooth_lcd ? "On" : "Off");
    // A null text still adds an empty line, which keeps the line count the same.
    add(out, "%s", f.audio_text ? f.audio_text : "");
    if (!f.has_context || (f.dispatch_fallbacks == 0 && f.interpreter_entries == 0 && !f.coverage_gap)) return;
    out->separator_before = out->count;
    if (f.fallbacks_uncounted) {
        // Zeros would read as "nothing fell back" while the interpreter runs.
        add(out, "Interp: entries %" PRIu64 " (fallbacks not counted in this run)", f.interpreter_entries);
    } else {
        add(out, "Interp: frame %u total %" PRIu64 " entries %" PRIu64, f.frame_fallbacks, f.dispatch_fallbacks,
            f.interpreter_entries);
    }
    if (f.hotspot_used && f.hotspot_entries != 0)
        add(out, "Hotspot: %03X:%04X (%" PRIu64 " hits)", f.hotspot_bank, f.hotspot_pc, f.hotspot_entries);
}

void stats_overlay_draw() {
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.35f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("Overlay", nullptr, kFlags)) {
        // The refresh comes before the figures are gathered, because they include the audio text.
        audio_stats_refresh();
        OverlayLines lines;
        stats_overlay_lines(stats_overlay_figures(), &lines);
        for (int i = 0; i < lines.count; ++i) {
            if (i == lines.separator_before) ImGui::Separator();
            ImGui::TextUnformatted(lines.text[i]);
        }
    }
    ImGui::End();
}
