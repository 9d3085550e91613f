// The PNG writer and the graphics capture, read back with libpng: random
// video memory against an independent decode, cgb-acid2's screen against its
// reference, the folder numbering, the limits and the failure paths.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "automation/image_check.h"
#include "core/guest_context.h"
#include "diagnostics/graphics_capture.h"
#include "diagnostics/png_writer.h"
#include "support/rom_runner.h"
#include "video/ppu.h"

namespace fs = std::filesystem;
using image_check::decode_png;
using image_check::Image;
using image_check::read_png;

namespace {

// Writes PNG files and whole graphics captures into fresh folders, reads them back with libpng and
// compares them with values worked out here from the same memory. For captures, the expected
// pixels come from the context's video memory and palette RAM through fetch, colour and rgba_of,
// and expect_sheet and expect_map apply them to each pixel of an image. A test fills the context,
// calls capture() and then compares, so the context must not change between the capture and the
// checks. Other tests cover the file layout byte by byte, the numbering of folders, and what is
// left behind when a capture is refused or fails halfway.
u32 be32(const std::string& s, size_t at) {
    return u32(u8(s[at])) << 24 | u32(u8(s[at + 1])) << 16 | u32(u8(s[at + 2])) << 8 | u8(s[at + 3]);
}

// A fixed seed gives the same bytes on each run, so a failing pixel can be found again.
std::vector<u8> random_bytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (u8& b : v) b = static_cast<u8>(rng());
    return v;
}

