// The input-script grammar, its refusals and the rule by which an entry is
// active, in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/joypad_lines.h"
#include "diagnostics/input_script.h"
#include "frontend/frontend_state.h"
#include "frontend/platform/events.h"
#include "presentation/presenter.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Feeds script text to the installer and checks what comes of it: the entries in the global table,
// the lines printed, the masks given for a cycle or frame, and the joypad state and interrupt
// after an event poll. The tests go through install(), which returns the result with both captured
// streams, and then read input_script_table or ask for masks. The table and the held script lines
// outlive a test, so the fixture uninstalls after each one. Masks are active low: a cleared bit is
// a pressed line.
struct Installed {
    bool ok;
    std::string out, err;
};

// Both captures must be open before the call and collected before returning, because gtest allows
// one capture per stream at a time. Braced initialisation evaluates left to right, so out gets
// stdout and err gets stderr.
Installed install(const char* script) {
    CaptureStdout();
    CaptureStderr();
    const bool ok = input_script_install(script);
    Installed r{ok, GetCapturedStdout(), GetCapturedStderr()};
    return r;
}

class InputScript : public testing::Test {
protected:
    // A null script empties the table and releases lines still held, so the next test starts with
    // nothing pressed.
    void TearDown() override { (void)install(nullptr); }
};

// The wanted values run anchor (0 frames, 1 cycles), start, end, period, duration, directions,
// buttons. A single press has end equal to start and period 0.
struct Accepted {
    const char* script;
    InputScriptEntry want;
};

TEST_F(InputScript, TokenFormsInstallTheirEntries) {
    // The largest u64, for the two boundary cases: start kMax - 1 with duration 1, and end kMax -
    // 2 with duration 2, both sum to exactly kMax and so still fit.
    const u64 kMax = ~u64{0};
    // Each letter clears one bit: R, L, U, D are bits 0 to 3 of directions and A, B, T, S bits 0
    // to 3 of buttons. UR thus gives 0xFF less 0x04 and 0x01, which is 0xFA. A repeated letter
    // changes nothing.
    const Accepted cases[] = {
        {"F0:A:1", {0, 0, 0, 0, 1, 0xFF, 0xFE}},
        {"0:A:1", {0, 0, 0, 0, 1, 0xFF, 0xFE}},
        {"f 0 : A : 1", {0, 0, 0, 0, 1, 0xFF, 0xFE}},
        {" \t12\n:S:3 ", {0, 12, 12, 0, 3, 0xFF, 0xF7}},
        {"c100:UR:50", {1, 100, 100, 0, 50, 0xFA, 0xFF}},
        {"C  7:T:1", {1, 7, 7, 0, 1, 0xFF, 0xFB}},
        {"P1000-5000/2000:B:100", {1, 1000, 5000, 2000, 100, 0xFF, 0xFD}},
        {"p 0 - 150 / 100 : A : 60", {1, 0, 150, 100, 60, 0xFF, 0xFE}},
        {"F3:UDLRABST:2", {0, 3, 3, 0, 2, 0xF0, 0xF0}},
        {"F3:AAAAAAAAAAAAAAA:2", {0, 3, 3, 0, 2, 0xFF, 0xFE}},
        {"C18446744073709551614:D:1", {1, kMax - 1, kMax - 1, 0, 1, 0xF7, 0xFF}},
        {"P0-18446744073709551613/3:L:2", {1, 0, kMax - 2, 3, 2, 0xFD, 0xFF}},
    };
    for (const Accepted& c : cases) {
        const Installed r = install(c.script);
        ASSERT_TRUE(r.ok) << c.script << ": " << r.err;
        EXPECT_EQ(r.out, "[AUTO] Installed 1 input entries\n") << c.script;
        // Stops here on a mismatch, since entry 0 is read next and would be meaningless in an
        // empty table.
        ASSERT_EQ(input_script_table.count, 1) << c.script;
        const InputScriptEntry& e = input_script_table.entries[0];
        EXPECT_EQ(e.anchor, c.want.anchor) << c.script;
        EXPECT_EQ(e.start, c.want.start) << c.script;
        EXPECT_EQ(e.end, c.want.end) << c.script;
        EXPECT_EQ(e.period, c.want.period) << c.script;
        EXPECT_EQ(e.duration, c.want.duration) << c.script;
        EXPECT_EQ(e.directions, c.want.directions) << c.script;
        EXPECT_EQ(e.buttons, c.want.buttons) << c.script;
    }
}

