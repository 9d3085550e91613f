/*
 * Checks the snapshot writer by producing real files in a scratch folder and reading them back as
 * raw bytes or as text. The fixture's take() hands the shared guest context to snapshot_write and
 * returns the message left in the caller's buffer. The running number and the target folder live
 * in the snapshot module and outlast a single test, so the fixture resets them before and after
 * each one; expected names such as state_01.bin depend on that.
 */
#include "persistence/snapshot.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "audio/apu.h"
#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

class Snapshot : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // The reset also puts the folder back to ".", so it has to come before the folder is set,
        // or the files would land in the current directory.
        snapshot_reset();
        snapshot_set_folder(dir.c_str());
        ctx = make_context(RomBuilder());
        scribble(ctx.get(), 4);
    }
    void TearDown() override {
        snapshot_reset();
        ScratchTest::TearDown();
    }
    bool take(const char* label, std::string* message = nullptr) {
        // Zeroed so that message becomes an empty string if the call writes nothing. Printed
        // output is captured and dropped; only the buffer is checked.
        char text[256] = {};
        testing::internal::CaptureStdout();
        const bool ok = snapshot_write(ctx.get(), label, text, sizeof(text));
        testing::internal::GetCapturedStdout();
        if (message) *message = text;
        return ok;
    }
    CtxPtr ctx;
};

TEST_F(Snapshot, BinaryLayout) {
    std::string message;
    ASSERT_TRUE(take(nullptr, &message));
    const fs::path bin = file("state_01.bin");
    EXPECT_EQ(message, "Snapshot 01 saved -> " + bin.string());
    const std::vector<u8> b = read_file(bin);
    ASSERT_EQ(b.size(), kSnapshotFileSize);
    // The 20 bytes are 19 characters plus the zero written out in the literal.
    EXPECT_EQ(std::memcmp(b.data(), "MORVANTE-SNAPSHOT-1\0", 20), 0);
    u32 sizes[4];
    std::memcpy(sizes, &b[20], 16);
    EXPECT_EQ(sizes[0], 32768u);
    EXPECT_EQ(sizes[1], 127u);
    EXPECT_EQ(sizes[2], 128u);
    EXPECT_EQ(sizes[3], 160u);
    // Blocks follow the 20-byte tag and four 4-byte sizes without padding: 20 + 16 = 36, + 32768 =
    // 32804, + 127 = 32931, + 128 = 33059, and the last block ends at 33219.
    EXPECT_EQ(std::memcmp(&b[36], ctx->wram, 32768), 0);
    EXPECT_EQ(std::memcmp(&b[32804], ctx->hram, 127), 0);
    EXPECT_EQ(std::memcmp(&b[32931], ctx->io, 128), 0);
    EXPECT_EQ(std::memcmp(&b[33059], ctx->oam, 160), 0);
    EXPECT_EQ(snapshot_session_count(), 1u);
}

TEST_F(Snapshot, TextCompanion) {
    std::memset(ctx->oam, 0, 160);
    // Both edges of the listed range: 16 and 160 count as active, 15 and 161 do not. The entries
    // left at zero stay out of the list too.
    const u8 ys[] = {15, 16, 160, 161};
    for (int i = 0; i < 4; ++i) {
        ctx->oam[i * 4 * 2] = ys[i];  // entries 0, 2, 4, 6
        ctx->oam[i * 4 * 2 + 1] = 8;
        ctx->oam[i * 4 * 2 + 2] = 0x2A;
        ctx->oam[i * 4 * 2 + 3] = 0x80;
    }
    // 0xA3 is 1010 0011 in binary: bits 5, 1 and 0 are set, which gives the three enabled flags
    // expected below.
    ctx->io[0x40] = 0xA3;
    ctx->pc = 0x4ABC;
    ctx->sp = 0xDFF0;
    ctx->rom_bank = 5;
    ctx->wram_bank = 3;
    // WRAM starts at C000, so offset 0x0800 is the first byte of the $C800 dump.
    ctx->wram[0x0800] = 0xC8;
    ASSERT_TRUE(take("frame-12"));
    const std::string t = read_text(file("state_01.txt"));
    const char* expect_head =
        "# Vesperhollow - guest state snapshot 01\n"
        "label=frame-12\n"
        "rom_bank=5\n"
        "wram_bank=3\n"
        "pc=4ABC sp=DFF0\n"
        "\n[LCD]\n"
        "LCDC(FF40)=A3 STAT(FF41)=";
    EXPECT_EQ(t.rfind(expect_head, 0), 0u) << t;
    EXPECT_NE(t.find("window_enabled=1 sprites_enabled=1 bg_enabled=1\n"), std::string::npos);
    // Expected register values come from apu_read and not from ctx->io, with FF when there is no
    // APU.
    auto reg = [&](u16 a) {
        char s[8];
        std::snprintf(s, sizeof(s), "%02X", ctx->apu ? apu_read(ctx.get(), a) : 0xFF);
        return std::string(s);
    };
    EXPECT_NE(t.find("\n[APU registers FF10-FF26]\nFF10=" + reg(0xFF10) + " "), std::string::npos);
    // Eight registers fill a row, and a full row ends without a space; the short last row, ending
    // at FF26, keeps its trailing space.
    EXPECT_NE(t.find("FF17=" + reg(0xFF17) + "\nFF18="), std::string::npos);
    EXPECT_NE(t.find("FF26=" + reg(0xFF26) + " \n[Wave RAM FF30-FF3F]\n"), std::string::npos);
    EXPECT_NE(t.find("\n[WRAM $C800-$C84F]\nC8 "), std::string::npos);
    EXPECT_NE(t.find("\n[WRAM $C900-$C94F]\n"), std::string::npos);
    EXPECT_NE(t.find("\n[Active sprites]\n"
                     "obj02 y= 16 x=  8 tile=2A flags=80\n"
                     "obj04 y=160 x=  8 tile=2A flags=80\n"
                     "active_sprite_count=2\n"),
              std::string::npos)
        << t;
    EXPECT_TRUE(t.ends_with("active_sprite_count=2\n"));
}

