// A real X window: the testbench runs dmg-acid2 windowed under Xvfb in Pixel
// Perfect mode, and a screenshot of its X window (xwd) must show the ROM's
// reference picture, every window pixel the shade of the guest pixel under
// it. Skipped when Xvfb, xwd or xwininfo is not installed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform_fixture.h"
#include "support/x_session.h"
#include "video/ppu.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;
using namespace x_session;

namespace {

void write_ppm(const fs::path& path, const Capture& c) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << c.width << " " << c.height << "\n255\n";
    for (u32 p : c.rgb) f.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
}

class XvfbWindow : public PlatformTest {};

TEST_F(XvfbWindow, DmgAcid2WindowMatchesTheReferenceByShade) {
    const std::string xvfb = find_tool("Xvfb"), xwd = find_tool("xwd"), xwininfo = find_tool("xwininfo");
    if (xvfb.empty() || xwd.empty() || xwininfo.empty()) GTEST_SKIP() << "Xvfb, xwd or xwininfo is not installed";
    const fs::path rom = fs::path(VESPER_ROM_DIR) / "dmg-acid2/dmg-acid2.gb";
    const fs::path ref_png = fs::path(VESPER_ROM_DIR) / "dmg-acid2/img/reference-dmg.png";
    ASSERT_TRUE(fs::exists(rom) && fs::exists(ref_png)) << "dmg-acid2 is missing from " << VESPER_ROM_DIR;

    Child server;
    const std::string display = start_xvfb(server, xvfb, dir_);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << read_text(dir_ / "xvfb.log");

    write_file("config.ini", "[Display]\nscaling_mode=0\nfilter_mode=0\nwindow_scale=1\n");
    Child bench;
    // In a sanitizer build the X11 run would report what D-Bus and the GL
    // driver keep until exit; our own teardown is leak-checked in-process on
    // the dummy drivers.
    const std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                          "XDG_DATA_HOME=" + (dir_ / "xdg").string(), "HOME=" + dir_.string(),
                                          "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    ASSERT_TRUE(spawn(bench, {TESTBENCH_PROGRAM, "--rom", rom.string()}, env, dir_, dir_ / "bench.log"));

    // The title names every 60th frame; by frame 120 the test's picture has
    // long been drawn and stays.
    const std::string window_id = wait_for_window(xwininfo, display, "Plinthos - Frame ", 120);
    ASSERT_FALSE(window_id.empty()) << "no window reached frame 120:\n" << read_text(dir_ / "bench.log");

    const fs::path shot = dir_ / "window.xwd";
    ASSERT_EQ(std::system((xwd + " -display " + display + " -id " + window_id + " -silent -out " + shot.string()).c_str()),
              0);
    EXPECT_EQ(bench.stop(SIGTERM, 30), 0) << "the testbench must end cleanly on SIGTERM:\n" << read_text(dir_ / "bench.log");
    const std::string log = read_text(dir_ / "bench.log");
    EXPECT_NE(log.find("[SDL] Window created.\n"), std::string::npos) << log;

    Capture cap;
    std::string why;
    ASSERT_TRUE(read_xwd(shot, &cap, &why)) << why;
    ASSERT_EQ(cap.width, 800);  // opened at the start scale: Pixel Perfect draws 5x
    ASSERT_EQ(cap.height, 720);

    int rw = 0, rh = 0, channels = 0;
    u8* ref = stbi_load(ref_png.c_str(), &rw, &rh, &channels, 3);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(rw, kScreenWidth);
    ASSERT_EQ(rh, kScreenHeight);

    // The program's colour of each DMG shade; the reference uses FF AA 55 00.
    u32 shade_rgb[4];
    for (int k = 0; k < 4; ++k) shade_rgb[k] = ppu_rgb555_to_argb(dmg_shades[k]) & 0xFFFFFF;
    int bad = 0;
    std::string report;
    for (int y = 0; y < cap.height; ++y) {
        for (int x = 0; x < cap.width; ++x) {
            const u8* r = ref + (size_t(y / 5) * kScreenWidth + size_t(x / 5)) * 3;
            const int want = 3 - r[0] / 0x55;
            const u32 have_rgb = cap.rgb[size_t(y) * cap.width + x];
            int have = -1;
            for (int k = 0; k < 4; ++k)
                if (have_rgb == shade_rgb[k]) have = k;
            if (have == want) continue;
            if (++bad <= 8) {
                char line[96];
                std::snprintf(line, sizeof line, " (%d,%d) want shade %d have %06X;", x, y, want, have_rgb);
                report += line;
            }
        }
    }
    stbi_image_free(ref);
    if (bad) write_ppm(old_cwd_ / "xvfb_dmg_acid2_window.ppm", cap);  // kept for a look
    EXPECT_EQ(bad, 0) << report;
}

}  // namespace
