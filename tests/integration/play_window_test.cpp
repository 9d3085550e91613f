// Playing as a person would: a real X window under Xvfb, the platform
// started in process on SDL's x11 driver, the automation tests' small menu
// program running frame by frame as the run loop runs it (presented and
// paced), and real key events from the X server's test extension
// (xdotool), held across frames as fingers hold them. The keys reach the
// guest (serial text), F5 and F8 save and load slot 1 and F6 and F7 choose a
// slot, each outcome shown over the game for a few seconds, F1 shows and hides
// the statistics overlay, Escape opens and closes the menu, and screenshots
// of the X window (xwd) show each. Skipped without Xvfb, xdotool or xwd.
// With VESPER_SCREENSHOT_DIR set, the screenshots are kept there as PNGs.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/menu_program.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "diagnostics/png_writer.h"
#include "frontend/entry/run_modes.h"
#include "frontend/platform/events.h"
#include "frontend/platform/frame_pacing.h"
#include "frontend/saves/save_slots.h"
#include "persistence/save_identity.h"
#include "platform/platform_fixture.h"
#include "presentation/menu/slot_notice.h"
#include "presentation/presenter.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;

std::string g_serial;
void collect_serial(GuestContext*, u8 byte) { g_serial.push_back(static_cast<char>(byte)); }

class PlayWindow : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        xvfb_ = x_session::find_tool("Xvfb");
        xdotool_ = x_session::find_tool("xdotool");
        xwd_ = x_session::find_tool("xwd");
    }

    // The run loop's frame: slices with the event poll after each, the
    // picture presented and the time paced. False when the run must end.
    bool run_frames(int n) {
        for (int i = 0; i < n; ++i) {
            guest_begin_frame(ctx_);
            ctx_->stopped = 0;
            u32 paced = 0;
            while (!ctx_->frame_done) {
                const u32 start = ctx_->frame_cycles;
                guest_run(ctx_, kSliceCycles);
                if (!platform_poll(ctx_)) return false;
                const u32 slice = ctx_->frame_cycles - start;
                if (!ctx_->frame_done && slice >= kSliceCycles) {
                    present_repeat(guest_framebuffer(ctx_));
                    frame_pace(slice);
                    paced += slice;
                }
            }
            present_new_frame(guest_framebuffer(ctx_));
            if (ctx_->frame_cycles > paced) frame_pace(ctx_->frame_cycles - paced);
        }
        return true;
    }

    void xdotool(const std::string& args) {
        const std::string command = xdotool_ + " " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A key held for some frames, then let go, as a finger does. The run
    // goes on until SDL has seen each change, however late the X server
    // delivers it.
    void press(const char* key, SDL_Scancode sc) {
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        for (const bool down : {true, false}) {
            xdotool(std::string(down ? "keydown " : "keyup ") + key);
            for (int i = 0; i < 600 && (keys[sc] != 0) != down; ++i) ASSERT_TRUE(run_frames(1));
            ASSERT_EQ(keys[sc] != 0, down) << key << (down ? " never arrived" : " was never released");
            ASSERT_TRUE(run_frames(4));
        }
    }

    x_session::Capture screenshot(const std::string& name) {
        const fs::path shot = dir_ / (name + ".xwd");
        const std::string command = xwd_ + " -display " + display_ + " -id " + window_id_ + " -silent -out " + shot.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        x_session::Capture cap;
        std::string why;
        EXPECT_TRUE(x_session::read_xwd(shot, &cap, &why)) << why;
        return cap;
    }

    std::string xvfb_, xdotool_, xwd_, display_, window_id_;
    GuestContext* ctx_ = nullptr;
};

