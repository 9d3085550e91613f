#pragma once
// Runs a program as a subprocess in a folder, with a time bound, and
// collects its exit status and both output streams.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/types.h"

extern char** environ;

struct CliResult {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<u8>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path test_folder_root() {
    return std::filesystem::temp_directory_path() / ("vesper_frontend_" + std::to_string(::getpid()));
}

// Removes this process's test folders when it ends.
struct TestFolderCleanup {
    ~TestFolderCleanup() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(test_folder_root(), ec);
    }
};
inline TestFolderCleanup test_folder_cleanup;

// A fresh, empty folder under the system temp folder.
inline std::filesystem::path fresh_folder(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path p = test_folder_root() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Runs program with args in cwd; extra_env entries ("NAME=value") are added.
// The run is killed after timeout_s seconds.
inline CliResult run_cli(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, int timeout_s = 60,
                         const std::vector<std::string>& extra_env = {}) {
    const std::filesystem::path out_file = cwd / ".cli_stdout";
    const std::filesystem::path err_file = cwd / ".cli_stderr";
    std::vector<std::string> argv_s = {"/usr/bin/timeout", "-s", "KILL", std::to_string(timeout_s), program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    // An entry of extra_env replaces the inherited one of its name.
    auto overridden = [&](const std::string& entry) {
        for (const std::string& x : extra_env) {
            const size_t eq = x.find('=');
            if (eq != std::string::npos && entry.compare(0, eq + 1, x, 0, eq + 1) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (overridden(entry)) continue;
        // Tests choose these themselves; no run may open a picker on a desktop.
        if (entry.rfind("PLINTHOS_BENCHMARK=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
            entry.rfind("WAYLAND_DISPLAY=", 0) == 0) {
            continue;
        }
        env_s.push_back(entry);
    }
    env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CliResult r;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        int st = 0;
        if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = read_text(out_file);
    r.err = read_text(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return r;
}
