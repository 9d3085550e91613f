/*
 * Turns raw sample counts into a rate, a printed report and an overlay text. Counts gather in the
 * shared audio_stats for a window of at least a second; when the tick closes the window, it keeps
 * the results in the last_ fields and zeroes the counters, while the totals run on. Underruns and
 * the buffer fill are pulled from the audio ring by the refresh, so both texts show them as of the
 * latest refresh. Counting starts with the reset, which also installs the sample hook.
 */
#include "frontend/platform/audio_stats.h"

#include <algorithm>
#include <cstdio>

#include "audio/apu.h"
#include "core/host_hooks.h"
#include "frontend/platform/audio_output.h"

AudioStats audio_stats{};

namespace {

void count_generated() {
    if (!audio_stats.active) return;
    audio_stats.generated += 1;
    audio_stats.total_generated += 1;
}

// Appends to out at *used, keeping the text terminated within capacity.
void append(char* out, size_t capacity, size_t* used, const char* format, double value) {
    if (*used >= capacity) return;
    const int n = std::snprintf(out + *used, capacity - *used, format, value);
    // snprintf returns the length the whole text would have had, so after a cut *used is held at
    // the terminator, the last byte of out.
    if (n > 0) *used = std::min(capacity - 1, *used + static_cast<size_t>(n));
}

}  // namespace

void audio_stats_reset() {
    // Clears the logging flag as well, so logging has to be switched on after a reset.
    audio_stats = AudioStats{};
    audio_stats.active = 1;
    apu_sample_counter = count_generated;
}

void audio_stats_set_logging(bool on) { audio_stats.logging = on ? 1 : 0; }

void audio_stats_set_buffer(u32 fill, u32 capacity, u32 rate) {
    audio_stats.fill = fill;
    audio_stats.capacity = capacity;
    audio_stats.rate = rate;
    // For example, 2,205 frames at 44,100 Hz make 50 ms. A rate of 0 leaves the previous value
    // standing.
    if (rate != 0) audio_stats.buffer_ms = static_cast<float>(fill) * 1000.0f / static_cast<float>(rate);
    if (fill > audio_stats.max_fill) audio_stats.max_fill = fill;
}

void audio_stats_fold_underruns() {
    // Taken even while the statistics are inactive: those underruns are discarded and do not turn
    // up in a later fold.
    const u32 add = audio_take_underruns();
    if (add != 0 && audio_stats.active) {
        audio_stats.underruns += add;
        audio_stats.total_underruns += add;
    }
}

void audio_stats_refresh() {
    audio_stats_fold_underruns();
    audio_stats_set_buffer(audio_ring_fill(&audio_ring_state()), kAudioRingFrames, audio_output_state().rate);
}

void audio_stats_format_report(const AudioStats* s, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    const int n = std::snprintf(out, capacity,
                                "[AUDIO] Rate: %.0f Hz (expected: 44100) | Generated: %u | Queued: %u | Dropped: %u | "
                                "Buffer: %u/%u samples (%.1f ms) | Underruns: %u\n",
                                static_cast<double>(s->measured_rate), s->generated, s->queued, s->dropped, s->fill,
                                s->capacity, static_cast<double>(s->buffer_ms), s->underruns);
    size_t used = n > 0 ? std::min(capacity - 1, static_cast<size_t>(n)) : 0;
    if (s->last_dropped != 0) {
        // The added 1 keeps the division defined when nothing was generated: 50 dropped of 999
        // generated gives 5.0 %.
        const double percent = static_cast<double>(s->last_dropped) * 100.0 / (static_cast<double>(s->last_generated) + 1.0);
        append(out, capacity, &used, "[AUDIO] WARNING: %.1f%% samples dropped!\n", percent);
    }
    if (s->buffer_ms < 10.0f) {
        append(out, capacity, &used, "[AUDIO] WARNING: Low buffer (%.1f ms) - risk of underrun!\n",
               static_cast<double>(s->buffer_ms));
    }
}

void audio_stats_tick(u64 now_ms) {
    AudioStats& s = audio_stats;
    if (!s.active) return;
    if (s.window_start_ms == 0) {
        s.window_start_ms = now_ms;
        return;
    }
    const u64 elapsed = now_ms - s.window_start_ms;
    if (elapsed < 1000) return;
    // Scaled by the true length of the window, which can exceed a second: 44,100 samples in 1,050
    // ms give 42,000 Hz.
    s.measured_rate = static_cast<float>(s.generated) * 1000.0f / static_cast<float>(elapsed);
    s.last_generated = s.generated;
    s.last_queued = s.queued;
    s.last_dropped = s.dropped;
    if (s.logging) {
        char report[768];
        // Has to run after the last_ fields are set and before the counters are zeroed, since the
        // report reads both.
        audio_stats_format_report(&s, report, sizeof report);
        std::fputs(report, stdout);
    }
    s.generated = s.queued = s.dropped = s.underruns = 0;
    s.window_start_ms = now_ms;
}

const char* audio_stats_overlay_text() {
    AudioStats& s = audio_stats;
    const double drop_rate =
        s.last_generated != 0 ? static_cast<double>(s.last_dropped) * 100.0 / static_cast<double>(s.last_generated) : 0.0;
    // The first match wins, so drops in the last completed window hide underruns in the current
    // one.
    const char* status = s.last_dropped != 0 ? "DROPS!"
                         : s.underruns != 0  ? "XRUN"
                         : s.buffer_ms < 15.0f ? "LOW BUF"
                                               : "OK";
    std::snprintf(s.text, sizeof s.text,
                  "Audio: %.0f Hz | Buf: %.0f ms | Fill: %u/%u | %s\nDropped: %llu | Underruns: %llu | Drop Rate: %.2f%%",
                  static_cast<double>(s.measured_rate), static_cast<double>(s.buffer_ms), s.fill, s.capacity, status,
                  static_cast<unsigned long long>(s.total_dropped), static_cast<unsigned long long>(s.total_underruns),
                  drop_rate);
    return s.text;
}
