// The differential tester's input script, state comparison order and
// report, and the entry-trace line form.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/guest_context.h"
#include "core/switches.h"
#include "diagnostics/differential.h"
#include "diagnostics/entry_trace.h"
#include "support/rom_builder.h"

namespace {

// One script text and the result its parse must give; message is compared only when ok is false.
struct ScriptCase {
    const char* text;
    bool ok;
    const char* message;  // for failures
};

// Empty tokens between or after commas are skipped, but a token holding just a space is refused.
// The message quotes the token without its outer spaces, so the blank one leaves nothing after the
// colon.
TEST(DiffScript, GrammarAcceptsAndRejects) {
    const ScriptCase cases[] = {
        {"F0:A:2", true, ""},
        {"C 4194304 : UD : 70224", true, ""},
        {"f0:a:1,,", true, ""},
        {" F0:A:0", false, "invalid input script token: F0:A:0"},
        {"X5:A:1", false, "invalid input script token: X5:A:1"},
        {"F5x:A:1", false, "invalid input script token: F5x:A:1"},
        {"F0:A", false, "invalid input script token: F0:A"},
        {"F0:A:1, ,F1:B:1", false, "invalid input script token: "},
    };
    auto script = std::make_unique<DiffScript>();
    for (const ScriptCase& c : cases) {
        char message[256] = {0};
        EXPECT_EQ(diff_parse_script(c.text, script.get(), message, sizeof message), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_STREQ(message, c.message) << c.text;
        }
    }
    std::string many;
    // One entry more than the 2048 that fit; the comma at the end adds none.
    for (int i = 0; i < 2049; ++i) many += "F0:A:1,";
    char message[256] = {0};
    EXPECT_FALSE(diff_parse_script(many.c_str(), script.get(), message, sizeof message));
    EXPECT_STREQ(message, "input script exceeds 2048 entries");
}

struct ContextDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using Context = std::unique_ptr<GuestContext, ContextDeleter>;

// The ROM is built once and outlives the contexts made from it. Contexts from here start out
// equal, which the comparison tests rely on.
Context make_context() {
    static const RomBuilder rom(0x8000);
    Context c(guest_context_create(nullptr));
    guest_context_load_rom(c.get(), rom.data(), rom.size());
    guest_context_reset(c.get());
    return c;
}

TEST(DiffScript, MasksPressOnlyTheirLettersAndRaiseJoypadInterrupt) {
    auto script = std::make_unique<DiffScript>();
    char message[256];
    ASSERT_TRUE(diff_parse_script("F0:UA:2,F1:as:1", script.get(), message, sizeof message));
    Context c = make_context();
    c->io[0x00] = 0x20;  // directions selected
    c->io[0x0F] = 0;
    c->halted = 1;
    u8 word[2] = {0xFF, 0xFF};
    diff_apply_script(script.get(), c.get(), word);
    EXPECT_EQ(word[0], 0xFB);  // up
    EXPECT_EQ(word[1], 0xFE);  // A; lower-case letters count for nothing
    // Pressed buttons are 0 bits. Both halves are merged, FB & FE = FA, although only the
    // directions are selected.
    EXPECT_EQ(c->last_joypad, 0xFA);
    EXPECT_EQ(c->io[0x0F] & 0x10, 0x10);
    EXPECT_EQ(c->halted, 0);
    // The first entry starts at frame 0 and lasts 2 frames, so it covers frames 0 and 1; at frame
    // 2 both bytes are back to FF.
    script->frame_counter = 2;
    diff_apply_script(script.get(), c.get(), word);
    EXPECT_EQ(word[0], 0xFF);
    EXPECT_EQ(word[1], 0xFF);
}

TEST(DiffCompare, FirstDifferenceInOrderAndIgnoredFields) {
    Context a = make_context(), b = make_context();
    char text[256];
    b->total_cycles += 100;  // not compared
    EXPECT_TRUE(diff_compare_machines(a.get(), b.get(), true, text, sizeof text)) << text;
    b->oam[2] ^= 0xFF;
    // With the third argument false the OAM difference goes unnoticed; with true the same pair
    // fails.
    EXPECT_TRUE(diff_compare_machines(a.get(), b.get(), false, text, sizeof text));
    EXPECT_FALSE(diff_compare_machines(a.get(), b.get(), true, text, sizeof text));
    EXPECT_STREQ(text, "OAM mismatch at offset 0x2: 00 != FF");
    // OAM still differs and now pc does too, yet the register a is named: it comes before both in
    // the comparison order.
    b->a ^= 1;
    b->pc += 1;
    EXPECT_FALSE(diff_compare_machines(a.get(), b.get(), true, text, sizeof text));
    EXPECT_EQ(std::string(text).rfind("a mismatch: ", 0), 0u) << text;
}

TEST(DiffReportLines, RegisterLineComposesF) {
    Context c = make_context();
    c->f_z = 1;
    c->f_n = 0;
    c->f_h = 0;
    c->f_c = 1;
    char* buf = nullptr;
    size_t len = 0;
    FILE* s = open_memstream(&buf, &len);
    diff_dump_registers(s, "Generated", c.get());
    // open_memstream guarantees buf and len only after a flush or close, so the stream is closed
    // before buf is read. The caller then owns buf and frees it.
    std::fclose(s);
    // Z is bit 7 and C is bit 4: 0x80 + 0x10 = 0x90.
    EXPECT_NE(std::string(buf).find(" F=90 "), std::string::npos) << buf;
    EXPECT_EQ(std::string(buf).rfind("[DIFF] Generated PC=", 0), 0u);
    std::free(buf);
}

TEST(DiffRun, BadScriptFailsBeforeTheFirstStep) {
    Context a = make_context(), b = make_context();
    // The first field is the number of steps to run and the last is the input script. This script
    // lacks its third part, so neither the pc nor the step count may move.
    DiffOptions o{10, 0, 0, 1, 0, 0, 0, "F0:A"};
    DiffReport r{};
    const u16 pc = a->pc;
    EXPECT_FALSE(run_differential(a.get(), b.get(), &o, &r));
    EXPECT_STREQ(r.message, "invalid input script token: F0:A");
    EXPECT_EQ(a->pc, pc);
    EXPECT_EQ(r.steps, 0u);
}

TEST(DiffRun, RestoresCounterLimitAndOverrides) {
    Context a = make_context(), b = make_context();
    // Both are globals that the run must hand back as it found them. The odd values make a reset
    // to zero, or 20 steps added to the counter, show up.
    instruction_counter = 7;
    instruction_limit = 99;
    DiffOptions o{20, 0, 0, 1, 0, 0, 0, "F0:A:1"};
    DiffReport r{};
    EXPECT_TRUE(run_differential(a.get(), b.get(), &o, &r)) << r.message;
    EXPECT_EQ(r.steps, 20u);
    EXPECT_EQ(instruction_counter, 7u);
    EXPECT_EQ(instruction_limit, 99u);
    EXPECT_EQ(a->joypad_override, nullptr);
    switches_reset();
}

TEST(EntryTrace, WritesBankAndLowerCaseAddress) {
    const std::string path = testing::TempDir() + "entry_trace_test.txt";
    set_entry_trace_path(path.c_str());
    {
        Context c = make_context();
        trace_entry(c.get(), 1, 0x4000);
        // The bank is written in decimal and the address in hexadecimal: 13 stays 13, not d.
        trace_entry(c.get(), 13, 0x5F8E);
    }
    // The trace is ended before the file is opened for reading, since lines still held in a
    // writer's buffer would be missing from the text.
    set_entry_trace_path(nullptr);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "1:4000\n13:5f8e\n");
    std::remove(path.c_str());
}

}  // namespace
