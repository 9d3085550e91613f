// Record and replay. A run of the menu program whose host inputs follow a
// schedule is recorded in process: the schedule sets the held states of
// the bindings at each event poll, as key events would, and the frame loop
// is the one the testbench runs headless. The recording is then replayed by
// a new testbench process with --input: the frame hash lines and the serial
// text must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "automation/menu_program.h"
#include "automation/run_output.h"
#include "core/guest_context.h"
#include "core/joypad_lines.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "diagnostics/frame_dumps.h"
#include "diagnostics/input_script.h"
#include "frontend/cli_runner.h"
#include "frontend/entry/image_description.h"
#include "frontend/entry/rom_loader.h"
#include "frontend/entry/run_modes.h"
#include "frontend/entry/runtime_entry.h"
#include "frontend/entry/serial_verdict.h"
#include "frontend/frontend_state.h"
#include "frontend/input/joypad.h"
#include "frontend/platform/events.h"
#include "presentation/presenter.h"

// The in-process record run plays the testbench: any image, flags from its header.
const ImageDescription& program_image_description() {
    static const ImageDescription d = {false, 0, "", false, false, nullptr, true, 0, 0};
    return d;
}

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr u64 kRtcTime = 1700000000;
constexpr u64 kFrameLimit = 80;

enum Line { kRight, kLeft, kUp, kDown, kA, kB, kSelect, kStart };

// A line held from one presented-frame count up to (not including) another.
struct HostPress {
    i32 from, to;
    Line line;
};

const HostPress kSchedule[] = {
    {5, 7, kRight},              // wakes the halted program
    {12, 15, kDown},             // BREAD
    {20, 22, kA},
    {26, 28, kDown},             // CHEESE
    {30, 34, kA}, {37, 39, kA},  // released between: two presses
    {45, 47, kUp},               // BREAD
    {50, 52, kDown}, {50, 52, kA},  // both at once: Down first, then A
    {60, 62, kStart},
};

// The held states a key event would set, then what the event handler does:
// compose, and raise the joypad interrupt for lines newly pressed.
void host_events(GuestContext* ctx) {
    bool held[8] = {};
    for (const HostPress& p : kSchedule) {
        if (p.from <= presenter.guest_frame_counter && presenter.guest_frame_counter < p.to) held[p.line] = true;
    }
    bool changed = false;
    for (int a = 0; a < 8; ++a) {
        const u8 want = held[a] ? 1 : 0;
        changed |= frontend.key_pressed[a * 2] != want;
        frontend.key_pressed[a * 2] = want;
    }
    if (!changed) return;
    const u8 old_directions = joypad_state[1], old_buttons = joypad_state[0];
    frontend.host_directions = frontend.host_buttons = 0xFF;
    for (int a = 0; a < 4; ++a) {
        if (held[a]) frontend.host_directions &= static_cast<u8>(~(1u << a));
        if (held[a + 4]) frontend.host_buttons &= static_cast<u8>(~(1u << a));
    }
    joypad_compose();
    joypad_interrupt_test(ctx, old_directions, old_buttons, joypad_state[1], joypad_state[0]);
}

// The testbench's headless frame loop. The run goes on to its frame limit:
// the recorder writes a run of held lines once a later poll sees them
// change, and a run stopped by the verdict right after Start would end
// before that.
void run_frames(GuestContext* ctx) {
    for (u64 frame = 0;;) {
        guest_begin_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done) {
            const u32 start_cycles = ctx->frame_cycles;
            guest_run(ctx, kSliceCycles);
            host_events(ctx);
            ASSERT_TRUE(platform_poll(ctx));
            const u32 slice = ctx->frame_cycles - start_cycles;
            if (!ctx->frame_done && slice >= kSliceCycles) {
                if (ctx->lcd_off == 1 || !(ctx->io[0x40] & 0x80)) present_blank();
                else present_repeat(guest_framebuffer(ctx));
            }
        }
        present_new_frame(guest_framebuffer(ctx));
        if (++frame > kFrameLimit - 1) return;
    }
}

