// Picture unit state: power-on values, the per-personality reset with the
// colour palettes a colour console picks for a monochrome cartridge, and the
// RGB555 to ARGB conversion.
#include "video/ppu.h"

#include <cstring>

#include "core/guest_context.h"
#include "core/switches.h"
#include "video/ppu_internal.h"

// Puts a PpuState into its start state and turns finished RGB555 frames into ARGB. ppu_init needs
// only the record, while ppu_reset takes the model and cartridge from the context, chooses frame
// colours and palette RAM to suit, and copies the registers to the I/O page last. At V-blank the
// mode machine calls ppu_complete_frame, which converts color_framebuffer into rgb_framebuffer and
// raises frame_ready. That flag blocks further frames until ppu_begin_frame clears it.
const u16 dmg_shades[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};

namespace {

// Fixed start colour of the monochrome personalities; deliberately not the
// conversion of dmg_shades[0].
constexpr u32 kDmgResetArgb = 0xFFE0F8D0;

// Title checksums; entries 65-93 also need the fourth title letter.
constexpr u8 kCompatChecksums[94] = {
    0x00, 0x88, 0x16, 0x36, 0xD1, 0xDB, 0xF2, 0x3C, 0x8C, 0x92, 0x3D, 0x5C, 0x58, 0xC9, 0x3E, 0x70,
    0x1D, 0x59, 0x69, 0x19, 0x35, 0xA8, 0x14, 0xAA, 0x75, 0x95, 0x99, 0x34, 0x6F, 0x15, 0xFF, 0x97,
    0x4B, 0x90, 0x17, 0x10, 0x39, 0xF7, 0xF6, 0xA2, 0x49, 0x4E, 0x43, 0x68, 0xE0, 0x8B, 0xF0, 0xCE,
    0x0C, 0x29, 0xE8, 0xB7, 0x86, 0x9A, 0x52, 0x01, 0x9D, 0x71, 0x9C, 0xBD, 0x5D, 0x6D, 0x67, 0x3F,
    0x6B, 0xB3, 0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
    0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
};
constexpr int kCompatLetterFirst = 65;
// Letter n belongs to checksum entry 65 + n, because these checksums repeat. Sum 0xB3 sits at
// entries 65, 79 and 93, and the letters B, U and R pick between them.
constexpr char kCompatLetters[] = "BEFAARBEKEK R-URAR INAILICE R";
static_assert(sizeof(kCompatLetters) - 1 == 94 - kCompatLetterFirst);

// Combination per checksum entry; bit 7 is ignored.
constexpr u8 kCompatPaletteIndex[94] = {
    0x00, 0x04, 0x05, 0x23, 0x22, 0x03, 0x1F, 0x0F, 0x0A, 0x05, 0x13, 0x24, 0x87, 0x25, 0x1E, 0x2C,
    0x15, 0x20, 0x1F, 0x14, 0x05, 0x21, 0x0D, 0x0E, 0x05, 0x1D, 0x05, 0x12, 0x09, 0x03, 0x02, 0x1A,
    0x19, 0x19, 0x29, 0x2A, 0x1A, 0x2D, 0x2A, 0x2D, 0x24, 0x26, 0x9A, 0x2A, 0x1E, 0x29, 0x22, 0x22,
    0x05, 0x2A, 0x06, 0x05, 0x21, 0x19, 0x2A, 0x2A, 0x28, 0x02, 0x10, 0x19, 0x2A, 0x2A, 0x05, 0x00,
    0x27, 0x24, 0x16, 0x19, 0x06, 0x20, 0x0C, 0x24, 0x0B, 0x27, 0x12, 0x27, 0x18, 0x1F, 0x32, 0x11,
    0x2E, 0x06, 0x1B, 0x00, 0x2F, 0x29, 0x29, 0x00, 0x00, 0x13, 0x22, 0x17, 0x12, 0x1D,
};

// Start colours (object palette 0, object palette 1, background palette 0).
constexpr int kCompatCombinations = 51;
// Combination k takes bytes k * 3 to k * 3 + 2. The highest index in kCompatPaletteIndex is 0x32 =
// 50, whose last byte is 152 of 153, so a larger index there needs more rows here.
constexpr u8 kCompatCombination[kCompatCombinations * 3] = {
    0x10, 0x10, 0x74, 0x48, 0x48, 0x48, 0x50, 0x50, 0x50, 0x60, 0x60, 0x60,
    0x24, 0x24, 0x24, 0x00, 0x00, 0x00, 0x6C, 0x6C, 0x6C, 0x14, 0x14, 0x14,
    0x30, 0x30, 0x30, 0x68, 0x68, 0x68, 0x40, 0x20, 0x20, 0x10, 0x70, 0x70,
    0x10, 0x08, 0x08, 0x0C, 0x10, 0x10, 0x10, 0x74, 0x74, 0x70, 0x10, 0x70,
    0x08, 0x44, 0x08, 0x40, 0x40, 0x20, 0x10, 0x10, 0x1C, 0x10, 0x10, 0x48,
    0x10, 0x10, 0x50, 0x4C, 0x4C, 0x24, 0x0F, 0x0F, 0x2C, 0x44, 0x44, 0x08,
    0x10, 0x10, 0x08, 0x10, 0x10, 0x0C, 0x70, 0x70, 0x00, 0x0C, 0x0C, 0x00,
    0x00, 0x00, 0x04, 0x48, 0x58, 0x48, 0x50, 0x58, 0x50, 0x60, 0x58, 0x60,
    0x40, 0x58, 0x20, 0x44, 0x10, 0x34, 0x6F, 0x00, 0x38, 0x6F, 0x10, 0x3C,
    0x4C, 0x5B, 0x24, 0x40, 0x70, 0x28, 0x10, 0x5C, 0x70, 0x44, 0x58, 0x08,
    0x10, 0x00, 0x08, 0x10, 0x70, 0x0C, 0x70, 0x0C, 0x00, 0x0C, 0x70, 0x10,
    0x54, 0x70, 0x10, 0x0C, 0x70, 0x00, 0x64, 0x0C, 0x70, 0x00, 0x70, 0x20,
    0x10, 0x0C, 0x70, 0x70, 0x0C, 0x18, 0x10, 0x70, 0x74,
};

// Start positions need not be multiples of four: 0x6F = 111 takes the last colour of one group of
// four and the first three of the next.
constexpr int kCompatColourCount = 128;
constexpr u16 kCompatColours[kCompatColourCount] = {
    0x7FFF, 0x32BF, 0x00D0, 0x0000, 0x639F, 0x4279, 0x15B0, 0x04CB,
    0x7FFF, 0x6E31, 0x454A, 0x0000, 0x7FFF, 0x1BEF, 0x0200, 0x0000,
    0x7FFF, 0x421F, 0x1CF2, 0x0000, 0x7FFF, 0x5294, 0x294A, 0x0000,
    0x7FFF, 0x03FF, 0x012F, 0x0000, 0x7FFF, 0x03EF, 0x01D6, 0x0000,
    0x7FFF, 0x42B5, 0x3DC8, 0x0000, 0x7E74, 0x03FF, 0x0180, 0x0000,
    0x67FF, 0x77AC, 0x1A13, 0x2D6B, 0x7ED6, 0x4BFF, 0x2175, 0x0000,
    0x53FF, 0x4A5F, 0x7E52, 0x0000, 0x4FFF, 0x7ED2, 0x3A4C, 0x1CE0,
    0x03ED, 0x7FFF, 0x255F, 0x0000, 0x036A, 0x021F, 0x03FF, 0x7FFF,
    0x7FFF, 0x01DF, 0x0112, 0x0000, 0x231F, 0x035F, 0x00F2, 0x0009,
    0x7FFF, 0x03EA, 0x011F, 0x0000, 0x299F, 0x001A, 0x000C, 0x0000,
    0x7FFF, 0x027F, 0x001F, 0x0000, 0x7FFF, 0x03E0, 0x0206, 0x0120,
    0x7FFF, 0x7EEB, 0x001F, 0x7C00, 0x7FFF, 0x3FFF, 0x7E00, 0x001F,
    0x7FFF, 0x03FF, 0x001F, 0x0000, 0x03FF, 0x001F, 0x000C, 0x0000,
    0x7FFF, 0x033F, 0x0193, 0x0000, 0x0000, 0x4200, 0x037F, 0x7FFF,
    0x7FFF, 0x7E8C, 0x7C00, 0x0000, 0x7FFF, 0x1BEF, 0x6180, 0x0000,
    0x7FFF, 0x7FEA, 0x7D5F, 0x0000, 0x4778, 0x3290, 0x1D87, 0x0861,
};

// A palette is four little-endian colours, 8 bytes: palette 1, colour 2 goes to bytes 12 and 13.
// Palettes must stay within 0-7 to fit the 64-byte RAM.
void store_colour(u8* palette_ram, int palette, int colour, u16 value) {
    int at = palette * 8 + colour * 2;
    palette_ram[at] = static_cast<u8>(value & 0xFF);
    palette_ram[at + 1] = static_cast<u8>(value >> 8);
}

// Four consecutive colours from a start position, counted in colours.
void load_compat_palette(u8* palette_ram, int palette, u8 start) {
    for (int c = 0; c < 4; ++c) {
        store_colour(palette_ram, palette, c, kCompatColours[(start + c) % kCompatColourCount]);
    }
}

// Picks the combination from the cartridge header. A missing or short image, another licensee or
// an unknown title all give combination 0, so the caller always gets a usable index.
int compat_combination(const GuestContext* ctx) {
    // 0x14B is the highest header byte read below, so the image must reach past it.
    if (!ctx->rom || ctx->rom_size <= 0x14B) return 0;
    const u8* rom = ctx->rom;
    // Licensee byte 0x33 means that the code is in the two characters at 0x144, which must then
    // read "01".
    bool licensed = rom[0x14B] == 0x01 || (rom[0x14B] == 0x33 && rom[0x144] == 0x30 && rom[0x145] == 0x31);
    if (!licensed) return 0;
    u8 sum = 0;
    // The sum covers the 16 title bytes and wraps at 256, to match the one-byte table entries.
    for (u32 i = 0x134; i <= 0x143; ++i) sum = static_cast<u8>(sum + rom[i]);
    u8 letter = rom[0x137];
    for (int i = 0; i < 94; ++i) {
        if (kCompatChecksums[i] != sum) continue;
        // An entry from 65 on whose letter differs does not end the search, since the same
        // checksum may come again with another letter.
        if (i < kCompatLetterFirst || letter == static_cast<u8>(kCompatLetters[i - kCompatLetterFirst])) {
            return kCompatPaletteIndex[i] & 0x7F;
        }
    }
    return 0;
}

// The power-on register and mode-machine values; framebuffers and palette
// RAM are left to the caller.
void set_power_on_registers(PpuState* ppu) {
    ppu->lcdc = 0x91;
    ppu->stat = 0x81;
    ppu->scy = ppu->scx = 0;
    ppu->ly = ppu->line = 0x91;
    ppu->lyc = 0;
    ppu->dma = 0xFF;
    ppu->bgp = 0xFC;
    ppu->obp0 = ppu->obp1 = 0xFF;
    ppu->wy = ppu->wx = 0;
    ppu->bgpi = ppu->obpi = 0xC0;
    ppu->opri = 1;
    const u8 latch[8] = {0x91, 0, 0, 0xFC, 0xFF, 0xFF, 0, 0};
    std::memcpy(ppu->draw_latch, latch, sizeof(latch));
    ppu->stat_irq_state = 0;
    ppu->mode = PPU_MODE_VBLANK;
    ppu->visible_mode = 1;
    ppu->irq_mode = 1;
    ppu->vblank_oam_pending = 0;
    ppu->startup = 0;
    ppu->mode_cycles = 4;
    // Drawing and H-blank share the 376 dots that the 80-dot scan leaves of a 456-dot line: 172 +
    // 204.
    ppu->mode3_dots = 172;
    ppu->hblank_dots = 204;
    ppu->pixel_x = 0;
    ppu->start_delay = 0;
    ppu->penalty_dots = 0;
    ppu->sprites = 0;
    std::memset(ppu->line_sprite_index, 0, sizeof(ppu->line_sprite_index));
    std::memset(ppu->line_sprite_x, 0, sizeof(ppu->line_sprite_x));
    std::memset(ppu->line_sprite_y, 0, sizeof(ppu->line_sprite_y));
    ppu->sprite_height = 8;
    ppu->sprite_fetched = 0;
    ppu->fetched_tile_columns = 0;
    ppu->window_line = 0;
    ppu->window_triggered = 0;
    ppu->wy_matched = 0;
    ppu->window_active = 0;
    ppu->window_used = 0;
    ppu->window_x = 0;
    ppu->frame_ready = 0;
}

// The ARGB value is passed separately because the monochrome start colour is not a conversion:
// dmg_shades[0] would give 0xFFE6F6CD, not 0xFFE0F8D0.
void fill_frames(PpuState* ppu, u16 colour, u32 argb) {
    std::memset(ppu->framebuffer, 0, sizeof(ppu->framebuffer));
    for (int i = 0; i < kScreenPixels; ++i) {
        ppu->color_framebuffer[i] = colour;
        ppu->rgb_framebuffer[i] = argb;
    }
}

}  // namespace

