/*
 * Runs the emulated machine in differential, benchmark or normal mode and returns the process exit
 * status. run_machine creates one context, starts the platform, attaches the image, applies the
 * optional data mod and saved state in that order, then passes the context to benchmark_loop or
 * normal_loop, which shuts the platform down and destroys it. Those loops drive guest_run until a
 * frame is done; the normal one also polls events, presents and paces. run_differential_mode
 * prepares two matching contexts without starting the platform and hands them to run_differential.
 */
#include "frontend/entry/run_modes.h"

#include <SDL.h>

#include <cinttypes>
#include <cstdio>

#include "audio/apu_debug.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "diagnostics/differential.h"
#include "diagnostics/fallback_report.h"
#include "diagnostics/input_script.h"
#include "diagnostics/trace_files.h"
#include "frontend/entry/command_line.h"
#include "frontend/entry/data_mod.h"
#include "frontend/entry/image_description.h"
#include "frontend/entry/rom_loader.h"
#include "frontend/entry/serial_verdict.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/audio_stats.h"
#include "frontend/platform/events.h"
#include "frontend/platform/frame_pacing.h"
#include "frontend/platform/platform.h"
#include "frontend/saves/save_folder.h"
#include "persistence/battery.h"
#include "persistence/save_identity.h"
#include "persistence/savestate.h"
#include "persistence/state_json.h"
#include "presentation/effects/widescreen.h"
#include "presentation/presenter.h"

namespace {

// Subtracts raw counter ticks, so start must not be later than end. At 1,000,000 ticks per second,
// 16,700 ticks give 16.7 ms.
double elapsed_ms(u64 start, u64 end) {
    const u64 freq = SDL_GetPerformanceFrequency();
    if (freq == 0) return 0.0;
    return static_cast<double>(end - start) * 1000.0 / static_cast<double>(freq);
}

// End-of-run writes of the benchmark and normal runs; the JSON comes first.
void end_of_run_writes(GuestContext* ctx, const LaunchOptions& o, int& status) {
    // The status is only ever raised to 1, and a failed step does not stop the later ones, so one
    // bad path still leaves the other file written.
    if (input_record_failed()) status = 1;
    if (o.dump_state && !write_state_json(ctx, o.dump_state)) {
        std::fprintf(stderr, "Failed to write state snapshot: %s\n", o.dump_state);
        status = 1;
    }
    if (o.save_state_file && !savestate_write(ctx, o.save_state_file)) {
        std::fprintf(stderr, "Failed to write savestate: %s\n", o.save_state_file);
        status = 1;
    }
}

// Disarms whether or not a report was asked for. The loops call it before destroying the context
// the report was armed with.
void finish_fallback_report(const LaunchOptions& o) {
    if (o.report_interpreter_hotspots) report_interpreter_fallbacks();
    fallback_report_disarm();
}

// Cleanup for setup failures after platform_init. The platform goes down first, while the context
// that frontend.ctx points to still exists.
void fail_after_platform(GuestContext* ctx) {
    platform_shutdown();
    guest_context_destroy(ctx);
}

// Runs frames back to back with no event polling, presenting or pacing, so the emulation alone
// sets the speed.
int benchmark_loop(GuestContext* ctx, const LaunchOptions& o) {
    const u64 n = o.limit_frames;
    for (u64 k = 0;;) {
        // Looked at between frames, so a verdict reached in the middle of one still lets that
        // frame finish.
        if (o.stop_on_serial_verdict && serial_verdict_reached) break;
        guest_begin_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done) guest_run(ctx, kNoBudget);
        ++k;
        // A limit of 0 means no limit, because n - 1 wraps to the largest u64. With n = 1 the test
        // fails after the first frame, as 1 <= 0 is false.
        if (!(k <= n - 1)) break;
    }
    std::fprintf(stderr, "[LIMIT] Reached frame limit %" PRIu64 "\n", n);
    int status = 0;
    // The files and counters are taken from the context, so they must come before
    // guest_context_destroy.
    end_of_run_writes(ctx, o, status);
    if (o.report_performance_counters) report_performance_counters(ctx);
    platform_shutdown();
    finish_fallback_report(o);
    guest_context_destroy(ctx);
    return status;
}

