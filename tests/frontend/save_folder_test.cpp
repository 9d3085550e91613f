// Where saves go without --save-dir: beside the program while its folder is
// writable, else the per-user folder, and a game's saves already in the
// other place are found. Real folders; the program folder's writability is
// given (tests run as root, for whom no folder is read-only).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_runner.h"
#include "frontend/saves/save_folder.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
    const char* name;
    bool writable;
    const char* in_program;  // save file names there, comma-separated
    const char* in_user;
    bool user_chosen;
};

TEST(SaveFolder, ChoosesTheFolderThatCanHoldAndHoldsTheGamesSaves) {
    const Case cases[] = {
        {"writable, no saves anywhere", true, "", "", false},
        {"writable, saves beside the program", true, "GAME.sav", "", false},
        {"writable, saves only in the user folder", true, "", "GAME.state3", true},
        {"writable, saves in both", true, "GAME.rtc", "GAME.sav", false},
        {"writable, another game's saves in the user folder", true, "", "OTHER.sav", false},
        {"read-only, no saves", false, "", "", true},
        {"read-only, saves beside the program", false, "GAME.sav,GAME.state10", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_folder("save_folder");
        const fs::path program = dir / "bin", user = dir / "user";
        fs::create_directories(program);
        fs::create_directories(user);
        auto fill = [](const fs::path& folder, std::string names) {
            size_t at = 0;
            while (!names.empty() && at != std::string::npos) {
                const size_t comma = names.find(',', at);
                const std::string n = names.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                put(folder / n, "bytes of " + n);
                at = comma == std::string::npos ? comma : comma + 1;
            }
        };
        fill(program, c.in_program);
        fill(user, c.in_user);
        const std::string chosen = save_folder_choose(program.string(), c.writable, user.string(), "GAME");
        EXPECT_EQ(chosen, (c.user_chosen ? user : program).string());
        if (!c.writable) {
            // Saves beside a read-only program are found in the user folder.
            for (const auto& e : fs::directory_iterator(program))
                EXPECT_EQ(get(user / e.path().filename()), get(e.path())) << e.path();
        }
        fs::remove_all(dir);
    }
}

TEST(SaveFolder, ACopyNeverReplacesAFileInTheUserFolder) {
    const fs::path dir = fresh_folder("save_folder_keep");
    const fs::path program = dir / "bin", user = dir / "user";
    fs::create_directories(program);
    fs::create_directories(user);
    put(program / "GAME.sav", "old, read-only copy");
    put(program / "GAME.state1", "state");
    put(user / "GAME.sav", "newer, played since");
    EXPECT_EQ(save_folder_choose(program.string(), false, user.string(), "GAME"), user.string());
    EXPECT_EQ(get(user / "GAME.sav"), "newer, played since");
    EXPECT_EQ(get(user / "GAME.state1"), "state");
    // No user folder known: the program's folder stays, whatever it is.
    EXPECT_EQ(save_folder_choose(program.string(), false, "", "GAME"), program.string());
    fs::remove_all(dir);
}

}  // namespace
