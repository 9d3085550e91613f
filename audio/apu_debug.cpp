// Sound debug capture and trace. Process-wide: one set of files however
// many contexts run.
#include "audio/apu_debug.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "audio/apu.h"
#include "core/guest_context.h"

namespace {

// Records what the sound unit produces, as raw sample frames and as a text log with a summary for
// each 44,100 samples. Each generated sample enters through apu_debug_sample, which first updates
// the trace statistics and then buffers a frame for the capture file. One global record holds the
// switches, files and counters, so several sound units would mix their data in it. Closing the
// files also zeroes the counters, and the next sample or trace line opens its file again from
// empty.
struct Frame {
    i16 left;
    i16 right;
};
// Frames are written to the file straight from memory, so padding here would end up in the raw
// data.
static_assert(sizeof(Frame) == 4);

struct AudioDebugState {
    u8 capture_enabled = 0;
    u8 audio_trace_enabled = 0;
    i32 capture_limit = kCaptureDefaultFrames;
    std::FILE* capture_file = nullptr;
    // Includes frames still waiting in the buffer; this is the count compared with capture_limit.
    i32 captured_frames = 0;
    i32 buffered_frames = 0;
    Frame capture_buffer[kCaptureBufferFrames] = {};
    std::FILE* trace_file = nullptr;
    u64 samples_total = 0;
    u32 second_samples = 0;
    u32 second_nonzero = 0;
    u32 second_active[4] = {};
    i32 second_peak = 0;
    u8 first_nonzero_logged = 0;
};

AudioDebugState g;

// Empties the buffer even when no file is open, so frames from an ended capture cannot lead the
// next one.
void write_buffered() {
    if (g.capture_file && g.buffered_frames > 0) {
        std::fwrite(g.capture_buffer, sizeof(Frame), static_cast<size_t>(g.buffered_frames), g.capture_file);
    }
    g.buffered_frames = 0;
}

const char* register_name(u16 address) {
    // Indexed by address - 0xFF10. The entries for FF15 and FF1F fill gaps between registers and
    // keep the later names in place.
    static const char* const names[] = {
        "NR10", "NR11", "NR12", "NR13", "NR14", "WAVE", "NR21", "NR22",  // FF10-FF17
        "NR23", "NR24", "NR30", "NR31", "NR32", "NR33", "NR34", "WAVE",  // FF18-FF1F
        "NR41", "NR42", "NR43", "NR44", "NR50", "NR51", "NR52",          // FF20-FF26
    };
    if (address >= 0xFF10 && address <= 0xFF26) return names[address - 0xFF10];
    return "WAVE";
}

u32 cycles_of(const GuestContext* ctx) { return ctx ? ctx->cycles : 0; }

}  // namespace

void audio_debug_close_files() {
    // Must run before the file is closed, or up to 2,047 buffered frames would be lost.
    write_buffered();
    if (g.capture_file) std::fclose(g.capture_file);
    g.capture_file = nullptr;
    // Back at 0, a capture that had reached its limit can start again; its file is opened with
    // "wb", which discards the earlier contents.
    g.captured_frames = 0;
    g.samples_total = 0;
    g.second_samples = 0;
    g.second_nonzero = 0;
    std::fill(std::begin(g.second_active), std::end(g.second_active), 0u);
    g.second_peak = 0;
    g.first_nonzero_logged = 0;
    if (g.trace_file) std::fclose(g.trace_file);
    g.trace_file = nullptr;
}

u8 apu_debug_sampling = 0;

void audio_debug_capture_enable(bool on) {
    // A change of either switch closes both files and restarts both sets of counters. Setting the
    // value it already has leaves them running.
    if (static_cast<u8>(on) != g.capture_enabled) audio_debug_close_files();
    g.capture_enabled = on ? 1 : 0;
    // Built from both switches because produce_sample tests only this byte before it calls
    // apu_debug_sample.
    apu_debug_sampling = g.capture_enabled | g.audio_trace_enabled;
    if (on) std::printf("[AUDIO] Debug audio capture enabled\n");
}

void audio_debug_trace_enable(bool on) {
    if (static_cast<u8>(on) != g.audio_trace_enabled) audio_debug_close_files();
    g.audio_trace_enabled = on ? 1 : 0;
    apu_debug_sampling = g.capture_enabled | g.audio_trace_enabled;
    if (on) std::printf("[AUDIO] Debug audio trace enabled\n");
}

void audio_debug_capture_seconds(u32 seconds) {
    if (seconds == 0) {
        g.capture_limit = kCaptureDefaultFrames;
        return;
    }
    // Multiplied in 64 bits and then capped to fit the i32 counter: 5 seconds give 220,500 frames,
    // and from 48,696 seconds on the cap applies.
    const u64 frames = static_cast<u64>(seconds) * kSampleRate;
    g.capture_limit = static_cast<i32>(std::min<u64>(frames, 2147483647u));
}

bool audio_debug_capture_on() { return g.capture_enabled != 0; }
bool audio_debug_trace_on() { return g.audio_trace_enabled != 0; }
i32 audio_debug_capture_limit() { return g.capture_limit; }
i32 audio_debug_captured_frames() { return g.captured_frames; }