TEST_F(InputScript, BadTokensAreRefusedAndLeaveTheTableEmpty) {
    const char* bad[] = {
        "P1000-5000/100:A:100",        // period equal to the duration
        "P10-20/5:A:9",                // duration above the period
        "P5000-1000/2000:A:1",         // end below start
        "F1:A:0",                      // duration 0
        "F1:a:1",                      // lower-case letter
        "F1:AAAAAAAAAAAAAAAA:1",       // 16 letters
        "F1:Q:1", "F1::1", "F1: :1",   // no or bad letters
        "F+1:A:1", "F-1:A:1", "F1 0:A:1", "F1:A:1 0", "F1:A:+1",  // sign or space inside a number
        "F1:A:1:2",                    // a third colon
        "F1:A", "F1", ":A:1", "F1:A:", " : : ",
        "F:A:1", "P :A:1", "c\t:A:1",  // nothing after the prefix
        "X1:A:1", "0x10:A:1",
        "C18446744073709551615:A:1",   // start + duration overflows
        "F18446744073709551616:A:1",   // beyond 64 bits
        "F1:A:18446744073709551616",
        "P0-18446744073709551615/10:A:1",  // end + duration overflows
        "P0-100:A:1", "P0/100-5:A:1", "P0-1-2/10:A:1", "P0-10/5/5:A:1", "P-5/10:A:1", "P0-5/:A:1",
        "C5-10/3:A:1",                 // periodic form without P
    };
    for (const char* token : bad) {
        // A good script goes in first, so the zero count below shows that the refusal emptied the
        // table, not that it was empty already.
        ASSERT_TRUE(install("F0:A:5").ok);
        const Installed r = install(token);
        EXPECT_FALSE(r.ok) << token;
        EXPECT_EQ(r.err, std::string("[AUTO] Invalid input token '") + token + "'\n") << token;
        EXPECT_EQ(r.out, "") << token;
        EXPECT_EQ(input_script_table.count, 0) << token;
    }
    // The message shows the token as written between its commas; the good
    // tokens before it are dropped too.
    const Installed r = install("F1:A:1,   ,F2:A:1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "[AUTO] Invalid input token '   '\n");
    // The spaces around the token stay in the message, although the grammar itself tolerates them;
    // the fault is the duration of 0.
    const Installed r2 = install("F1:A:1, c5 :B:0 ");
    EXPECT_EQ(r2.err, "[AUTO] Invalid input token ' c5 :B:0 '\n");
    EXPECT_EQ(input_script_table.count, 0);
}

TEST_F(InputScript, EmptyTokensAndTheEntryLimit) {
    // Nothing at all between commas is a script error with its own message, unlike a token of
    // blanks, which is quoted as an invalid token.
    for (const char* s : {"", ",F1:A:1", "F1:A:1,", "F1:A:1,,F2:A:1", ","}) {
        ASSERT_TRUE(install("F0:A:5").ok);
        const Installed r = install(s);
        EXPECT_FALSE(r.ok) << s;
        EXPECT_EQ(r.err, "[AUTO] Invalid input script: empty token\n") << s;
        EXPECT_EQ(input_script_table.count, 0) << s;
    }
    // Builds c0:A:1,c1:A:1 and so on up to c2047:A:1. The starts differ, so the last entry's start
    // shows that order was kept.
    std::string script;
    for (int i = 0; i < kInputScriptMax; ++i) {
        if (i) script += ",";
        script += "c";
        script += std::to_string(i);
        script += ":A:1";
    }
    Installed r = install(script.c_str());
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out, "[AUTO] Installed 2048 input entries\n");
    EXPECT_EQ(input_script_table.count, 2048);
    EXPECT_EQ(input_script_table.entries[2047].start, 2047u);

    // One entry more refuses the whole script; the first 2048 are not kept.
    script += ",c9:B:1";
    r = install(script.c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "[AUTO] Invalid input script: exceeds 2048 entries\n");
    EXPECT_EQ(input_script_table.count, 0);

    // A null script empties the table and succeeds without a line.
    ASSERT_TRUE(install("F0:A:5").ok);
    r = install(nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(input_script_table.count, 0);
}

// Which of the given times press the entry's lines.
std::vector<u64> pressed_times(const char* script, const std::vector<u64>& times, bool frames) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a vector.
    EXPECT_TRUE(install(script).ok) << script;
    std::vector<u64> hit;
    for (u64 t : times) {
        u8 d = 0, b = 0;
        // The clock not under test is held at 0, so scripts passed here for the wrong clock must
        // not start at 0.
        input_script_masks(frames ? 0 : t, frames ? t : 0, &d, &b);
        if ((d & b) != 0xFF) hit.push_back(t);
    }
    return hit;
}

