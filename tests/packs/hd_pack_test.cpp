/*
 * Runs an HD picture pack through its whole life: finding its folder, scanning and decoding the
 * PNG files, placing the pictures and drawing them over the guest's screen. Tests write small
 * pictures into a scratch folder, call hd_pack_reload, then look at the loaded table, the captured
 * log or pixels read back from a software renderer. The table, the frontend switches and the pack
 * path are shared by the whole process, so the fixtures reset them around each test. Files must be
 * in place before a reload, and the pack must be shut down before the renderer that made its
 * textures is destroyed.
 */
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "frontend/settings/settings.h"
#include "pack_fixtures.h"
#include "presentation/effects/widescreen.h"
#include "presentation/packs/hd_pack.h"
#include "presentation/packs/png_decode.h"

namespace packs_test {
namespace {

using testing::HasSubstr;

// Written as 0xRRGGBBAA, the order the PNG fixtures take. Pixels read back are ARGB words and need
// the kArgb constants further down.
constexpr u32 kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kWhite = 0xFFFFFFFF;

// The search must report success even when no folder exists, since it then falls back to a name.
// The starting text "unset" shows up in a failure if the call wrote nothing.
std::string root_of(const char* name, const char* program) {
    char out[256] = "unset";
    EXPECT_TRUE(hd_pack_find_root(name, program, out, sizeof out));
    return out;
}

class HdPackTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Drops whatever an earlier test in this process left in the table before the switches and
        // the path are set.
        hd_pack_shutdown();
        frontend.enable_hd_pack = 1;
        frontend.enable_hd_backgrounds = frontend.enable_hd_monsters = frontend.enable_hd_portraits = 1;
        // hd_pack_reload takes a renderer but no folder, so the path has to be in the frontend
        // state before a test reloads.
        set_root(dir / "pack");
        for (const char* sub : {"backgrounds", "monsters", "portraits"}) fs::create_directories(dir / "pack" / sub);
    }
    void TearDown() override {
        hd_pack_shutdown();
        frontend.hd_pack_path[0] = '\0';
        ScratchTest::TearDown();
    }
    void set_root(const fs::path& p) {
        std::snprintf(frontend.hd_pack_path, sizeof frontend.hd_pack_path, "%s", p.c_str());
    }
    void put_png(const std::string& name, int w, int h, u32 rgba) {
        write_bytes(dir / "pack" / name, png_solid(w, h, rgba));
    }
    // Keeps the table's order, so a comparison checks the load order as well as the set of files.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < hd_pack_texture_count(); ++i) out.push_back(hd_pack_texture_at(i)->name);
        return out;
    }
};

TEST_F(HdPackTest, RootSearchTriesTheFourPlacesInOrderAndNeedsPortraits) {
    fs::create_directories(dir / "work" / "hd_pack");  // no portraits: passed over
    // Relative candidates are resolved from here: "hd_pack" means work/hd_pack, and "../hd_pack"
    // means the folder beside work.
    fs::current_path(dir / "work");
    const std::string prog = (dir / "prog" / "bin").string();
    fs::create_directories(prog);

    EXPECT_EQ(root_of("hd_pack", prog.c_str()), "hd_pack");  // nothing anywhere: the name itself
    EXPECT_EQ(root_of("", nullptr), "hd_pack");
    EXPECT_EQ(root_of(nullptr, nullptr), "hd_pack");

    // Candidates are created from the lowest priority to the highest, and each new one must win
    // over those already there. The order that results is the name itself, "../hd_pack", the
    // program's folder, then the folder above the program's.
    fs::create_directories(dir / "prog" / "hd_pack" / "portraits");
    EXPECT_EQ(root_of("hd_pack", prog.c_str()), prog + "/../hd_pack");
    // A program path that already ends in a slash must not gain a second one.
    EXPECT_EQ(root_of("hd_pack", (prog + "/").c_str()), prog + "/../hd_pack");
    EXPECT_EQ(root_of("hd_pack", nullptr), "hd_pack");  // no program folder: 3 and 4 skipped
    fs::create_directories(dir / "prog" / "bin" / "hd_pack" / "portraits");
    EXPECT_EQ(root_of("hd_pack", prog.c_str()), prog + "/hd_pack");
    fs::create_directories(dir / "hd_pack" / "portraits");
    // An empty name stands for "hd_pack" in the search as well as in the fallback.
    EXPECT_EQ(root_of("", prog.c_str()), "../hd_pack");
    fs::create_directories(dir / "work" / "hd_pack" / "portraits");
    EXPECT_EQ(root_of("hd_pack", prog.c_str()), "hd_pack");

    fs::create_directories(dir / "work" / "mine" / "portraits");
    EXPECT_EQ(root_of("mine", prog.c_str()), "mine");
}