// The emulation and presentation times are sums over the frame's slices, passed in by normal_loop;
// the other figures are read from the context as it stands.
void print_frame_line(const GuestContext* ctx, u64 frame, double emu, const FrameTimings& t) {
    std::fprintf(stderr,
                 "[FRAME] #%" PRIu64 " emu=%.3fms render=%.3fms upload=%.3fms compose=%.3fms present=%.3fms "
                 "cycles=%u fallbacks=%u interp_instr=%" PRIu64 " interp_cycles=%" PRIu64
                 " first=%03X:%04X last=%03X:%04X total_fallbacks=%" PRIu64
                 " lcd_off_cycles=%u lcd_transitions=%u lcd_spans=%u last_lcd_off_span=%u\n",
                 frame, emu, t.render_ms, t.upload_ms, t.compose_ms, t.present_ms, ctx->frame_cycles,
                 ctx->frame_fallbacks, ctx->frame_interpreter_instructions, ctx->frame_interpreter_cycles,
                 ctx->frame_first_fallback_bank, ctx->frame_first_fallback_pc, ctx->frame_last_fallback_bank,
                 ctx->frame_last_fallback_pc, ctx->dispatch_fallbacks, ctx->lcd_off_cycles, ctx->lcd_transitions,
                 ctx->lcd_spans, ctx->last_lcd_off_span);
}

// Per-frame bookkeeping of the normal loop.
struct FrameTally {
    // Time spent inside guest_run, without polling, presenting or pacing.
    double emu_ms = 0.0;
    // Sums for the pictures shown before the frame was finished; normal_loop adds the final one.
    FrameTimings presents{};
    u64 paced = 0;  // cycles of this frame already paced
};

// Runs the slices of one frame; false when the run must end.
bool run_frame_slices(GuestContext* ctx, const LaunchOptions& o, FrameTally& t) {
    while (!ctx->frame_done) {
        const bool smooth = smooth_lcd_get();  // read per slice: the menu may change it
        // frame_cycles keeps counting across the slices of a frame, so a slice's length is the
        // difference from this value.
        const u32 start_cycles = ctx->frame_cycles;
        const u64 t0 = SDL_GetPerformanceCounter();
        // With smoothing off there is no budget, so a long stretch without a finished frame is not
        // cut into slices.
        guest_run(ctx, smooth ? kSliceCycles : kNoBudget);
        const u64 t1 = SDL_GetPerformanceCounter();
        // False leaves the frame unfinished, and normal_loop then ends without presenting it.
        if (o.stop_on_serial_verdict && serial_verdict_reached) return false;
        if (!platform_poll(ctx)) return false;
        const u32 slice = ctx->frame_cycles - start_cycles;
        // A long slice without a finished frame still shows a picture and is
        // paced, so the window keeps updating while the LCD is off.
        if (smooth && !ctx->frame_done && slice >= kSliceCycles) {
            // Bit 7 of register 0x40 (LCDC) is the LCD enable. With the display off a blank
            // picture is shown; otherwise the current framebuffer is shown again.
            if (ctx->lcd_off == 1 || !(ctx->io[0x40] & 0x80)) {
                present_blank();
            } else if (const u32* fb = guest_framebuffer(ctx)) {
                present_repeat(fb);
            }
            // The timings are added up because one long frame can present several times.
            FrameTimings p{};
            frame_timing_get(&p);
            t.presents.upload_ms += p.upload_ms;
            t.presents.compose_ms += p.compose_ms;
            t.presents.present_ms += p.present_ms;
            t.presents.render_ms += p.render_ms;
            frame_pace(slice);
            // Remembers what has been waited for, so normal_loop does not pace the same cycles
            // twice.
            t.paced += slice;
        }
        t.emu_ms += elapsed_ms(t0, t1);
    }
    return true;
}

