#pragma once
// Sound debug outputs, process-wide: a raw capture of the generated samples
// ("debug_audio.raw", interleaved little-endian i16 left/right, no header)
// and a text trace ("debug_audio_trace.log"). Both are written into the
// working directory, opened lazily and cost one test each while off.
#include "core/types.h"

struct GuestContext;
struct ApuState;

constexpr i32 kCaptureDefaultFrames = 441000;  // 10 s
constexpr u32 kCaptureBufferFrames = 2048;

// Switches for --debug-audio, --debug-audio-trace and --debug-audio-seconds.
void audio_debug_capture_enable(bool on);
void audio_debug_trace_enable(bool on);
void audio_debug_capture_seconds(u32 seconds);

bool audio_debug_capture_on();
bool audio_debug_trace_on();
i32 audio_debug_capture_limit();
i32 audio_debug_captured_frames();

// Flushes and closes both files and clears the counters; the enable
// switches and the capture limit stay.
void audio_debug_close_files();

void audio_trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The [STATE] line; ctx may be null (cycle 0).
void apu_trace_state(const GuestContext* ctx, const ApuState* apu, const char* reason);
// The [WRITE] line, before the write is applied.
void apu_trace_write(const GuestContext* ctx, u16 address, u8 value);

// Whether apu_debug_sample has anything to do: the trace or the capture is on.
extern u8 apu_debug_sampling;
// Per generated sample: the trace statistics, then the raw capture.
// out_* are the unclamped filter outputs, ch the four channel output values.
void apu_debug_sample(const GuestContext* ctx, const ApuState* apu, i16 left, i16 right, i64 out_left,
                      i64 out_right, const int ch[4]);

// Test hook: back to the start-up state with the files closed.
void audio_debug_reset_for_tests();