TEST_F(Snapshot, NumberingAndFailures) {
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(take(nullptr));
    EXPECT_TRUE(fs::exists(file("state_03.bin")));
    EXPECT_NE(read_text(file("state_03.txt")).find("label=(none)\n"), std::string::npos);

    // A failed binary file does not use up a number.
    snapshot_set_folder(file("missing").c_str());
    std::string message;
    EXPECT_FALSE(take(nullptr, &message));
    EXPECT_EQ(message, "Snapshot failed: cannot write " + file("missing/state_04.bin").string());
    EXPECT_EQ(snapshot_session_count(), 3u);

    // A skipped text file does.
    snapshot_set_folder(dir.c_str());
    // A directory under the text file's name makes opening that file fail while the binary is
    // still written, so the call succeeds and number 04 is used.
    fs::create_directory(file("state_04.txt"));
    EXPECT_TRUE(take(nullptr));
    EXPECT_EQ(snapshot_session_count(), 4u);
    EXPECT_TRUE(fs::exists(file("state_04.bin")));

    // A binary file cut short (a file-size limit stands in for a full disk)
    // is no snapshot either.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit normally kills the process with SIGXFSZ; ignored, the write fails
        // with an error that snapshot_write can report. Both settings stay in the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::fclose(stdout);
        char t[256];
        const bool ok = snapshot_write(ctx.get(), nullptr, t, sizeof(t));
        // The child's result reaches the parent only as an exit status, so all conditions are
        // folded into it. _exit skips the exit handlers inherited from the test program. The last
        // condition requires that the partial file is gone.
        _exit(!ok && std::string(t).starts_with("Snapshot failed: cannot write ") && snapshot_session_count() == 4 &&
                      !fs::exists(file("state_05.bin"))
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    GuestContext* none = nullptr;
    char text[64];
    EXPECT_FALSE(snapshot_write(none, nullptr, text, sizeof(text)));
    EXPECT_STREQ(text, "Snapshot failed: guest not running");
}

TEST_F(Snapshot, HundredthHasThreeDigitsAndDefaultFolderIsCurrent) {
    // Numbers 01 to 99 are used up here, so the next call shows that two digits are a minimum
    // width and not a limit.
    for (int i = 1; i < 100; ++i) ASSERT_TRUE(take(nullptr));
    ASSERT_TRUE(take(nullptr));
    EXPECT_TRUE(fs::exists(file("state_100.bin")));
    EXPECT_NE(read_text(file("state_100.txt")).find("snapshot 100\n"), std::string::npos);

    testing::internal::CaptureStderr();
    snapshot_set_folder(std::string(600, 'f').c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Snapshot] Folder name too long"), std::string::npos);
    EXPECT_EQ(snapshot_folder(), dir.string()) << "the folder stays as it was";

    snapshot_reset();
    EXPECT_STREQ(snapshot_folder(), ".");
    const fs::path old_cwd = fs::current_path();
    fs::create_directory(file("cwd"));
    fs::current_path(file("cwd"));
    // EXPECT and not ASSERT, so a failure still reaches the line that restores the working
    // directory, which the whole process shares. The number is 01 again because of the reset
    // above.
    EXPECT_TRUE(take(nullptr));
    fs::current_path(old_cwd);
    EXPECT_TRUE(fs::exists(file("cwd/state_01.bin")));
    EXPECT_TRUE(fs::exists(file("cwd/state_01.txt")));
}

}  // namespace