// Each pass emulates one frame, shows it, logs it if asked and then waits for the cycles not yet
// paced. A closed window, a serial verdict or the frame limit ends the run.
int normal_loop(GuestContext* ctx, const LaunchOptions& o) {
    const u64 n = o.limit_frames;
    for (u64 frame = 0;;) {
        FrameTally tally;
        guest_begin_frame(ctx);
        ctx->stopped = 0;
        if (!run_frame_slices(ctx, o, tally)) break;

        // If 100,000 cycles ran and one slice of 70,224 was already paced, 29,776 remain. The
        // comparison keeps the unsigned subtraction from wrapping.
        const u32 remaining = ctx->frame_cycles > tally.paced ? static_cast<u32>(ctx->frame_cycles - tally.paced) : 0;
        if (const u32* fb = guest_framebuffer(ctx)) present_new_frame(fb);
        ++frame;
        FrameTimings last{};
        frame_timing_get(&last);
        const FrameTimings& sum = tally.presents;
        // The last two fields stay 0 because print_frame_line does not read them.
        const FrameTimings times{sum.upload_ms + last.upload_ms, sum.compose_ms + last.compose_ms,
                                 sum.present_ms + last.present_ms, sum.render_ms + last.render_ms, 0, 0};
        // A threshold of 0 turns the check off. The cost compared is emulation plus rendering;
        // upload, composition and presentation are left out.
        const bool slow = o.log_slow_frames > 0 && tally.emu_ms + times.render_ms >= o.log_slow_frames;
        if (slow || (o.log_frame_fallbacks && ctx->frame_fallbacks != 0)) {
            print_frame_line(ctx, frame, tally.emu_ms, times);
        }
        double wait = 0.0;
        if (ctx->frame_cycles > tally.paced) {
            frame_pace(remaining);
            FrameTimings paced{};
            // Read again after frame_pace, because the wait being logged took place in that call.
            frame_timing_get(&paced);
            wait = paced.vsync_ms;
        }
        if (o.log_slow_vsync > 0 && wait >= o.log_slow_vsync) {
            std::fprintf(stderr, "[VSYNC] #%" PRIu64 " wait=%.3fms cycles=%u\n", frame, wait, remaining);
        }
        // Same wrap as in benchmark_loop: with n = 0 the right side is the largest u64, so the
        // limit does not trigger. With n = 3 the run ends after the third frame.
        if (frame > n - 1) {
            std::fprintf(stderr, "[LIMIT] Reached frame limit %" PRIu64 "\n", n);
            break;
        }
    }
    int status = 0;
    // Here the window closes before the reports and files are written. The context must stay alive
    // until end_of_run_writes has read it.
    platform_shutdown();
    finish_fallback_report(o);
    if (o.report_performance_counters) report_performance_counters(ctx);
    end_of_run_writes(ctx, o, status);
    guest_context_destroy(ctx);
    return status;
}

// Static storage, so the pointer returned by run_save_title stays valid after the call. The next
// header title overwrites it.
char g_header_title[64];

}  // namespace

// Without a built-in title the image must already be held; with none held and an empty path the
// result is "untitled".
const char* run_save_title() {
    const ImageDescription& d = program_image_description();
    if (d.save_title) return d.save_title;
    rom_header_save_title(rom_image, rom_image_size, rom_image_path(), g_header_title);
    return g_header_title;
}

void install_host_callbacks(GuestContext* ctx) {
    frontend.ctx = ctx;
    // Scenery remembered from another context must not show beside this one.
    widescreen_cache_reset();
    // The entries are positional, so their order must follow the fields of HostCallbacks. The null
    // slots leave those callbacks unset.
    const HostCallbacks table = {nullptr,           audio_push_sample, nullptr,       nullptr,
                                 battery_load_file, battery_save_file, rtc_load_file, rtc_save_file};
    guest_set_host_callbacks(ctx, &table);
}

