#pragma once
// Picture unit. PLACEHOLDER: the least form the core needs until the real
// picture unit lands; the real record keeps these field names.
#include "core/types.h"

struct GuestContext;

struct PpuState {
    u8 lcdc;
    u8 ly;
    u8 dma;
    u8 opri;
    u32 mode;  // 0 H-blank, 1 V-blank, 2 OAM scan, 3 drawing
    u8 visible_mode;
    u8 startup;
    u32 mode_cycles;
    u16 mode3_dots;
    u16 hblank_dots;
    u8 line;
    u8 frame_ready;
    u32 rgb_framebuffer[160 * 144];
};

void ppu_init(PpuState* ppu);
void ppu_reset(PpuState* ppu, GuestContext* ctx);
void ppu_step(PpuState* ppu, GuestContext* ctx, u32 dots);
void ppu_begin_frame(PpuState* ppu);
const u32* ppu_rgb_frame(PpuState* ppu);
u8 ppu_read_register(PpuState* ppu, u16 address);
void ppu_write_register(PpuState* ppu, GuestContext* ctx, u16 address, u8 value);