namespace {

// c5 * 255 / 31 rounded down, as a multiply and shift the frame conversion
// loop can vectorise.
constexpr u32 channel8(u32 c5) { return (c5 * 1053u) >> 7; }

// Checks all 32 channel values at compile time, so a changed multiplier or shift that rounds
// differently fails the build. For 31, 31 * 1053 = 32643, and shifted right by 7 that is 255.
constexpr bool channel8_exact() {
    for (u32 c = 0; c < 32; ++c) {
        if (channel8(c) != c * 255u / 31u) return false;
    }
    return true;
}
static_assert(channel8_exact());

// The same in 16-bit lanes (c5 * 1053 stays below 65536), which the frame
// loop vectorises with 16-bit multiplies.
constexpr u16 channel8_narrow(u16 c5) { return static_cast<u16>(static_cast<u16>(c5 * 1053u) >> 7); }

constexpr bool channel8_narrow_exact() {
    for (u16 c = 0; c < 32; ++c) {
        if (channel8_narrow(c) != channel8(c)) return false;
    }
    return true;
}
static_assert(channel8_narrow_exact());

}  // namespace

// Bit 15 is ignored. Red moves from the lowest bits to the third byte, so 0x001F becomes
// 0xFFFF0000.
u32 ppu_rgb555_to_argb(u16 colour) {
    return 0xFF000000u | channel8(colour & 31u) << 16 | channel8((colour >> 5) & 31u) << 8 |
           channel8((colour >> 10) & 31u);
}

