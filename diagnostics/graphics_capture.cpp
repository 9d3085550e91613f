/*
 * Exports the graphics in a context's video memory as PNG files plus a text manifest, in a newly
 * numbered folder under a given root. graphics_capture_dump checks its arguments, claims the
 * folder, allocates one RGBA working image and hands it to write_images, which redraws it for each
 * picture and writes that picture before starting the next. Tile sheets and maps are decoded from
 * VRAM and palette memory, while the screen picture comes from the colour framebuffer. The first
 * failure ends the capture, leaves the files already written and is reported through the message
 * buffer.
 */
#include "diagnostics/graphics_capture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "core/guest_context.h"
#include "diagnostics/png_writer.h"
#include "presentation/packs/png_decode.h"
#include "video/ppu.h"

namespace {

// Leaves room for the names appended later: 924 characters plus "/capture_999999" (15) and
// "/manifest.txt" (13) make 952, within kMaxPath.
constexpr size_t kMaxRoot = 924;
constexpr size_t kMaxPath = 1023;
constexpr u32 kMaxFolderNumber = 999999;
// Sized for a 256x256 map at 262144 bytes; a tile sheet needs only 98304.
constexpr size_t kWorkBytes = 256 * 256 * 4;
constexpr size_t kVramBank = 0x2000;
constexpr int kSheetWidth = 128, kSheetHeight = 192, kSheetTiles = 384;

void set_message(char* message, size_t capacity, const char* text, const char* folder = nullptr) {
    if (!message || capacity == 0) return;
    if (folder) std::snprintf(message, capacity, "%s%s", text, folder);
    else std::snprintf(message, capacity, "%s", text);
}

// Scales 0-31 onto the full 0-255 range, rounding down: 31 gives 255 and 16 gives 131.
u8 c5_to_c8(u32 c5) { return static_cast<u8>(c5 * 255 / 31); }

void put_rgb555(u8* px, u16 colour, u8 alpha) {
    px[0] = c5_to_c8(colour & 0x1F);
    px[1] = c5_to_c8((colour >> 5) & 0x1F);
    px[2] = c5_to_c8((colour >> 10) & 0x1F);
    px[3] = alpha;
}

// Each palette is four little-endian two-byte colours, so palette 3, index 2 starts at byte 28.
u16 palette_colour(const u8* palette_ram, int palette, int index) {
    const u8* p = palette_ram + palette * 8 + index * 2;
    return static_cast<u16>(p[0] | p[1] << 8);
}

// Colour index 0-3 of pixel (x, y) of the 16-byte tile at data.
int tile_pixel(const u8* data, int x, int y) {
    // A row is two bytes, low bit plane first, with the leftmost pixel in bit 7. Bytes 0x80 and
    // 0x80 give index 3 at x = 0 and 0 elsewhere.
    const u8 lo = data[y * 2], hi = data[y * 2 + 1];
    const int bit = 7 - x;
    return ((lo >> bit) & 1) | (((hi >> bit) & 1) << 1);
}

// Places tiles sixteen to a row: tile 17 is read from byte 272 of the bank and drawn at (8, 8).
// The 384 tiles take 0x1800 bytes, so the sheet ends just before the tile maps.
void draw_tile_sheet(const u8* bank, const u8* palette_ram, int palette, bool obj, u8* rgba) {
    for (int n = 0; n < kSheetTiles; ++n) {
        const int ox = (n % 16) * 8, oy = (n / 16) * 8;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int index = tile_pixel(bank + n * 16, x, y);
                u8* px = rgba + ((oy + y) * kSheetWidth + ox + x) * 4;
                // Index 0 of an object sheet gets alpha 0 but keeps its palette colour in the RGB
                // bytes.
                put_rgb555(px, palette_colour(palette_ram, palette, index), obj && index == 0 ? 0 : 255);
            }
        }
    }
}