// A window includes its start and excludes start + duration: c100 for 50 covers 100 to 149. In the
// periodic case 0-150/100 for 60, time 200 is still pressed, as 200 % 100 is below 60 and the
// window closes at 150 + 60 = 210.
TEST_F(InputScript, ActiveWindows) {
    using V = std::vector<u64>;
    EXPECT_EQ(pressed_times("c100:UR:50", {0, 99, 100, 149, 150, 1000}, false), (V{100, 149}));
    EXPECT_EQ(pressed_times("P1000-5000/2000:B:100",
                            {999, 1000, 1099, 1100, 2999, 3000, 3099, 3100, 5000, 5099, 5100, 7000}, false),
              (V{1000, 1099, 3000, 3099, 5000, 5099}));
    // A press that begins before end is cut off at end + duration.
    EXPECT_EQ(pressed_times("P0-150/100:A:60", {0, 59, 60, 99, 100, 159, 160, 199, 200, 209, 210, 260}, false),
              (V{0, 59, 100, 159, 200, 209}));
    EXPECT_EQ(pressed_times("F0:A:1", {0, 1}, true), (V{0}));
    EXPECT_EQ(pressed_times("F3:A:2", {2, 3, 4, 5}, true), (V{3, 4}));
    // Frame entries follow frames only, cycle entries cycles only.
    EXPECT_EQ(pressed_times("F3:A:2", {3}, false), (V{}));
    EXPECT_EQ(pressed_times("C3:A:2", {3}, true), (V{}));

    // Overlapping entries AND their masks.
    ASSERT_TRUE(install("c0:UA:10,c5:R:10,c5:A:1").ok);
    u8 d = 0, b = 0;
    input_script_masks(7, 0, &d, &b);
    // At 7 the third entry is over (5 + 1 = 6), so U and R give 0xFB & 0xFE = 0xFA and A comes
    // from the first entry. At 12 just R is left.
    EXPECT_EQ(d, 0xFA);
    EXPECT_EQ(b, 0xFE);
    input_script_masks(12, 0, &d, &b);
    EXPECT_EQ(d, 0xFE);
    EXPECT_EQ(b, 0xFF);
}

TEST_F(InputScript, PollRaisesTheJoypadInterruptForSelectedNewPresses) {
    GuestContext* ctx = guest_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    frontend.headless = 1;
    presenter.guest_frame_counter = 0;
    struct Case {
        const char* script;
        // A P1 select bit is active low: bit 4 clear selects directions, bit 5 clear selects
        // buttons. So 0x20 selects directions, 0x10 buttons, 0x00 both and 0x30 neither.
        u8 p1;
        bool raises;
    } cases[] = {
        {"c100:R:50", 0x20, true},   // directions selected
        {"c100:A:50", 0x20, false},  // buttons not selected
        {"c100:A:50", 0x10, true},
        {"c100:D:50", 0x30, false},  // nothing selected
        {"F0:S:5", 0x00, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(install(c.script).ok);
        ctx->io[0x00] = c.p1;
        // The request flag is cleared and the CPU marked halted beforehand, so a set bit 4
        // (joypad) and a wake-up can be put down to this poll.
        ctx->io[0x0F] = 0;
        ctx->halted = 1;
        ctx->total_cycles = 100;
        ASSERT_TRUE(platform_poll(ctx));
        EXPECT_EQ((ctx->io[0x0F] & 0x10) != 0, c.raises) << c.script;
        EXPECT_EQ(ctx->halted == 0, c.raises) << c.script;
        // Composed into the joypad whatever the selection.
        EXPECT_NE(joypad_state[0] & joypad_state[1], 0xFF) << c.script;
        // Still held at the next poll: no second interrupt.
        ctx->io[0x0F] = 0;
        // Cycle 120 is still inside 100 to 149, so the line is unchanged since the last poll and
        // there is no new edge.
        ctx->total_cycles = 120;
        ASSERT_TRUE(platform_poll(ctx));
        EXPECT_EQ(ctx->io[0x0F] & 0x10, 0) << c.script;
        // Both clocks move past their windows, as the cases mix anchors: the cycle entries end at
        // 150 and the frame entry at 5.
        ctx->total_cycles = 1000;
        presenter.guest_frame_counter = 10;
        ASSERT_TRUE(platform_poll(ctx));
        EXPECT_EQ(joypad_state[0] & joypad_state[1], 0xFF) << c.script;
        // Back to frame 0, or a following F0 entry would already be over at its first poll.
        presenter.guest_frame_counter = 0;
    }
    // Installing releases what an earlier script held.
    ASSERT_TRUE(install("c0:A:1000").ok);
    ctx->total_cycles = 5;
    ASSERT_TRUE(platform_poll(ctx));
    EXPECT_EQ(frontend.script_buttons, 0xFE);
    ASSERT_TRUE(install(nullptr).ok);
    // No poll runs between the install and these checks, so installing itself must release the
    // line and recompose the joypad.
    EXPECT_EQ(frontend.script_buttons, 0xFF);
    EXPECT_EQ(joypad_state[0], 0xFF);
    guest_context_destroy(ctx);
}

TEST(InputScriptHelpers, StrictNumbersAndTrimming) {
    u64 v = 0;
    EXPECT_TRUE(parse_u64_strict("18446744073709551615", &v));
    EXPECT_EQ(v, ~u64{0});
    EXPECT_TRUE(parse_u64_strict("007", &v));
    EXPECT_EQ(v, 7u);
    // Signs, blanks and trailing letters are refused, and so is 18446744073709551616, one above
    // the largest u64.
    for (const char* s : {"", "18446744073709551616", "99999999999999999999", "12a", " 1", "1 ", "-1", "+1"}) {
        EXPECT_FALSE(parse_u64_strict(s, &v)) << s;
    }
    // A writable array, because trimming edits the text in place. The result is read through the
    // returned pointer, and the blank between a and b stays.
    char text[] = " \t\v\f\r\n a b \n\t";
    char* t = trim_in_place(text);
    EXPECT_STREQ(t, "a b");
    char blank[] = "   ";
    EXPECT_STREQ(trim_in_place(blank), "");
}

}  // namespace
