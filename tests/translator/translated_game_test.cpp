// A real game's translated program on a scripted play that reaches its menus
// and city map: nearly every executed instruction runs translated, no ROM
// bank is left untranslated, and the translated run matches the interpreter
// step by step through the title and the menus onto the map. Runs the built
// programs as a user would, in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the command in a fresh scratch folder with XDG_DATA_HOME inside it,
// both streams captured.
ProgramRun run_in_scratch(const std::string& args) {
    char pattern[] = "/tmp/vesper-game-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return {};
    const std::string scratch = dir;
    const std::string cmd = "cd '" + scratch + "' && XDG_DATA_HOME='" + scratch + "/data' " + args + " 2>&1";
    ProgramRun r;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return r;
}

std::string script() {
    std::ifstream in(VESPER_GAME_SCRIPT);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string play_args(const std::string& program, const std::string& extra) {
    return "'" + program + "' --rom '" VESPER_GAME_IMAGE "' --model cgb --headless --no-audio --save-dir . --input '" +
           script() + "' " + extra;
}

unsigned long long field(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\\[INTERP\\] Summary:.* " + name + "=([0-9]+)"))) return 0;
    return std::stoull(m[1]);
}

class TranslatedGame : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(VESPER_GAME_IMAGE)) GTEST_SKIP() << "no " << VESPER_GAME_IMAGE;
    }
};

TEST_F(TranslatedGame, ScriptedPlayRunsTranslated) {
    const std::string report = "--limit-frames 3600 --report-interpreter-hotspots";
    const ProgramRun tr = run_in_scratch(play_args(VESPER_GAME_PROGRAM, report));
    const ProgramRun ref = run_in_scratch(play_args(VESPER_TESTBENCH, report));
    ASSERT_EQ(tr.status, 0) << tr.output;
    ASSERT_EQ(ref.status, 0) << ref.output;
    ASSERT_NE(tr.output.find("[LIMIT] Reached frame limit 3600"), std::string::npos) << tr.output;
    // The testbench interprets everything: its count is the whole run's.
    const unsigned long long all = field(ref.output, "interpreter_instructions");
    const unsigned long long left = field(tr.output, "interpreter_instructions");
    EXPECT_GT(all, 10000000ull) << ref.output.substr(0, 2000);
    EXPECT_LT(static_cast<double>(left), 0.01 * static_cast<double>(all)) << tr.output.substr(0, 4000);
    EXPECT_EQ(tr.output.find("reason=bank_not_compiled"), std::string::npos) << tr.output.substr(0, 4000);
    EXPECT_EQ(tr.output.find("dropped=0 complete=no"), std::string::npos);
}

TEST_F(TranslatedGame, DifferentialMatchesInterpreterOnScriptedPlay) {
    const ProgramRun r = run_in_scratch(play_args(VESPER_GAME_PROGRAM, "--differential 25000000"));
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    EXPECT_NE(r.output.find("[DIFF] Matched generated and interpreter execution for 25000000 steps"), std::string::npos)
        << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
}

}  // namespace
