// Input recording: runs of unchanged host nibbles, measured at event polls
// in guest cycles, written as cycle-anchored script tokens.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/guest_context.h"
#include "diagnostics/input_script.h"
#include "frontend/frontend_state.h"
#include "persistence/file_access.h"

namespace {

// State of the one recorder in the process. A null file means that nothing is being recorded, and
// the functions below test just that. The nibbles are active-low, so 0xFF in both means that
// nothing is held.
struct InputRecorder {
    std::FILE* file = nullptr;
    u8 run_pending = 0;
    u64 run_start = 0, run_end = 0;
    u8 run_directions = 0xFF, run_buttons = 0xFF;
    u8 token_written = 0;
    u8 atexit_registered = 0;
    u8 failed = 0;     // a recording of this run was lost
    int tokens = 0;    // tokens in the open file
    std::string path;  // normalised, for messages
};

InputRecorder g_rec;

void reset_run() {
    g_rec.run_pending = 0;
    g_rec.run_start = g_rec.run_end = 0;
    g_rec.run_directions = g_rec.run_buttons = 0xFF;
}

// An err of 0 is reported as EIO, because the stream's error flag can be set while errno holds
// nothing useful.
void report_failure(int err) {
    g_rec.failed = 1;
    std::fprintf(stderr, "[AUTO] Failed writing input record file '%s': %s; the recording is lost\n",
                 g_rec.path.c_str(), std::strerror(err ? err : EIO));
}

// Needs an open file. errno is saved before fclose can overwrite it, and a close error counts only
// when the flush had succeeded, so the first cause is the one reported.
void close_file() {
    std::fputc('\n', g_rec.file);
    bool ok = std::fflush(g_rec.file) == 0 && !std::ferror(g_rec.file);
    int err = errno;
    if (std::fclose(g_rec.file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    g_rec.file = nullptr;
    g_rec.token_written = 0;
    g_rec.tokens = 0;
    if (!ok) report_failure(err);
}

void end_recording() {
    if (!g_rec.file) return;
    input_record_flush_run();
    // Flushing the run may already have closed the file, on a write error or at the entry limit.
    if (g_rec.file) close_file();
}

// Buttons 0xFE held from cycle 1000 to 5000 give "c1000:A:4000". The letters and bits must match
// press_letter in the script parser, or a replay presses other buttons.
void write_token() {
    static const struct {
        char letter;
        bool direction;
        u8 bit;
    } kOrder[] = {{'U', true, 0x04}, {'D', true, 0x08}, {'L', true, 0x02}, {'R', true, 0x01},
                  {'A', false, 0x01}, {'B', false, 0x02}, {'S', false, 0x08}, {'T', false, 0x04}};
    std::FILE* f = g_rec.file;
    // The comma goes before a token, not after it, because input_script_install refuses a script
    // that ends in one.
    if (g_rec.token_written) std::fputc(',', f);
    std::fprintf(f, "c%" PRIu64 ":", g_rec.run_start);
    for (const auto& k : kOrder) {
        const u8 mask = k.direction ? g_rec.run_directions : g_rec.run_buttons;
        if (!(mask & k.bit)) std::fputc(k.letter, f);
    }
    std::fprintf(f, ":%" PRIu64, g_rec.run_end - g_rec.run_start);
    // Said at once: a recording that cannot be written is no recording.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        const int err = errno;
        std::fclose(f);
        g_rec.file = nullptr;
        g_rec.token_written = 0;
        g_rec.tokens = 0;
        report_failure(err);
        return;
    }
    g_rec.token_written = 1;
    ++g_rec.tokens;
}

}  // namespace

void input_record_flush_run() {
    if (!g_rec.file || !g_rec.run_pending) return;
    // Active-low masks: the AND differs from 0xFF as soon as either nibble has a line held. Idle
    // runs need no token, since every token carries its absolute start.
    const bool pressed = (g_rec.run_directions & g_rec.run_buttons) != 0xFF;
    if (g_rec.run_start < g_rec.run_end && pressed) write_token();
    reset_run();
    if (!g_rec.file) return;
    // A script holds no more entries than this, so a longer recording could
    // not be replayed: stop here and keep what replays.
    if (g_rec.tokens >= kInputScriptMax) {
        std::fprintf(stderr, "[AUTO] Input recording stopped at %d entries, the most a script holds: %s\n",
                     kInputScriptMax, g_rec.path.c_str());
        close_file();
    }
}

void input_record_atexit() { end_recording(); }

void input_record_shutdown() { end_recording(); }

bool input_record_active() { return g_rec.file != nullptr; }

bool input_record_failed() { return g_rec.failed != 0; }

bool input_record_start(const char* path) {
    if (!g_rec.atexit_registered) {
        g_rec.atexit_registered = 1;
        std::atexit(input_record_atexit);
    }
    // The old recording ends before the path changes, so that its messages still name its own
    // file.
    end_recording();
    reset_run();
    if (!path || !*path) {
        g_rec.failed = 0;
        return true;
    }
    try {
        g_rec.path = path_normalize(path);
    } catch (...) {
        g_rec.path = path;
    }
    g_rec.file = std::fopen(g_rec.path.c_str(), "w");
    if (!g_rec.file) {
        std::fprintf(stderr, "[AUTO] Failed to open input record file '%s'\n", g_rec.path.c_str());
        return false;
    }
    std::fprintf(stderr, "[AUTO] Recording live input to %s (cycle anchored)\n", g_rec.path.c_str());
    return true;
}

void input_record_observe(u64 t, u8 host_directions, u8 host_buttons) {
    if (!g_rec.file) return;
    if (g_rec.run_pending) {
        // The end moves before the comparison, so a run lasts up to the poll that first sees the
        // change: A seen at 1000 and gone at 5000 is held for 4000 cycles.
        g_rec.run_end = t;
        if (host_directions == g_rec.run_directions && host_buttons == g_rec.run_buttons) return;
        input_record_flush_run();
        if (!g_rec.file) return;
    }
    g_rec.run_pending = 1;
    g_rec.run_start = g_rec.run_end = t;
    g_rec.run_directions = host_directions;
    g_rec.run_buttons = host_buttons;
}

void input_record_poll(GuestContext* ctx) {
    input_record_observe(ctx ? ctx->total_cycles : 0, frontend.host_directions, frontend.host_buttons);
}