void attach_rom_to_context(GuestContext* ctx) {
    // The result is ignored: if no image can be loaded, the context is still reset, just without
    // one.
    if (!rom_image || !rom_image_size) (void)load_guest_rom(nullptr);
    if (rom_image && rom_image_size) {
        // A header-less image keeps the controller type the attach chose.
        if (guest_context_load_rom(ctx, rom_image, rom_image_size) && rom_image_size > 0x147)
            ctx->mbc_type = rom_image[0x147];
    }
    // Resets after the image is attached. A saved state has to be read after this call, or the
    // reset would undo it.
    guest_context_reset(ctx);
}

int run_differential_mode(const LaunchOptions& o, const RuntimeOptions& options) {
    // Two contexts from the same options, image and data mod; neither has
    // persistence callbacks, so no battery RAM or clock file is touched.
    GuestContext* first = guest_context_create(&options);
    // The interpreter context traces into files of its own.
    GuestContext* second = guest_context_create_traced_with_suffix(&options, kInterpreterTraceSuffix);
    // Every return from here on goes through this, so both contexts are destroyed on success and
    // on failure.
    auto done = [&](int status) {
        guest_context_destroy(second);
        guest_context_destroy(first);
        return status;
    };
    if (!first || !second) {
        std::fprintf(stderr, "Failed to create differential contexts\n");
        return done(1);
    }
    const HostCallbacks none = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Both contexts get the same title and an empty callback table, so their setup gives no reason
    // for them to differ.
    for (GuestContext* ctx : {first, second}) {
        set_save_title(ctx, run_save_title());
        guest_set_host_callbacks(ctx, &none);
    }
    // One context prints, so the serial text does not appear twice.
    if (o.serial_stdout) first->host.serial_out = serial_stdout_callback;
    attach_rom_to_context(first);
    attach_rom_to_context(second);
    if (o.data_mod) {
        // Both activations run before either result is checked, so the message can name both
        // outcomes. A patch in one context alone would show up as a false mismatch.
        const DataModStatus generated = data_mod_activate(first, o.data_mod);
        const DataModStatus interpreted = data_mod_activate(second, o.data_mod);
        if (generated != DATA_MOD_OK || interpreted != DATA_MOD_OK) {
            std::fprintf(stderr, "Data-mod activation failed: generated=%s interpreted=%s\n",
                         data_mod_status_name(generated), data_mod_status_name(interpreted));
            return done(1);
        }
        std::fprintf(stderr, "[DATA-MOD] Active entries=%" PRIu64 "\n", data_mod_entry_count(first));
    }
    if (o.differential_state) {
        // The second is loaded only when the first was.
        if (!savestate_read(first, o.differential_state) ||
            !savestate_read(second, o.differential_state)) {
            std::fprintf(stderr, "Failed to load differential state: %s\n", o.differential_state);
            return done(1);
        }
        std::fprintf(stderr, "[DIFF] Loaded comparison state: %s\n", o.differential_state);
    }
    DiffOptions d{};
    // An explicit step count wins. With 60 frames and no steps given, max_steps is 0 and frames is
    // 60; with neither given, the run is set to 10000 steps.
    d.max_steps = o.differential_steps_given ? o.differential_steps : (o.differential_frames ? 0 : 10000);
    d.frames = o.differential_frames;
    // A negative interval becomes 0 here; cast directly, it would turn into a huge unsigned
    // number.
    d.progress_interval = o.differential_log > 0 ? static_cast<u64>(o.differential_log) : 0;
    d.compare_memory = o.differential_no_memory ? 0 : 1;
    d.log_fallbacks = o.differential_log_fallbacks ? 1 : 0;
    d.fail_on_fallback = o.differential_fail_on_fallback ? 1 : 0;
    d.inject_mismatch_step = o.differential_inject_mismatch;
    d.input_script = o.input;
    DiffReport report{};
    const bool matched = run_differential(first, second, &d, &report);
    int status = matched ? 0 : 1;
    if (o.report_performance_counters) report_performance_counters(first);
    // Only the first context is dumped. A failed write gives status 1 even when the two runs
    // matched.
    if (o.dump_state && !write_state_json(first, o.dump_state)) {
        std::fprintf(stderr, "Failed to write state snapshot: %s\n", o.dump_state);
        status = 1;
    }
    return done(status);
}