TEST(PngWriter, ChecksumsAgreeWithKnownValues) {
    const u8 text[] = "123456789";
    // The update function leaves the starting value and the final inversion to the caller, which
    // lets a checksum run over several pieces. The length 9 leaves out the terminating zero.
    EXPECT_EQ(png_crc32_update(0xFFFFFFFFu, text, 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    EXPECT_EQ(zlib_adler32(reinterpret_cast<const u8*>("Wikipedia"), 9), 0x11E60398u);
    // No bytes at all leave the starting value 1, and the null pointer must not be read.
    EXPECT_EQ(zlib_adler32(nullptr, 0), 1u);
    // Long runs of 0xFF cross the point where the sums must be reduced.
    const std::vector<u8> ff(100000, 0xFF);
    // The reference reduces after each byte, so neither sum can overflow; the function under test
    // must reach the same result however rarely it reduces.
    u32 a = 1, b = 0;
    for (u8 x : ff) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(zlib_adler32(ff.data(), ff.size()), b << 16 | a);
}

TEST(PngWriter, SheetSizedImageDecodesAndSplitsIntoTwoStoredBlocks) {
    const fs::path dir = fresh_folder("png_writer");
    const std::vector<u8> rgba = random_bytes(128 * 192 * 4, 7);
    // The 98,304 pixel bytes gain one filter byte for each of the 192 rows, which makes the 98,496
    // raw bytes counted below.
    ASSERT_TRUE(png_write_rgba(dir.c_str(), "sheet.png", rgba.data(), 128, 192));
    const std::string file = read_text(dir / "sheet.png");

    const Image img = decode_png(file);
    ASSERT_EQ(img.error, "");
    EXPECT_EQ(img.width, 128u);
    EXPECT_EQ(img.height, 192u);
    EXPECT_EQ(img.pixels, rgba);

    // Signature, IHDR, one IDAT, IEND; 98,496 raw bytes in blocks of 65,535
    // and 32,961, each with five bytes of header, plus six of zlib framing.
    ASSERT_EQ(file.size(), 8u + 25u + 12u + (2u + 5u + 65535u + 5u + 32961u + 4u) + 12u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    // Width 0x80 and height 0xC0 are big-endian, followed by depth 8, colour type 6 (RGBA) and
    // three zero bytes. The explicit length 13 is needed because the text contains zero bytes.
    EXPECT_EQ(file.substr(16, 13), std::string("\0\0\0\x80\0\0\0\xC0\x08\x06\0\0\0", 13));
    const size_t idat = 8 + 25;
    EXPECT_EQ(file.substr(idat + 4, 4), "IDAT");
    EXPECT_EQ(be32(file, idat), 2u + 5 + 65535 + 5 + 32961 + 4);
    const size_t z = idat + 8;
    // Two bytes of zlib header, then a stored block that is not the last: length 0xFFFF, low byte
    // first, and its complement 0x0000.
    EXPECT_EQ(file.substr(z, 7), std::string("\x78\x01\x00\xFF\xFF\x00\x00", 7));
    // The first byte 01 marks the last block. C1 80 is 0x80C1, or 32,961, and 3E 7F is its
    // complement 0x7F3E.
    EXPECT_EQ(file.substr(z + 7 + 65535, 5), std::string("\x01\xC1\x80\x3E\x7F", 5));
    EXPECT_EQ(file.substr(file.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

// The decoder of these tests refuses a wrong CRC and a wrong Adler-32, so a
// file it reads has both right.
TEST(PngWriter, TheTestDecoderCatchesBadChecksums) {
    const fs::path dir = fresh_folder("png_corrupt");
    const std::vector<u8> rgba = random_bytes(16 * 16 * 4, 9);
    ASSERT_TRUE(png_write_rgba(dir.c_str(), "a.png", rgba.data(), 16, 16));
    const std::string good = read_text(dir / "a.png");
    ASSERT_EQ(decode_png(good).error, "");
    // The 8-byte signature and the 25-byte IHDR come before the IDAT chunk, whose data starts
    // after its own length and type, at byte 41.
    const size_t idat = 8 + 25, data = idat + 8, length = be32(good, idat);

    std::string bad_crc = good;
    // The data begins with 2 bytes of zlib header, 5 of block header and 1 filter byte, so offset
    // 20 is pixel byte 12, the red of the fourth pixel.
    bad_crc[data + 20] ^= 0x01;  // a pixel byte; the chunk CRC no longer fits
    EXPECT_NE(decode_png(bad_crc).error, "");

    std::string bad_adler = bad_crc;  // same pixel change, CRC made right again
    // A chunk's CRC covers its type and its data but not its length, so the two runs are chained
    // before the final inversion.
    const u32 crc = png_crc32_update(png_crc32_update(0xFFFFFFFFu, reinterpret_cast<const u8*>("IDAT"), 4),
                                     reinterpret_cast<const u8*>(bad_adler.data() + data), length) ^
                    0xFFFFFFFFu;
    // The CRC follows the data, high byte first: i = 0 stores bits 24 to 31.
    for (int i = 0; i < 4; ++i) bad_adler[data + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    // With the chunk CRC fitting again, the Adler-32 inside the zlib stream is what still gives
    // the change away.
    EXPECT_NE(decode_png(bad_adler).error, "");
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
    const fs::path dir = fresh_folder("png_refuse");
    const std::vector<u8> rgba(8 * 8 * 4, 0x80);
    const std::string folder_1014(1014, 'f');  // "/" and "a.png" make 1,020
    // The folder has to exist already; the writer does not make it.
    EXPECT_FALSE(png_write_rgba((dir / "missing").c_str(), "a.png", rgba.data(), 8, 8));
    EXPECT_FALSE(png_write_rgba(dir.c_str(), "a.png", rgba.data(), 0, 8));
    EXPECT_FALSE(png_write_rgba(dir.c_str(), "a.png", nullptr, 8, 8));
    EXPECT_FALSE(png_write_rgba(std::string(1020, 'f').c_str(), "a.png", rgba.data(), 8, 8));  // path too long
    if (fs::exists("/dev/full")) {
        // The device opens but takes no data, so this reaches the failure of a write and not of an
        // open.
        EXPECT_FALSE(png_write_rgba("/dev", "full", rgba.data(), 8, 8));
    }
    // The same pixels and folder work once the arguments are right, so the refusals above were not
    // caused by them.
    EXPECT_TRUE(png_write_rgba(dir.c_str(), "a.png", rgba.data(), 8, 8));
}

// A CGB context with the given video memory, palettes and LCD registers.
struct CaptureContext {
    GuestContext* ctx = nullptr;
    CaptureContext() {
        // The braces zero all other options; the two set below ask for a CGB running a cartridge
        // that supports it.
        RuntimeOptions o{};
        o.model = 1;
        o.rom_supports_cgb = 1;
        ctx = guest_context_create(&o);
    }
    // Runs also when an ASSERT leaves the test early, so the context is freed on each way out of
    // the scope.
    ~CaptureContext() { guest_context_destroy(ctx); }
};

// Returns the message of a capture that should succeed; a failure is recorded with that message
// and the test goes on. The text is read up to its first zero byte, so the dump must end it within
// capacity. The '#' filling makes bytes the dump did not write stand out.
std::string capture(GuestContext* ctx, const fs::path& root, size_t capacity = 768) {
    std::vector<char> message(capacity + 1, '#');
    const bool ok = graphics_capture_dump(ctx, root.c_str(), message.data(), capacity);
    const std::string text(message.data());
    EXPECT_TRUE(ok) << text;
    return text;
}

// Stretches five bits to eight and cuts the fraction: 31 gives 255, 16 gives 131 and 1 gives 8.
// The captured images must round the same way, because sheets and maps are compared exactly.
u8 c8(u32 c5) { return static_cast<u8>(c5 * 255 / 31); }

// The expected RGBA of RGB555 colour c.
std::array<u8, 4> rgba_of(u16 c, u8 alpha) { return {c8(c & 31), c8((c >> 5) & 31), c8((c >> 10) & 31), alpha}; }

// A palette takes 8 bytes, four colours of two bytes with the low byte first. Palette 5, index 3
// is at bytes 46 and 47.
u16 colour(const u8* palette_ram, int palette, int index) {
    return static_cast<u16>(palette_ram[palette * 8 + index * 2] | palette_ram[palette * 8 + index * 2 + 1] << 8);
}

// Colour index of a tile pixel read the way the hardware fetches it: the
// two bit planes of the row at the tile's guest address.
int fetch(const GuestContext* ctx, int bank, u16 tile_address, int row, int column) {
    // Bank 1 follows bank 0 in vram at 0x2000, and a tile row takes two bytes. Row 7 of the tile
    // at 0x97F0 is at 0x17FE, the last pair of the tile area.
    const u8* base = ctx->vram + bank * 0x2000 + (tile_address - 0x8000) + row * 2;
    // Bit 7 is the leftmost pixel, so shifting left by the column brings the wanted bit to 0x80.
    // The first byte gives the low bit of the index, the second the high bit.
    return ((base[0] << column) & 0x80 ? 1 : 0) | ((base[1] << column) & 0x80 ? 2 : 0);
}

// A failed ASSERT leaves this helper but not the calling test, so one bad sheet reports its first
// wrong pixel and the remaining sheets are still checked.
void expect_sheet(const GuestContext* ctx, const Image& img, int bank, bool obj, int palette, const std::string& name) {
    ASSERT_EQ(img.error, "") << name;
    ASSERT_EQ(img.width, 128u) << name;
    ASSERT_EQ(img.height, 192u) << name;
    const u8* pal = obj ? ctx->ppu->obj_palette_ram : ctx->ppu->bg_palette_ram;
    for (u32 y = 0; y < 192; ++y) {
        for (u32 x = 0; x < 128; ++x) {
            // Sixteen tiles make a row of the sheet: x = 20, y = 9 is tile 18 at 0x8120, row 1,
            // column 4.
            const int tile = static_cast<int>((y / 8) * 16 + x / 8);
            const int index = fetch(ctx, bank, static_cast<u16>(0x8000 + tile * 16), y % 8, x % 8);
            // Index 0 of an object sheet changes the alpha alone; the palette's RGB is still
            // expected there.
            const auto want = rgba_of(colour(pal, palette, index), obj && index == 0 ? 0 : 255);
            const u8* have = &img.pixels[(y * 128 + x) * 4];
            ASSERT_TRUE(std::equal(want.begin(), want.end(), have)) << name << " at " << x << "," << y;
        }
    }
}

void expect_map(const GuestContext* ctx, const Image& img, u16 map, const std::string& name) {
    ASSERT_EQ(img.error, "") << name;
    ASSERT_EQ(img.width, 256u) << name;
    // Bit 4 of LCDC chooses how tile numbers turn into addresses, for both maps alike.
    const bool unsigned_tiles = ctx->io[0x40] & 0x10;
    for (u32 y = 0; y < 256; ++y) {
        for (u32 x = 0; x < 256; ++x) {
            const u16 entry = static_cast<u16>(map + (y / 8) * 32 + x / 8);
            const u8 number = ctx->vram[entry - 0x8000];
            // The attributes of a map cell are at the same offset in bank 1.
            const u8 attr = ctx->vram[0x2000 + entry - 0x8000];
            // With signed numbers tile 0 is at 0x9000 and 0xFF, read as -1, is at 0x8FF0. Without
            // the cast to i8 it would end up far above the tile area.
            const u16 address = unsigned_tiles ? static_cast<u16>(0x8000 + number * 16)
                                               : static_cast<u16>(0x9000 + static_cast<i8>(number) * 16);
            // A flip mirrors the position inside the tile before the fetch: with bit 6 set, screen
            // row 0 shows tile row 7. Bit 5 does the same for columns.
            const int row = (attr & 0x40) ? 7 - static_cast<int>(y % 8) : static_cast<int>(y % 8);
            const int column = (attr & 0x20) ? 7 - static_cast<int>(x % 8) : static_cast<int>(x % 8);
            // Bit 3 picks the tile's bank and the low three bits the palette. Attribute 0x6D
            // therefore means both flips, bank 1 and palette 5.
            const int index = fetch(ctx, (attr >> 3) & 1, address, row, column);
            const auto want = rgba_of(colour(ctx->ppu->bg_palette_ram, attr & 7, index), 255);
            const u8* have = &img.pixels[(y * 256 + x) * 4];
            ASSERT_TRUE(std::equal(want.begin(), want.end(), have)) << name << " at " << x << "," << y;
        }
    }
}

// The whole manifest is compared as one string, so a change of wording or of a line break in the
// capture code has to be made here too. The %REGISTERS% mark stands for the two lines that depend
// on the LCD registers.
const char* const kManifestText =
    "Vesperhollow CGB graphics capture\n"
    "Only graphics currently loaded in VRAM are included. The game streams graphics;\n"
    "capture different rooms, battles, dialogues and menus for a broader collection.\n"
    "Captures are references, not an automatically generated replacement pack.\n"
    "\n"
    "tiles_bank{0,1}_{bg,obj}_palette{0..7}.png: 128x192 RGBA, 384 tiles per sheet.\n"
    "16 columns x 24 rows; each tile is 8x8. Tile N is at ((N % 16)*8,(N / 16)*8).\n"
    "Physical tile N maps to VRAM $8000 + N*16 in the named bank.\n"
    "All eight CGB palettes are exported for each bank, including unused combinations.\n"
    "OBJ sheets have transparent color index 0; BG sheets are opaque.\n"
    "map_9800.png and map_9c00.png: 256x256 full 32x32 tile maps, opaque.\n"
    "Maps use LCDC signed/unsigned tile addressing and CGB bank/palette/XY flip attributes.\n"
    "They show the complete map, without scrolling, window placement or sprite compositing.\n"
    "framebuffer.png: 160x144 native CGB RGB555 frame, with no HD/lighting/postprocess.\n"
    "The frame and VRAM reflect capture time; raster palette changes cannot be reconstructed\n"
    "in the full maps from one final palette snapshot.\n"
    "\n"
    "%REGISTERS%"
    "\n"
    "HD PACK AUTHORING (relative to hd_pack/):\n"
    "backgrounds/battle*.png: battle background stretched over the viewport.\n"
    "monsters/zombie*.png: battle monster scaled into a square (70% viewport height).\n"
    "monsters/monster*.png: fallback battle monster prefix.\n"
    "portraits/quorlin*.png, portraits/teskar*.png, portraits/mirrane*.png: loaded portrait names.\n"
    "Current renderer selects the first matching battle/zombie prefix and Quorlin portrait;\n"
    "suffixes are not scene IDs and Teskar/Mirrane are not automatically selected.\n"
    "The loader takes PNGs of at most 8192 pixels a side and 16777216 pixels in all; larger ones are\n"
    "refused and the image is not drawn. Use a square transparent image\n"
    "for monsters/portraits; match the viewport aspect ratio for battle backgrounds.\n"
    "Tile sheets and map_*.png names are NOT supported automatic tile replacements.\n"
    "Use them to identify/crop/repaint art, then save the authored image under a supported name.\n";

std::string manifest_with(const std::string& registers) {
    std::string text = kManifestText;
    // The mark is 11 characters long and has no line break of its own, so the replacement must
    // bring its final newline. If the mark were gone from the text, replace would throw.
    text.replace(text.find("%REGISTERS%"), 11, registers);
    return text;
}

TEST(GraphicsCapture, RandomVideoMemoryMatchesAnIndependentDecode) {
    CaptureContext c;
    GuestContext* ctx = c.ctx;
    ASSERT_NE(ctx, nullptr);
    // The folder "dump" does not exist yet, so the first capture also has to create its root.
    const fs::path root = fresh_folder("capture_random") / "dump";
    // Both tile addressing modes, both map selections.
    const struct {
        // 0x91 has bit 4 set and bits 3 and 6 clear: unsigned tiles, both maps at 0x9800. 0xE9 is
        // the reverse: signed tiles, both maps at 0x9C00.
        u8 lcdc;
        const char* registers;
    } cases[] = {
        {0x91, "LCDC=91 SCX=3 SCY=250 WX=7 WY=144\nBG map=$9800 Window map=$9800 Tile addressing=unsigned $8000\n"},
        {0xE9, "LCDC=E9 SCX=3 SCY=250 WX=7 WY=144\nBG map=$9C00 Window map=$9C00 Tile addressing=signed $9000\n"},
    };
    // Serves as an offset for the seeds, so the two cases get different data, and after its
    // increment as the number of the expected folder.
    int number = 0;
    for (const auto& k : cases) {
        const std::vector<u8> vram = random_bytes(0x4000, 100 + number);
        std::memcpy(ctx->vram, vram.data(), vram.size());
        const std::vector<u8> pal = random_bytes(128, 200 + number);
        std::memcpy(ctx->ppu->bg_palette_ram, pal.data(), 64);
        std::memcpy(ctx->ppu->obj_palette_ram, pal.data() + 64, 64);
        const std::vector<u8> frame = random_bytes(sizeof ctx->ppu->color_framebuffer, 300 + number);
        std::memcpy(ctx->ppu->color_framebuffer, frame.data(), frame.size());
        // A colour has 15 bits. A random bit 15 could not come back from the PNG and would fail
        // the comparison below.
        for (u16& w : ctx->ppu->color_framebuffer) w &= 0x7FFF;
        // The registers are set directly in the io array, and their values must agree with the
        // text in the table, which the manifest check expects word for word.
        ctx->io[0x40] = k.lcdc;
        ctx->io[0x43] = 3;
        ctx->io[0x42] = 250;
        ctx->io[0x4B] = 7;
        ctx->io[0x4A] = 144;
        if (!(k.lcdc & 0x10)) {
            // Signed addressing: tile 0x80 from $8800, 0x7F from $97F0.
            ctx->vram[0x1C00] = 0x80;
            // Offsets 0x1C00 and 0x1C01 are the first two cells of the map at 0x9C00, which appear
            // at x = 0 and x = 8 of its top row.
            ctx->vram[0x1C01] = 0x7F;
            ctx->vram[0x3C00] = ctx->vram[0x3C01] = 0x00;  // bank 0, palette 0, no flips
            // Both bit planes of the row are set, which gives index 3 in all eight pixels; two
            // zero bytes give index 0.
            std::memset(ctx->vram + 0x0800, 0xFF, 2);       // $8800 row 0: colour 3
            std::memset(ctx->vram + 0x17F0, 0x00, 2);       // $97F0 row 0: colour 0
        }
        ++number;
        char folder[32];
        std::snprintf(folder, sizeof folder, "capture_%04d", number);
        EXPECT_EQ(capture(ctx, root), "Graphics captured: " + (root / folder).string());
        const fs::path out = root / folder;

        for (int bank = 0; bank < 2; ++bank) {
            for (int obj = 0; obj < 2; ++obj) {
                for (int p = 0; p < 8; ++p) {
                    const std::string name = "tiles_bank" + std::to_string(bank) + (obj ? "_obj" : "_bg") +
                                             "_palette" + std::to_string(p) + ".png";
                    // Two banks, two kinds of palette and eight palettes make 32 sheets, each
                    // checked pixel by pixel.
                    expect_sheet(ctx, read_png(out / name), bank, obj != 0, p, name);
                }
            }
        }
        expect_map(ctx, read_png(out / "map_9800.png"), 0x9800, "map_9800.png");
        expect_map(ctx, read_png(out / "map_9c00.png"), 0x9C00, "map_9c00.png");
        const Image fb = read_png(out / "framebuffer.png");
        ASSERT_EQ(fb.error, "");
        ASSERT_EQ(fb.width, 160u);
        for (int i = 0; i < 160 * 144; ++i) {
            // The PNG has eight bits a channel, so the pixel is brought back to RGB555 before it
            // is compared with the frame buffer.
            ASSERT_EQ(image_check::rgb555_of(&fb.pixels[i * 4]), ctx->ppu->color_framebuffer[i]) << i;
            ASSERT_EQ(fb.pixels[i * 4 + 3], 255);
        }
        EXPECT_EQ(read_text(out / "manifest.txt"), manifest_with(k.registers));
        if (!(k.lcdc & 0x10)) {
            // Checks the two planted tiles without the address arithmetic of expect_map, so a
            // mistake shared by that helper and the capture would still show.
            const Image map = read_png(out / "map_9c00.png");
            const auto white3 = rgba_of(colour(ctx->ppu->bg_palette_ram, 0, 3), 255);
            const auto white0 = rgba_of(colour(ctx->ppu->bg_palette_ram, 0, 0), 255);
            EXPECT_TRUE(std::equal(white3.begin(), white3.end(), &map.pixels[0])) << "tile 0x80 row 0";
            EXPECT_TRUE(std::equal(white0.begin(), white0.end(), &map.pixels[8 * 4])) << "tile 0x7F row 0";
        }
    }
    // Colour index 0 of an object sheet is transparent with palette colour 0
    // in its RGB; the same pixel of the background sheet is opaque.
    int transparent = 0;
    const Image objs = read_png(root / "capture_0002" / "tiles_bank1_obj_palette5.png");
    const Image bgs = read_png(root / "capture_0002" / "tiles_bank1_bg_palette5.png");
    for (size_t i = 0; i < objs.pixels.size(); i += 4) {
        if (objs.pixels[i + 3] != 0) continue;
        ++transparent;
        ASSERT_EQ(bgs.pixels[i + 3], 255);
    }
    // Keeps the loop from passing on a sheet without transparent pixels. Random tiles give index 0
    // to about a quarter of the 24,576 pixels, some 6,000, so 1,000 leaves ample room.
    EXPECT_GT(transparent, 1000);
}

TEST(GraphicsCapture, FoldersAreNumberedFromTheFirstFree) {
    CaptureContext c;
    const fs::path root = fresh_folder("capture_numbers") / "root";
    EXPECT_EQ(capture(c.ctx, root), "Graphics captured: " + (root / "capture_0001").string());
    // Folders made by hand count as taken even though they are empty, so the next capture gets
    // number 4.
    fs::create_directory(root / "capture_0002");
    fs::create_directory(root / "capture_0003");
    EXPECT_EQ(capture(c.ctx, root), "Graphics captured: " + (root / "capture_0004").string());
    // A gap is filled again: the search takes the lowest free number and not the one after the
    // highest.
    fs::remove_all(root / "capture_0002");
    EXPECT_EQ(capture(c.ctx, root), "Graphics captured: " + (root / "capture_0002").string());
    // 32 sheets, two maps, the frame buffer and the manifest.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "capture_0004"), fs::directory_iterator{}), 36);

    // Numbers 1 to 4 are in use by now, so this takes the rest of the four-digit names. The width
    // in the format is a minimum, and the next name simply grows to five digits.
    for (int n = 5; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "capture_%04d", n);
        fs::create_directory(root / name);
    }
    EXPECT_EQ(capture(c.ctx, root), "Graphics captured: " + (root / "capture_10000").string());

    // The message is cut to the buffer it is given.
    EXPECT_EQ(capture(c.ctx, root, 12), "Graphics ca");
}

TEST(GraphicsCapture, Refusals) {
    CaptureContext c;
    const fs::path base = fresh_folder("capture_refusals");
    // The message starts with a text of its own, so a refusal that wrote nothing would be noticed.
    auto refused = [](GuestContext* ctx, const char* root) {
        char message[768] = "untouched";
        EXPECT_FALSE(graphics_capture_dump(ctx, root, message, sizeof message));
        return std::string(message);
    };
    EXPECT_EQ(refused(nullptr, base.c_str()), "Invalid graphics capture arguments");
    EXPECT_EQ(refused(c.ctx, ""), "Invalid graphics capture arguments");
    EXPECT_EQ(refused(c.ctx, nullptr), "Invalid graphics capture arguments");
    EXPECT_FALSE(graphics_capture_dump(nullptr, nullptr, nullptr, 0));  // no buffer: no text, no crash

    // 924 characters are accepted, 925 refused; the parents of the root exist.
    std::string root = base.string();
    while (924 - root.size() - 1 > 200) root += "/" + std::string(150, 'd');
    // The path is built from names of 150 characters because file systems usually allow no more
    // than 255 in one name. The loop ends with at most 200 left for the last name, which the dump
    // has to create itself.
    fs::create_directories(root);
    const std::string at_limit = root + "/" + std::string(924 - root.size() - 1, 'r');
    ASSERT_EQ(at_limit.size(), 924u);
    // The message needs 19 characters, the 924 of the root and 13 for the folder, 956 in all,
    // which would not fit the default 768.
    EXPECT_EQ(capture(c.ctx, at_limit, 2048), "Graphics captured: " + at_limit + "/capture_0001");
    EXPECT_EQ(refused(c.ctx, (at_limit + "x").c_str()), "Graphics output path is too long");

    // The root is made one level deep only; a file in the way stops it.
    write_bytes(base / "file", {1});
    EXPECT_EQ(refused(c.ctx, (base / "file" / "sub").c_str()), "Cannot create graphics output directory");
    // Two levels are missing here, and a dump that made parents as well would wrongly succeed.
    EXPECT_EQ(refused(c.ctx, (base / "no" / "such").c_str()), "Cannot create graphics output directory");
    fs::create_directory(base / "blocked");
    write_bytes(base / "blocked" / "capture_0001", {1});
    // A folder with this name would be skipped and the next number tried; a plain file with the
    // name ends the capture instead.
    EXPECT_EQ(refused(c.ctx, (base / "blocked").c_str()), "Cannot create a new graphics capture directory");

    // The LCD off changes nothing: every file is still written.
    c.ctx->io[0x40] = 0x11;
    // 0x11 is 0x91 without bit 7, the bit that turns the LCD on.
    EXPECT_EQ(capture(c.ctx, base / "lcd_off"), "Graphics captured: " + (base / "lcd_off" / "capture_0001").string());
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "lcd_off" / "capture_0001"), fs::directory_iterator{}), 36);
}

// With files limited to 200,000 bytes the 98,569-byte sheets fit and the
// 262,488-byte map does not: the capture stops there, says so, and keeps
// what it wrote; the next capture takes the next number.
TEST(GraphicsCapture, WriteFailureStopsAtTheFailingFile) {
    CaptureContext c;
    const fs::path root = fresh_folder("capture_fail") / "root";
    // The limit belongs to a process and an ordinary one cannot raise its hard limit again, so the
    // capture runs in a child. The files it leaves are there for the parent to inspect.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which would end the child. With the signal ignored,
        // the write returns an error that the capture can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
        char message[768] = {};
        const bool ok = graphics_capture_dump(c.ctx, root.c_str(), message, sizeof message);
        const bool said = std::strcmp(message, "Failed writing graphics capture (partial files may remain)") == 0;
        // Checks of the test framework in the child would not reach the parent, so the result
        // travels as the exit status. _exit also skips the cleanup and output flushing that belong
        // to the parent.
        _exit(!ok && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Tells a child ended by a signal from one that exited, because the exit status has a meaning
    // only for the latter.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the capture did not fail as it should";
    const fs::path first = root / "capture_0001";
    // This is the last of the 32 sheets, so a whole file here shows that the capture got as far as
    // the maps.
    EXPECT_EQ(read_png(first / "tiles_bank1_obj_palette7.png").error, "");
    // The failing map is left behind incomplete, and its name is all that is checked; the files
    // that would follow it must not exist.
    EXPECT_TRUE(fs::exists(first / "map_9800.png"));
    EXPECT_FALSE(fs::exists(first / "map_9c00.png"));
    EXPECT_FALSE(fs::exists(first / "manifest.txt"));
    // The parent has no limit, so the same capture succeeds now, and the partial folder keeps
    // number 1.
    EXPECT_EQ(capture(c.ctx, root), "Graphics captured: " + (root / "capture_0002").string());
}

// cgb-acid2 at its end: every file decodes, and the picture is the
// reference screen at five bits a channel.
TEST(GraphicsCapture, CgbAcid2AtItsEnd) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession s;
    ASSERT_TRUE(s.load("cgb-acid2/cgb-acid2.gbc", rom_runner::Model::Cgb)) << s.error();
    // At about 60 frames a second this is two seconds of running, after which the test picture is
    // expected to stand still.
    for (int i = 0; i < 120; ++i) s.run_frame();
    const fs::path root = fresh_folder("capture_acid2");
    ASSERT_EQ(capture(s.ctx(), root), "Graphics captured: " + (root / "capture_0001").string());
    const fs::path out = root / "capture_0001";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        ++files;
        if (entry.path().extension() == ".png") {
            // The one file without this extension is the manifest, but it counts towards the 36 as
            // well.
            EXPECT_EQ(read_png(entry.path()).error, "") << entry.path();
        }
    }
    EXPECT_EQ(files, 36);

    const Image fb = read_png(out / "framebuffer.png");
    ASSERT_EQ(fb.error, "");
    const Image ref = read_png(rom_runner::rom_path("cgb-acid2/img/reference.png"));
    // Both pictures are reduced to RGB555 first, so different ways of widening five bits to eight
    // do not count. The result is held against a named constant, so a change in either direction
    // fails.
    EXPECT_EQ(image_check::compare_screen(
                  ref, [&](int i) { return image_check::rgb555_of(&fb.pixels[static_cast<size_t>(i) * 4]); },
                  image_check::reference_rgb555),
              image_check::kCgbAcid2KnownDifferences);
    // Repeats the pixel checks on memory a real program has filled, with the session still holding
    // the state that was captured.
    expect_map(s.ctx(), read_png(out / "map_9800.png"), 0x9800, "acid2 map_9800.png");
    expect_sheet(s.ctx(), read_png(out / "tiles_bank0_obj_palette0.png"), 0, true, 0, "acid2 obj sheet");
}

}  // namespace