void audio_trace_printf(const char* format, ...) {
    if (!g.audio_trace_enabled) return;
    if (!g.trace_file) {
        g.trace_file = std::fopen("debug_audio_trace.log", "w");
        // The line is dropped, and the next call tries to open the file again.
        if (!g.trace_file) return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(g.trace_file, format, args);
    va_end(args);
    // Flushed after each call, so the log is up to date even if the program stops abruptly.
    std::fflush(g.trace_file);
}

void apu_trace_state(const GuestContext* ctx, const ApuState* a, const char* reason) {
    // Tested here as well as in audio_trace_printf, because the arguments below read through the
    // unit pointer.
    if (!g.audio_trace_enabled || !a) return;
    audio_trace_printf(
        "[STATE] cyc=%u reason=%s nr50=%02X nr51=%02X nr52=%02X"
        " | ch1 en=%d len=%d vol=%d duty=%d freq=%u pos=%d"
        " | ch2 en=%d len=%d vol=%d duty=%d freq=%u pos=%d"
        " | ch3 en=%d len=%d level=%u freq=%u pos=%d"
        " | ch4 en=%d len=%d vol=%d poly=%02X lfsr=%04X\n",
        cycles_of(ctx), reason ? reason : "-", a->nr50, a->nr51, a->nr52,
        a->ch1_enabled, a->ch1_length, a->ch1_volume, a->nr11 >> 6,
        static_cast<unsigned>((a->nr14 & 7) << 8 | a->nr13), a->ch1_duty_pos,
        a->ch2_enabled, a->ch2_length, a->ch2_volume, a->nr21 >> 6,
        static_cast<unsigned>((a->nr24 & 7) << 8 | a->nr23), a->ch2_duty_pos,
        a->ch3_enabled, a->ch3_length, static_cast<unsigned>((a->nr32 >> 5) & 3),
        static_cast<unsigned>((a->nr34 & 7) << 8 | a->nr33), static_cast<int>(a->ch3_position),
        a->ch4_enabled, a->ch4_length, a->ch4_volume, a->nr43, a->ch4_lfsr);
}

void apu_trace_write(const GuestContext* ctx, u16 address, u8 value) {
    if (!g.audio_trace_enabled) return;
    audio_trace_printf("[WRITE] cyc=%u addr=%04X %s <= %02X\n", cycles_of(ctx), address, register_name(address),
                       value);
}

void apu_debug_sample(const GuestContext* ctx, const ApuState* a, i16 left, i16 right, i64 out_left,
                      i64 out_right, const int ch[4]) {
    if (g.audio_trace_enabled) {
        // Counted before use, so the first sample is number 1. Sample 441 is logged as 10.00 ms.
        ++g.samples_total;
        ++g.second_samples;
        const bool nonzero = out_left != 0 || out_right != 0;
        if (nonzero) ++g.second_nonzero;
        for (int c = 0; c < 4; ++c) {
            // Counts nonzero mixer values, not enabled flags. A stopped square channel whose
            // envelope register is 8 or more puts out -15 and still counts as active.
            if (ch[c] != 0) ++g.second_active[c];
        }
        // Widened to i32 first, so that -32768 has a valid absolute value.
        g.second_peak = std::max({g.second_peak, std::abs(static_cast<i32>(left)), std::abs(static_cast<i32>(right))});
        if (nonzero && !g.first_nonzero_logged) {
            audio_trace_printf("[FIRST-NONZERO] sample=%" PRIu64 " time_ms=%.2f cyc=%u left=%d right=%d ch=[%d,%d,%d,%d]\n",
                               g.samples_total, static_cast<double>(g.samples_total) * 1000.0 / kSampleRate,
                               cycles_of(ctx), left, right, ch[0], ch[1], ch[2], ch[3]);
            apu_trace_state(ctx, a, "first-nonzero");
            g.first_nonzero_logged = 1;
        }
        // samples_total is not reset with the per-second counters, so the printed second number
        // keeps rising: 1 at sample 44,100, 2 at 88,200.
        if (g.second_samples >= kSampleRate) {
            audio_trace_printf("[SECOND %" PRIu64 "] cyc=%u nonzero=%u/%u peak=%d ch1=%u ch2=%u ch3=%u ch4=%u\n",
                               g.samples_total / kSampleRate, cycles_of(ctx), g.second_nonzero, g.second_samples,
                               g.second_peak, g.second_active[0], g.second_active[1], g.second_active[2],
                               g.second_active[3]);
            apu_trace_state(ctx, a, "second-summary");
            g.second_samples = 0;
            g.second_nonzero = 0;
            std::fill(std::begin(g.second_active), std::end(g.second_active), 0u);
            g.second_peak = 0;
        }
    }

    if (g.capture_enabled && g.captured_frames < g.capture_limit) {
        if (!g.capture_file) {
            g.capture_file = std::fopen("debug_audio.raw", "wb");
            // No frame has been counted yet, so the next sample tries again.
            if (!g.capture_file) return;
        }
        g.capture_buffer[g.buffered_frames++] = Frame{left, right};
        ++g.captured_frames;
        if (g.buffered_frames == static_cast<i32>(kCaptureBufferFrames)) write_buffered();
        // The last buffer is usually only part full: the default 441,000 frames are 215 full
        // buffers and 680 more. With the count at the limit the outer test stays false, so the
        // finished file is not opened again and overwritten.
        if (g.captured_frames >= g.capture_limit) {
            write_buffered();
            std::printf("[AUDIO] Debug capture complete. Wrote %d samples to debug_audio.raw\n", g.captured_frames);
            std::fclose(g.capture_file);
            g.capture_file = nullptr;
        }
    }
}

void audio_debug_reset_for_tests() {
    audio_debug_close_files();
    g.capture_enabled = 0;
    g.audio_trace_enabled = 0;
    apu_debug_sampling = 0;
    g.capture_limit = kCaptureDefaultFrames;
}
