// A real X window: the testbench runs dmg-acid2 windowed under Xvfb in Pixel
// Perfect mode, and a screenshot of its X window (xwd) must show the ROM's
// reference picture, every window pixel the shade of the guest pixel under
// it. Skipped when Xvfb, xwd or xwininfo is not installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform_fixture.h"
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

namespace {

std::string find_tool(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A process this test started; killed and reaped when the test ends.
struct Child {
    pid_t pid = -1;
    ~Child() { stop(SIGKILL); }
    // The exit status, or -1 when it did not exit by itself.
    int stop(int signal, int wait_s = 0) {
        if (pid <= 0) return -1;
        ::kill(pid, signal);
        int status = 0;
        for (int i = 0; i <= wait_s * 10; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (i < wait_s * 10) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
};

extern "C" char** environ;

// env: the whole environment of the child.
bool spawn(Child& child, const std::vector<std::string>& args, const std::vector<std::string>& env,
           const fs::path& cwd, const fs::path& log, int keep_fd = -1) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, 3);
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    for (auto& s : e) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int rc = posix_spawn(&child.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) child.pid = -1;
    return rc == 0;
}

std::string run_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

struct Capture {
    int width = 0, height = 0;
    std::vector<u32> rgb;  // 0x00RRGGBB
};

u32 be32(const std::string& d, size_t at) {
    return u32(u8(d[at])) << 24 | u32(u8(d[at + 1])) << 16 | u32(u8(d[at + 2])) << 8 | u8(d[at + 3]);
}

int shift_of(u32 mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// An xwd file of a 24- or 32-bit TrueColor ZPixmap (what Xvfb gives).
bool read_xwd(const fs::path& path, Capture* out, std::string* why) {
    const std::string d = read_text(path);
    if (d.size() < 100) {
        *why = "short xwd file";
        return false;
    }
    const u32 header_size = be32(d, 0), format = be32(d, 8), width = be32(d, 16), height = be32(d, 20);
    const u32 byte_order = be32(d, 28), bpp = be32(d, 44), bytes_per_line = be32(d, 48);
    const u32 red = be32(d, 56), green = be32(d, 60), blue = be32(d, 64), ncolors = be32(d, 76);
    if (format != 2 || bpp != 32) {
        *why = "not a 32-bit ZPixmap";
        return false;
    }
    const size_t start = size_t{header_size} + size_t{ncolors} * 12;
    if (d.size() < start + size_t{bytes_per_line} * height) {
        *why = "truncated xwd image";
        return false;
    }
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->rgb.resize(size_t{width} * height);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const size_t at = start + size_t{y} * bytes_per_line + size_t{x} * 4;
            const u32 le = u32(u8(d[at])) | u32(u8(d[at + 1])) << 8 | u32(u8(d[at + 2])) << 16 | u32(u8(d[at + 3])) << 24;
            const u32 p = byte_order == 0 ? le : be32(d, at);
            const u32 r = (p & red) >> shift_of(red), g = (p & green) >> shift_of(green), b = (p & blue) >> shift_of(blue);
            out->rgb[size_t{y} * width + x] = r << 16 | g << 8 | b;
        }
    }
    return true;
}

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

    // Xvfb picks a free display itself and writes its number to fd 3.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Child server;
    ASSERT_TRUE(spawn(server, {xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                      {"PATH=/usr/bin:/bin"}, dir_, dir_ / "xvfb.log", fds[1]));
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    for (char c = 0; ::poll(&pfd, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << read_text(dir_ / "xvfb.log");
    const std::string display = ":" + number;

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
    std::string window_id;
    for (int i = 0; i < 600 && window_id.empty(); ++i) {
        std::istringstream tree(run_output(xwininfo + " -display " + display + " -root -tree 2>/dev/null"));
        for (std::string line; std::getline(tree, line);) {
            const size_t at = line.find("\"Plinthos - Frame ");
            if (at == std::string::npos || std::atoi(line.c_str() + at + 18) < 120) continue;
            std::istringstream fields(line);
            fields >> window_id;
        }
        if (window_id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
