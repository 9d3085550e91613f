/*
 * Checks how titles and save paths are derived from names that are null, empty, too long or made
 * of folder parts. A name is first cut down to a single file name, then joined to the save folder
 * and a suffix, and a result that does not fit is refused. The working directory and XDG_DATA_HOME
 * belong to the process, so the tests that change them put the old value back for the tests that
 * follow.
 */
#include <unistd.h>

#include <cstring>

#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

TEST(SaveTitle, CutTo63CharactersAndClearedByEmpty) {
    CtxPtr ctx(guest_context_create(nullptr));
    // Of the 80 characters 63 stay, because the 64-byte field keeps its last byte for the
    // terminator.
    set_save_title(ctx.get(), std::string(80, 'x').c_str());
    EXPECT_EQ(std::strlen(ctx->save_title), 63u);
    set_save_title(ctx.get(), "");
    EXPECT_EQ(ctx->save_title[0], '\0');
    // There is nothing to compare here; the call passes by returning without a crash.
    set_save_title(nullptr, "ignored");
}

TEST(CartridgeTitle, Cases) {
    // Some literals are split after a hex escape because the letters that follow, such as C and D,
    // are hex digits and would be read as part of it.
    struct Case {
        const char* what;
        size_t size;
        std::string title;
        const char* expect;
    } cases[] = {
        {"plain", 0x8000, "HELLO", "HELLO"},
        {"full sixteen", 0x8000, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"control byte ends it", 0x8000, std::string("AB\x01" "CD"), "AB"},
        {"non-printable first byte", 0x8000, std::string("\x80XYZ"), "UNKNOWN_GAME"},
        {"non-printable first byte, full title after", 0x8000, std::string("\x01" "BCDEFGHIJKLMNOP"), "UNKNOWN_GAME"},
        {"image too short", 0x143, "HELLO", "UNKNOWN_GAME"},
    };
    for (const Case& c : cases) {
        std::vector<u8> image(c.size, 0);
        // The title field runs from 0x134 to 0x143. An image of 0x143 bytes still holds all of
        // "HELLO" but lacks the field's last byte, so its fallback name comes from the length and
        // not from the text.
        for (size_t i = 0; i < c.title.size() && 0x134 + i < image.size(); ++i) image[0x134 + i] = static_cast<u8>(c.title[i]);
        CtxPtr ctx(guest_context_create(nullptr));
        ASSERT_TRUE(guest_context_load_rom(ctx.get(), image.data(), image.size()));
        // Sixteen title characters and a terminator, which is checked at index 16 even for short
        // titles.
        char out[17];
        read_cartridge_title(ctx.get(), out);
        EXPECT_STREQ(out, c.expect) << c.what;
        EXPECT_EQ(out[16], '\0') << c.what;
        // The comparison works on the title as read, so the fallback name counts as the title of
        // an image without a usable one.
        EXPECT_FALSE(cartridge_title_differs(ctx.get(), c.expect)) << c.what;
        EXPECT_TRUE(cartridge_title_differs(ctx.get(), "Other")) << c.what;
    }
}

TEST(PersistenceFileBase, NeverLeavesTheFolder) {
    // What follows the last slash, backslash or drive colon is kept. If that is empty or only
    // dots, "game" takes its place, and control characters, 0x7F included, become underscores.
    struct Case {
        const char* name;
        const char* base;
    } cases[] = {
        {nullptr, "game"},
        {"", "game"},
        {"Title", "Title"},
        {"saves/title", "title"},
        {"..\\..\\evil", "evil"},
        {"../../etc/passwd", "passwd"},
        {"C:title", "title"},
        {"dir/", "game"},
        {"..", "game"},
        {"a/..", "game"},
        {".", "game"},
        {"bad\nname\x7f", "bad_name_"},
    };
    for (const Case& c : cases) EXPECT_EQ(persistence_file_base(c.name), c.base) << (c.name ? c.name : "(null)");
}

class PersistencePath : public ScratchTest {};

TEST_F(PersistencePath, JoinsSaveFolderNameAndSuffix) {
    char out[kPersistencePathCapacity];
    // A null name becomes "game" and a null suffix ".sav".
    ASSERT_TRUE(persistence_path(out, nullptr, nullptr));
    EXPECT_EQ(fs::path(out), dir / "game.sav");
    ASSERT_TRUE(persistence_path(out, "saves/title", ".rtc"));
    EXPECT_EQ(fs::path(out), dir / "title.rtc");
    ASSERT_TRUE(persistence_path(out, "../../x", ".state3"));
    EXPECT_EQ(fs::path(out), dir / "x.state3");
}

TEST_F(PersistencePath, OverlongPathRefusedNotCut) {
    // The scratch path has 26 characters and each round adds 41, so the loop ends at 477. The
    // 60-character name then makes 542, which must be refused, while "/t.sav" makes 483, which
    // must fit.
    fs::path deep = dir;
    while (deep.string().size() < 470) deep /= std::string(40, 'd');
    ASSERT_TRUE(fs::create_directories(deep));
    ASSERT_TRUE(set_save_directory(deep.c_str()));
    char out[kPersistencePathCapacity];
    testing::internal::CaptureStderr();
    const bool ok = persistence_path(out, std::string(60, 'n').c_str(), ".sav");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    // The buffer is emptied on refusal, since a shortened path could name a different file.
    EXPECT_EQ(out[0], '\0');
    EXPECT_NE(err.find("Persistence path too long"), std::string::npos);
    // One that fits is still produced whole.
    ASSERT_TRUE(persistence_path(out, "t", ".sav"));
    EXPECT_EQ(fs::path(out), deep / "t.sav");
}

TEST_F(PersistencePath, SaveDirectoryStoredAbsoluteAndNormal) {
    fs::create_directory(dir / "sub");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(set_save_directory("sub/../sub/./"));
    EXPECT_EQ(save_directory(), (dir / "sub").string());
    EXPECT_TRUE(set_save_directory("."));
    EXPECT_EQ(save_directory(), dir.string());
    fs::current_path(old_cwd);

    // A file or nothing is refused and the folder stays as it was.
    write_file(dir / "plain", {1});
    EXPECT_FALSE(set_save_directory((dir / "plain").c_str()));
    EXPECT_FALSE(set_save_directory((dir / "missing").c_str()));
    EXPECT_EQ(save_directory(), dir.string());
    EXPECT_TRUE(set_save_directory(""));
    EXPECT_EQ(save_directory(), "");
}

TEST_F(PersistencePath, UnwritableProgramFolderFallsBackToUserFolder) {
    const fs::path xdg = dir / "xdg";
    fs::create_directory(xdg);
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    EXPECT_EQ(default_save_folder_for(dir.c_str()), dir.string());
    const std::string chosen = default_save_folder_for((dir / "no-such-folder").c_str());
    // rfind with position 0 is a prefix test: the chosen folder must lie under the temporary XDG
    // folder, and the next check wants it already created.
    EXPECT_EQ(chosen.rfind(xdg.string(), 0), 0u) << chosen;
    EXPECT_TRUE(fs::is_directory(chosen));
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
