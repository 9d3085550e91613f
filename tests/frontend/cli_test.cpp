// The programs as a user runs them: messages, exit statuses, files touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "frontend/entry/sha256.h"
#include "machine_probe.h"
#include "support/fixture_image.h"
#include "support/rom_builder.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Fixture for the tests of the built programs. Each test owns an emptied folder that is also the
// working directory of its runs, so relative names on a command line and names looked up in "dir"
// mean the same files. Nothing carries over between tests except through what one test writes
// itself.
class Cli : public testing::Test {
protected:
    fs::path dir;
    // The folder is named after the test alone, without its suite, and is wiped first. Two tests
    // of the same name in this binary would therefore share one; separate processes don't collide,
    // because the root holds the process id.
    void SetUp() override { dir = fresh_folder(testing::UnitTest::GetInstance()->current_test_info()->name()); }
    // A run that hits the timeout ends with neither 0 nor 1, so a hang fails the status checks
    // below instead of blocking the suite.
    CliResult bench(std::vector<std::string> args, int timeout = 60) { return run_cli(TESTBENCH_PROGRAM, args, dir, timeout); }
    CliResult game(std::vector<std::string> args) { return run_cli(FIXTURE_PROGRAM, args, dir); }
    // Writes a 32 KiB image whose entry point at 0x100 holds JR -2, a jump to itself. The program
    // in it never finishes, so a run ends only by a limit, a refusal or the timeout. The default
    // flag 0x80 marks CGB support while still allowing DMG; the path returned is built on "dir",
    // and a second call overwrites the same file.
    std::string small_rom(u8 cgb_flag = 0x80) {
        const std::string p = (dir / "small.gb").string();
        write_bytes(p, RomBuilder(0x8000).title("SMALL").cgb_flag(cgb_flag).at(0x100, {0x18, 0xFE}).bytes);
        return p;
    }
};