void ppu_init(PpuState* ppu) {
    set_power_on_registers(ppu);
    fill_frames(ppu, dmg_shades[0], kDmgResetArgb);
    std::memset(ppu->bg_palette_ram, 0, sizeof(ppu->bg_palette_ram));
    std::memset(ppu->obj_palette_ram, 0, sizeof(ppu->obj_palette_ram));
}

// A null ctx counts as Dmg, so the compatibility branch, which reads the cartridge through ctx, is
// reached only with a context.
void ppu_reset(PpuState* ppu, GuestContext* ctx) {
    PpuPersonality who = ppu_personality(ctx);
    bool native = who == PpuPersonality::CgbNative;

    if (native) {
        fill_frames(ppu, 0x7FFF, 0xFFFFFFFF);
    } else {
        fill_frames(ppu, dmg_shades[0], kDmgResetArgb);
    }

    set_power_on_registers(ppu);
    // These two overrides must follow set_power_on_registers, which would otherwise put 0xFF and 1
    // back.
    ppu->dma = (ctx && ctx->config.model == 1) ? 0x00 : 0xFF;
    ppu->opri = native ? 0 : 1;

    std::memset(ppu->bg_palette_ram, 0, sizeof(ppu->bg_palette_ram));
    std::memset(ppu->obj_palette_ram, 0, sizeof(ppu->obj_palette_ram));
    if (native) {
        std::memset(ppu->bg_palette_ram, 0xFF, sizeof(ppu->bg_palette_ram));
        std::memset(ppu->obj_palette_ram, 0xFF, sizeof(ppu->obj_palette_ram));
        // The high byte of each colour drops to 0x7F, making every entry 0x7FFF, white with bit 15
        // clear.
        for (int i = 1; i < 64; i += 2) ppu->bg_palette_ram[i] = ppu->obj_palette_ram[i] = 0x7F;
    } else if (who == PpuPersonality::Compatibility) {
        int k = compat_combination(ctx);
        const u8* starts = &kCompatCombination[k * 3];
        load_compat_palette(ppu->obj_palette_ram, 0, starts[0]);
        load_compat_palette(ppu->obj_palette_ram, 1, starts[1]);
        load_compat_palette(ppu->bg_palette_ram, 0, starts[2]);
    }

    // Without an I/O page the record itself is still fully reset; only the mirror is skipped.
    if (!ctx || !ctx->io) return;
    u8* io = ctx->io;
    io[0x40] = ppu->lcdc;
    io[0x41] = ppu->stat;
    io[0x42] = ppu->scy;
    io[0x43] = ppu->scx;
    io[0x44] = ppu->ly;
    io[0x45] = ppu->lyc;
    io[0x46] = ppu->dma;
    io[0x47] = ppu->bgp;
    io[0x48] = ppu->obp0;
    io[0x49] = ppu->obp1;
    io[0x4A] = ppu->wy;
    io[0x4B] = ppu->wx;
    // Bit 6 of both index registers and bits 1-7 of FF6C are set in the mirror, so a native reset
    // shows 0xFE at FF6C and the others 0xFF.
    io[0x68] = ppu->bgpi | 0x40;
    io[0x6A] = ppu->obpi | 0x40;
    io[0x6C] = ppu->opri | 0xFE;
}

