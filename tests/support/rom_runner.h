#pragma once
// Headless runner for the public test ROMs: loads a ROM from VESPER_ROM_DIR
// into a context through the machine's own API (no window, no sound device,
// no battery callbacks, so nothing is read from or written to a save folder),
// runs it for a bounded number of frames and judges it by the ROM's own
// verdict.
//
//   TEST(MyRoms, Something) {
//       ROM_RUNNER_REQUIRE_ROMS();
//       auto r = rom_runner::run_rom({"blargg/instr_timing/instr_timing.gb",
//                                     rom_runner::Model::Dmg, rom_runner::Judge::Serial});
//       EXPECT_EQ(r.verdict, rom_runner::Verdict::Passed) << r.describe();
//   }
//
// For checks of the machine after the run (the screen, say), load a
// RomSession and call run_session, then look at session.ctx().
// Battery cartridges are safe: the context gets no battery callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"

#ifndef VESPER_ROM_DIR
#error "VESPER_ROM_DIR must name the test ROM folder"
#endif

namespace rom_runner {

enum class Model { Dmg, Cgb };  // Cgb runs DMG-only carts in compatibility mode

// How a ROM reports its verdict.
enum class Judge {
    Serial,     // serial text ending in "Passed" or "Failed" (blargg)
    CartRam,    // $A000 result code once $A001-$A003 hold DE B0 61 (blargg)
    Registers,  // B,C,D,E,H,L = 3,5,8,13,21,34 passed, all 0x42 failed (mooneye)
    ScreenText, // "Passed"/"Failed" in the background tile map at 9800, tiles
                // numbered as ASCII (blargg ROMs without cartridge RAM)
};

enum class Verdict { Passed, Failed, Timeout, LoadError };

inline const char* verdict_name(Verdict v) {
    switch (v) {
    case Verdict::Passed: return "Passed";
    case Verdict::Failed: return "Failed";
    case Verdict::Timeout: return "Timeout";
    case Verdict::LoadError: return "LoadError";
    }
    return "?";
}

inline void PrintTo(Verdict v, std::ostream* os) { *os << verdict_name(v); }

inline const char* model_name(Model m) { return m == Model::Dmg ? "DMG" : "CGB"; }

struct RomRun {
    std::string path;  // relative to VESPER_ROM_DIR
    Model model = Model::Dmg;
    Judge judge = Judge::Serial;
    u64 max_frames = 3600;  // frames of at most 70,224 cycles each
};

struct RomResult {
    Verdict verdict = Verdict::LoadError;
    std::string text;   // serial text, or the $A004 text
    std::string error;  // why loading failed
    u64 frames = 0;
    u8 regs[6] = {};  // B C D E H L at the end

    std::string describe() const {
        char buf[96];
        std::snprintf(buf, sizeof buf, " after %llu frames; B-L %02X %02X %02X %02X %02X %02X",
                      static_cast<unsigned long long>(frames), regs[0], regs[1], regs[2], regs[3], regs[4],
                      regs[5]);
        std::string s = verdict_name(verdict);
        s += buf;
        if (!error.empty()) s += "; " + error;
        if (!text.empty()) {
            s += "; text: \"";
            for (char ch : text) {
                if (ch == '\n') s += "\\n";
                else if (ch >= 0x20 && ch < 0x7F) s += ch;
                else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<u8>(ch)));
                    s += hex;
                }
            }
            s += "\"";
        }
        return s;
    }
};

inline std::string rom_dir() { return VESPER_ROM_DIR; }
inline std::string rom_path(const std::string& rel) { return rom_dir() + "/" + rel; }
inline bool rom_dir_present() {
    std::error_code ec;
    return std::filesystem::is_directory(rom_dir(), ec);
}

#define ROM_RUNNER_REQUIRE_ROMS()                                                                    \
    do {                                                                                             \
        if (!rom_runner::rom_dir_present())                                                          \
            GTEST_SKIP() << "test ROM folder " << rom_runner::rom_dir() << " is absent; ROM runs skipped"; \
    } while (0)

namespace detail {
// The serial callback has only the context; tests run one ROM at a time.
inline std::string*& serial_sink() {
    static std::string* sink = nullptr;
    return sink;
}
inline void serial_out(GuestContext*, u8 byte) {
    if (serial_sink() && serial_sink()->size() < 65536) serial_sink()->push_back(static_cast<char>(byte));
}
}  // namespace detail

// One loaded ROM in its own context. Restores the process-wide switches when
// it goes away.
class RomSession {
public:
    RomSession() = default;
    RomSession(const RomSession&) = delete;
    RomSession& operator=(const RomSession&) = delete;
    ~RomSession() {
        if (detail::serial_sink() == &serial_) detail::serial_sink() = nullptr;
        guest_context_destroy(ctx_);
        switches_reset();
    }

