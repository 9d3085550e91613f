// The save place as a person meets it: a battery save made while the
// program's folder could not be written sits in the per-user folder; the next
// run, with the program's folder writable and no save there, must find it
// (before, the run read and wrote a fresh file beside the program instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/rom_builder.h"

namespace {

namespace fs = std::filesystem;

TEST(SaveFolderCli, ASaveInTheUserFolderIsFoundWhenNoneIsBesideTheProgram) {
    const fs::path dir = fresh_folder("save_folder_cli");
    RomBuilder rom(0x8000, 0x03, 0x02);  // MBC1 with battery RAM, 8 KiB
    rom.title("SAVEPLACE");
    rom.at(0x0100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x0150, {0x18, 0xFE});
    write_bytes(dir / "game.gb", rom.bytes);
    const fs::path beside = fs::path(TESTBENCH_PROGRAM).parent_path() / "SAVEPLACE.sav";
    fs::remove(beside);
    const fs::path user = dir / "xdg" / "plinthos" / "runtime";
    fs::create_directories(user);
    const std::vector<u8> made(8192, 0x5A);
    write_bytes(user / "SAVEPLACE.sav", made);

    // The child takes the environment as it stands; an XDG_DATA_HOME added
    // after one already there would not be the one it reads.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string old_value = old ? old : "";
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    const CliResult r = run_cli(TESTBENCH_PROGRAM, {"--rom", "game.gb", "--headless", "--limit-frames", "5"}, dir);
    if (old) ::setenv("XDG_DATA_HOME", old_value.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[ZEPH] Saves of SAVEPLACE are in " + user.string()), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(beside)) << "a second, empty save was made beside the program";
    const std::string kept = read_text(user / "SAVEPLACE.sav");
    EXPECT_EQ(kept, std::string(made.begin(), made.end())) << "the run did not load the save it found";
    fs::remove(beside);
    fs::remove_all(dir);
}

}  // namespace
