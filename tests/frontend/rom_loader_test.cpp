/*
 * Runs the image loader in-process against files in a scratch folder, checking which file it
 * accepts, what it prints and what it leaves on disk. The fixture describes a 32 KiB image by size
 * and SHA-256 and makes the scratch folder current, because the loader's search and its local copy
 * use relative names. The loader's state is global, so it is reset around each test. File choices
 * come from a scripted list in place of a dialog. The last test reads titles and colour flags
 * straight from image headers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "frontend/entry/image_description.h"
#include "frontend/entry/rom_loader.h"
#include "frontend/entry/sha256.h"
#include "support/rom_builder.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The in-process tests never start a run; this only satisfies the linker.
const ImageDescription& program_image_description() {
    static const ImageDescription d = {false, 0, "", false, false, nullptr, true, 0, 0};
    return d;
}

namespace {

std::string hex_digest(const std::vector<u8>& v) {
    u8 out[32];
    sha256(v.data(), v.size(), out);
    std::string s;
    // Two hex digits and the ending null that snprintf writes.
    char buf[3];
    for (u8 b : out) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// Verifies small images so the fixtures stay small.
class RomLoader : public testing::Test {
protected:
    // digest is computed from good while the fixture is built, so good must stay declared before
    // it.
    std::vector<u8> good = RomBuilder(0x8000).title("GOOD").bytes;
    std::string digest = hex_digest(good);
    ImageDescription desc{true, 0x8000, nullptr, true, true, nullptr, false, 1, 1};
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override {
        // desc only borrows the text, so digest must not change or go away while the loader is
        // configured with desc.
        desc.sha256 = digest.c_str();
        rom_loader_reset();
        // Without hooks there is no dialog, so a failed search ends at once; tests that want
        // choices configure the loader again.
        rom_loader_configure(&desc, nullptr);
        dir = fresh_folder(testing::UnitTest::GetInstance()->current_test_info()->name());
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    // The loader is detached from desc here, before the fixture and the digest text are destroyed.
    // picks and errors are static and would otherwise carry over into the next test.
    void TearDown() override {
        fs::current_path(old_cwd);
        rom_loader_configure(nullptr, nullptr);
        rom_loader_reset();
        picks.clear();
        errors = 0;
    }
    // Flips one bit and keeps the size, so the size check passes and only the digest can refuse
    // the file.
    std::vector<u8> changed() {
        std::vector<u8> v = good;
        v[0x4000] ^= 1;
        return v;
    }

    // The hooks are static functions with no fixture object to reach, so what they share with a
    // test must be static too.
    static inline std::vector<std::string> picks;
    static inline int errors = 0;
    // Hands out the scripted paths in order; an empty list acts as the user's cancel, which is
    // what ends the loader's asking.
    static bool pick(char* path, size_t size) {
        if (picks.empty()) return false;
        std::snprintf(path, size, "%s", picks.front().c_str());
        picks.erase(picks.begin());
        return true;
    }
    static void show_error(const char*, const char*) { ++errors; }
};

TEST_F(RomLoader, ExplicitValidPathIsUsedWithoutCopyOrBanner) {
    fs::create_directory("elsewhere");
    write_bytes("elsewhere/game.gbc", good);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load_guest_rom("elsewhere/game.gbc"));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("[ROM Loader] Successfully verified and loaded: elsewhere/game.gbc"));
    EXPECT_THAT(out, Not(HasSubstr("ROM Required")));
    EXPECT_EQ(err, "");
    // A path given by the user is loaded where it lies; only a file chosen in the dialog is
    // copied.
    EXPECT_FALSE(fs::exists(kRomCacheFile));
    // Checked with ASSERT because the next line reads that many bytes from rom_image.
    ASSERT_EQ(rom_image_size, good.size());
    EXPECT_EQ(std::vector<u8>(rom_image, rom_image + rom_image_size), good);
}

TEST_F(RomLoader, InvalidExplicitPathStillSearchesCandidates) {
    write_bytes("rom.gbc", good);
    write_bytes(kRomCacheFile, std::vector<u8>(100, 0));  // first candidate: wrong size
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Neither the missing path nor the bad first candidate ends the search; each is reported and
    // rom.gbc is still reached. The expected 32768 bytes are the fixture's 0x8000.
    EXPECT_TRUE(load_guest_rom("missing.gbc"));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[ROM Loader] Explicit path 'missing.gbc' is not a valid Vesperhollow (USA) ROM.\n"));
    EXPECT_THAT(err, HasSubstr("[ROM Loader] File 'Vesperhollow (USA).gbc' has incorrect size (100 bytes, expected "
                               "32768 bytes)\n"));
    EXPECT_THAT(out, HasSubstr("Successfully verified and loaded: rom.gbc"));
    EXPECT_THAT(out, Not(HasSubstr("ROM Required")));
}

TEST_F(RomLoader, OneChangedByteIsRefusedByDigest) {
    write_bytes("x.gbc", changed());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(try_load_rom_file("x.gbc"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ROM Loader] File 'x.gbc' SHA256 checksum mismatch!\n");
    // SetUp emptied the loader, so null shows that a refused file is never published as the image.
    EXPECT_EQ(rom_image, nullptr);
}

TEST_F(RomLoader, UnreadableFilesAreRefusedSilently) {
    // An empty file counts as unreadable and not as one of wrong size, so it prints nothing, just
    // like a folder, a missing name or null.
    write_bytes("empty.gbc", {});
    fs::create_directory("folder.gbc");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(try_load_rom_file("empty.gbc"));
    EXPECT_FALSE(try_load_rom_file("folder.gbc"));
    EXPECT_FALSE(try_load_rom_file("nothing.gbc"));
    EXPECT_FALSE(try_load_rom_file(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RomLoader, FailedAttemptKeepsHeldImage) {
    write_bytes("good.gbc", good);
    write_bytes("bad.gbc", changed());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(try_load_rom_file("good.gbc"));
    const u8* held = rom_image;
    EXPECT_FALSE(try_load_rom_file("bad.gbc"));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The pointer itself must be unchanged, so that code already holding it still reads the same
    // image; equal bytes in a new buffer would not do.
    EXPECT_EQ(rom_image, held);
    EXPECT_EQ(std::vector<u8>(rom_image, rom_image + rom_image_size), good);
}

TEST_F(RomLoader, NothingFoundPrintsBannerAndNoDialogWhenHeadless) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_guest_rom(nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string rule(67, '=');
    // The whole banner is compared, with the digest taken from the description; the abort message
    // goes to stderr alone.
    EXPECT_EQ(out, "\n" + rule + "\n  Vesperhollow (GBC) - ROM Required\n" + rule +
                       "\n  To run this recompilation, please provide your legitimate\n"
                       "  'Vesperhollow (USA).gbc' ROM image.\n\n  Expected SHA256: " +
                       digest + "\n\n  Start with --rom <path to the image>, or put it at\n"
                       "  'rom/Vesperhollow (USA).gbc' or beside the program.\n" + rule + "\n\n");
    EXPECT_EQ(err, "[ROM Loader] No valid ROM provided. Aborting.\n");
}

TEST_F(RomLoader, WrongChoicesShowTheMessageBoxUntilCancel) {
    const RomLoaderHooks hooks = {pick, show_error};
    rom_loader_configure(&desc, &hooks);
    write_bytes("wrong.gbc", changed());
    // Three wrong choices bring three message boxes; the fourth request finds the list empty,
    // which counts as cancel and ends the loop.
    picks = {"wrong.gbc", "wrong.gbc", "wrong.gbc"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_guest_rom(nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[ROM Loader] No valid ROM provided. Aborting.\n"));
    EXPECT_EQ(errors, 3);
}

TEST_F(RomLoader, ChosenFileIsCachedFromVerifiedBytes) {
    const RomLoaderHooks hooks = {pick, show_error};
    rom_loader_configure(&desc, &hooks);
    fs::create_directory("picked");
    write_bytes("picked/mine.gbc", good);
    // Right size but wrong bytes, so the search refuses it by digest and goes on to the dialog;
    // the verified choice then takes its place.
    write_bytes(kRomCacheFile, std::vector<u8>(good.size(), 0x55));  // wrong file of that name is replaced
    picks = {"picked/mine.gbc"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load_guest_rom(nullptr));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("[ROM Loader] Cached ROM locally to 'Vesperhollow (USA).gbc'\n"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(kRomCacheFile), std::string(good.begin(), good.end()));
    // The copy is written under this stage name and renamed into place, so none may be left after
    // success.
    EXPECT_FALSE(fs::exists(std::string(kRomCacheFile) + ".tmp"));
}

TEST_F(RomLoader, CacheFileChosenByAnotherSpellingIsNotCopied) {
    write_bytes(kRomCacheFile, good);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(try_load_rom_file(kRomCacheFile));
    // The extra "." makes the path text differ while the file is the same, so comparing strings
    // would not be enough. The store reports success without copying the file onto itself.
    EXPECT_TRUE(rom_cache_store((dir / "." / kRomCacheFile).c_str()));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("Cached ROM")));
}

TEST_F(RomLoader, FailedCacheCopyIsReportedAndImageKept) {
    write_bytes("mine.gbc", good);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(try_load_rom_file("mine.gbc"));
    testing::internal::GetCapturedStdout();
    fs::create_directory(kRomCacheFile);  // rename over a folder fails
    // With something inside, the folder can't be replaced by a rename or removed as an empty one,
    // and finding it later proves the folder was left alone.
    fs::create_directory(std::string(kRomCacheFile) + "/keep");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rom_cache_store("mine.gbc"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("[ROM Loader] Failed to cache ROM locally to 'Vesperhollow (USA).gbc'"));
    EXPECT_TRUE(fs::is_directory(std::string(kRomCacheFile) + "/keep"));
    // A failed store also clears its stage file, and the image in memory stays usable.
    EXPECT_FALSE(fs::exists(std::string(kRomCacheFile) + ".tmp"));
    EXPECT_EQ(rom_image_size, good.size());
}

// A link planted at the local copy's stage name is replaced, never written
// through: the link's target keeps its bytes and the copy is a plain file.
TEST_F(RomLoader, PlantedLinkAtTheCopysStageIsNotFollowed) {
    write_bytes("mine.gbc", good);
    write_bytes("victim", {1, 2, 3});
    fs::create_symlink("victim", std::string(kRomCacheFile) + ".tmp");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(try_load_rom_file("mine.gbc"));
    EXPECT_TRUE(rom_cache_store("mine.gbc"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text("victim"), std::string("\x01\x02\x03"));
    // symlink_status looks at the name itself and not at its target, so a link moved into place
    // would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kRomCacheFile)));
    EXPECT_EQ(fs::file_size(kRomCacheFile), good.size());
    EXPECT_FALSE(fs::exists(fs::symlink_status(std::string(kRomCacheFile) + ".tmp")));
}

// A FIFO or a link to a device under an image's name is refused at once.
TEST_F(RomLoader, ImageThatIsNotARegularFileIsRefusedWithoutBlocking) {
    // Nothing writes to this FIFO, so a plain open for reading would wait forever, and /dev/zero
    // would never end. The alarm turns such a hang into a killed test program.
    ASSERT_EQ(::mkfifo("fifo.gbc", 0600), 0);
    fs::create_symlink("/dev/zero", "zero.gbc");
    ::alarm(20);
    EXPECT_FALSE(try_load_rom_file("fifo.gbc"));
    EXPECT_FALSE(try_load_rom_file("zero.gbc"));
    ::alarm(0);
    EXPECT_EQ(rom_image, nullptr);
}

TEST(RomHeader, SaveTitleAndCgbFlags) {
    // The header's title wins over the file name, and characters such as space and hyphen become
    // underscores. With no title the file name without folder and extension is used, so
    // roms/01-special.gb gives 01_special; with no path either it is "untitled". Flag 0x80 means
    // colour is supported, 0xC0 that it is also required.
    const struct {
        const char* title;
        u8 flag;
        const char* path;
        const char* save_title;
        u8 supports, only;
    } cases[] = {
        {"CPU_INSTRS", 0x80, "x/y.gb", "CPU_INSTRS", 1, 0},
        {"Vesperhollow", 0xC0, nullptr, "Vesperhollow", 1, 1},
        {"A B-C", 0x00, "", "A_B_C", 0, 0},
        {"", 0x80, "roms/01-special.gb", "01_special", 1, 0},
        {"", 0x00, nullptr, "untitled", 0, 0},
    };
    for (const auto& c : cases) {
        RomBuilder rom(0x8000);
        rom.title(c.title).cgb_flag(c.flag);
        char out[64];
        rom_header_save_title(rom.data(), rom.size(), c.path, out);
        EXPECT_STREQ(out, c.save_title);
        EXPECT_EQ(rom_header_supports_cgb(rom.data(), rom.size()), c.supports) << c.title;
        EXPECT_EQ(rom_header_cgb_only(rom.data(), rom.size()), c.only) << c.title;
    }
}

}  // namespace
