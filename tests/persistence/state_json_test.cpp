/*
 * Checks the JSON dump of a machine context by writing it to a scratch file and reading it back
 * with an independent parser, Python's json module, so that invalid syntax or a missing escape
 * shows up. The first tests build a context, change its fields directly, call write_state_json and
 * compare Python's printed values with literal text, which needs python3 on the search path. The
 * later ones cover failure: bad arguments, a missing folder, a write cut short and a full device
 * must all return false, and what is left on disk is checked as well.
 */
#include "persistence/state_json.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

class StateJson : public ScratchTest {
protected:
    // Runs python3's json module on the file and prints chosen values.
    std::string python(const fs::path& json, const std::string& expr) {
        const fs::path script = file("check.py");
        std::FILE* s = std::fopen(script.c_str(), "w");
        // The expression lands inside parentheses, so a list such as "d['f'], d['ly']" becomes a
        // tuple and prints as "(144, 0)". Expected strings therefore follow Python's notation:
        // True, None and single quotes.
        std::fprintf(s, "import json, sys\nd = json.load(open(sys.argv[1]))\nr = (%s)\nprint(r)\n", expr.c_str());
        std::fclose(s);
        // Error output is merged in, so when the JSON does not parse, the traceback appears in the
        // failed comparison instead of an empty string.
        const std::string cmd = "python3 " + script.string() + " " + json.string() + " 2>&1";
        std::FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

TEST_F(StateJson, ParsesAndHoldsTheValues) {
    CtxPtr ctx = make_context(RomBuilder(0x8000, 0x06, 0));  // MBC2: 512 bytes of RAM
    scribble(ctx.get(), 2);
    // Z is bit 7 and C is bit 4 of the flag byte, so these four fields must combine to 128 + 16 =
    // 144 in 'f'.
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 1;
    ctx->wram_bank = 3;
    // 2 to the 40th does not fit 32 bits; a narrowed counter would print 0 instead of
    // 1099511627776.
    ctx->total_cycles = 1ull << 40;
    ctx->dispatch_fallbacks = 5;
    const fs::path out = file("state.json");
    ASSERT_TRUE(write_state_json(ctx.get(), out.c_str()));

    const std::string text = read_text(out);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("{\n  \"a\": ", 0), 0u);
    EXPECT_TRUE(text.ends_with(",\n  \"dispatch_fallbacks\": 5\n}\n"));
    EXPECT_EQ(python(out, "list(d.keys())"),
              "['a', 'f', 'b', 'c', 'd', 'e', 'h', 'l', 'sp', 'pc', 'cycles', 'total_cycles', 'completed_frames', "
              "'ly', 'ppu_mode', 'rtc', 'hram_ff80_ff90', 'hram_ff80_fffe', 'wram_bank_0_c000_cfff', "
              "'wram_bank_1_d000_dfff', 'eram_a000_a0ff', 'host_configuration', 'semantic_transaction', "
              "'dispatch_fallbacks']");
    char expect[64];
    std::snprintf(expect, sizeof(expect), "(144, 1099511627776, %u)", ctx->ppu->ly);
    EXPECT_EQ(python(out, "d['f'], d['total_cycles'], d['ly']"), expect);
    // The ranges include both ends: 0xFF80 to 0xFF90 is 17 bytes, and 0xFF80 to 0xFFFE is 127.
    EXPECT_EQ(python(out, "len(d['hram_ff80_ff90']), len(d['hram_ff80_fffe']), len(d['eram_a000_a0ff'])"),
              "(17, 127, 256)");
    // Bank 1 starts at offset 0x1000 of wram, so its entry 0x123 is wram[0x1123]. The selected
    // bank is 3 here, which shows that the key means bank 1 itself and not the mapped one.
    std::snprintf(expect, sizeof(expect), "(%u, %u)", ctx->wram[0x1123], ctx->wram[5]);
    EXPECT_EQ(python(out, "d['wram_bank_1_d000_dfff'][0x123], d['wram_bank_0_c000_cfff'][5]"), expect);
    EXPECT_EQ(python(out, "d['rtc']"),
              "{'seconds': 12, 'minutes': 0, 'hours': 0, 'day_low': 0, 'day_high': 0, 'cycle_remainder': 4660, "
              "'active': True}");
    EXPECT_EQ(python(out, "d['host_configuration'], d['semantic_transaction']"),
              "({'present': False, 'applied': False, 'enabled': False, 'policy_id': '', 'sha256': ''}, "
              "{'sequence': 0, 'outcome': 'none', 'dirty_ranges': []})");
}

TEST_F(StateJson, WithoutPictureUnitOrRamAndWithHostileTexts) {
    CtxPtr ctx = make_context(RomBuilder(0x8000, 0x00, 0));
    std::free(ctx->ppu);
    // The context is still used after the free, so the pointer has to be cleared for the writer to
    // see that the unit is absent.
    ctx->ppu = nullptr;
    HostConfiguration& hc = ctx->config.host_configuration;
    hc.present = 1;
    std::memset(hc.policy_id, 'p', sizeof(hc.policy_id));  // no terminator
    std::strcpy(hc.sha256, "quote\" back\\ nl\n");
    ctx->semantic_transaction.outcome = 3;
    ctx->semantic_transaction.dirty_range_count = 200;  // more than the table holds
    ctx->semantic_transaction.dirty_ranges[1].width = 9;
    const fs::path out = file("s.json");
    ASSERT_TRUE(write_state_json(ctx.get(), out.c_str()));
    EXPECT_EQ(python(out, "d['ly'], d['ppu_mode'], d['eram_a000_a0ff']"), "(0, 0, [])");
    // Two levels of escaping apply: the four backslashes reach Python as two and mean one, and
    // "\\n" reaches it as the escape for a newline.
    EXPECT_EQ(python(out, "len(d['host_configuration']['policy_id']), "
                          "d['host_configuration']['sha256'] == 'quote\" back\\\\ nl\\n'"),
              "(76, True)");
    EXPECT_EQ(python(out, "d['semantic_transaction']['outcome'], len(d['semantic_transaction']['dirty_ranges']), "
                          "d['semantic_transaction']['dirty_ranges'][1]"),
              "('validation_failed', 16, {'space': 0, 'bank': 0, 'address': 0, 'width': 9})");
}

TEST_F(StateJson, FailuresWriteNothing) {
    CtxPtr ctx = make_context(RomBuilder());
    // The parent folder does not exist, and the writer must not create it.
    EXPECT_FALSE(write_state_json(ctx.get(), file("none/x.json").c_str()));
    EXPECT_FALSE(fs::exists(file("none")));
    EXPECT_FALSE(write_state_json(nullptr, file("x.json").c_str()));
    EXPECT_FALSE(write_state_json(ctx.get(), ""));
    EXPECT_FALSE(fs::exists(file("x.json")));
}

// A document cut short (a file-size limit stands in for a full disk) is
// removed, so a present file is always complete.
TEST_F(StateJson, IncompleteDocumentIsRemoved) {
    CtxPtr ctx = make_context(RomBuilder());
    const fs::path out = file("cut.json");
    // The size limit holds for a whole process and a lowered hard limit cannot normally be raised
    // again, so it is set in a child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal kills the process at the limit. Ignored, it lets the write fail
        // with an error that the writer can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit skips the exit handlers and the stdio buffers inherited from the parent. Status 0
        // means that the writer returned false, as it should.
        _exit(write_state_json(ctx.get(), out.c_str()) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must report failure";
    EXPECT_FALSE(fs::exists(out));
}

// A write that fails on a device reports false and leaves the device node:
// only a regular file is deleted. A private full device (as /dev/full) in
// the scratch folder stands in, so no system node is ever at stake.
TEST_F(StateJson, FailedWriteToADeviceKeepsTheNode) {
    CtxPtr ctx = make_context(RomBuilder());
    const fs::path node = file("full");
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    // Some mounts allow a device node to be created but not opened. There the writer would fail at
    // the open, and the failing write would go untested.
    std::FILE* probe = std::fopen(node.c_str(), "wb");
    if (!probe) GTEST_SKIP() << "device nodes cannot be opened in the scratch folder";
    std::fclose(probe);
    EXPECT_FALSE(write_state_json(ctx.get(), node.c_str()));
    EXPECT_TRUE(fs::is_character_file(node));
}

}  // namespace