// Each check after parsing, with its message on standard error and status 1.
TEST_F(Cli, RefusedArgumentsPrintTheirMessage) {
    const std::string rom = small_rom();
    // Flag 0xC0 marks an image as CGB only, which is what makes "--model dmg" a contradiction.
    const std::string cgb_only = (dir / "cgb.gbc").string();
    write_bytes(cgb_only, RomBuilder(0x8000).cgb_flag(0xC0).bytes);
    // The clock and presentation rows give no image and still expect their own message, so those
    // values are checked before the image is demanded. The row with no arguments shows what comes
    // next when nothing else is wrong.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--rtc-unix-time", "12x"}, "Invalid RTC Unix time: 12x\n"},
        {{"--rtc-unix-time", ""}, "Invalid RTC Unix time: \n"},
        {{"--native-presentation", "fancy"}, "Unknown native presentation 'fancy' (expected native or original)\n"},
        {{}, "Error: Valid Vesperhollow (USA) GBC ROM was not provided. Exiting.\n"},
        {{"--rom", rom, "--save-dir", (dir / "no_such_folder").string()},
         "Invalid save directory: " + (dir / "no_such_folder").string() + "\n"},
        {{"--rom", cgb_only, "--model", "dmg"}, "CGB-only ROMs cannot run with --model dmg\n"},
        {{"--rom", rom, "--model", "gba"}, "Unknown model 'gba' (expected auto, dmg, or cgb)\n"},
        {{"--rom", rom, "--load-state-file", "s.state", "--differential"},
         "--load-state-file is for normal execution; use --differential-state in differential mode\n"},
        {{"--log-file", (dir / "none" / "log.txt").string()},
         "Failed to open log file '" + (dir / "none" / "log.txt").string() + "' for stdout redirection\n"},
    };
    for (const auto& c : cases) {
        const CliResult r = bench(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
}

TEST_F(Cli, ImmediateLinesAndCheckLines) {
    // The unknown model ends this run once the option lines are out; without it the image would
    // spin. The limits are here for their printed lines, not to stop anything.
    const CliResult r = bench({"--limit", "0", "--limit-frames", "7", "--trace", "--rtc-unix-time", "-5",
                               "--debug-performance", "--rom", small_rom(), "--model", "x"});
    EXPECT_EQ(r.status, 1);
    // One string over three lines also fixes their order and that nothing is printed between them.
    EXPECT_THAT(r.out, HasSubstr("Instruction limit: 0\nFrame limit: 7\nTrace enabled\n"));
    // The time is kept as an unsigned 64-bit value, so -5 prints as 2^64 - 5.
    EXPECT_THAT(r.out, HasSubstr("[ZEPH] RTC Unix time override: 18446744073709551611\n"));
    EXPECT_THAT(r.err, HasSubstr("[PERF] Enabled performance debug logging (frame>=1.000ms, vsync>=0.100ms, "
                                 "fallbacks, LCD transitions, audio stats)\n"));
}

TEST_F(Cli, LogFileTakesBothStreams) {
    const std::string log = (dir / "run.log").string();
    // The run prints on both streams before it ends: the loader's success line goes to standard
    // output and the model error to standard error. Finding both in the log and neither in the
    // pipes' files proves that both were redirected.
    const CliResult r = bench({"--rom", small_rom(), "--model", "x", "--log-file", log});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string text = read_text(log);
    EXPECT_THAT(text, HasSubstr("[LOG] Redirecting runtime output to " + log + "\n"));
    EXPECT_THAT(text, HasSubstr("Successfully verified and loaded"));
    EXPECT_THAT(text, HasSubstr("Unknown model 'x'"));
}

// The testbench never searches candidates or shows the banner.
TEST_F(Cli, TestbenchUsesOnlyRom) {
    // A decoy under a name that the game's program does pick up by itself, as
    // GameProgramVerifiesTheImage shows. With no --rom, the testbench must leave it alone.
    write_bytes(dir / "rom.gbc", RomBuilder(0x8000).bytes);
    const CliResult r = bench({"--model", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, Not(HasSubstr("ROM Required")));
    EXPECT_THAT(r.err, HasSubstr("[ROM Loader] No valid ROM provided. Aborting.\n"));
}

// A model option stops the run right after the image checks.
TEST_F(Cli, GameProgramVerifiesTheImage) {
    const std::vector<u8> image = fixture_game_image();
    fs::create_directory(dir / "mine");
    write_bytes(dir / "mine" / "game.gbc", image);
    CliResult r = game({"--rom", "mine/game.gbc", "--model", "x"});
    EXPECT_THAT(r.out, HasSubstr("[ROM Loader] Successfully verified and loaded: mine/game.gbc\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("ROM Required")));
    // Loading from an explicit path must not leave a copy under the default name.
    EXPECT_FALSE(fs::exists(dir / "Vesperhollow (USA).gbc"));

    std::vector<u8> changed = image;
    // Flipping one bit keeps the size right, so only the digest can tell this file from the good
    // one.
    changed[0x123456] ^= 0x10;
    write_bytes(dir / "changed.gbc", changed);
    write_bytes(dir / "short.gbc", std::vector<u8>(image.begin(), image.begin() + 1000));
    // A good image under a searched name. The next two runs must first report why the explicit
    // file was refused, then fall back to this one.
    write_bytes(dir / "rom.gbc", image);
    r = game({"--rom", "changed.gbc", "--model", "x"});
    EXPECT_THAT(r.err, HasSubstr("[ROM Loader] File 'changed.gbc' SHA256 checksum mismatch!\n"
                                 "[ROM Loader] Explicit path 'changed.gbc' is not a valid Vesperhollow (USA) ROM.\n"));
    EXPECT_THAT(r.out, HasSubstr("Successfully verified and loaded: rom.gbc\n"));
    r = game({"--rom", "short.gbc", "--model", "x"});
    EXPECT_THAT(r.err, HasSubstr("[ROM Loader] File 'short.gbc' has incorrect size (1000 bytes, expected 2097152 bytes)\n"));
    EXPECT_THAT(r.out, HasSubstr("Successfully verified and loaded: rom.gbc\n"));

    // With the good candidate gone, the only one left is the damaged image. It has to pass the
    // same digest check as an explicit path, so nothing loads and the banner appears. No --model
    // is needed, since the run ends here.
    fs::remove(dir / "rom.gbc");
    write_bytes(dir / "Vesperhollow (USA).gbc", changed);
    r = game({"--rom", "short.gbc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("[ROM Loader] File 'Vesperhollow (USA).gbc' SHA256 checksum mismatch!\n"));
    EXPECT_THAT(r.out, HasSubstr("  Vesperhollow (GBC) - ROM Required\n"));
    EXPECT_THAT(r.err, HasSubstr("[ROM Loader] No valid ROM provided. Aborting.\n"
                                 "Error: Valid Vesperhollow (USA) GBC ROM was not provided. Exiting.\n"));
}

// Built without an image, the game's program refuses even a well-formed one.
TEST_F(Cli, GameProgramWithoutConfiguredImageRefusesEveryFile) {
    write_bytes(dir / "game.gbc", fixture_game_image());
    // Called directly, because the fixture's helpers start the two other programs. The file is the
    // one that FIXTURE_PROGRAM accepts, so the refusal comes from how this program was built and
    // not from the file.
    const CliResult r = run_cli(GAME_PROGRAM, {"--rom", "game.gbc"}, dir);
    // Whether an image was configured is read from the program's own output; a build that has one
    // gives different messages, and the checks below would not apply.
    if (r.out.find("Expected SHA256: (none") == std::string::npos) GTEST_SKIP() << "built with an image";
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("[ROM Loader] File 'game.gbc' refused: this build was configured without the "
                                 "game's image. Put it at 'rom/Vesperhollow (USA).gbc' in the source folder"));
    EXPECT_THAT(r.err, Not(HasSubstr("checksum mismatch"))) << "a digest was never there to compare with";
    EXPECT_THAT(r.out, HasSubstr("ROM Required"));
    EXPECT_THAT(r.out, HasSubstr("This build was configured without the image"));
}

// Data-mod files refused at start, each with its status text.
TEST_F(Cli, DataModRefusals) {
    const std::string rom = small_rom();
    // Starts with an eight-byte tag, then little-endian 32-bit fields: version at 8, the value 92
    // at 12, image size at 16. Version 2 is the fault under test. The image size is left at 0,
    // which matches no image either, so the expected "ABI mismatch" shows that the version is
    // judged first.
    std::vector<u8> bad_version = {'G', 'B', 'D', 'M', 'O', 'D', '1', 0, 2, 0, 0, 0, 92, 0, 0, 0};
    bad_version.resize(92 + 9);
    write_bytes(dir / "version.gbdmod", bad_version);
    write_bytes(dir / "junk.gbdmod", {'n', 'o', 'p', 'e'});
    std::vector<u8> other_image = bad_version;
    // Version 1 gets past the version check, so the size is what fails: 16 bytes against the 32768
    // of small.gb.
    other_image[8] = 1;
    other_image[16] = 0x10;  // a 16-byte image
    write_bytes(dir / "other.gbdmod", other_image);
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"missing.gbdmod", "I/O error"},
        {"junk.gbdmod", "invalid artifact"},
        {"version.gbdmod", "ABI mismatch"},
        {"other.gbdmod", "ROM mismatch"},
    };
    for (const auto& c : cases) {
        // No limit is given: the refusal itself must end the run, or the spinning image would last
        // until the timeout.
        const CliResult r = bench({"--rom", rom, "--headless", "--data-mod", c.file});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_THAT(r.err, HasSubstr(std::string("Data-mod activation failed: ") + c.text + "\n"));
    }
}

TEST_F(Cli, OneFrameThenTheLimitLine) {
    REQUIRE_RUNNING_MACHINE();
    // Both modes run without a window and must stop at the limit with a clean status.
    for (const char* mode : {"--headless", "--benchmark"}) {
        const CliResult r = bench({"--rom", small_rom(), mode, "--limit-frames", "1"});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_THAT(r.err, HasSubstr("[LIMIT] Reached frame limit 1\n")) << mode;
    }
}

// An image shorter than its header runs as a plain ROM; nothing reads past its end.
TEST_F(Cli, HeaderlessImageRuns) {
    REQUIRE_RUNNING_MACHINE();
    const std::string p = (dir / "tiny.gb").string();
    // The cartridge header extends to 0x14F, but this file ends at 0x11F. The entry point exists,
    // while the CGB flag at 0x143 and the cartridge type at 0x147 do not.
    std::vector<u8> tiny(0x120, 0x00);
    tiny[0x100] = 0x18;  // JR -2: spin at the entry point
    tiny[0x101] = 0xFE;
    write_bytes(p, tiny);
    const CliResult r = bench({"--rom", p, "--headless", "--limit-frames", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[LIMIT] Reached frame limit 2\n"));
}

TEST_F(Cli, SerialVerdictEndsTheRun) {
    REQUIRE_RUNNING_MACHINE();
    write_bytes(dir / "game.gbc", fixture_game_image());
    for (const char* mode : {"--headless", "--benchmark"}) {
        // No limit is set, so only the verdict can end the run before the timeout.
        const CliResult r = game({"--rom", "game.gbc", mode, "--serial-stdout", "--stop-on-serial-verdict"});
        EXPECT_EQ(r.status, 0) << mode;
        // "Failed" is a verdict as well and would also stop the run, so the text has to be checked
        // too.
        EXPECT_THAT(r.out, HasSubstr("Passed"));
    }
}

TEST_F(Cli, InstructionLimitEndsTheProcess) {
    REQUIRE_RUNNING_MACHINE();
    // 5000 jumps of 12 cycles make 60000 cycles, less than the 70224 of a frame. The limit must
    // therefore work inside a frame, not just at its end.
    const CliResult r = bench({"--rom", small_rom(), "--headless", "--limit", "5000"});
    EXPECT_EQ(r.status, 0);
    // The limit may be reported in either wording and on either stream, so the two streams are
    // joined before searching.
    EXPECT_THAT(r.out + r.err, testing::AnyOf(HasSubstr("Instruction limit reached (5000)"),
                                              HasSubstr("[LIMIT] Reached instruction limit 5000")));
}

TEST_F(Cli, DataModAccepted) {
    REQUIRE_RUNNING_MACHINE();
    // The same bytes as small_rom(), kept in memory because the mod must carry their digest.
    const std::vector<u8> image = RomBuilder(0x8000).title("SMALL").cgb_flag(0x80).at(0x100, {0x18, 0xFE}).bytes;
    write_bytes(dir / "small.gb", image);
    // A valid header this time: version 1, and image size 0x8000 stored as 0, 0x80, 0, 0. These 24
    // bytes are followed by the digest at 24 to 55 and zeros up to 88.
    std::vector<u8> mod = {'G', 'B', 'D', 'M', 'O', 'D', '1', 0, 1, 0, 0, 0, 92, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0};
    u8 digest[32];
    sha256(image.data(), image.size(), digest);
    mod.insert(mod.end(), digest, digest + 32);
    mod.resize(88, 0);
    // At 88 comes the entry count, 1, which completes the 92 header bytes. The entry takes ten
    // more: offset 0x200, the value 1, the image's own byte there, and 0x77. Changing the image's
    // size or content means rebuilding both the digest and this byte.
    mod.insert(mod.end(), {1, 0, 0, 0, 0x00, 0x02, 0, 0, 1, 0, 0, 0, image[0x200], 0x77});
    write_bytes(dir / "ok.gbdmod", mod);
    const CliResult r = bench({"--rom", "small.gb", "--headless", "--limit-frames", "1", "--data-mod", "ok.gbdmod"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("[DATA-MOD] Active entries=1\n"));
}

// The differential start-up: both contexts take the data mod and the state,
// and its lines name both statuses and the file.
TEST_F(Cli, DifferentialStartUpLines) {
    REQUIRE_RUNNING_MACHINE();
    const std::vector<u8> image = RomBuilder(0x8000).title("SMALL").cgb_flag(0x80).at(0x100, {0x18, 0xFE}).bytes;
    write_bytes(dir / "small.gb", image);
    std::vector<u8> mod = {'G', 'B', 'D', 'M', 'O', 'D', '1', 0, 1, 0, 0, 0, 92, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0};
    u8 digest[32];
    sha256(image.data(), image.size(), digest);
    mod.insert(mod.end(), digest, digest + 32);
    mod.resize(88, 0);
    mod.insert(mod.end(), {1, 0, 0, 0, 0x00, 0x02, 0, 0, 1, 0, 0, 0, image[0x200], 0x77});
    write_bytes(dir / "ok.gbdmod", mod);
    write_bytes(dir / "junk.gbdmod", {'n', 'o', 'p', 'e'});
    // An ordinary run makes the state that a later row loads. It is asserted because that row
    // would otherwise fail for the wrong reason.
    ASSERT_EQ(bench({"--rom", "small.gb", "--headless", "--limit-frames", "1", "--save-state-file", "s.state"}).status,
              0);
    // The junk row expects a status for each of the two contexts, where an ordinary run prints
    // just one. Rows with status 0 must also complete the comparison.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{"--data-mod", "junk.gbdmod"},
         1,
         "Data-mod activation failed: generated=invalid artifact interpreted=invalid artifact\n"},
        {{"--data-mod", "ok.gbdmod"}, 0, "[DATA-MOD] Active entries=1\n"},
        {{"--differential-state", "none.state"}, 1, "Failed to load differential state: none.state\n"},
        {{"--differential-state", "s.state"}, 0, "[DIFF] Loaded comparison state: s.state\n"},
        {{"--report-performance-counters"}, 0, "[PERF-COUNTERS] "},
    };
    for (const auto& c : cases) {
        // The 50 is the step count of --differential; it bounds the run, so no frame limit is
        // needed.
        std::vector<std::string> args = {"--rom", "small.gb", "--differential", "50"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = bench(args);
        EXPECT_EQ(r.status, c.status) << c.line << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.line));
    }
}

TEST_F(Cli, StateFilesAtTheEndAndAtStart) {
    REQUIRE_RUNNING_MACHINE();
    const std::string rom = small_rom();
    CliResult r = bench({"--rom", rom, "--headless", "--limit-frames", "2", "--dump-state", "s.json",
                         "--save-state-file", "s.state"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A missing file makes file_size throw, which fails the test as well, so existence needs no
    // check of its own.
    EXPECT_TRUE(fs::file_size(dir / "s.json") > 0);
    EXPECT_TRUE(fs::file_size(dir / "s.state") > 0);
    r = bench({"--rom", rom, "--headless", "--limit-frames", "1", "--load-state-file", "s.state"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("[ZEPH] Loaded execution state\n"));

    // Both writes are attempted and reported; the run still ends in order.
    r = bench({"--rom", rom, "--headless", "--limit-frames", "1", "--dump-state", "none/s.json",
               "--save-state-file", "none/s.state"});
    // The failed writes alone turn the status to 1; the limit line checked below shows that the
    // run itself went to its end.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to write state snapshot: none/s.json\n"));
    EXPECT_THAT(r.err, HasSubstr("Failed to write savestate: none/s.state\n"));
    // The snapshot is tried first, and its failure must not keep the savestate from being tried.
    EXPECT_LT(r.err.find("state snapshot"), r.err.find("write savestate"));
    EXPECT_THAT(r.err, HasSubstr("[LIMIT] Reached frame limit 1\n"));

    write_bytes(dir / "junk.state", {1, 2, 3});
    r = bench({"--rom", rom, "--headless", "--limit-frames", "1", "--load-state-file", "junk.state"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to load execution state\n"));
    // A bad state stops the run before it reaches even a single frame, rather than starting from
    // reset.
    EXPECT_THAT(r.err, Not(HasSubstr("[LIMIT]")));
}

TEST_F(Cli, SlowFrameLinesFollowTheirThresholds) {
    REQUIRE_RUNNING_MACHINE();
    const std::string rom = small_rom();
    // The thresholds are in milliseconds, so this is one nanosecond, which any emulated frame
    // exceeds.
    CliResult r = bench({"--rom", rom, "--headless", "--limit-frames", "3", "--log-slow-frames", "0.000001",
                         "--log-slow-vsync", "0.000001"});
    EXPECT_EQ(r.status, 0);
    size_t frames = 0;
    // Counts the lines; searching from at + 1 steps off the match just found, or the loop would
    // never end.
    for (size_t at = r.err.find("[FRAME] #"); at != std::string::npos; at = r.err.find("[FRAME] #", at + 1)) ++frames;
    EXPECT_EQ(frames, 3u);
    EXPECT_THAT(r.err, HasSubstr("[FRAME] #3 emu="));
    // A frame is 154 lines of 456 cycles, 70224 in all.
    EXPECT_THAT(r.err, HasSubstr(" cycles=70224 fallbacks=0 "));
    EXPECT_THAT(r.err, Not(HasSubstr("[VSYNC]")));  // headless runs are not paced: the wait is 0
    // Zero turns the log off; it does not mean "log everything above 0".
    r = bench({"--rom", rom, "--headless", "--limit-frames", "3", "--log-slow-frames", "0"});
    EXPECT_THAT(r.err, Not(HasSubstr("[FRAME]")));
}

// Without --headless the run opens its window (here on SDL's dummy drivers),
// unless the environment asks for a headless run with one of its exact
// spellings.
TEST_F(Cli, WindowedRequestOpensAWindowUnlessTheEnvironmentSaysHeadless) {
    REQUIRE_RUNNING_MACHINE();
    const std::string rom = small_rom();
    // "on" and "YES" are accepted but "On" and an empty value are not, so the match is neither
    // case-blind nor a test for mere presence.
    const struct {
        const char* env;
        bool windowed;
    } cases[] = {{nullptr, true}, {"PLINTHOS_BENCHMARK=on", false}, {"PLINTHOS_BENCHMARK=YES", false},
                 {"PLINTHOS_BENCHMARK=On", true}, {"PLINTHOS_BENCHMARK=", true}};
    for (const auto& c : cases) {
        // run_cli drops an inherited PLINTHOS_BENCHMARK, so the first row really runs without it.
        // The data folder is moved into the test's own so that a windowed run doesn't use the
        // user's.
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                        "XDG_DATA_HOME=" + (dir / "xdg").string()};
        if (c.env) env.push_back(c.env);
        const CliResult r = run_cli(TESTBENCH_PROGRAM, {"--rom", rom, "--limit-frames", "1"}, dir, 60, env);
        EXPECT_EQ(r.status, 0) << (c.env ? c.env : "no env") << r.err;
        EXPECT_EQ(r.err.find("[SDL] Window created.\n") != std::string::npos, c.windowed) << (c.env ? c.env : "no env");
        EXPECT_THAT(r.err, Not(HasSubstr("Windowed platform not available")));
    }
}

// The testbench names save files after the image, never after the game.
TEST_F(Cli, TestbenchSavesUnderTheImagesTitle) {
    REQUIRE_RUNNING_MACHINE();
    write_bytes(dir / "batt.gb", RomBuilder(0x8000, 0x03, 0x02).title("BATTTEST").at(0x100, {0x18, 0xFE}).bytes);
    // The folder has to exist beforehand, since a missing save directory is refused.
    fs::create_directory(dir / "saves");
    const CliResult r = bench({"--rom", "batt.gb", "--headless", "--limit-frames", "1", "--save-dir", "saves"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "saves")) names.push_back(e.path().filename().string());
    // Without this, a run that saved nothing would pass the loop below.
    ASSERT_FALSE(names.empty());
    for (const auto& n : names) {
        // The file is called batt.gb, so the prefix can only come from the title inside the image.
        EXPECT_EQ(n.rfind("BATTTEST", 0), 0u) << n;
    }
}

}  // namespace
