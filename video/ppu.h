#pragma once
// Picture unit: a dot-based mode machine (OAM scan, drawing, H-blank,
// V-blank) that draws one pixel per drawing dot into its framebuffers.
// The record is written raw into save states, so its layout is a file
// format: never reorder, resize or insert fields.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 144;
constexpr int kScreenPixels = kScreenWidth * kScreenHeight;
constexpr int kLineSprites = 10;

enum PpuMode : u32 {
    PPU_MODE_HBLANK = 0,
    PPU_MODE_VBLANK = 1,
    PPU_MODE_OAM_SCAN = 2,
    PPU_MODE_DRAWING = 3,
};

struct PpuState {
    u8 lcdc;
    u8 stat;  // bit 7 as last stored: 1 after reset, 0 after a STAT write
    u8 scy, scx;
    u8 ly;    // as the guest reads it; leads `line` by a dot at line ends
    u8 line;  // internal line counter 0-153
    u8 lyc;
    u8 dma;
    u8 bgp, obp0, obp1;
    u8 wy, wx;
    u8 bgpi, obpi;  // bits 0-5 index, bit 7 auto-increment
    u8 opri;
    u8 draw_latch[8];  // LCDC SCY SCX BGP OBP0 OBP1 WY WX at the scan; saved, never read
    u8 stat_irq_state;
    u32 mode;  // PpuMode
    u8 visible_mode;
    u8 irq_mode;
    u8 vblank_oam_pending;
    u8 startup;  // 0 none, 1 before the first drawing, 2 first drawing, 3 its H-blank
    u32 mode_cycles;
    u16 mode3_dots;
    u16 hblank_dots;
    u16 pixel_x;
    u8 start_delay;
    u8 penalty_dots;
    u8 sprites;
    u8 line_sprite_index[kLineSprites];
    u8 line_sprite_x[kLineSprites];
    u8 line_sprite_y[kLineSprites];
    u8 sprite_height;
    u16 sprite_fetched;
    u64 fetched_tile_columns;  // bits 0-31 background columns, 32-63 window columns
    u8 window_line;
    u8 window_triggered;
    u8 wy_matched;
    u8 window_active;
    u8 window_used;
    u8 window_x;
    u8 framebuffer[kScreenPixels];         // shade (DMG, compatibility) or colour number (CGB)
    u16 color_framebuffer[kScreenPixels];  // RGB555
    u32 rgb_framebuffer[kScreenPixels];    // 0xAARRGGBB, converted at frame completion
    u8 bg_palette_ram[64];
    u8 obj_palette_ram[64];
    u8 frame_ready;
};

static_assert(sizeof(PpuState) == 161520);
static_assert(offsetof(PpuState, opri) == 15);
static_assert(offsetof(PpuState, draw_latch) == 16);
static_assert(offsetof(PpuState, stat_irq_state) == 24);
static_assert(offsetof(PpuState, mode) == 28);
static_assert(offsetof(PpuState, visible_mode) == 32);
static_assert(offsetof(PpuState, startup) == 35);
static_assert(offsetof(PpuState, mode_cycles) == 36);
static_assert(offsetof(PpuState, mode3_dots) == 40);
static_assert(offsetof(PpuState, hblank_dots) == 42);
static_assert(offsetof(PpuState, pixel_x) == 44);
static_assert(offsetof(PpuState, sprites) == 48);
static_assert(offsetof(PpuState, line_sprite_index) == 49);
static_assert(offsetof(PpuState, line_sprite_y) == 69);
static_assert(offsetof(PpuState, sprite_height) == 79);
static_assert(offsetof(PpuState, sprite_fetched) == 80);
static_assert(offsetof(PpuState, fetched_tile_columns) == 88);
static_assert(offsetof(PpuState, window_line) == 96);
static_assert(offsetof(PpuState, window_x) == 101);
static_assert(offsetof(PpuState, framebuffer) == 102);
static_assert(offsetof(PpuState, color_framebuffer) == 23142);
static_assert(offsetof(PpuState, rgb_framebuffer) == 69224);
static_assert(offsetof(PpuState, bg_palette_ram) == 161384);
static_assert(offsetof(PpuState, obj_palette_ram) == 161448);
static_assert(offsetof(PpuState, frame_ready) == 161512);

// The four DMG shades as RGB555, lightest first.
extern const u16 dmg_shades[4];

// First initialisation of a zero-filled record: the power-on state.
void ppu_init(PpuState* ppu);
// Model-dependent reset; ctx may be null (DMG, nothing mirrored). Must run
// after the cartridge image is attached: compatibility palettes come from it.
void ppu_reset(PpuState* ppu, GuestContext* ctx);
// Advances by `dots`; nothing moves while the LCD is off. ctx must not be null.
void ppu_step(PpuState* ppu, GuestContext* ctx, u32 dots);
// A lower bound on the dots ppu_step can go before it does anything that no
// bus access catches it up for: an interrupt request that can wake or
// interrupt the CPU, a frame, an HDMA block. At least 1 while the LCD is on.
// Guest time lets the unit lag that far.
u32 ppu_quiet_dots(const PpuState* ppu, const GuestContext* ctx);
// A lower bound on the dots ppu_step can go without changing LY, or with
// `stat` STAT as well (0 when it may change on the next dot), so that a read
// in that time need not catch the unit up.
u32 ppu_steady_dots(const PpuState* ppu, bool stat);
// Allows the next V-blank to complete a frame.
void ppu_begin_frame(PpuState* ppu);
// The finished 160x144 ARGB frame.
const u32* ppu_rgb_frame(PpuState* ppu);
u8 ppu_read_register(PpuState* ppu, u16 address);
// ctx must not be null.
void ppu_write_register(PpuState* ppu, GuestContext* ctx, u16 address, u8 value);

// Evaluates the STAT interrupt line; a rising edge requests the interrupt.
// `reason` names the moment for trace records.
void ppu_update_stat_line(PpuState* ppu, GuestContext* ctx, const char* reason);
// Selects the line's objects and resets the per-line drawing state.
void ppu_oam_scan(PpuState* ppu, GuestContext* ctx);
// Draws n (1-8) background or window pixels of one tile from pixel_x; the
// caller advances pixel_x, window_x and mode_cycles.
void ppu_render_tile_run(PpuState* ppu, GuestContext* ctx, u32 n);

// RGB555 (red in bits 0-4) to 0xAARRGGBB, channels c5 * 255 / 31.
u32 ppu_rgb555_to_argb(u16 colour);