    // False with error() set when the file cannot be read or the context not made.
    bool load(const std::string& rel, Model model) {
        const std::string path = rom_path(rel);
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("cannot open " + path);
        std::vector<u8> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (image.size() < 0x150) return fail("not a cartridge image (too short): " + path);

        RuntimeOptions opts{};
        opts.model = model == Model::Cgb ? 1 : 0;
        opts.rom_supports_cgb = (image[0x143] & 0x80) ? 1 : 0;
        opts.rom_cgb_only = image[0x143] == 0xC0 ? 1 : 0;
        opts.cgb_compatibility_mode = (model == Model::Cgb && !opts.rom_supports_cgb) ? 1 : 0;
        opts.audio_enabled = 1;
        opts.serial_enabled = 1;
        switches_reset();
        ctx_ = guest_context_create(&opts);
        if (!ctx_) return fail("guest_context_create failed");
        if (!guest_context_load_rom(ctx_, image.data(), image.size())) return fail("guest_context_load_rom failed");
        ctx_->mbc_type = image[0x147];
        guest_context_reset(ctx_);
        HostCallbacks host{};
        host.serial_out = detail::serial_out;
        guest_set_host_callbacks(ctx_, &host);
        detail::serial_sink() = &serial_;
        return true;
    }

    // One frame as the frontend runs it with smooth LCD transitions: ends at
    // the finished frame or after one frame's worth of cycles.
    void run_frame() {
        guest_begin_frame(ctx_);
        ctx_->stopped = 0;
        guest_run(ctx_, kFrameCycles);
        ++frames_;
    }

    GuestContext* ctx() const { return ctx_; }
    const std::string& serial() const { return serial_; }
    const std::string& error() const { return error_; }
    u64 frames() const { return frames_; }

private:
    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }
    GuestContext* ctx_ = nullptr;
    std::string serial_;
    std::string error_;
    u64 frames_ = 0;
};

// Verdict of the ROM so far, or Timeout while it is still running.
inline Verdict judge_now(const RomSession& s, Judge judge, std::string* text) {
    const GuestContext* c = s.ctx();
    switch (judge) {
    case Judge::Serial: {
        *text = s.serial();
        if (text->find("Passed") != std::string::npos) return Verdict::Passed;
        if (text->find("Failed") != std::string::npos) return Verdict::Failed;
        return Verdict::Timeout;
    }
    case Judge::CartRam: {
        if (!c->eram || c->eram_size < 5) return Verdict::Timeout;
        const u8* r = c->eram;
        if (r[1] != 0xDE || r[2] != 0xB0 || r[3] != 0x61 || r[0] == 0x80) return Verdict::Timeout;
        text->clear();
        for (u64 i = 4; i < c->eram_size && r[i] != 0 && text->size() < 4096; ++i)
            text->push_back(static_cast<char>(r[i]));
        return r[0] == 0 ? Verdict::Passed : Verdict::Failed;
    }
    case Judge::ScreenText: {
        // Rows of the 32x32 map at 9800 (video RAM bank 0), 20 visible columns.
        text->clear();
        for (u32 row = 0; row < 32; ++row) {
            std::string line;
            for (u32 col = 0; col < 20; ++col) {
                const u8 t = c->vram[0x1800 + row * 32 + col];
                line.push_back(t >= 0x20 && t < 0x7F ? static_cast<char>(t) : ' ');
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) *text += line + "|";
        }
        if (text->find("Passed") != std::string::npos) return Verdict::Passed;
        if (text->find("Failed") != std::string::npos) return Verdict::Failed;
        return Verdict::Timeout;
    }
    case Judge::Registers: {
        // The registers hold the verdict at LD B,B; the ROM then sends the
        // same six bytes on the serial port and may reuse the registers.
        *text = s.serial();
        static const u8 pass[6] = {3, 5, 8, 13, 21, 34};
        static const u8 fail[6] = {0x42, 0x42, 0x42, 0x42, 0x42, 0x42};
        if (text->size() >= 6) {
            const char* tail = text->data() + text->size() - 6;
            if (std::memcmp(tail, pass, 6) == 0) return Verdict::Passed;
            if (std::memcmp(tail, fail, 6) == 0) return Verdict::Failed;
        }
        const u8 regs[6] = {c->b, c->c, c->d, c->e, c->h, c->l};
        if (std::memcmp(regs, pass, 6) == 0) return Verdict::Passed;
        if (std::memcmp(regs, fail, 6) == 0) return Verdict::Failed;
        return Verdict::Timeout;
    }
    }
    return Verdict::Timeout;
}

// Runs a loaded session until the ROM gives its verdict or max_frames have
// run; the session stays alive for checks of the machine afterwards.
inline RomResult run_session(RomSession& s, Judge judge, u64 max_frames) {
    RomResult result;
    // Mooneye ROMs mark their end with LD B,B; stop there as the testbench does.
    if (judge == Judge::Registers) stop_on_test_breakpoint = 1;
    result.verdict = Verdict::Timeout;
    while (s.frames() < max_frames) {
        s.run_frame();
        const Verdict v = judge_now(s, judge, &result.text);
        if (v != Verdict::Timeout) {
            result.verdict = v;
            break;
        }
    }
    if (result.verdict == Verdict::Timeout) judge_now(s, judge, &result.text);
    const GuestContext* c = s.ctx();
    const u8 regs[6] = {c->b, c->c, c->d, c->e, c->h, c->l};
    std::memcpy(result.regs, regs, 6);
    result.frames = s.frames();
    return result;
}

// Loads and runs one ROM until it gives its verdict or max_frames have run.
inline RomResult run_rom(const RomRun& run) {
    RomSession s;
    if (!s.load(run.path, run.model)) {
        RomResult result;
        result.error = s.error();
        return result;
    }
    return run_session(s, run.judge, run.max_frames);
}

}  // namespace rom_runner