void reset_frontend() {
    frontend.ctx = nullptr;
    frontend.headless = 1;
    std::fill(std::begin(frontend.key_pressed), std::end(frontend.key_pressed), u8{0});
    frontend.host_directions = frontend.host_buttons = 0xFF;
    frontend.script_directions = frontend.script_buttons = 0xFF;
    presenter.guest_frame_counter = 0;
    presenter.present_count = 0;
    presenter.last_frame_valid = 0;
    joypad_compose();
    serial_verdict_reset();
    switches_reset();
}

std::string dump_list() {
    std::string list;
    for (int i = 1; i <= 100; ++i) {
        if (i > 1) list += ",";
        list += std::to_string(i);
    }
    return list;
}

TEST(RecordReplay, ReplayedRecordingGivesTheSameFramesAndSerialText) {
    const fs::path dir = fresh_folder("record_replay");
    const std::vector<u8> image = menu_program::image();
    write_bytes(dir / "menu.gb", image);

    // The start options the testbench makes for this image and these options.
    RuntimeOptions options = *default_runtime_options();
    options.rom_supports_cgb = rom_header_supports_cgb(image.data(), image.size());
    options.rom_cgb_only = rom_header_cgb_only(image.data(), image.size());
    options.model = options.rom_supports_cgb;
    options.cgb_compatibility_mode = 0;
    options.rtc_override = 1;
    options.rtc_unix_time = kRtcTime;
    options.audio_enabled = 0;

    reset_frontend();
    GuestContext* ctx = guest_context_create(&options);
    ASSERT_NE(ctx, nullptr);
    install_host_callbacks(ctx);
    ctx->host.serial_out = serial_stdout_callback;
    ASSERT_TRUE(guest_context_load_rom(ctx, image.data(), image.size()));
    ctx->mbc_type = image[0x147];
    guest_context_reset(ctx);
    dump_frames_set(dump_list().c_str());
    screenshot_prefix_set((dir / "recorded").c_str());
    input_record_start((dir / "menu.rec").c_str());

    CaptureStdout();
    run_frames(ctx);
    const std::string recorded = GetCapturedStdout();
    input_record_shutdown();  // as platform shut-down does
    guest_context_destroy(ctx);
    reset_frontend();
    dump_frames_set("");
    screenshot_prefix_set("screenshot");

    ASSERT_EQ(run_output::serial_text(recorded), "W\n>BREAD\n>CHEESE\n>CHEESE\n>CHEESE\nPassed");
    const std::string recording = read_text(dir / "menu.rec");
    // One line of cycle-anchored tokens, the lines in schedule order.
    ASSERT_EQ(recording.back(), '\n');
    std::istringstream tokens(recording.substr(0, recording.size() - 1));
    std::string lines;
    for (std::string token; std::getline(tokens, token, ',');) {
        const size_t a = token.find(':'), b = token.rfind(':');
        ASSERT_TRUE(token[0] == 'c' && a != b && run_output::all_of(token, 1, a, isdigit) &&
                    run_output::all_of(token, b + 1, token.size(), isdigit))
            << token;
        lines += token.substr(a + 1, b - a - 1) + " ";
    }
    EXPECT_EQ(lines, "R D A D A A U DA S ");

    const fs::path replay = fresh_folder("record_replay_run");
    fs::create_directory(replay / "saves");
    const CliResult r = run_cli(TESTBENCH_PROGRAM,
                                {"--rom", (dir / "menu.gb").string(), "--headless", "--no-audio", "--serial-stdout",
                                 "--limit-frames", std::to_string(kFrameLimit),
                                 "--rtc-unix-time", std::to_string(kRtcTime), "--save-dir", "saves", "--dump-frames",
                                 dump_list(), "--input", recording},
                                replay, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[AUTO] Installed 9 input entries\n"), std::string::npos) << r.out;
    const std::string hashes = run_output::hash_lines(recorded);
    EXPECT_GT(std::count(hashes.begin(), hashes.end(), '\n'), 50);
    EXPECT_EQ(run_output::hash_lines(r.out), hashes);
    EXPECT_EQ(run_output::serial_text(r.out), run_output::serial_text(recorded));
}

}  // namespace
