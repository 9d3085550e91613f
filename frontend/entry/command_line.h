#pragma once
// The command line: 53 options read once from left to right. Options with an
// immediate effect act during the pass; the rest only fill LaunchOptions.
#include "core/types.h"

// Run settings of the frontend. Paths and texts point into argv.
struct LaunchOptions {
    // Cartridge, persistence and state files
    const char* rom = nullptr;
    const char* save_dir = nullptr;
    bool ignore_rtc_persistence = false;
    bool rtc_override = false;
    u64 rtc_unix_time = 0;
    const char* data_mod = nullptr;
    const char* load_state_file = nullptr;
    const char* save_state_file = nullptr;
    const char* dump_state = nullptr;
    // Logging, tracing and limits
    const char* log_file = nullptr;
    bool trace = false;
    const char* trace_entries = nullptr;
    u64 limit = 0;
    u64 limit_frames = 0;
    bool stop_on_test_breakpoint = false;
    bool serial_stdout = false;
    bool stop_on_serial_verdict = false;
    double log_slow_frames = 0.0;
    double log_slow_vsync = 0.0;
    bool log_frame_fallbacks = false;
    bool log_lcd_transitions = false;
    bool report_interpreter_hotspots = false;
    i32 interpreter_hotspot_limit = 8;
    bool report_performance_counters = false;
    bool debug_performance = false;
    bool estimate_visibility_regions = false;
    // Sound
    bool no_audio = false;
    bool audio_stats = false;
    bool debug_audio = false;
    i32 debug_audio_seconds = 10;
    bool debug_audio_trace = false;
    bool eager_audio = false;
    // Input, frames and pictures
    const char* input = nullptr;
    const char* record_input = nullptr;
    const char* dump_frames = nullptr;
    const char* snapshot_frames = nullptr;
    const char* composed_frames = nullptr;
    const char* dump_present_frames = nullptr;
    const char* screenshot_prefix = nullptr;
    // Machine and presentation
    const char* model = "auto";
    bool native_presentation = false;
    bool scalar_timer = false;
    i8 smooth_lcd_transitions = -1;  // -1 not given, else the later option's value
    // Run modes and the differential tester
    bool benchmark = false;
    bool headless = false;
    bool differential = false;
    bool differential_steps_given = false;
    u64 differential_steps = 10000;
    u64 differential_frames = 0;
    const char* differential_state = nullptr;
    i32 differential_log = 1000;
    bool differential_no_memory = false;
    bool differential_log_fallbacks = false;
    bool differential_fail_on_fallback = false;
    u64 differential_inject_mismatch = 0;
};

constexpr int kOptionCount = 53;
extern const char* const option_names[kOptionCount];

// The pre-scan for --log-file and --rom: the last occurrence with a value wins.
void prescan_command_line(int argc, char** argv, const char** log_file, const char** rom);

// The main pass. Returns 0, or 1 after printing the message of a refused value.
int parse_command_line(int argc, char** argv, LaunchOptions* out);

// Value readers with the C library's lenient rules; 32-bit results saturate
// as a 32-bit long would.
i64 read_int64(const char* text);
i32 read_int32(const char* text);
double read_millis(const char* text);
// A whole decimal integer: non-empty and read to its end.
bool read_whole_int64(const char* text, i64* out);