TEST_F(HdPackTest, InitStoresTheRootAndCreatesTheFolders) {
    // The name given to hd_pack_init is relative, so the working folder decides where the three
    // subfolders appear.
    fs::current_path(dir);
    testing::internal::CaptureStdout();
    hd_pack_init("fresh_pack");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(frontend.hd_pack_path, "fresh_pack");
    for (const char* sub : {"backgrounds", "monsters", "portraits"})
        EXPECT_TRUE(fs::is_directory(dir / "fresh_pack" / sub));
    EXPECT_THAT(log, HasSubstr("[HD Pack] Total HD textures loaded: 0 (Folder: fresh_pack)"));
    EXPECT_EQ(hd_pack_menu_count(), 0);
}

TEST_F(HdPackTest, SeventyFilesLoadTheFirstSixtyFourInScanOrder) {
    char name[64];
    // 30 backgrounds, 30 monsters and 10 portraits make 70 files for a table of 64. The first two
    // folders take 60 places, which leaves four for p_00 to p_03. The upper-case extension of the
    // monsters checks that the match ignores case.
    for (int i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof name, "backgrounds/bg_%02d.png", i);
        put_png(name, 2, 2, kRed);
        std::snprintf(name, sizeof name, "monsters/m_%02d.PNG", i);
        put_png(name, 2, 2, kGreen);
    }
    for (int i = 0; i < 10; ++i) {
        std::snprintf(name, sizeof name, "portraits/p_%02d.png", i);
        put_png(name, 2, 2, kBlue);
    }
    // Valid picture data under a wrong extension, then a folder with the right one. Both names
    // sort before p_00.png, so taking either in would shift the portraits checked at indexes 60 to
    // 63.
    put_png("portraits/not_an_image.txt", 2, 2, kBlue);
    fs::create_directories(dir / "pack" / "portraits" / "folder.png");

    testing::internal::CaptureStdout();
    hd_pack_reload(nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(hd_pack_texture_count(), 64);
    EXPECT_EQ(hd_pack_menu_count(), 64);
    const std::vector<std::string> n = names();
    EXPECT_EQ(n[0], "backgrounds/bg_00.png");
    EXPECT_EQ(n[29], "backgrounds/bg_29.png");
    EXPECT_EQ(n[30], "monsters/m_00.PNG");
    EXPECT_EQ(n[59], "monsters/m_29.PNG");
    EXPECT_EQ(n[60], "portraits/p_00.png");
    EXPECT_EQ(n[63], "portraits/p_03.png");
    EXPECT_EQ(hd_pack_texture_at(64), nullptr);
    EXPECT_EQ(hd_pack_texture_at(-1), nullptr);
    EXPECT_THAT(log, HasSubstr("[HD Pack] Loaded HD Texture: monsters/m_00.PNG (2x2)"));
    EXPECT_THAT(log, HasSubstr("[HD Pack] Total HD textures loaded: 64"));

    // Without a renderer an entry still counts as loaded and keeps its pixels; just the texture is
    // null. The pixel also shows the change of byte order: RGBA 0x00FF00FF is stored as ARGB
    // 0xFF00FF00.
    const HdTexture* t = hd_pack_texture_at(30);
    EXPECT_EQ(t->texture, nullptr);  // no renderer known
    EXPECT_EQ(t->loaded, 1);
    EXPECT_EQ(t->pixels[0], 0xFF00FF00u);  // ARGB words

    hd_pack_shutdown();
    EXPECT_EQ(hd_pack_texture_count(), 0);
    EXPECT_EQ(hd_pack_menu_count(), 0);
}

TEST_F(HdPackTest, FixedNamesAreTriedOnlyWhenTheScanFindsNothing) {
    fs::remove_all(dir / "pack" / "backgrounds");
    fs::remove_all(dir / "pack" / "monsters");
    hd_pack_reload(nullptr);
    EXPECT_EQ(hd_pack_texture_count(), 0);

    // The scan lists only *.png; the fixed list opens exact names.
    put_png("portraits/quorlin.png", 1, 1, kBlue);
    hd_pack_reload(nullptr);
    // The name must appear once: a picture the scan has loaded is not added a second time.
    EXPECT_EQ(names(), std::vector<std::string>{"portraits/quorlin.png"});
}