// Setup order matters here: each step below relies on the ones before it, and failures after
// platform_init must also shut the platform down.
int run_machine(const LaunchOptions& o, const RuntimeOptions& options) {
    GuestContext* ctx = guest_context_create(&options);
    if (!ctx) {
        std::fprintf(stderr, "Failed to create context\n");
        return 1;
    }
    // The title must be set first, because the save folder is chosen from ctx->save_title on the
    // next line.
    set_save_title(ctx, run_save_title());
    save_folder_apply(ctx->save_title);
    log_lcd_transitions = o.log_lcd_transitions ? 1 : 0;
    // Either option needs the recording: one prints per-frame lines, the other the report at the
    // end.
    fallback_recording = (o.log_frame_fallbacks || o.report_interpreter_hotspots) ? 1 : 0;

    if (o.debug_audio) audio_debug_capture_enable(true);
    // A negative length would wrap to years of capture.
    audio_debug_capture_seconds(o.debug_audio_seconds < 0 ? 0u : static_cast<u32>(o.debug_audio_seconds));
    if (o.debug_audio_trace) audio_debug_trace_enable(true);
    audio_stats_set_logging(o.audio_stats);

    // Has to come before platform_init so that the platform starts in headless mode. A benchmark
    // run implies it.
    if (o.headless || o.benchmark) platform_set_headless(true);
    if (!platform_init(5)) {
        std::fprintf(stderr, "Failed to initialize platform\n");
        guest_context_destroy(ctx);
        return 1;
    }
    install_host_callbacks(ctx);
    // A negative value means the option was not given and leaves the current setting alone; 1
    // turns smoothing on and other values turn it off.
    if (o.smooth_lcd_transitions >= 0) smooth_lcd_set(o.smooth_lcd_transitions == 1);
    // Set after install_host_callbacks, whose table names no serial callback.
    if (o.serial_stdout) ctx->host.serial_out = serial_stdout_callback;

    attach_rom_to_context(ctx);

    // Patches are laid over the image, so it must be attached first. A failed activation ends the
    // run instead of going on unpatched.
    if (o.data_mod) {
        const DataModStatus s = data_mod_activate(ctx, o.data_mod);
        if (s != DATA_MOD_OK) {
            std::fprintf(stderr, "Data-mod activation failed: %s\n", data_mod_status_name(s));
            fail_after_platform(ctx);
            return 1;
        }
        std::fprintf(stderr, "[DATA-MOD] Active entries=%" PRIu64 "\n", data_mod_entry_count(ctx));
    }
    if (o.load_state_file) {
        // Read after the reset and the data mod, so the loaded state is what the first frame
        // starts from.
        if (!savestate_read(ctx, o.load_state_file)) {
            std::fprintf(stderr, "Failed to load execution state\n");
            fail_after_platform(ctx);
            return 1;
        }
        std::fprintf(stderr, "[ZEPH] Loaded execution state\n");
    }
    // Armed once setup has succeeded, so the failure exits above have nothing to disarm.
    if (o.report_interpreter_hotspots) fallback_report_arm(ctx, o.interpreter_hotspot_limit);

    // Either loop destroys ctx before returning, so it must not be used after this call.
    return o.benchmark ? benchmark_loop(ctx, o) : normal_loop(ctx, o);
}
