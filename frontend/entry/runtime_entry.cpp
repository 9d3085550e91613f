/*
 * Takes the program from its arguments to a run mode and returns 1 as soon as a stage fails.
 * runtime_main first picks the log file and ROM path out of the arguments, so that messages from
 * the full parse already reach the log, then configures the ROM loader and hands the parsed
 * options to check_options. That step loads the ROM, sets global switches and turns the launch
 * options into RuntimeOptions; the chosen run mode receives both sets.
 */
#include "frontend/entry/runtime_entry.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/switches.h"
#include "frontend/entry/command_line.h"
#include "frontend/entry/image_description.h"
#include "frontend/entry/rom_loader.h"
#include "frontend/entry/run_modes.h"
#include "frontend/platform/file_picker.h"
#include "frontend/platform/platform.h"
#include "persistence/save_identity.h"

namespace {

RuntimeOptions make_defaults() {
    RuntimeOptions o{};
    o.model = 1;
    o.rom_supports_cgb = 1;
    o.rom_cgb_only = 1;
    o.audio_enabled = 1;
    o.serial_enabled = 1;
    o.reserved_value = 100;
    return o;
}

const RuntimeOptions kDefaults = make_defaults();

int redirect_output(const char* path) {
    if (!std::freopen(path, "w", stdout)) {
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
        return 1;
    }
    // After freopen, stdout is the log file, so duplicating its descriptor onto stderr makes both
    // streams share one file and one write position, and neither overwrites the other.
    if (::dup2(::fileno(stdout), ::fileno(stderr)) < 0) {
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
        std::fflush(stdout);
        return 1;
    }
    // Without buffers the lines of both streams land in the log in the order they were written,
    // and none is left pending if the program dies.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return 0;
}

// The checks after parsing, in order; fills the start options.
int check_options(LaunchOptions& o, RuntimeOptions& options) {
    // The ROM is loaded first because the header checks below read rom_image.
    if (!load_guest_rom(o.rom)) {
        std::fprintf(stderr, "Error: Valid Vesperhollow (USA) GBC ROM was not provided. Exiting.\n");
        return 1;
    }
    // estimate_visibility_regions has no reader; the option is kept in o.
    if (o.save_dir && !set_save_directory(o.save_dir)) {
        std::fprintf(stderr, "Invalid save directory: %s\n", o.save_dir);
        return 1;
    }
    scalar_timer = o.scalar_timer ? 1 : 0;
    eager_audio = o.eager_audio ? 1 : 0;
    if (o.debug_performance) {
        // A limit that is zero, negative or NaN is replaced, while a given one such as 5.0 stays.
        if (!(o.log_slow_frames > 0)) o.log_slow_frames = 1.0;
        if (!(o.log_slow_vsync > 0)) o.log_slow_vsync = 0.1;
        std::fprintf(stderr,
                     "[PERF] Enabled performance debug logging (frame>=%.3fms, vsync>=%.3fms, fallbacks, LCD "
                     "transitions, audio stats)\n",
                     o.log_slow_frames, o.log_slow_vsync);
        o.log_frame_fallbacks = o.log_lcd_transitions = o.report_interpreter_hotspots = o.audio_stats = true;
    }

    // This copy replaces the whole struct, so the overrides from the image and the command line
    // have to follow it.
    options = kDefaults;
    const ImageDescription& d = program_image_description();
    if (d.cgb_flags_from_header) {
        options.rom_supports_cgb = rom_header_supports_cgb(rom_image, rom_image_size);
        options.rom_cgb_only = rom_header_cgb_only(rom_image, rom_image_size);
    } else {
        options.rom_supports_cgb = d.rom_supports_cgb;
        options.rom_cgb_only = d.rom_cgb_only;
    }
    if (o.rtc_override) {
        options.rtc_override = 1;
        options.rtc_unix_time = o.rtc_unix_time;
        std::printf("[ZEPH] RTC Unix time override: %" PRIu64 "\n", o.rtc_unix_time);
    }
    options.ignore_rtc_persistence = o.ignore_rtc_persistence ? 1 : 0;
    options.native_presentation = o.native_presentation ? 1 : 0;
    if (o.no_audio || o.benchmark) options.audio_enabled = 0;
    rgb_frame_conversion = o.benchmark ? 0 : 1;
    benchmark_mode = o.benchmark ? 1 : 0;

    if (std::strcmp(o.model, "auto") == 0) {
        // With auto, a ROM whose CGB support flag is 1 gets model 1, and one with 0 gets model 0.
        options.model = options.rom_supports_cgb;
        options.cgb_compatibility_mode = 0;
    } else if (std::strcmp(o.model, "dmg") == 0) {
        if (options.rom_cgb_only == 1) {
            std::fprintf(stderr, "CGB-only ROMs cannot run with --model dmg\n");
            return 1;
        }
        options.model = 0;
        options.cgb_compatibility_mode = 0;
    } else if (std::strcmp(o.model, "cgb") == 0) {
        options.model = 1;
        // Model 1 is forced here even for a ROM without CGB support: rom_supports_cgb 0 then gives
        // compatibility mode 1, and a non-zero value gives 0.
        options.cgb_compatibility_mode = options.rom_supports_cgb ? 0 : 1;
    } else {
        std::fprintf(stderr, "Unknown model '%s' (expected auto, dmg, or cgb)\n", o.model);
        return 1;
    }
    if (o.load_state_file && o.differential) {
        std::fprintf(stderr, "--load-state-file is for normal execution; use --differential-state in differential mode\n");
        return 1;
    }
    return 0;
}

}  // namespace

const RuntimeOptions* default_runtime_options() { return &kDefaults; }

int runtime_main(int argc, char** argv) {
    const char* log_file = nullptr;
    const char* rom = nullptr;
    prescan_command_line(argc, argv, &log_file, &rom);
    if (log_file && *log_file && redirect_output(log_file) != 0) return 1;

    LaunchOptions o;
    o.rom = rom;
    if (parse_command_line(argc, argv, &o) != 0) return 1;

    // The user is asked only in windowed runs, never headless.
    const bool headless = o.headless || o.benchmark || o.differential ||
                          benchmark_env_enabled(std::getenv("PLINTHOS_BENCHMARK"));
    const RomLoaderHooks hooks = {desktop_pick_rom, desktop_show_error};
    // This has to precede check_options, which loads the ROM. The hooks live in this function's
    // frame, so they outlast that load; headless runs and systems without dialogs pass null.
    rom_loader_configure(&program_image_description(),
                         !headless && desktop_dialogs_available() ? &hooks : nullptr);
    RuntimeOptions options{};
    if (check_options(o, options) != 0) return 1;

    if (o.differential) return run_differential_mode(o, options);
    return run_machine(o, options);
}
