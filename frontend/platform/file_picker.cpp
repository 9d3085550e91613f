/*
 * Lets the user choose a ROM by running an external chooser found on PATH as a child process and
 * reading the path it prints. desktop_pick_rom looks up the tool, builds its argument list, runs
 * it with standard output on a pipe and copies the trimmed result into the caller's buffer. The
 * calling thread blocks until the chooser closes. With no tool installed an SDL message box says
 * so, and stderr takes the text if even that box cannot be shown.
 */
#include "frontend/platform/file_picker.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kTitle = "Select 'Vesperhollow (USA)' Game Boy Color ROM";
constexpr const char* kNoChooserCaption = "No File Chooser";
constexpr const char* kNoChooserText =
    "No desktop file chooser (zenity or kdialog) is installed, so the ROM image cannot be chosen here.\n\n"
    "Start the program with --rom <path to 'Vesperhollow (USA).gbc'>, put the image at\n"
    "rom/Vesperhollow (USA).gbc, or install zenity.";

// Tries PATH's entries in order and returns the first dir/name that may be executed, or an empty
// string. Empty entries, which a shell would take as the current directory, are skipped.
std::string find_in_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string all = path;
    size_t start = 0;
    // For the last entry end is the string's size, so start becomes size + 1 and the loop stops:
    // "/a:/b" (size 5) gives starts 0, 3 and 6.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Runs the tool and returns its standard output; false unless it exits 0.
bool run_tool(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order added, so the write end becomes standard output before both
    // pipe descriptors are closed in the child.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<char*> argv;
    // argv points into these strings, so the copy must not be resized or destroyed before the
    // spawn returns.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    // End of file comes only when no write end is open, hence the parent's close above. The pipe
    // is emptied before waitpid because a child blocked on a full pipe would never exit.
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool desktop_dialogs_available() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}

bool desktop_chooser_installed() { return !find_in_path("zenity").empty() || !find_in_path("kdialog").empty(); }

bool desktop_pick_rom(char* path, size_t size) {
    if (!path || size == 0) return false;
    // Each failure below leaves the caller with an empty string.
    path[0] = '\0';
    std::vector<std::string> args;
    if (std::string tool = find_in_path("zenity"); !tool.empty()) {
        args = {tool, "--file-selection", std::string("--title=") + kTitle,
                "--file-filter=Game Boy Color ROM (*.gbc;*.gb;*.bin) | *.gbc *.gb *.bin",
                "--file-filter=All Files (*.*) | *"};
    } else if (std::string kde = find_in_path("kdialog"); !kde.empty()) {
        args = {kde, "--title", kTitle, "--getopenfilename", ".",
                "*.gbc *.gb *.bin|Game Boy Color ROM (*.gbc;*.gb;*.bin)\n*|All Files (*.*)"};
    } else {
        // Without one nothing would appear: say so in a window, and how to go on.
        desktop_show_error(kNoChooserCaption, kNoChooserText);
        return false;
    }
    std::string out;
    if (!run_tool(args, &out)) return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) return false;
    std::snprintf(path, size, "%s", out.c_str());
    return true;
}

void desktop_show_error(const char* caption, const char* text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
}
