// The testbench driven headless from its command line: the menu program
// under scripted input, refused scripts, frame dumps of the acid2 ROMs with
// their hash lines, snapshots by frame, and the trace files of a
// differential run fed to the translator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation/image_check.h"
#include "automation/menu_program.h"
#include "automation/run_output.h"
#include "frontend/cli_runner.h"
#include "frontend/saves/screenshot.h"
#include "video/ppu.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const fs::path kRoms = VESPER_ROM_DIR;

class AutomationCli : public testing::Test {
protected:
    fs::path dir = fresh_folder(testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path menu = dir / "menu.gb";
    void SetUp() override { write_bytes(menu, menu_program::image()); }
    CliResult bench(const std::vector<std::string>& args, int timeout = 120,
                    const std::vector<std::string>& env = {}) {
        return run_cli(TESTBENCH_PROGRAM, args, dir, timeout, env);
    }
    std::vector<std::string> menu_run(const std::string& script, const std::string& frames = "300") {
        return {"--rom", menu.string(), "--headless", "--serial-stdout", "--stop-on-serial-verdict",
                "--limit-frames", frames, "--input", script};
    }
};

// Frame, cycle and periodic entries: the halt is woken by the joypad
// interrupt of a scripted press, the cursor follows Up and Down, A sends
// the item and Start ends the run.
TEST_F(AutomationCli, ScriptDrivesTheMenuProgram) {
    const std::string script =
        "C200000:R:150000,"            // wakes the halted program
        "F10:D:2, f 20 : A : 2,"        // BREAD
        "F30:D:2,"                      // CHEESE
        "P2500000-3100000/300000:A:150000,"  // three presses
        "F50:U:2,F55:U:2,F57:U:2,"      // APPLE, then Up at the top stays there
        "F60:A:2,F70:DD:2,F75:A:1,"     // one Down per press, however many letters
        "F80:S:2";
    const CliResult r = bench(menu_run(script));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[AUTO] Installed 12 input entries\n"));
    EXPECT_EQ(run_output::serial_text(r.out), "W\n>BREAD\n>CHEESE\n>CHEESE\n>CHEESE\n>APPLE\n>BREAD\nPassed");

    // Without a press the program stays halted and sends nothing.
    const CliResult idle = bench(menu_run("F500:A:1", "120"));
    EXPECT_EQ(idle.status, 0) << idle.err;
    EXPECT_EQ(run_output::serial_text(idle.out), "");
}

TEST_F(AutomationCli, RefusedScriptEndsTheRunWithStatusOne) {
    const struct {
        std::string script;
        std::string err;
    } cases[] = {
        {"bogus", "[AUTO] Invalid input token 'bogus'\nInvalid input script\n"},
        {"", "[AUTO] Invalid input script: empty token\nInvalid input script\n"},
        {"F1:A:1,,F2:A:1", "[AUTO] Invalid input script: empty token\nInvalid input script\n"},
        {"P0-10/5:A:5", "[AUTO] Invalid input token 'P0-10/5:A:5'\nInvalid input script\n"},
    };
    for (const auto& c : cases) {
        const CliResult r = bench({"--input", c.script, "--rom", menu.string(), "--headless", "--limit-frames", "1"});
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(r.out, "") << c.script;
    }
    // A recording started before the refused script is still closed by the
    // exit handler.
    const CliResult r =
        bench({"--record-input", "rec.txt", "--rom", menu.string(), "--headless", "--input", "F1:a:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(dir / "rec.txt"), "\n");
}

// A recording that cannot be written ends the run with status 1 and says
// why; one whose file cannot be opened stops the run before it starts.
TEST_F(AutomationCli, LostRecordingEndsTheRunWithStatusOne) {
    if (fs::exists("/dev/full")) {
        const CliResult r =
            bench({"--rom", menu.string(), "--headless", "--record-input", "/dev/full", "--limit-frames", "5"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr("[AUTO] Failed writing input record file '/dev/full': No space left on device"));
    }
    const CliResult r =
        bench({"--rom", menu.string(), "--headless", "--record-input", "none/rec.txt", "--limit-frames", "5"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[AUTO] Failed to open input record file '"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("[LIMIT]")));
}

// The instruction limit ends the process at once; the exit handler still
// closes the recording, after the fallback report.
TEST_F(AutomationCli, InstructionLimitStillClosesTheRecording) {
    const CliResult r = bench({"--rom", menu.string(), "--headless", "--record-input", "./x/../rec.txt", "--limit",
                               "200000", "--report-interpreter-hotspots", "--input", "C1000:R:100000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[AUTO] Recording live input to rec.txt (cycle anchored)\n"));
    EXPECT_THAT(r.err, HasSubstr("[INTERP] Fallback inventory"));
    EXPECT_EQ(read_text(dir / "rec.txt"), "\n");  // headless: no host input to record
}

struct Dump {
    int frame;
    u32 hash;
    fs::path file;
};

// The frames the run printed a hash for and saved.
std::vector<Dump> dumps_of(const std::string& out, const fs::path& dir) {
    std::vector<Dump> dumps;
    static const std::string saved = "[AUTO] Saved screenshot: ";
    for (size_t at = out.find("[AUTO] Frame "); at != std::string::npos; at = out.find("[AUTO] Frame ", at + 1)) {
        const size_t n = run_output::hash_line_at(out, at);
        if (!n || out.compare(at + n, saved.size(), saved) != 0) continue;
        const size_t name = at + n + saved.size(), eol = out.find('\n', name);
        if (eol == std::string::npos) continue;
        const std::string line = out.substr(at, n);
        dumps.push_back({std::stoi(line.substr(13)), static_cast<u32>(std::stoul(line.substr(n - 9, 8), nullptr, 16)),
                         dir / out.substr(name, eol - name)});
    }
    return dumps;
}

// The frame's ARGB words from its PPM (every guest colour is opaque).
std::vector<u32> argb_of(const image_check::Image& ppm) {
    std::vector<u32> words(ppm.width * ppm.height);
    for (size_t i = 0; i < words.size(); ++i) {
        const u8* p = &ppm.pixels[i * 3];
        words[i] = 0xFF000000u | u32{p[0]} << 16 | u32{p[1]} << 8 | p[2];
    }
    return words;
}

void expect_dumps_match_their_lines(const std::vector<Dump>& dumps, const std::vector<int>& frames) {
    ASSERT_EQ(dumps.size(), frames.size());
    for (size_t i = 0; i < dumps.size(); ++i) {
        EXPECT_EQ(dumps[i].frame, frames[i]);
        const image_check::Image ppm = image_check::read_ppm(dumps[i].file);
        ASSERT_EQ(ppm.error, "");
        ASSERT_EQ(ppm.width, 160u);
        ASSERT_EQ(ppm.height, 144u);
        const std::vector<u32> words = argb_of(ppm);
        EXPECT_EQ(frame_hash(words.data(), words.size()), dumps[i].hash) << dumps[i].file;
    }
}

TEST_F(AutomationCli, FrameDumpsOfCgbAcid2) {
    const fs::path rom = kRoms / "cgb-acid2/cgb-acid2.gbc";
    if (!fs::exists(rom)) GTEST_SKIP() << rom << " not found";
    fs::create_directory(dir / "shots");
    const CliResult r = bench({"--rom", rom.string(), "--headless", "--limit-frames", "120", "--dump-frames",
                               "1,30,x,60,,120,500", "--screenshot-prefix", "shots/acid", "--dump-present-frames",
                               "2", "--snapshot-frames", "3,5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Dump> all = dumps_of(r.out, dir);
    std::vector<Dump> frames, presents;
    for (const Dump& d : all) (d.file.filename().string().find("_present_") != std::string::npos ? presents : frames).push_back(d);
    expect_dumps_match_their_lines(frames, {1, 30, 60, 120});
    // Every present while frame 2 is current, counted from the first present
    // (the LCD-off presents before the first frame included).
    ASSERT_FALSE(presents.empty());
    expect_dumps_match_their_lines(presents, std::vector<int>(presents.size(), 2));
    for (const Dump& d : presents) {
        const std::string name = d.file.filename().string();
        EXPECT_EQ(name.size(), 35u) << name;
        EXPECT_EQ(name.rfind("acid_guest_00002_present_", 0), 0u) << name;
        EXPECT_TRUE(run_output::all_of(name, 25, 31, isdigit)) << name;
        EXPECT_EQ(name.substr(31), ".ppm") << name;
    }
    EXPECT_EQ(frames.back().file, dir / "shots/acid_00120.ppm");

    const image_check::Image last = image_check::read_ppm(frames.back().file);
    const image_check::Image ref = image_check::read_png(kRoms / "cgb-acid2/img/reference.png");
    EXPECT_EQ(image_check::compare_screen(
                  ref, [&](int i) { return image_check::rgb555_of(&last.pixels[static_cast<size_t>(i) * 3]); },
                  image_check::reference_rgb555),
              image_check::kCgbAcid2KnownDifferences);

    EXPECT_THAT(read_text(dir / "snapshots" / "state_01.txt"), HasSubstr("label=frame-3\n"));
    EXPECT_THAT(read_text(dir / "snapshots" / "state_02.txt"), HasSubstr("label=frame-5\n"));
    EXPECT_FALSE(fs::exists(dir / "snapshots" / "state_03.txt"));
}

TEST_F(AutomationCli, FrameDumpsOfDmgAcid2) {
    const fs::path rom = kRoms / "dmg-acid2/dmg-acid2.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << rom << " not found";
    const CliResult r = bench({"--rom", rom.string(), "--headless", "--limit-frames", "120", "--dump-frames",
                               "5,120,60"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Dump> dumps = dumps_of(r.out, dir);
    expect_dumps_match_their_lines(dumps, {5, 60, 120});
    EXPECT_EQ(dumps.back().file, dir / "screenshot_00120.ppm");

    // The picture's colours are the four DMG shades; the reference's greys
    // FF AA 55 00.
    const image_check::Image last = image_check::read_ppm(dumps.back().file);
    const image_check::Image ref = image_check::read_png(kRoms / "dmg-acid2/img/reference-dmg.png");
    auto shade = [&](int i) -> u32 {
        const u32 colour = image_check::rgb555_of(&last.pixels[static_cast<size_t>(i) * 3]);
        for (u32 k = 0; k < 4; ++k) {
            if (dmg_shades[k] == colour) return k;
        }
        return 0xFFFF;
    };
    EXPECT_EQ(image_check::compare_screen(ref, shade, [](const u8* rgb) { return 3u - rgb[0] / 0x55u; }), "");
}

// "bank:pc", bank in decimal, pc four lower-case hexadecimal digits.
bool is_entry_line(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.size() != colon + 5 || !run_output::all_of(line, 0, colon, isdigit)) return false;
    for (size_t i = colon + 1; i < line.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(line[i])) || std::isupper(static_cast<unsigned char>(line[i])))
            return false;
    }
    return true;
}

// "[TAG] frame=N" and then key=value fields, one space apart.
bool is_ppu_trace_line(const std::string& line) {
    const size_t close = line.find("] frame=");
    if (line.empty() || line[0] != '[' || close == std::string::npos || close < 2) return false;
    for (size_t i = 1; i < close; ++i) {
        if (!std::isupper(static_cast<unsigned char>(line[i])) && line[i] != '-') return false;
    }
    std::istringstream fields(line.substr(close + 2));
    int count = 0;
    for (std::string field; std::getline(fields, field, ' '); ++count) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == field.size()) return false;
        for (size_t i = 0; i < field.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(field[i]);
            const bool ok = i < eq ? (std::islower(c) || std::isdigit(c) || c == '_')
                                   : (i == eq || std::isalnum(c) || c == '_' || c == '-' || c == '>');
            if (!ok) return false;
        }
    }
    return count >= 2 && line.find("  ") == std::string::npos && line.back() != ' ';
}

std::vector<std::string> lines_of(const fs::path& p, bool* ends_with_newline) {
    const std::string text = read_text(p);
    *ends_with_newline = !text.empty() && text.back() == '\n';
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Both contexts of a differential run trace, each into files of its own;
// every line of every file is whole, and the translator takes each entry
// trace as seeds.
TEST_F(AutomationCli, DifferentialRunTracesEachContextApart) {
    const CliResult r = bench({"--rom", menu.string(), "--differential", "150000", "--differential-no-memory",
                               "--differential-inject-mismatch", "120000", "--trace-entries", "entries.txt",
                               "--input", "C1000:R:100000"},
                              300, {"ZEPH_PPU_TRACE=ppu.txt", "ZEPH_PPU_TRACE_FRAMES=1-3"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[DIFF] Mismatch at step 120000"));
    EXPECT_THAT(r.err, HasSubstr("[ZEPH] Tracing entry points to entries.txt\n"));
    EXPECT_THAT(r.err, HasSubstr("[ZEPH] Tracing entry points to entries.txt.interpreter\n"));
    EXPECT_THAT(r.err, HasSubstr("[ZEPH] Tracing PPU state to ppu.txt (frames 1-3)\n"));
    EXPECT_THAT(r.err, HasSubstr("[ZEPH] Tracing PPU state to ppu.txt.interpreter (frames 1-3)\n"));

    for (const char* name : {"entries.txt", "entries.txt.interpreter"}) {
        bool newline = false;
        const std::vector<std::string> lines = lines_of(dir / name, &newline);
        EXPECT_TRUE(newline) << name;
        EXPECT_GT(lines.size(), 100000u) << name;
        size_t bad = 0;
        for (const std::string& l : lines) bad += !is_entry_line(l);
        EXPECT_EQ(bad, 0u) << name;
        const fs::path out = dir / (std::string(name) + ".translation");
        const CliResult t = run_cli(TRANSLATOR_PROGRAM,
                                    {"--image", menu.string(), "--out", out.string(), "--seeds", name}, dir, 120);
        EXPECT_EQ(t.status, 0) << name << ": " << t.err;
    }
    for (const char* name : {"ppu.txt", "ppu.txt.interpreter"}) {
        bool newline = false;
        const std::vector<std::string> lines = lines_of(dir / name, &newline);
        EXPECT_TRUE(newline) << name;
        EXPECT_GT(lines.size(), 1000u) << name;
        size_t bad = 0;
        std::string first_bad;
        for (const std::string& l : lines) {
            if (is_ppu_trace_line(l)) continue;
            if (!bad++) first_bad = l;
        }
        EXPECT_EQ(bad, 0u) << name << ": " << first_bad;
    }
}

}  // namespace