// start_vblank completes a frame only while this flag is 0. Without this call the emulated unit
// keeps running, but no new frame is converted or reported.
void ppu_begin_frame(PpuState* ppu) { ppu->frame_ready = 0; }

// Points into the record itself, so the next converted frame overwrites what the caller sees.
const u32* ppu_rgb_frame(PpuState* ppu) { return ppu->rgb_framebuffer; }

namespace {

// Must be inlined, so that the loop is compiled with the instruction set of the function that
// calls it. Green and blue are joined in one 16-bit lane before widening.
[[gnu::always_inline]] inline void convert_frame_lanes(const u16* src, u32* dst) {
    for (int i = 0; i < kScreenPixels; ++i) {
        const u16 c = src[i];
        const u16 red = channel8_narrow(c & 31u);
        const u16 green = channel8_narrow((c >> 5) & 31u);
        const u16 blue = channel8_narrow((c >> 10) & 31u);
        dst[i] = 0xFF000000u | u32{red} << 16 | u32{static_cast<u16>(green << 8 | blue)};
    }
}

// The same loop vectorised twice as wide where the processor has AVX2. A
// check at run time, not an ifunc: resolvers run before a sanitizer's
// runtime is up.
#if defined(__x86_64__) && defined(__GNUC__)
#define VESPER_FRAME_AVX2 1
// Call only after the processor check in convert_frame; without AVX2 its instructions would fault.
[[gnu::target("avx2")]] void convert_frame_avx2(const u16* src, u32* dst) { convert_frame_lanes(src, dst); }
#endif

void convert_frame(const u16* src, u32* dst) {
#if defined(VESPER_FRAME_AVX2)
    // The processor is asked once, on the first call, and the answer is kept for later frames.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        convert_frame_avx2(src, dst);
        return;
    }
#endif
    convert_frame_lanes(src, dst);
}

}  // namespace

// Conversion comes before frame_ready is raised, so the flag never announces a half-converted
// frame. With rgb_frame_conversion other than 1 the frame is still reported, but rgb_framebuffer
// keeps its earlier contents.
void ppu_complete_frame(PpuState* ppu, GuestContext* ctx) {
    if (rgb_frame_conversion == 1) convert_frame(ppu->color_framebuffer, ppu->rgb_framebuffer);
    ppu->frame_ready = 1;
    ctx->frame_done = 1;
    ctx->tick_budget = 0;  // the next tick stops the run
}
