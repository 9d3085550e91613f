/*
 * Puts small shell scripts named like the desktop's dialog tools on PATH and checks what
 * desktop_pick_rom makes of their output and exit status. Each test has its own scratch folder,
 * and PATH is put back afterwards because it belongs to the whole process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "cli_runner.h"
#include "frontend/platform/file_picker.h"

namespace fs = std::filesystem;

namespace {

// A stand-in picker on PATH that prints its arguments' count and a path.
class FilePicker : public testing::Test {
protected:
    fs::path dir;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override { dir = fresh_folder(testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }
    // PATH becomes this folder alone, so the machine's real tools can't be found; a body may
    // therefore use only what sh has built in.
    void install(const std::string& name, const std::string& body) {
        const fs::path tool = dir / name;
        std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(tool, fs::perms::owner_all);
        ::setenv("PATH", dir.c_str(), 1);
    }
};

TEST_F(FilePicker, ChosenPathComesBackWithoutAShell) {
    // The title reaches the tool as one argument, quotes and all.
    install("zenity", "[ \"$2\" = \"--title=Select 'Vesperhollow (USA)' Game Boy Color ROM\" ] || exit 3\n"
                      "echo '/games/my rom; rm -rf x.gbc'");
    char path[260];
    ASSERT_TRUE(desktop_pick_rom(path, sizeof path));
    EXPECT_STREQ(path, "/games/my rom; rm -rf x.gbc");
}

TEST_F(FilePicker, CancelOrMissingToolGiveFalse) {
    // A non-zero exit stands for a cancelled dialog. With zenity gone kdialog is asked, and with
    // neither there the answer is false.
    install("zenity", "exit 1");
    char path[260] = "x";
    EXPECT_FALSE(desktop_pick_rom(path, sizeof path));
    fs::remove(dir / "zenity");
    install("kdialog", "echo /a/b.gbc");
    EXPECT_TRUE(desktop_pick_rom(path, sizeof path));
    EXPECT_STREQ(path, "/a/b.gbc");
    fs::remove(dir / "kdialog");
    EXPECT_FALSE(desktop_pick_rom(path, sizeof path));
}

TEST_F(FilePicker, LongChoiceIsCutToTheBuffer) {
    // Prints a slash and 300 zeros, 301 characters; 259 of them and the ending null fill the
    // 260-byte buffer.
    install("zenity", "printf '/%0300d\\n' 0");
    char path[260];
    ASSERT_TRUE(desktop_pick_rom(path, sizeof path));
    EXPECT_EQ(std::string(path).size(), 259u);
}

}  // namespace