TEST_F(HdPackTest, CraftedAndForeignFilesAreRefusedWithAReason) {
    // A header with no image data behind it. The size must be refused from the header alone,
    // before memory is set aside: 20000 x 20000 pixels at four bytes each would be 1.6 GB.
    write_bytes(dir / "pack" / "backgrounds" / "huge.png", png_header_only(20000, 20000));
    // One pixel over the side limit while the area is tiny, so the side is checked apart from the
    // total.
    write_bytes(dir / "pack" / "backgrounds" / "wide.png", png_header_only(kPngMaxSide + 1, 1));
    // The content decides, not the extension.
    write_bytes(dir / "pack" / "monsters" / "really_a_gif.png", gif_bytes());
    std::vector<u8> cut = png_solid(64, 64, kRed);
    cut.resize(cut.size() / 2);
    write_bytes(dir / "pack" / "monsters" / "cut.png", cut);
    write_bytes(dir / "pack" / "monsters" / "empty.png", {});
    // In the last folder scanned, so its loading shows that the refusals before it did not end the
    // scan.
    put_png("portraits/ok.png", 3, 5, kWhite);

    testing::internal::CaptureStdout();
    hd_pack_reload(nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names(), std::vector<std::string>{"portraits/ok.png"});
    EXPECT_THAT(log, HasSubstr("huge.png: PNG of 20000x20000 pixels is over the limit"));
    EXPECT_THAT(log, HasSubstr("wide.png: PNG of 8193x1 pixels is over the limit"));
    EXPECT_THAT(log, HasSubstr("really_a_gif.png: not a PNG file"));
    EXPECT_THAT(log, HasSubstr("cut.png: truncated PNG"));
    EXPECT_THAT(log, HasSubstr("empty.png: not a PNG file"));
}

