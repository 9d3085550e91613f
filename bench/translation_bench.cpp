// Frames per second and peak memory of the interpreter (the testbench) and
// of the translated program on the same ROM, side by side, in benchmark and
// in headless mode, on both models.
//   translation_bench [frames] [bin dir] [no-audio]
// Each figure is the best of BENCH_REPEAT runs (default 3): the machine is
// shared, and the best run is the one least disturbed. Frames per second
// are by the program's own CPU time (user + system), which a busy machine
// disturbs far less than elapsed time; BENCH_CLOCK=wall uses elapsed time.
// Runs the programs in build/bin (or the given folder). The busy ROMs need
// their translated programs: configure with EXTRA_TRANSLATED_ROMS naming
// blargg/cpu_instrs/cpu_instrs.gb; a missing program prints as "-".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string bin_dir(const char* argv0) {
    std::string p = argv0;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

struct RunResult {
    double seconds = -1;  // negative: failed or missing
    long peak_kib = 0;
};

bool wall_clock() {
    const char* c = std::getenv("BENCH_CLOCK");
    return c && std::string(c) == "wall";
}

RunResult run_once(const std::string& program, const std::vector<std::string>& args) {
    RunResult r;
    if (access(program.c_str(), X_OK) != 0) return r;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                       usage.ru_stime.tv_usec / 1e6;
    r.seconds = wall_clock() ? std::chrono::duration<double>(end - start).count() : cpu;
    r.peak_kib = usage.ru_maxrss;
    return r;
}

RunResult run(const std::string& program, const std::vector<std::string>& args) {
    const char* env = std::getenv("BENCH_REPEAT");
    const int repeat = env && std::atoi(env) > 0 ? std::atoi(env) : 3;
    RunResult best;
    for (int i = 0; i < repeat; ++i) {
        const RunResult r = run_once(program, args);
        if (r.seconds < 0) return r;
        if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
        if (r.peak_kib > best.peak_kib) best.peak_kib = r.peak_kib;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3600;
    const std::string dir = argc > 2 ? argv[2] : bin_dir(argv[0]);
    const bool audio = !(argc > 3 && std::string(argv[3]) == "no-audio");
    struct Rom { const char* path; const char* program; };
    const Rom roms[] = {
        {"blargg/cpu_instrs/cpu_instrs.gb", "vesperhollow-cpu_instrs"},
        {"mooneye/acceptance/timer/tim00.gb", "vesperhollow-tim00"},
    };
    std::printf("%-34s %-5s %-9s %11s %8s %11s %8s %6s\n", "rom", "model", "mode", "interp fps", "MiB",
                "transl fps", "MiB", "ratio");
    for (const Rom& r : roms) {
        const std::string rom = std::string(VESPER_ROM_DIR) + "/" + r.path;
        for (const char* model : {"dmg", "cgb"}) {
            for (const char* mode : {"--benchmark", "--headless"}) {
                std::vector<std::string> args = {"--rom", rom, "--model", model, mode, "--limit-frames",
                                                 std::to_string(frames)};
                if (!audio) args.push_back("--no-audio");
                const RunResult ri = run(dir + "/vesperhollow-testbench", args);
                const RunResult rt = run(dir + "/" + r.program, args);
                const double fi = ri.seconds > 0 ? frames / ri.seconds : 0;
                const double ft = rt.seconds > 0 ? frames / rt.seconds : 0;
                char ti[32] = "-", mi[32] = "-", tt[32] = "-", mt[32] = "-", ratio[32] = "-";
                if (fi > 0) std::snprintf(ti, sizeof ti, "%.1f", fi);
                if (fi > 0) std::snprintf(mi, sizeof mi, "%.1f", ri.peak_kib / 1024.0);
                if (ft > 0) std::snprintf(tt, sizeof tt, "%.1f", ft);
                if (ft > 0) std::snprintf(mt, sizeof mt, "%.1f", rt.peak_kib / 1024.0);
                if (fi > 0 && ft > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ft / fi);
                std::printf("%-34s %-5s %-9s %11s %8s %11s %8s %6s\n", r.path, model, mode + 2, ti, mi, tt, mt,
                            ratio);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
