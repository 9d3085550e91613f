/*
 * Turns argv into run settings. A pre-scan can pick out the log file and ROM paths on its own,
 * while the main pass walks the arguments once, matching each against a chain of exact names and
 * storing the result in LaunchOptions. Some options also act at once, by setting a global switch,
 * handing their text to a diagnostics module or printing a line, so their effects follow argument
 * order and remain if a later value is refused. The stored texts are pointers into argv, not
 * copies, so argv must outlive the options.
 */
#include "frontend/entry/command_line.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/switches.h"
#include "diagnostics/entry_trace.h"
#include "diagnostics/frame_dumps.h"
#include "diagnostics/input_script.h"

// The parser compares against its own literals and does not read this table, so a new option has
// to be added both here and in parse_command_line, with kOptionCount raised. Too many names fail
// to compile; too few leave null pointers at the end.
const char* const option_names[kOptionCount] = {
    "--rom", "--save-dir", "--ignore-rtc-persistence", "--rtc-unix-time", "--data-mod", "--load-state-file",
    "--save-state-file", "--dump-state",
    "--log-file", "--trace", "--trace-entries", "--limit", "--limit-frames", "--stop-on-test-breakpoint",
    "--serial-stdout", "--stop-on-serial-verdict", "--log-slow-frames", "--log-slow-vsync",
    "--log-frame-fallbacks", "--log-lcd-transitions", "--report-interpreter-hotspots",
    "--interpreter-hotspot-limit", "--report-performance-counters", "--debug-performance",
    "--estimate-visibility-regions",
    "--no-audio", "--audio-stats", "--debug-audio", "--debug-audio-seconds", "--debug-audio-trace", "--eager-audio",
    "--input", "--record-input", "--dump-frames", "--snapshot-frames", "--composed-frames", "--dump-present-frames",
    "--screenshot-prefix",
    "--model", "--native-presentation", "--scalar-timer", "--smooth-lcd-transitions", "--no-smooth-lcd-transitions",
    "--benchmark", "--headless", "--differential", "--differential-frames", "--differential-state",
    "--differential-log", "--differential-no-memory", "--differential-log-fallbacks",
    "--differential-fail-on-fallback", "--differential-inject-mismatch",
};

// Text without leading digits reads as 0, trailing text is ignored, and values out of range stop
// at the 64-bit limits.
i64 read_int64(const char* text) { return std::strtoll(text, nullptr, 10); }

i32 read_int32(const char* text) {
    // Read in 64 bits first so that the clamp can see the excess: 3000000000 becomes 2147483647
    // instead of wrapping to a negative number.
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<i32>(v);
}

// Accepts fractions such as 16.7; text that is not a number gives 0.
double read_millis(const char* text) { return std::strtod(text, nullptr); }

bool read_whole_int64(const char* text, i64* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // end == text means no digits were found, and a character left at end means trailing text:
    // "12x" stops at x and is refused. *out is written only on success, so the caller's value
    // survives a refusal.
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

void prescan_command_line(int argc, char** argv, const char** log_file, const char** rom) {
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        const bool is_log = std::strcmp(argv[i], "--log-file") == 0;
        const bool is_rom = std::strcmp(argv[i], "--rom") == 0;
        // Without a following argument the option is passed over, which leaves the caller's
        // pointer as it was.
        if ((is_log || is_rom) && i + 1 < argc) {
            (is_log ? *log_file : *rom) = argv[i + 1];
            // Steps over the value so that it is not taken for an option: in "--log-file --rom x"
            // the log file is "--rom" and x is not read as a ROM path.
            ++i;
        }
    }
}

