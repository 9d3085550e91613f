#pragma once
// A machine's save-state bytes (the whole saved machine) and the
// process-wide switches of the exact reference paths of guest time.
// Differences are shown with persist_test::first_difference.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/guest_context.h"
#include "core/switches.h"
#include "persistence/persistence_support.h"
#include "persistence/savestate.h"

namespace state_bytes {

// Empty when the state cannot be written.
inline std::vector<u8> of(GuestContext* ctx) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vesper-state-" + std::to_string(::getpid()) + ".state");
    std::vector<u8> bytes;
    if (savestate_write(ctx, path.string().c_str())) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return bytes;
}

// The same bytes without the records of where code ran (interpreter and
// fallback counters, hotspots), which differ between translated and
// interpreted runs of one machine by design.
inline std::vector<u8> without_run_records(std::vector<u8> bytes) {
    const size_t ranges[][2] = {{0x16E, 0x180}, {0x220, 0x4E0}};
    for (const auto& r : ranges)
        for (size_t i = kSavestateHeaderSize + r[0]; i < kSavestateHeaderSize + r[1] && i < bytes.size(); ++i)
            bytes[i] = 0;
    return bytes;
}

// The exact reference while alive: every unit stepped with every tick, the
// timer cycle by cycle, sound caught up with every tick. The single-dot
// picture path comes with an open picture trace (see exact_trace_file).
class ExactPaths {
public:
    ExactPaths() : timer_(scalar_timer), audio_(eager_audio), time_(exact_guest_time) {
        scalar_timer = 1;
        eager_audio = 1;
        exact_guest_time = 1;
    }
    ~ExactPaths() {
        scalar_timer = timer_;
        eager_audio = audio_;
        exact_guest_time = time_;
    }
    ExactPaths(const ExactPaths&) = delete;
    ExactPaths& operator=(const ExactPaths&) = delete;

private:
    u8 timer_, audio_, time_;
};

// An open trace switches the picture unit's tile runs off; its lines go nowhere.
inline std::FILE* exact_trace_file() { return std::fopen("/dev/null", "w"); }

}  // namespace state_bytes
