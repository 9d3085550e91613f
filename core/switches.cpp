/*
 * Defines the process-wide switches with their start-up values, puts those values back for tests
 * and ends the process at the instruction limit.
 */
#include "core/switches.h"

#include <cstdio>
#include <cstdlib>

u64 instruction_limit = 0;
u64 instruction_counter = 0;
void (*limit_exit_callback)() = nullptr;
u8 trace_enabled = 0;
u8 benchmark_mode = 0;
u8 eager_audio = 0;
u8 scalar_timer = 0;
u8 exact_guest_time = 0;
u8 log_lcd_transitions = 0;
u8 fallback_recording = 0;
u8 stop_on_test_breakpoint = 0;
u8 rgb_frame_conversion = 1;

char* ppu_trace_path = nullptr;
u64 ppu_trace_first_frame = 0;
u64 ppu_trace_last_frame = 0;

// The picture-unit trace settings keep their values across a reset.
void switches_reset() {
    instruction_limit = 0;
    instruction_counter = 0;
    limit_exit_callback = nullptr;
    trace_enabled = 0;
    benchmark_mode = 0;
    eager_audio = 0;
    scalar_timer = 0;
    exact_guest_time = 0;
    log_lcd_transitions = 0;
    fallback_recording = 0;
    stop_on_test_breakpoint = 0;
    rgb_frame_conversion = 1;
}

// Status 0 makes reaching the limit count as a normal end.
void guest_limit_exit() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}