// A bad file is said once per start, not at every reload nor again when
// the fixed names try it a second time; a change to it is said anew.
TEST_F(HdPackTest, ABadFileIsLoggedOncePerStart) {
    fs::remove_all(dir / "pack" / "backgrounds");
    fs::remove_all(dir / "pack" / "monsters");
    std::vector<u8> cut = png_solid(64, 64, kRed);
    cut.resize(cut.size() / 2);
    write_bytes(dir / "pack" / "portraits" / "quorlin.png", cut);
    auto skipped_lines = [](const std::string& log) {
        size_t n = 0;
        // Moves on by one character after each match, so every occurrence is counted and the loop
        // ends when find reports none.
        for (size_t at = log.find("[HD Pack] Skipped "); at != std::string::npos;
             at = log.find("[HD Pack] Skipped ", at + 1))
            ++n;
        return n;
    };
    testing::internal::CaptureStdout();
    hd_pack_reload(nullptr);
    // The second reload meets the same unchanged file and must stay silent, which makes one line
    // for both.
    hd_pack_reload(nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(skipped_lines(log), 1u) << log;
    EXPECT_THAT(log, HasSubstr("quorlin.png: truncated PNG"));

    // Halving the file again changes its size while the reason for refusing it stays the same, so
    // the new line comes from the change in the file.
    cut.resize(cut.size() / 2);
    write_bytes(dir / "pack" / "portraits" / "quorlin.png", cut);
    testing::internal::CaptureStdout();
    hd_pack_reload(nullptr);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(skipped_lines(log), 1u) << log;
}

// A FIFO named like a picture is refused with a reason, without blocking.
TEST_F(HdPackTest, AFileThatIsNotRegularIsRefusedWithoutBlocking) {
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here.
    // The alarm below ends the process after 20 seconds instead of leaving the test run hanging.
    const fs::path fifo = dir / "pack" / "portraits" / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sorts after fifo.png, so it loads only if the scan carries on past the refused entry.
    put_png("portraits/ok.png", 2, 2, kWhite);
    ::alarm(20);
    testing::internal::CaptureStdout();
    hd_pack_reload(nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    ::alarm(0);
    EXPECT_EQ(names(), std::vector<std::string>{"portraits/ok.png"});
    EXPECT_THAT(log, HasSubstr("fifo.png: not a regular file"));
}

// A PNG whose image data is damaged in a way the decoder fails on without
// naming a reason (its reason is per thread and starts empty, so the decode
// runs in a thread of its own): the message still has one.
TEST(PngDecode, AFailureTheDecoderGivesNoReasonForStillHasOne) {
    static const u8 kDamaged[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08,
      0x08, 0x06, 0x00, 0x00, 0x00, 0xc4, 0x0f, 0xbe, 0x8b, 0x00, 0x00, 0x00,
      0xfc, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x67, 0x60, 0x60, 0xe7, 0x13,
      0x95, 0x51, 0xd6, 0x32, 0xb4, 0xb0, 0x77, 0xf3, 0x0d, 0x89, 0x4e, 0xca,
      0x2c, 0x28, 0xaf, 0x6b, 0xed, 0x99, 0x3c, 0x6b, 0xe1, 0x8a, 0xf5, 0xdb,
      0xf6, 0x1e, 0x39, 0x7d, 0xe9, 0x26, 0x03, 0x23, 0x07, 0xbf, 0x98, 0xac,
      0x8a, 0xb6, 0x91, 0xa5, 0x83, 0xbb, 0x5f, 0x68, 0x4c, 0x72, 0x56, 0x61,
      0x45, 0x7d, 0x5b, 0xef, 0x94, 0xd9, 0x8b, 0x56, 0x6e, 0xd8, 0xbe, 0xef,
      0xe8, 0x99, 0xcb, 0xb7, 0x18, 0x98, 0x38, 0x05, 0xc4, 0xe5, 0x54, 0x75,
      0x8c, 0xad, 0x1c, 0x3d, 0xfc, 0xc3, 0x62, 0x53, 0xb2, 0x8b, 0x2a, 0x1b,
      0xda, 0xfb, 0xa6, 0xce, 0x59, 0xfc, 0x6a, 0xe3, 0x8e, 0xfd, 0xc7, 0xce,
      0x5e, 0xb9, 0xcd, 0xc0, 0xcc, 0x25, 0x28, 0x21, 0xaf, 0xa6, 0x6b, 0x62,
      0xed, 0xe4, 0x19, 0x10, 0x1e, 0x97, 0x9a, 0x53, 0x5c, 0xd5, 0xd8, 0xd1,
      0x3f, 0x6d, 0xee, 0x92, 0xd5, 0x9b, 0x76, 0x1e, 0x38, 0x7e, 0xee, 0xea,
      0x1d, 0x06, 0x16, 0x6e, 0x21, 0x49, 0x05, 0x75, 0x3d, 0x53, 0x1b, 0x67,
      0xaf, 0xc0, 0x88, 0xf8, 0xb4, 0xdc, 0x92, 0xea, 0xa6, 0xce, 0x09, 0xd3,
      0xe7, 0x2d, 0x5d, 0xb3, 0x79, 0xd7, 0xc1, 0x13, 0xe7, 0xaf, 0xdd, 0x65,
      0x60, 0xe5, 0x11, 0x96, 0x52, 0xd4, 0xd0, 0x37, 0xb3, 0x75, 0xf1, 0x0e,
      0x8a, 0x4c, 0x48, 0xcf, 0x2b, 0xad, 0x69, 0xee, 0x9a, 0x38, 0x63, 0xfe,
      0xb2, 0xb5, 0x5b, 0x76, 0x1f, 0x3a, 0x79, 0xe1, 0xfa, 0x3d, 0x06, 0x36,
      0x5e, 0x11, 0x69, 0x25, 0x4d, 0x03, 0x73, 0x3b, 0x57, 0x9f, 0xe2, 0xa8,
      0xc4, 0x8c, 0xfc, 0xb2, 0xda, 0x96, 0xee, 0x49, 0x33, 0x17, 0x2c, 0x5f,
      0xb7, 0x75, 0xcf, 0xe1, 0x53, 0x17, 0x6f, 0xdc, 0x27, 0xe4, 0xcb, 0x07,
      0x00, 0xc2, 0x32, 0x70, 0x01, 0x54, 0xca, 0x68, 0x11, 0x00, 0x00, 0x00,
      0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82
    };
    std::string message;
    // The join comes before message is read, so the captured reference stays valid and the two
    // threads never use the string at once.
    std::thread([&] {
        char text[160] = "unset";
        int w = 0, h = 0;
        u8* pixels = png_decode_rgba_memory(kDamaged, sizeof kDamaged, &w, &h, text, sizeof text);
        png_free(pixels);
        message = pixels ? "decoded" : text;
    }).join();
    EXPECT_EQ(message, "PNG decode failed (no reason given)");
}

TEST(PngDecode, HeaderLimits) {
    int w = 0, h = 0;
    char why[128];
    // Exactly on the area limit: 16777216 / 8192 = 2048 rows of 8192 pixels pass. One more row
    // makes 8192 x 2049 = 16785408 pixels and must fail, though neither side is too long.
    std::vector<u8> b = png_header_only(kPngMaxSide, kPngMaxPixels / kPngMaxSide);
    EXPECT_TRUE(png_check_header(b.data(), b.size(), &w, &h, why, sizeof why));
    EXPECT_EQ(w, kPngMaxSide);
    b = png_header_only(kPngMaxSide, kPngMaxPixels / kPngMaxSide + 1);
    EXPECT_FALSE(png_check_header(b.data(), b.size(), &w, &h, why, sizeof why));
    b = png_header_only(0, 5);
    EXPECT_FALSE(png_check_header(b.data(), b.size(), &w, &h, why, sizeof why));
    // The largest value each field can hold. The message must print it unsigned, and a size read
    // as a signed int would be -1 and slip under an upper limit.
    b = png_header_only(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_FALSE(png_check_header(b.data(), b.size(), &w, &h, why, sizeof why));
    EXPECT_STREQ(why, "PNG of 4294967295x4294967295 pixels is over the limit (8192 a side, 16777216 in all)");
    // An empty image-data chunk before any data, and chunks running past the
    // end, are refused before stb sees them.
    std::vector<u8> png = png_solid(3, 3, kRed);
    // A complete chunk in PNG layout: four length bytes, all zero, the type, no data, then the
    // checksum.
    const std::vector<u8> empty_idat = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    // IHDR ends at offset 33: 8 bytes of signature, 4 of length, 4 of type, 13 of data and 4 of
    // checksum.
    png.insert(png.begin() + 33, empty_idat.begin(), empty_idat.end());  // after IHDR
    EXPECT_EQ(png_decode_rgba_memory(png.data(), png.size(), &w, &h, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "PNG with an empty image data chunk");
    png = png_solid(3, 3, kRed);
    // Chunk lengths are stored with the highest byte first, so changing this one byte is enough to
    // make the length enormous.
    png[33] = 0x7F;  // the first chunk after IHDR claims 2 GiB
    EXPECT_EQ(png_decode_rgba_memory(png.data(), png.size(), &w, &h, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "truncated PNG");
    png = png_solid(3, 3, kRed);
    // An IEND chunk has no data, so it is exactly 12 bytes: length, type and checksum.
    png.resize(png.size() - 12);  // no IEND
    EXPECT_EQ(png_decode_rgba_memory(png.data(), png.size(), &w, &h, why, sizeof why), nullptr);
    // The same picture unaltered must decode, which ties the refusals above to the edits and not
    // to the fixture.
    png = png_solid(3, 3, kRed);
    u8* pixels = png_decode_rgba_memory(png.data(), png.size(), &w, &h, why, sizeof why);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w * h, 9);
    png_free(pixels);

    b = png_header_only(4, 4);
    // Offset 12 is the first letter of the IHDR type, after the signature and the length.
    b[12] = 'X';
    EXPECT_FALSE(png_check_header(b.data(), b.size(), &w, &h, why, sizeof why));
    // Ten bytes end inside the first chunk's length. A caller that wants no reason may pass a null
    // buffer of size 0.
    EXPECT_FALSE(png_check_header(b.data(), 10, &w, &h, nullptr, 0));
}

TEST_F(HdPackTest, FilesOverTheReadLimitAreStreamedWithTheSameChecks) {
    std::vector<u8> big = png_solid(6, 4, kGreen);
    // The padding pushes the file 100 bytes over the limit without touching the picture, so it
    // takes the streamed path and must still decode to 6 x 4.
    big.resize(kHdMaxFileBytes + 100, 0);  // stb stops at IEND
    write_bytes(dir / "pack" / "monsters" / "big.png", big);
    std::vector<u8> huge = png_header_only(30000, 30000);
    // The same padding on an oversized header shows that the streamed path applies the pixel limit
    // too.
    huge.resize(kHdMaxFileBytes + 100, 0);
    write_bytes(dir / "pack" / "monsters" / "huge_and_big.png", huge);

    testing::internal::CaptureStdout();
    hd_pack_reload(nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(names(), std::vector<std::string>{"monsters/big.png"}) << log;
    EXPECT_EQ(hd_pack_texture_at(0)->width, 6);
    EXPECT_EQ(hd_pack_texture_at(0)->height, 4);
    EXPECT_THAT(log, HasSubstr("huge_and_big.png: PNG of 30000x30000 pixels is over the limit"));

    int w = 0, h = 0;
    u8* rgba = png_decode_rgba_file((dir / "pack" / "monsters" / "big.png").c_str(), &w, &h);
    ASSERT_NE(rgba, nullptr);
    // The file decoder returns bytes in R, G, B, A order, unlike the ARGB words kept in the table.
    EXPECT_EQ(rgba[0], 0x00);
    EXPECT_EQ(rgba[1], 0xFF);
    EXPECT_EQ(rgba[3], 0xFF);
    png_free(rgba);
    EXPECT_EQ(png_decode_rgba_file((dir / "missing.png").c_str(), &w, &h), nullptr);
}

TEST_F(HdPackTest, NamesAreCutTo63Characters) {
    // "portraits/" is 10 characters, so the full name has 84 and the stored one keeps 53 of the
    // q's and no extension. The file must still load, so it cannot be opened by its shortened
    // name.
    const std::string file = std::string(70, 'q') + ".png";
    put_png("portraits/" + file, 1, 1, kBlue);
    hd_pack_reload(nullptr);
    ASSERT_EQ(hd_pack_texture_count(), 1);
    EXPECT_EQ(std::string(hd_pack_texture_at(0)->name), ("portraits/" + file).substr(0, 63));
}

TEST_F(HdPackTest, FindTextureTakesTheFirstLoadedMatch) {
    put_png("monsters/a_monsters_x.png", 1, 1, kRed);
    put_png("monsters/zombie_1.png", 1, 1, kGreen);
    hd_pack_reload(nullptr);
    // The text is searched for inside the stored name, folder included. Both files match
    // "monsters/", and the one earlier in the table wins.
    EXPECT_STREQ(hd_pack_find_texture("monsters/")->name, "monsters/a_monsters_x.png");
    EXPECT_STREQ(hd_pack_find_texture("zombie")->name, "monsters/zombie_1.png");
    EXPECT_EQ(hd_pack_find_texture("portraits/"), nullptr);
    EXPECT_EQ(hd_pack_find_texture(nullptr), nullptr);
}

TEST(HdOverlayRects, PlacesTheMonsterAndThePortrait) {
    struct Case {
        int x, y, w, h, wy, width;
        SDL_Rect portrait;
    };
    // The scale is w / width. For {10, 20, 480, 432, 100, 160} it is 3, so the box starts at 10 +
    // 4 * 3 = 22 and 20 + (100 + 4) * 3 = 332 and is 32 * 3 = 96 wide. A low window gets a smaller
    // picture: wy 100 leaves 44 rows and gives 32 pixels, wy 120 leaves 24 and gives 16. Fractions
    // are cut off: at 2.083 the side is 66.67 and becomes 66.
    const Case cases[] = {
        {0, 0, 160, 144, 72, 160, {4, 76, 32, 32}},    {0, 0, 160, 144, 134, 160, {4, 138, 16, 16}},
        {0, 0, 160, 144, 120, 160, {4, 124, 16, 16}},  {10, 20, 480, 432, 100, 160, {22, 332, 96, 96}},
        {0, 0, 640, 360, 100, 256, {10, 260, 80, 80}},  // 16:9, 2.5 per guest pixel
        {7, 3, 700, 300, 90, 336, {15, 198, 66, 66}},   // 21:9, 2.083 per guest pixel
        {0, 0, 160, 144, 100, 0, {4, 104, 32, 32}},     // no width known: native
    };
    for (const Case& c : cases) {
        const SDL_Rect r = hd_portrait_rect(c.x, c.y, c.w, c.h, c.wy, c.width);
        EXPECT_EQ(r.x, c.portrait.x) << c.w << "x" << c.h << " wy " << c.wy;
        EXPECT_EQ(r.y, c.portrait.y) << c.w << "x" << c.h << " wy " << c.wy;
        EXPECT_EQ(r.w, c.portrait.w) << c.w << "x" << c.h << " wy " << c.wy;
        EXPECT_EQ(r.h, c.portrait.h) << c.w << "x" << c.h << " wy " << c.wy;
    }
    // The side is seven tenths of the height, 302.4 cut to 302. Centring gives x = 10 + 89 = 99,
    // and the upward shift of 21 gives y = 20 - 21 + 65 = 64.
    const SDL_Rect m = hd_monster_rect(10, 20, 480, 432);
    EXPECT_EQ(m.w, 302);  // 7 × 432 / 10
    EXPECT_EQ(m.h, 302);
    EXPECT_EQ(m.x, 10 + (480 - 302) / 2);
    EXPECT_EQ(m.y, 20 - 21 + (432 - 302) / 2);
}

// The real software renderer under the dummy video driver: textures drawn by
// the overlay are read back and must fill exactly their rectangles.
class HdOverlayDraw : public HdPackTest {
protected:
    static constexpr int kWidth = 800, kHeight = 480;

    void SetUp() override {
        HdPackTest::SetUp();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("hd", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        RuntimeOptions o{};
        o.model = 1;
        ctx = guest_context_create(&o);
        ASSERT_NE(ctx, nullptr);
        ctx->io[0x40] = 0x80 | 0x20;  // LCD and window on
        ctx->io[0x4A] = 100;
        ctx->io[0x4B] = 7;
        ctx->wram_bank = 1;
    }
    void TearDown() override {
        // Destroying an SDL renderer frees its textures, so the pack must release its own first.
        // The null checks below matter because TearDown also runs after a failed assertion in
        // SetUp.
        hd_pack_shutdown();
        if (ctx) guest_context_destroy(ctx);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        HdPackTest::TearDown();
    }

    // The white pictures are the ones that must lose to another of their kind. If monster.png or
    // teskar.png were chosen, the expected green or blue would be missing.
    void load_all() {
        put_png("backgrounds/battle.png", 16, 9, kRed);
        put_png("monsters/monster.png", 8, 8, kWhite);
        put_png("monsters/zombie.png", 8, 8, kGreen);  // listed after monster.png, drawn first
        put_png("portraits/quorlin.png", 4, 4, kBlue);
        put_png("portraits/teskar.png", 4, 4, kWhite);
        hd_pack_reload(renderer);
        ASSERT_EQ(hd_pack_texture_count(), 5);
    }

    // Draws one overlay over black and reads the window back (ARGB).
    std::vector<u32> draw(int x, int y, int w, int h, int width = -1) {
        // Starts from black each time, so nothing drawn by an earlier call can be counted.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // A negative width picks the entry point that works out the guest picture's width itself;
        // other values are handed over as they are.
        if (width < 0) {
            hd_pack_draw_overlay(ctx, renderer, x, y, w, h);
        } else {
            hd_pack_draw_overlay_for_width(ctx, renderer, x, y, w, h, width);
        }
        std::vector<u32> px(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), kWidth * 4), 0);
        return px;
    }

    // Every pixel of colour lies in r, and r is all that colour except where
    // `hole` (may be empty) covers it.
    static void expect_region(const std::vector<u32>& px, u32 argb, const SDL_Rect& r, const SDL_Rect& hole = {}) {
        // Two counts are needed: inside equal to expected shows the area is filled without gaps,
        // and outside equal to zero shows nothing spilled over.
        long inside = 0, outside = 0, expected = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const SDL_Point p{x, y};
                // The right and bottom edges are exclusive, so a rectangle at x 10 with width 480
                // covers columns 10 to 489.
                const bool in_r = SDL_PointInRect(&p, &r);
                const bool in_hole = hole.w > 0 && SDL_PointInRect(&p, &hole);
                const bool want = in_r && !in_hole;
                expected += want;
                if (px[static_cast<size_t>(y) * kWidth + x] == argb) {
                    (want ? inside : outside) += 1;
                }
            }
        }
        EXPECT_EQ(inside, expected) << std::hex << argb;
        EXPECT_EQ(outside, 0) << std::hex << argb;
    }
    // Counts exact matches alone, so a blended or tinted pixel does not count as the colour.
    static long count(const std::vector<u32>& px, u32 argb) {
        long n = 0;
        for (u32 p : px) n += p == argb;
        return n;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    GuestContext* ctx = nullptr;
};

// The ARGB forms of kRed, kGreen and kBlue, for comparison with pixels read back from the window.
constexpr u32 kArgbRed = 0xFFFF0000, kArgbGreen = 0xFF00FF00, kArgbBlue = 0xFF0000FF;

TEST_F(HdOverlayDraw, BattleBackgroundAndMonsterFillTheirRectangles) {
    load_all();
    // A nonzero value here makes the overlay draw the battle pictures in place of the portrait.
    ctx->wram[0x900] = 1;
    struct Case {
        int x, y, w, h;
    };
    for (const Case c : {Case{10, 20, 480, 432}, Case{0, 0, 768, 432}, Case{5, 30, 672, 288}}) {
        const std::vector<u32> px = draw(c.x, c.y, c.w, c.h);
        const SDL_Rect whole{c.x, c.y, c.w, c.h};
        const SDL_Rect m = hd_monster_rect(c.x, c.y, c.w, c.h);
        // The monster is drawn on top, so red must fill the whole picture except the monster's
        // square, and green must fill that square.
        expect_region(px, kArgbRed, whole, m);
        expect_region(px, kArgbGreen, m);
        EXPECT_EQ(count(px, kArgbBlue), 0);  // no portrait in a battle
    }

    // The two switches act apart: without the background the monster keeps its place, and turning
    // off the second then removes it as well.
    frontend.enable_hd_backgrounds = 0;
    std::vector<u32> px = draw(10, 20, 480, 432);
    EXPECT_EQ(count(px, kArgbRed), 0);
    expect_region(px, kArgbGreen, hd_monster_rect(10, 20, 480, 432));
    frontend.enable_hd_monsters = 0;
    px = draw(10, 20, 480, 432);
    EXPECT_EQ(count(px, kArgbGreen), 0);
}

TEST_F(HdOverlayDraw, PortraitLandsInTheWindowBoxNativeAndWide) {
    load_all();
    struct Case {
        int x, y, w, h, wy, width;
    };
    const Case cases[] = {
        {10, 20, 480, 432, 100, 160}, {0, 0, 480, 432, 72, 160}, {0, 0, 480, 432, 134, 160},
        {0, 0, 640, 360, 100, 256},   {0, 0, 768, 432, 80, 256}, {7, 3, 700, 300, 90, 336},
    };
    for (const Case& c : cases) {
        ctx->io[0x4A] = static_cast<u8>(c.wy);
        // Width 160 goes through the entry point that finds the width itself, the wider cases
        // through the one that is told.
        const std::vector<u32> px = c.width == 160 ? draw(c.x, c.y, c.w, c.h) : draw(c.x, c.y, c.w, c.h, c.width);
        const SDL_Rect r = hd_portrait_rect(c.x, c.y, c.w, c.h, c.wy, c.width);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " wy " << c.wy << " width " << c.width);
        expect_region(px, kArgbBlue, r);
        EXPECT_EQ(count(px, kArgbRed) + count(px, kArgbGreen), 0);
    }
}

TEST_F(HdOverlayDraw, TheWidescreenWidthComesFromTheComposer) {
    load_all();
    const i32 saved = settings.widescreen_mode;
    // hd_pack_draw_overlay is given no width here, so the portrait lands where expected only if it
    // asks for the widescreen one.
    settings.widescreen_mode = 1;
    const std::vector<u32> px = draw(0, 0, 768, 432);
    // Must run before the mode is restored, because widescreen_output_width() is called again here
    // for the expected rectangle.
    expect_region(px, kArgbBlue, hd_portrait_rect(0, 0, 768, 432, 100, widescreen_output_width()));
    settings.widescreen_mode = saved;
}

TEST_F(HdOverlayDraw, GatesDrawNothing) {
    load_all();
    struct Gate {
        const char* what;
        void (*set)(GuestContext*);
    };
    // Each entry breaks one condition. A wx of 167 puts the window at column 167 - 7 = 160, the
    // first one past the right edge of the guest's screen. The lambdas capture nothing, which lets
    // them convert to the plain function pointer in Gate.
    const Gate gates[] = {
        {"pack off", [](GuestContext*) { frontend.enable_hd_pack = 0; }},
        {"portraits off", [](GuestContext*) { frontend.enable_hd_portraits = 0; }},
        {"lcd off", [](GuestContext* c) { c->io[0x40] = 0x20; }},
        {"window off", [](GuestContext* c) { c->io[0x40] = 0x80; }},
        {"wy 71", [](GuestContext* c) { c->io[0x4A] = 71; }},
        {"wy 135", [](GuestContext* c) { c->io[0x4A] = 135; }},
        {"wx 167", [](GuestContext* c) { c->io[0x4B] = 167; }},
        {"bank 2", [](GuestContext* c) { c->wram_bank = 2; }},
        {"bank 10", [](GuestContext* c) { c->wram_bank = 10; }},
    };
    for (const Gate& g : gates) {
        // Undoes the gate before, then the assertion proves the portrait is drawn in this state.
        // Without that, a gate could appear to work because nothing was drawn to begin with.
        frontend.enable_hd_pack = frontend.enable_hd_portraits = 1;
        ctx->io[0x40] = 0xA0;
        ctx->io[0x4A] = 100;
        ctx->io[0x4B] = 7;
        ctx->wram_bank = 1;
        ASSERT_GT(count(draw(0, 0, 480, 432), kArgbBlue), 0) << g.what;
        g.set(ctx);
        EXPECT_EQ(count(draw(0, 0, 480, 432), kArgbBlue), 0) << g.what;
    }
    frontend.enable_hd_pack = 1;
    // The window bit is off and the last gate left bank 10 selected, yet the background must be
    // drawn: those two conditions hold back the portrait, not the battle pictures. Clearing the
    // LCD bit as well then stops them.
    ctx->io[0x40] = 0x80;  // in a battle the LCD gate still holds
    ctx->wram[0x900] = 3;
    EXPECT_GT(count(draw(0, 0, 480, 432), kArgbRed), 0);
    ctx->io[0x40] = 0x00;
    EXPECT_EQ(count(draw(0, 0, 480, 432), kArgbRed), 0);
    // A null context and a null renderer are both accepted; the calls must simply return.
    hd_pack_draw_overlay(nullptr, renderer, 0, 0, 10, 10);
    hd_pack_draw_overlay(ctx, nullptr, 0, 0, 10, 10);
}

TEST_F(HdOverlayDraw, EntriesWithoutTexturesAreSkippedUntilAReloadWithARenderer) {
    put_png("portraits/quorlin.png", 4, 4, kBlue);
    // Loaded before any renderer is known, so the entry has pixels but no texture, and drawing
    // must pass over it.
    hd_pack_reload(nullptr);
    ASSERT_EQ(hd_pack_texture_count(), 1);
    EXPECT_EQ(count(draw(0, 0, 480, 432), kArgbBlue), 0);
    // Textures are made during a reload, so handing over a renderer here turns the same file into
    // something that can be drawn.
    hd_pack_reload(renderer);
    ASSERT_NE(hd_pack_texture_at(0)->texture, nullptr);
    EXPECT_GT(count(draw(0, 0, 480, 432), kArgbBlue), 0);
    // Null means no new renderer, not no renderer: the textures are made again with the one given
    // before.
    hd_pack_reload(nullptr);  // keeps the renderer it knows
    EXPECT_NE(hd_pack_texture_at(0)->texture, nullptr);
}

}  // namespace
}  // namespace packs_test