// Reads each cell's tile number from the first VRAM bank and its attributes from the same offset
// in the second, so ctx->vram must hold both 0x2000-byte banks.
void draw_map(const GuestContext* ctx, u16 base, u8* rgba) {
    const u8* vram = ctx->vram;
    const bool unsigned_tiles = ctx->io[0x40] & 0x10;
    for (int j = 0; j < 1024; ++j) {
        const size_t at = static_cast<size_t>(base - 0x8000 + j);
        const u8 tile = vram[at];
        const u8 attr = vram[kVramBank + at];
        // Signed numbering counts from tile 256: byte 0x00 gives 256, 0x7F gives 383 and 0x80
        // gives 128. Unsigned numbering uses 0-255 directly.
        const int number = unsigned_tiles ? tile : 256 + static_cast<i8>(tile);
        const u8* data = vram + ((attr & 0x08) ? kVramBank : 0) + number * 16;
        const int ox = (j % 32) * 8, oy = (j / 32) * 8;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Flips mirror the source coordinate, not the destination: with the X flip, output
                // column 0 takes tile column 7.
                const int index = tile_pixel(data, (attr & 0x20) ? 7 - x : x, (attr & 0x40) ? 7 - y : y);
                u8* px = rgba + ((oy + y) * 256 + ox + x) * 4;
                put_rgb555(px, palette_colour(ctx->ppu->bg_palette_ram, attr & 7, index), 255);
            }
        }
    }
}

// Writes 32 tile sheets (two banks, two palette sets, eight palettes), two maps, the screen and
// the manifest, in that order. work must hold kWorkBytes; each sheet or map overwrites every byte
// its PNG uses, so no clearing is needed in between.
bool write_images(GuestContext* ctx, const char* folder, u8* work) {
    char name[64];
    for (int bank = 0; bank < 2; ++bank) {
        for (int obj = 0; obj < 2; ++obj) {
            const u8* palette_ram = obj ? ctx->ppu->obj_palette_ram : ctx->ppu->bg_palette_ram;
            for (int palette = 0; palette < 8; ++palette) {
                draw_tile_sheet(ctx->vram + bank * kVramBank, palette_ram, palette, obj != 0, work);
                std::snprintf(name, sizeof name, "tiles_bank%d_%s_palette%d.png", bank, obj ? "obj" : "bg", palette);
                if (!png_write_rgba(folder, name, work, kSheetWidth, kSheetHeight)) return false;
            }
        }
    }
    draw_map(ctx, 0x9800, work);
    if (!png_write_rgba(folder, "map_9800.png", work, 256, 256)) return false;
    draw_map(ctx, 0x9C00, work);
    if (!png_write_rgba(folder, "map_9c00.png", work, 256, 256)) return false;
    for (int i = 0; i < kScreenPixels; ++i) put_rgb555(work + i * 4, ctx->ppu->color_framebuffer[i], 255);
    if (!png_write_rgba(folder, "framebuffer.png", work, kScreenWidth, kScreenHeight)) return false;
    return graphics_capture_write_manifest(ctx, folder);
}

// Creates a directory; an existing directory is not an error.
enum class MakeDir { Created, Existed, Failed };
MakeDir make_directory(const char* path) {
    std::error_code ec;
    // create_directory returns false without an error for a directory already there, which is what
    // separates Existed from Failed. It makes one level only, so the parent must exist.
    const bool created = std::filesystem::create_directory(path, ec);
    if (ec) return MakeDir::Failed;
    return created ? MakeDir::Created : MakeDir::Existed;
}

}  // namespace