TEST_F(PlayWindow, KeysReachTheGuestSlotsSaveAndLoadEscapeTogglesTheMenu) {
    if (xvfb_.empty() || xdotool_.empty() || xwd_.empty()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed";
    x_session::Child server;
    display_ = x_session::start_xvfb(server, xvfb_, dir_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start: " << read_text(dir_ / "xvfb.log");
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);

    fs::create_directories(dir_ / "saves");
    ASSERT_TRUE(set_save_directory((dir_ / "saves").c_str()));
    write_file("config.ini", "[Display]\nscaling_mode=0\n");
    ASSERT_TRUE(platform_init(2));

    const std::vector<u8> image = menu_program::image();
    RuntimeOptions opts{};
    opts.model = 1;
    opts.rom_supports_cgb = 1;
    opts.serial_enabled = 1;
    ctx_ = guest_context_create(&opts);
    ASSERT_NE(ctx_, nullptr);
    set_save_title(ctx_, "MENU");
    install_host_callbacks(ctx_);
    ctx_->host.serial_out = collect_serial;
    ASSERT_TRUE(guest_context_load_rom(ctx_, image.data(), image.size()));
    ctx_->mbc_type = image[0x147];
    guest_context_reset(ctx_);
    g_serial.clear();

    ASSERT_TRUE(run_frames(20));
    const std::string found = x_session::run_output(xdotool_ + " search --name Plinthos 2>/dev/null");
    window_id_ = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window_id_.empty()) << "the window is not on the X display";
    xdotool("windowfocus --sync " + window_id_);
    ASSERT_TRUE(run_frames(4));
    EXPECT_EQ(g_serial, "") << "the program waits for a key";

    press("Right", SDL_SCANCODE_RIGHT);  // wakes it from HALT through the joypad interrupt
    EXPECT_EQ(g_serial, "W\n");
    press("Down", SDL_SCANCODE_DOWN);
    press("z", SDL_SCANCODE_Z);  // A
    EXPECT_EQ(g_serial, "W\n>BREAD\n");

    // The program draws nothing: one colour fills its picture, and whatever
    // else the window shows is drawn over it.
    const u32 blank = presenter.last_frame[0];
    for (u32 p : presenter.last_frame) ASSERT_EQ(p, blank);
    auto over_picture = [&](const x_session::Capture& c) {
        size_t n = 0;
        for (u32 p : c.rgb) n += p != (blank & 0xFFFFFFu);
        return n;
    };

    press("F5", SDL_SCANCODE_F5);
    char slot_path[512];
    state_slot_path(slot_path, sizeof slot_path, ctx_, 0);
    EXPECT_TRUE(fs::exists(slot_path)) << slot_path;
    EXPECT_EQ(std::string(frontend.slot_message).rfind("Save slot 1 succeeded", 0), 0u) << frontend.slot_message;
    const x_session::Capture saved = screenshot("saved");
    EXPECT_GT(over_picture(saved), 300u) << "the save's outcome is shown over the game";

    // F7 and F6 choose the slot, and say so over the game.
    press("F7", SDL_SCANCODE_F7);
    EXPECT_EQ(frontend.save_slot, 1);
    EXPECT_STREQ(frontend.slot_message, "Selected slot 2");
    const x_session::Capture chosen = screenshot("chosen");
    EXPECT_GT(over_picture(chosen), 100u) << "the chosen slot is shown over the game";
    size_t differ = 0;
    for (size_t i = 0; i < chosen.rgb.size() && i < saved.rgb.size(); ++i) differ += chosen.rgb[i] != saved.rgb[i];
    EXPECT_GT(differ, 100u) << "the notice shows the new text";
    press("F6", SDL_SCANCODE_F6);
    EXPECT_EQ(frontend.save_slot, 0);

    press("Down", SDL_SCANCODE_DOWN);
    press("z", SDL_SCANCODE_Z);
    EXPECT_EQ(g_serial, "W\n>BREAD\n>CHEESE\n");
    press("F8", SDL_SCANCODE_F8);  // back to the cursor on BREAD
    EXPECT_EQ(std::string(frontend.slot_message).rfind("Load slot 1 succeeded", 0), 0u) << frontend.slot_message;
    press("z", SDL_SCANCODE_Z);
    EXPECT_EQ(g_serial, "W\n>BREAD\n>CHEESE\n>BREAD\n");
    EXPECT_GT(over_picture(screenshot("loaded")), 300u) << "the load's outcome is shown over the game";

    // The notice goes after a few seconds; then the window shows the
    // program's picture alone, at scale 2.
    for (int i = 0; i < 1200 && slot_notice_visible(SDL_GetTicks64()); ++i) ASSERT_TRUE(run_frames(1));
    ASSERT_FALSE(slot_notice_visible(SDL_GetTicks64())) << "the notice never went";
    ASSERT_TRUE(run_frames(2));
    const x_session::Capture game = screenshot("game");
    ASSERT_EQ(game.width, 320);
    ASSERT_EQ(game.height, 288);
    EXPECT_EQ(over_picture(game), 0u) << "window pixels that are not the guest's picture";

    // F1 shows the statistics overlay over the picture and hides it again;
    // Escape opens the menu and closes it.
    auto changed = [&](const x_session::Capture& c) {
        size_t n = 0;
        for (size_t i = 0; i < c.rgb.size() && i < game.rgb.size(); ++i) n += c.rgb[i] != game.rgb[i];
        return n;
    };
    EXPECT_EQ(frontend.overlay_visible, 0);
    press("F1", SDL_SCANCODE_F1);
    EXPECT_EQ(frontend.overlay_visible, 1);
    const x_session::Capture overlay = screenshot("overlay");
    EXPECT_GT(changed(overlay), 1000u) << "the overlay is drawn";
    press("F1", SDL_SCANCODE_F1);
    EXPECT_EQ(frontend.overlay_visible, 0);
    EXPECT_EQ(changed(screenshot("overlay_hidden")), 0u);

    EXPECT_EQ(frontend.menu_open, 0);
    press("Escape", SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(frontend.menu_open, 1);
    const x_session::Capture menu = screenshot("menu");
    EXPECT_GT(changed(menu), menu.rgb.size() / 4) << "the menu covers much of the window";
    press("Escape", SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(frontend.menu_open, 0);
    EXPECT_EQ(changed(screenshot("menu_closed")), 0u);
    EXPECT_EQ(g_serial, "W\n>BREAD\n>CHEESE\n>BREAD\n") << "none of these keys reached the guest";

    if (const char* keep = std::getenv("VESPER_SCREENSHOT_DIR")) {
        for (const auto& [name, cap] : {std::pair{"play_game.png", &game}, std::pair{"play_overlay.png", &overlay},
                                        std::pair{"play_menu.png", &menu}, std::pair{"play_saved.png", &saved},
                                        std::pair{"play_chosen.png", &chosen}}) {
            std::vector<u8> rgba;
            for (u32 p : cap->rgb) rgba.insert(rgba.end(), {u8(p >> 16), u8(p >> 8), u8(p), 0xFF});
            EXPECT_TRUE(png_write_rgba(keep, name, rgba.data(), cap->width, cap->height));
        }
    }

    platform_shutdown();
    guest_context_destroy(ctx_);
    ctx_ = nullptr;
}

}  // namespace

// SDL's X11 driver loads libraries (D-Bus among them) that keep what they
// allocate past SDL_Quit; the leak check at exit would report them. This
// program ends without the exit handlers; our own teardown is leak-checked
// by the dummy-driver tests.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
