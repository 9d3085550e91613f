// A real X window: the testbench runs dmg-acid2 windowed under Xvfb, Escape
// is pressed in its window (xdotool), and a screenshot of the window (xwd)
// shows the menu over the game: before the key the window is the game's
// bright picture, after it the menu's dark frame with its blue buttons.
// Then, in 21:9 on a screen narrower than a 5x window, the menu's "Reset
// Display Defaults" clicked with the mouse leaves the window wholly on the
// screen, and the wheel turned over the menu's header scrolls the page.
// Skipped when Xvfb, xwd, xwininfo or xdotool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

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

// The window's place and size on the root window, as xwininfo gives them.
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(const std::string& xwininfo, const std::string& display, const std::string& window) {
    Geometry g;
    std::istringstream lines(run_output(xwininfo + " -display " + display + " -id " + window));
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key, int* out) {
            const size_t at = line.find(key);
            if (at != std::string::npos) *out = std::atoi(line.c_str() + at + std::strlen(key));
        };
        value("Absolute upper-left X:", &g.x);
        value("Absolute upper-left Y:", &g.y);
        value("Width:", &g.w);
        value("Height:", &g.h);
    }
    return g;
}

TEST(XvfbMenu, ResetStaysOnTheScreenAndTheWheelScrollsFromTheHeader) {
    const std::string xvfb = find_tool("Xvfb"), xwd = find_tool("xwd"), xwininfo = find_tool("xwininfo"),
                      xdotool = find_tool("xdotool");
    if (xvfb.empty() || xwd.empty() || xwininfo.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb, xwd, xwininfo or xdotool is not installed";
    const fs::path rom = fs::path(VESPER_ROM_DIR) / "dmg-acid2/dmg-acid2.gb";
    ASSERT_TRUE(fs::exists(rom)) << "dmg-acid2 is missing from " << VESPER_ROM_DIR;
    const fs::path dir = fresh_folder("XvfbMenuReset");

    Child server;
    const std::string display = start_xvfb(server, xvfb, dir, "1600x900x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << read_text(dir / "xvfb.log");
    const std::string config = "[Display]\nwidescreen_mode=2\nscaling_mode=3\n";
    write_bytes(dir / "config.ini", std::vector<u8>(config.begin(), config.end()));
    Child bench;
    const std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                          "XDG_DATA_HOME=" + (dir / "xdg").string(), "HOME=" + dir.string(),
                                          "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    ASSERT_TRUE(spawn(bench, {TESTBENCH_PROGRAM, "--rom", rom.string()}, env, dir, dir / "bench.log"));
    const std::string window = wait_for_window(xwininfo, display, "Plinthos - Frame ", 60);
    ASSERT_FALSE(window.empty()) << "no window reached frame 60:\n" << read_text(dir / "bench.log");
    auto xdo = [&](const std::string& args) {
        return std::system(("DISPLAY=" + display + " " + xdotool + " " + args + " >/dev/null 2>&1").c_str());
    };
    auto shoot = [&](const char* name, Capture* out) {
        const fs::path shot = dir / name;
        ASSERT_EQ(std::system((xwd + " -display " + display + " -id " + window + " -silent -out " + shot.string()).c_str()),
                  0);
        std::string why;
        ASSERT_TRUE(read_xwd(shot, out, &why)) << why;
    };
    // Frames go on between the steps; each waits for the next presents.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };

    ASSERT_EQ(xdo("windowfocus --sync " + window + " key Escape"), 0);
    settle();
    Geometry g = geometry(xwininfo, display, window);
    // "Reset Display Defaults" is the left one of the two buttons at the
    // bottom, its middle 49 px above the window's bottom edge (layout scale 1).
    ASSERT_EQ(xdo("mousemove --window " + window + " 120 " + std::to_string(g.h - 49) + " click 1"), 0);
    for (int i = 0; i < 20 && read_text(dir / "config.ini").find("scaling_mode=0") == std::string::npos; ++i) settle();
    settle();
    g = geometry(xwininfo, display, window);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.w, 1600) << "the window hangs off the screen: " << g.w << " wide at x " << g.x;
    EXPECT_LE(g.y + g.h, 900);
    EXPECT_LT(std::abs(g.w * 144 - g.h * 336), 336) << g.w << "x" << g.h << " is not the 21:9 picture's shape";
    EXPECT_NE(read_text(dir / "config.ini").find("\nscaling_mode=0\n"), std::string::npos) << "the reset is saved";

    // The Controls tab's page is longer than the window; the wheel over the
    // header (which has nothing to scroll) scrolls it.
    const float s = std::clamp(std::min(g.w, g.h) / 720.0f, 0.95f, 1.25f);
    ASSERT_EQ(xdo("mousemove --window " + window + " " + std::to_string(int(690 * s)) + " " +
                  std::to_string(int(86 * s)) + " click 1"),
              0);
    settle();
    Capture before, after;
    shoot("page_before.xwd", &before);
    ASSERT_EQ(xdo("mousemove --window " + window + " 400 " + std::to_string(int(20 * s))), 0);
    settle();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(xdo("click 5"), 0);
    settle();
    shoot("page_after.xwd", &after);
    EXPECT_EQ(bench.stop(SIGTERM, 30), 0) << read_text(dir / "bench.log");

    const char* keep = std::getenv("VESPER_MENU_SCREENSHOTS");
    save_png(before, keep && *keep ? fs::path(keep) : dir, "xvfb_page_before.png");
    save_png(after, keep && *keep ? fs::path(keep) : dir, "xvfb_page_after.png");
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    // Rows of the page (below the tab bar, above the bottom buttons) that changed.
    int changed = 0;
    for (int y = int(130 * s); y < before.height - int(80 * s); ++y)
        for (int x = 0; x < before.width; ++x)
            if (before.rgb[size_t(y) * before.width + x] != after.rgb[size_t(y) * after.width + x]) {
                ++changed;
                break;
            }
    EXPECT_GT(changed, 100) << "the page did not scroll";
}

}  // namespace