int parse_command_line(int argc, char** argv, LaunchOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Worked out before any value is consumed, so it refers to the argument right after this
        // option.
        const bool has_value = i + 1 < argc;
        // Whole strings are compared, so "--differential" does not match "--differential-log" and
        // the order of the chain does not matter for names sharing a prefix.
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        // An option with a value matches only when a value follows.
        auto valued = [&](const char* name) -> const char* {
            if (!has_value || !is(name)) return nullptr;
            // Advances the loop's own index, captured by reference, so the next round starts after
            // the value. The value is taken whatever it looks like: "--rom --headless" names a ROM
            // called "--headless" and leaves headless off.
            return argv[++i];
        };
        const char* v = nullptr;

        // Exactly one branch runs per argument. A valued option at the very end of the line
        // matches none of them and falls through the whole chain.
        if ((v = valued("--rom"))) o->rom = v;
        else if ((v = valued("--save-dir"))) o->save_dir = v;
        else if (is("--ignore-rtc-persistence")) o->ignore_rtc_persistence = true;
        else if ((v = valued("--rtc-unix-time"))) {
            i64 t = 0;
            // Stricter than the other numbers: a partly numeric time stops the launch instead of
            // being read as far as it goes.
            if (!read_whole_int64(v, &t)) {
                std::fprintf(stderr, "Invalid RTC Unix time: %s\n", v);
                return 1;
            }
            // The flag is needed beside the time because 0 is both the default and a valid time to
            // ask for.
            o->rtc_override = true;
            o->rtc_unix_time = static_cast<u64>(t);
        }
        else if ((v = valued("--data-mod"))) o->data_mod = v;
        else if ((v = valued("--load-state-file"))) o->load_state_file = v;
        else if ((v = valued("--save-state-file"))) o->save_state_file = v;
        else if ((v = valued("--dump-state"))) o->dump_state = v;
        else if ((v = valued("--log-file"))) o->log_file = v;
        else if (is("--trace")) {
            o->trace = true;
            // The global switch is set during the pass, in addition to the stored option.
            trace_enabled = 1;
            std::printf("Trace enabled\n");
        }
        else if ((v = valued("--trace-entries"))) {
            o->trace_entries = v;
            set_entry_trace_path(v);
        }
        else if ((v = valued("--limit"))) {
            o->limit = static_cast<u64>(read_int64(v));
            // The limit is kept twice, in the options and in the global instruction_limit. A
            // negative text wraps in the unsigned conversion: -1 becomes 18446744073709551615.
            instruction_limit = o->limit;
            std::printf("Instruction limit: %" PRIu64 "\n", o->limit);
        }
        else if ((v = valued("--limit-frames"))) {
            // Unlike the instruction limit, this one is only stored, with no global set here.
            o->limit_frames = static_cast<u64>(read_int64(v));
            std::printf("Frame limit: %" PRIu64 "\n", o->limit_frames);
        }
        else if (is("--stop-on-test-breakpoint")) {
            o->stop_on_test_breakpoint = true;
            stop_on_test_breakpoint = 1;
        }
        else if (is("--serial-stdout")) o->serial_stdout = true;
        else if (is("--stop-on-serial-verdict")) o->stop_on_serial_verdict = true;
        else if ((v = valued("--log-slow-frames"))) o->log_slow_frames = read_millis(v);
        else if ((v = valued("--log-slow-vsync"))) o->log_slow_vsync = read_millis(v);
        else if (is("--log-frame-fallbacks")) o->log_frame_fallbacks = true;
        else if (is("--log-lcd-transitions")) o->log_lcd_transitions = true;
        else if (is("--report-interpreter-hotspots")) o->report_interpreter_hotspots = true;
        else if ((v = valued("--interpreter-hotspot-limit"))) o->interpreter_hotspot_limit = read_int32(v);
        else if (is("--report-performance-counters")) o->report_performance_counters = true;
        else if (is("--debug-performance")) o->debug_performance = true;
        else if (is("--estimate-visibility-regions")) o->estimate_visibility_regions = true;
        else if (is("--no-audio")) o->no_audio = true;
        else if (is("--audio-stats")) o->audio_stats = true;
        else if (is("--debug-audio")) o->debug_audio = true;
        else if ((v = valued("--debug-audio-seconds"))) o->debug_audio_seconds = read_int32(v);
        else if (is("--debug-audio-trace")) o->debug_audio_trace = true;
        else if (is("--eager-audio")) o->eager_audio = true;
        else if ((v = valued("--input"))) {
            o->input = v;
            // The script is installed while parsing, so a bad one ends the launch before the
            // remaining arguments are looked at.
            if (!input_script_install(v)) {
                std::fprintf(stderr, "Invalid input script\n");
                return 1;
            }
        }
        else if ((v = valued("--record-input"))) {
            o->record_input = v;
            if (!input_record_start(v)) return 1;
        }
        else if ((v = valued("--dump-frames"))) {
            // The text is stored as given and also passed on unparsed; the same holds for the
            // frame and screenshot options below.
            o->dump_frames = v;
            dump_frames_set(v);
        }
        else if ((v = valued("--snapshot-frames"))) {
            o->snapshot_frames = v;
            snapshot_frames_set(v);
        }
        else if ((v = valued("--composed-frames"))) {
            o->composed_frames = v;
            composed_frames_set(v);
        }
        else if ((v = valued("--dump-present-frames"))) {
            o->dump_present_frames = v;
            dump_present_frames_set(v);
        }
        else if ((v = valued("--screenshot-prefix"))) {
            o->screenshot_prefix = v;
            screenshot_prefix_set(v);
        }
        else if ((v = valued("--model"))) o->model = v;
        else if ((v = valued("--native-presentation"))) {
            // Only the two exact lower-case words are accepted; anything else returns 1 instead of
            // falling back to the default.
            if (std::strcmp(v, "native") == 0) {
                o->native_presentation = true;
            } else if (std::strcmp(v, "original") == 0) {
                o->native_presentation = false;
            } else {
                std::fprintf(stderr, "Unknown native presentation '%s' (expected native or original)\n", v);
                return 1;
            }
        }
        else if (is("--scalar-timer")) o->scalar_timer = true;
        else if (is("--smooth-lcd-transitions")) o->smooth_lcd_transitions = 1;
        else if (is("--no-smooth-lcd-transitions")) o->smooth_lcd_transitions = 0;
        else if (is("--benchmark")) o->benchmark = true;
        else if (is("--headless")) o->headless = true;
        else if (is("--differential")) {
            o->differential = true;
            // The step count is optional, so the next argument is taken only if it does not start
            // with a dash. "--differential 500" runs 500 steps, while "--differential --headless"
            // keeps the default 10000 and leaves "--headless" for the next round. A word without a
            // dash is consumed too and reads as 0.
            if (has_value && argv[i + 1][0] != '-') {
                o->differential_steps = static_cast<u64>(read_int64(argv[++i]));
                // Tells an explicit 10000 from the default.
                o->differential_steps_given = true;
            }
        }
        else if ((v = valued("--differential-frames"))) o->differential_frames = static_cast<u64>(read_int64(v));
        else if ((v = valued("--differential-state"))) o->differential_state = v;
        else if ((v = valued("--differential-log"))) o->differential_log = read_int32(v);
        else if (is("--differential-no-memory")) o->differential_no_memory = true;
        else if (is("--differential-log-fallbacks")) o->differential_log_fallbacks = true;
        else if (is("--differential-fail-on-fallback")) o->differential_fail_on_fallback = true;
        else if ((v = valued("--differential-inject-mismatch")))
            o->differential_inject_mismatch = static_cast<u64>(read_int64(v));
        // Anything else is ignored without a message.
    }
    return 0;
}
