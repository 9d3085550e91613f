/*
 * Checks, inside the test process, how argument lists become launch options and global switches,
 * and how serial output becomes a verdict. Tests that go through parse() see the status and the
 * options but find the switches already reset; ImmediateEffects calls the parser itself so that it
 * can read them first. Switches and verdict are shared by the whole process, so a test that sets
 * them must put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/switches.h"
#include "frontend/entry/command_line.h"
#include "frontend/entry/runtime_entry.h"
#include "frontend/entry/serial_verdict.h"

namespace {

struct Parsed {
    int status;
    LaunchOptions o;
};

// Runs the parser on a made-up command line, discards its standard output and resets the switches,
// leaving only status and options to inspect.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    // Never emptied, so the pointers in every returned Parsed stay valid. When the outer list
    // grows, the inner vectors are moved and their strings keep their addresses.
    static std::vector<std::vector<std::string>> keep;  // options point into argv
    keep.push_back(args);
    std::vector<char*> argv;
    for (auto& s : keep.back()) argv.push_back(s.data());
    Parsed p{0, {}};
    testing::internal::CaptureStdout();
    p.status = parse_command_line(static_cast<int>(argv.size()), argv.data(), &p.o);
    testing::internal::GetCapturedStdout();
    switches_reset();
    return p;
}

TEST(CommandLine, ValueForms) {
    // The lenient readers skip leading spaces, stop at the first character that doesn't fit and
    // give 0 when there is no number. Out-of-range values are clamped to the nearest limit.
    EXPECT_EQ(read_int64("  42xyz"), 42);
    EXPECT_EQ(read_int64("-3"), -3);
    EXPECT_EQ(read_int64("abc"), 0);
    EXPECT_EQ(read_int32("99999999999"), INT32_MAX);
    EXPECT_EQ(read_int32("-99999999999"), INT32_MIN);
    EXPECT_DOUBLE_EQ(read_millis("2.5ms"), 2.5);
    i64 v = 0;
    // The strict reader needs the whole text to be a number, and refuses empty and null input.
    EXPECT_TRUE(read_whole_int64("-5", &v));
    EXPECT_EQ(v, -5);
    EXPECT_FALSE(read_whole_int64("", &v));
    EXPECT_FALSE(read_whole_int64("12a", &v));
    EXPECT_FALSE(read_whole_int64(nullptr, &v));
}

TEST(CommandLine, OptionTableHas53DistinctNames) {
    // The set drops repeats, so a name listed twice lowers the count. Adding an option means
    // changing the 53.
    std::set<std::string> names(option_names, option_names + kOptionCount);
    EXPECT_EQ(names.size(), 53u);
}

TEST(CommandLine, ArgumentOrderRules) {
    auto p = parse({"--rom", "a.gbc", "--rom", "b.gbc"});
    EXPECT_STREQ(p.o.rom, "b.gbc");
    p = parse({"--rom"});
    EXPECT_EQ(p.o.rom, nullptr);
    // An option that needs a value takes the next argument whatever it looks like, so --benchmark
    // becomes the folder name here.
    p = parse({"--save-dir", "--benchmark"});
    EXPECT_STREQ(p.o.save_dir, "--benchmark");
    EXPECT_FALSE(p.o.benchmark);
    p = parse({"--differential", "250", "--headless"});
    EXPECT_TRUE(p.o.differential && p.o.differential_steps_given && p.o.headless);
    EXPECT_EQ(p.o.differential_steps, 250u);
    // The step count is optional: what follows is taken only if it is a count, else it is parsed
    // as an option and 10000 stays.
    p = parse({"--differential", "--headless"});
    EXPECT_TRUE(p.o.differential && p.o.headless);
    EXPECT_FALSE(p.o.differential_steps_given);
    EXPECT_EQ(p.o.differential_steps, 10000u);
    p = parse({"--no-smooth-lcd-transitions", "--smooth-lcd-transitions"});
    EXPECT_EQ(p.o.smooth_lcd_transitions, 1);
    p = parse({"--smooth-lcd-transitions", "--no-smooth-lcd-transitions"});
    EXPECT_EQ(p.o.smooth_lcd_transitions, 0);
    // Unknown words, other letter case and the "=" form are ignored without an error, as is a last
    // option lacking its value.
    p = parse({"bogus", "--Headless", "--headless=1", "--model"});
    EXPECT_EQ(p.status, 0);
    EXPECT_FALSE(p.o.headless);
    EXPECT_STREQ(p.o.model, "auto");
    p = parse({"--limit-frames", "-1", "--interpreter-hotspot-limit", "3", "--log-slow-frames", "1.5"});
    // -1 is read as signed and stored unsigned, giving the largest limit.
    EXPECT_EQ(p.o.limit_frames, UINT64_MAX);
    EXPECT_EQ(p.o.interpreter_hotspot_limit, 3);
    EXPECT_DOUBLE_EQ(p.o.log_slow_frames, 1.5);
}

TEST(CommandLine, ImmediateEffects) {
    std::vector<std::string> args = {"prog", "--limit", "1234", "--trace", "--stop-on-test-breakpoint"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    LaunchOptions o;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), &o), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Instruction limit: 1234\nTrace enabled\n");
    EXPECT_EQ(instruction_limit, 1234u);
    EXPECT_EQ(trace_enabled, 1);
    EXPECT_EQ(stop_on_test_breakpoint, 1);
    switches_reset();
}

TEST(CommandLine, RtcValues) {
    auto p = parse({"--rtc-unix-time", "-5"});
    EXPECT_TRUE(p.o.rtc_override);
    EXPECT_EQ(p.o.rtc_unix_time, static_cast<u64>(-5));
    for (const char* bad : {"", "12x", "x"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse({"--rtc-unix-time", bad}).status, 1) << bad;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Invalid RTC Unix time: ") + bad + "\n");
    }
}

TEST(RuntimeOptionsDefaults, BuiltInValues) {
    const RuntimeOptions* d = default_runtime_options();
    const u8* raw = reinterpret_cast<const u8*>(d);
    EXPECT_EQ(d->model, 1u);
    EXPECT_EQ(d->rom_supports_cgb, 1);
    EXPECT_EQ(d->rom_cgb_only, 1);
    EXPECT_EQ(d->audio_enabled, 1);
    EXPECT_EQ(d->serial_enabled, 1);
    EXPECT_EQ(d->reserved_value, 100u);
    size_t nonzero = 0;
    // Counts nonzero bytes over the whole struct, so a new nonzero default fails here even if no
    // line above names it. Each of the six values fits in one byte.
    for (size_t i = 0; i < sizeof(RuntimeOptions); ++i) nonzero += raw[i] != 0;
    EXPECT_EQ(nonzero, 6u);  // model, two CGB flags, audio, serial, the 100
}

TEST(SerialVerdict, OnlyTheLastSixBytesCount) {
    const struct {
        const char* text;
        bool verdict;
    } cases[] = {
        {"Test Passed", true}, {"Failed", true}, {"passed", false}, {"Passe", false},
        {"PassedX", true},  // once reached it stays
        {"Pass ed", false}, {"FAILED", false},
    };
    for (const auto& c : cases) {
        // Clears the bytes and the verdict of the previous row, which would otherwise carry over
        // into this one.
        serial_verdict_reset();
        testing::internal::CaptureStdout();
        for (const char* s = c.text; *s; ++s) serial_stdout_callback(nullptr, static_cast<u8>(*s));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        EXPECT_EQ(serial_verdict_reached, c.verdict ? 1 : 0) << c.text;
    }
    serial_verdict_reset();
}

}  // namespace
