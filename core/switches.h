#pragma once
// Process-wide switches. Written once by start-up before guest code runs and
// read on the main thread only. Tests may reset them with switches_reset().
#include "core/types.h"

extern u64 instruction_limit;    // --limit; 0 = none
extern u64 instruction_counter;  // shared by tick, run loop, dispatcher, interpreter
extern void (*limit_exit_callback)();
extern u8 trace_enabled;
extern u8 benchmark_mode;
extern u8 eager_audio;
extern u8 scalar_timer;
// Every unit stepped with every tick, none left behind: the reference the
// deferred paths of guest time are checked against (tests).
extern u8 exact_guest_time;
extern u8 log_lcd_transitions;
extern u8 fallback_recording;
extern u8 stop_on_test_breakpoint;
extern u8 rgb_frame_conversion;  // picture unit converts finished frames to ARGB

// Picture-unit trace settings, filled once per process from the environment.
extern char* ppu_trace_path;
extern u64 ppu_trace_first_frame;
extern u64 ppu_trace_last_frame;

// Back to the start-up values (tests only).
void switches_reset();

// Ends the process at the instruction limit. The one place that does so, so
// tests can check it as a death test.
[[noreturn]] void guest_limit_exit();