bool graphics_capture_write_manifest(GuestContext* ctx, const char* folder) {
    if (!ctx || !ctx->io || !folder) return false;
    char path[kMaxPath + 1];
    const int n = std::snprintf(path, sizeof path, "%s/manifest.txt", folder);
    // A cut path would open a different file, so truncation counts as failure.
    if (n < 0 || static_cast<size_t>(n) > kMaxPath) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const u8 lcdc = ctx->io[0x40];
    const int written = std::fprintf(
        f,
        "Vesperhollow CGB graphics capture\n"
        "Only graphics currently loaded in VRAM are included. The game streams graphics;\n"
        "capture different rooms, battles, dialogues and menus for a broader collection.\n"
        "Captures are references, not an automatically generated replacement pack.\n"
        "\n"
        "tiles_bank{0,1}_{bg,obj}_palette{0..7}.png: 128x192 RGBA, 384 tiles per sheet.\n"
        "16 columns x 24 rows; each tile is 8x8. Tile N is at ((N %% 16)*8,(N / 16)*8).\n"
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
        "LCDC=%02X SCX=%u SCY=%u WX=%u WY=%u\n"
        "BG map=$%04X Window map=$%04X Tile addressing=%s\n"
        "\n"
        "HD PACK AUTHORING (relative to hd_pack/):\n"
        "backgrounds/battle*.png: battle background stretched over the viewport.\n"
        "monsters/zombie*.png: battle monster scaled into a square (70%% viewport height).\n"
        "monsters/monster*.png: fallback battle monster prefix.\n"
        "portraits/quorlin*.png, portraits/teskar*.png, portraits/mirrane*.png: loaded portrait names.\n"
        "Current renderer selects the first matching battle/zombie prefix and Quorlin portrait;\n"
        "suffixes are not scene IDs and Teskar/Mirrane are not automatically selected.\n"
        "The loader takes PNGs of at most %d pixels a side and %lld pixels in all; larger ones are\n"
        "refused and the image is not drawn. Use a square transparent image\n"
        "for monsters/portraits; match the viewport aspect ratio for battle backgrounds.\n"
        "Tile sheets and map_*.png names are NOT supported automatic tile replacements.\n"
        "Use them to identify/crop/repaint art, then save the authored image under a supported name.\n",
        lcdc, unsigned{ctx->io[0x43]}, unsigned{ctx->io[0x42]}, unsigned{ctx->io[0x4B]}, unsigned{ctx->io[0x4A]},
        (lcdc & 0x08) ? 0x9C00u : 0x9800u, (lcdc & 0x40) ? 0x9C00u : 0x9800u,
        (lcdc & 0x10) ? "unsigned $8000" : "signed $9000", kPngMaxSide, static_cast<long long>(kPngMaxPixels));
    const bool ok = written >= 0 && !std::ferror(f);
    // fclose comes first so the file is closed even after a write error, and a failed final flush
    // also makes the result false.
    return std::fclose(f) == 0 && ok;
}

bool graphics_capture_dump(GuestContext* ctx, const char* root, char* message, size_t capacity) {
    if (!ctx || !ctx->vram || !ctx->io || !ctx->ppu || !root || !*root) {
        set_message(message, capacity, "Invalid graphics capture arguments");
        return false;
    }
    if (std::strlen(root) > kMaxRoot) {
        set_message(message, capacity, "Graphics output path is too long");
        return false;
    }
    if (make_directory(root) == MakeDir::Failed) {
        set_message(message, capacity, "Cannot create graphics output directory");
        return false;
    }
    char folder[kMaxPath + 1] = {};
    bool have_folder = false;
    // Existing folders are passed over and the first free number is taken: with capture_0001 and
    // capture_0002 present, capture_0003 is made. Any other failure stops the search at once.
    // Numbers past 9999 simply widen the name.
    for (u32 n = 1; n <= kMaxFolderNumber && !have_folder; ++n) {
        std::snprintf(folder, sizeof folder, "%s/capture_%04u", root, static_cast<unsigned>(n));
        const MakeDir made = make_directory(folder);
        if (made == MakeDir::Failed) break;
        have_folder = made == MakeDir::Created;
    }
    if (!have_folder) {
        set_message(message, capacity, "Cannot create a new graphics capture directory");
        return false;
    }
    // One working image for every file; released on every path out.
    std::unique_ptr<u8[]> work(new (std::nothrow) u8[kWorkBytes]);
    if (!work) {
        set_message(message, capacity, "Out of memory while capturing graphics");
        return false;
    }
    if (!write_images(ctx, folder, work.get())) {
        set_message(message, capacity, "Failed writing graphics capture (partial files may remain)");
        return false;
    }
    set_message(message, capacity, "Graphics captured: ", folder);
    return true;
}
