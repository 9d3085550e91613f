// A real X window: the testbench runs dmg-acid2 windowed under Xvfb, Escape
// is pressed in its window (xdotool), and a screenshot of the window (xwd)
// shows the menu over the game: before the key the window is the game's
// bright picture, after it the menu's dark frame with its blue buttons.
// Skipped when Xvfb, xwd, xwininfo or xdotool is not installed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "diagnostics/png_writer.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace x_session;

struct Shares {
    double dark = 0, button = 0;
};
// Dark: every channel below 0x40 (the menu's background over the game).
// Button: the menu's blue (ImGui's dark style) with blue well above red.
Shares shares(const Capture& c) {
    size_t dark = 0, button = 0;
    for (u32 p : c.rgb) {
        const u32 r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
        dark += r < 0x40 && g < 0x40 && b < 0x40;
        button += b >= 0x60 && b > r + 0x30 && g > r;
    }
    return {double(dark) / double(c.rgb.size()), double(button) / double(c.rgb.size())};
}

void save_png(const Capture& c, const fs::path& folder, const char* name) {
    std::vector<u8> rgba;
    for (u32 p : c.rgb) rgba.insert(rgba.end(), {u8(p >> 16), u8(p >> 8), u8(p), 0xFF});
    fs::create_directories(folder);
    EXPECT_TRUE(png_write_rgba(folder.c_str(), name, rgba.data(), u32(c.width), u32(c.height)));
}

TEST(XvfbMenu, EscapeOpensTheMenuInTheTestbenchWindow) {
    const std::string xvfb = find_tool("Xvfb"), xwd = find_tool("xwd"), xwininfo = find_tool("xwininfo"),
                      xdotool = find_tool("xdotool");
    if (xvfb.empty() || xwd.empty() || xwininfo.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb, xwd, xwininfo or xdotool is not installed";
    const fs::path rom = fs::path(VESPER_ROM_DIR) / "dmg-acid2/dmg-acid2.gb";
    ASSERT_TRUE(fs::exists(rom)) << "dmg-acid2 is missing from " << VESPER_ROM_DIR;
    const fs::path dir = fresh_folder("XvfbMenu");

    Child server;
    const std::string display = start_xvfb(server, xvfb, dir);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << read_text(dir / "xvfb.log");
    const std::string config = "[Display]\nscaling_mode=0\n";
    write_bytes(dir / "config.ini", std::vector<u8>(config.begin(), config.end()));
    Child bench;
    // In a sanitizer build the X11 run would report what D-Bus and the GL
    // driver keep until exit.
    const std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                          "XDG_DATA_HOME=" + (dir / "xdg").string(), "HOME=" + dir.string(),
                                          "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    ASSERT_TRUE(spawn(bench, {TESTBENCH_PROGRAM, "--rom", rom.string()}, env, dir, dir / "bench.log"));
    const std::string window = wait_for_window(xwininfo, display, "Plinthos - Frame ", 120);
    ASSERT_FALSE(window.empty()) << "no window reached frame 120:\n" << read_text(dir / "bench.log");

    auto shoot = [&](const char* name, Capture* out) {
        const fs::path shot = dir / name;
        ASSERT_EQ(std::system((xwd + " -display " + display + " -id " + window + " -silent -out " + shot.string()).c_str()),
                  0);
        std::string why;
        ASSERT_TRUE(read_xwd(shot, out, &why)) << why;
    };
    Capture game, menu;
    shoot("game.xwd", &game);
    ASSERT_EQ(std::system(("DISPLAY=" + display + " " + xdotool + " windowfocus --sync " + window + " key Escape")
                              .c_str()),
              0);
    // Frames keep coming: the menu is drawn at the next present, which a
    // loaded machine may delay.
    Shares after{};
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shoot("menu.xwd", &menu);
        after = shares(menu);
        if (after.dark > 0.7 && after.button > 0.05) break;
    }
    EXPECT_EQ(bench.stop(SIGTERM, 30), 0) << "the testbench must end cleanly on SIGTERM:\n" << read_text(dir / "bench.log");

    const char* keep = std::getenv("VESPER_MENU_SCREENSHOTS");
    save_png(menu, keep && *keep ? fs::path(keep) : dir, "xvfb_menu.png");
    const Shares before = shares(game);
    EXPECT_LT(before.dark, 0.5) << "the game's picture is mostly light";
    EXPECT_LT(before.button, 0.01);
    EXPECT_GT(after.dark, 0.7) << "the menu's frame covers the window";
    EXPECT_GT(after.button, 0.05) << "the menu's tabs and buttons";
}

}  // namespace
