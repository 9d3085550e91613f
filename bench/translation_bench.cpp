// Frames per second of the interpreter (the testbench) and of the translated
// program on the same ROM, side by side, in benchmark and in headless mode.
//   translation_bench [frames]
// Runs the programs next to this one in build/bin.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string bin_dir(const char* argv0) {
    std::string p = argv0;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Seconds the program took, or a negative value when it failed.
double run(const std::string& cmd) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((cmd + " > /dev/null 2>&1").c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    const std::string dir = bin_dir(argv[0]);
    struct Rom { const char* path; const char* program; };
    const Rom roms[] = {
        {"blargg/cpu_instrs/individual/01-special.gb", "vesperhollow-01-special"},
        {"mooneye/acceptance/timer/tim00.gb", "vesperhollow-tim00"},
    };
    std::printf("%-44s %-5s %-9s %12s %12s %7s\n", "rom", "model", "mode", "interp fps", "transl fps", "ratio");
    for (const Rom& r : roms) {
        const std::string rom = std::string(VESPER_ROM_DIR) + "/" + r.path;
        for (const char* model : {"dmg", "cgb"}) {
            for (const char* mode : {"--benchmark", "--headless"}) {
                const std::string args = std::string(" --rom '") + rom + "' --model " + model + " " + mode +
                                         " --no-audio --limit-frames " + std::to_string(frames);
                const double ti = run(dir + "/vesperhollow-testbench" + args);
                const double tt = run(dir + "/" + r.program + args);
                const double fi = ti > 0 ? frames / ti : 0, ft = tt > 0 ? frames / tt : 0;
                std::printf("%-44s %-5s %-9s %12.1f %12.1f %7.2f\n", r.path, model, mode + 2, fi, ft,
                            fi > 0 ? ft / fi : 0.0);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
