#pragma once
// A real X display for window tests: Xvfb on a display number it picks
// itself, child processes that are killed and reaped when the test ends, the
// window tree through xwininfo, and xwd screenshots read as RGB.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"
#include "frontend/cli_runner.h"

extern "C" char** environ;

namespace x_session {

namespace fs = std::filesystem;

// The program's full path on PATH, "" when it is not installed.
inline std::string find_tool(const char* name) {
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

// env: the whole environment of the child; both output streams go to log.
inline bool spawn(Child& child, const std::vector<std::string>& args, const std::vector<std::string>& env,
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

inline std::string run_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Starts Xvfb in folder with one 24-bit screen; the display (":N") it chose,
// or "" when it did not start (the log is then in folder/xvfb.log).
inline std::string start_xvfb(Child& server, const std::string& xvfb, const fs::path& folder,
                              const char* screen = "1024x768x24") {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const bool started = spawn(server, {xvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"},
                               {"PATH=/usr/bin:/bin"}, folder, folder / "xvfb.log", fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    for (char c = 0; started && ::poll(&pfd, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// The id of the first top-level window whose title starts with prefix and
// continues with a number of at least min_number, waiting up to a minute.
inline std::string wait_for_window(const std::string& xwininfo, const std::string& display, const std::string& prefix,
                                   int min_number) {
    for (int i = 0; i < 600; ++i) {
        std::istringstream tree(run_output(xwininfo + " -display " + display + " -root -tree 2>/dev/null"));
        for (std::string line; std::getline(tree, line);) {
            const size_t at = line.find("\"" + prefix);
            if (at == std::string::npos || std::atoi(line.c_str() + at + 1 + prefix.size()) < min_number) continue;
            std::istringstream fields(line);
            std::string id;
            fields >> id;
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

struct Capture {
    int width = 0, height = 0;
    std::vector<u32> rgb;  // 0x00RRGGBB
};

inline u32 be32(const std::string& d, size_t at) {
    return u32(u8(d[at])) << 24 | u32(u8(d[at + 1])) << 16 | u32(u8(d[at + 2])) << 8 | u8(d[at + 3]);
}

inline int shift_of(u32 mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// An xwd file of a 24- or 32-bit TrueColor ZPixmap (what Xvfb gives).
inline bool read_xwd(const fs::path& path, Capture* out, std::string* why) {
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

}  // namespace x_session
