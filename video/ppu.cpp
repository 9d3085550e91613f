// PLACEHOLDER picture unit: holds registers, never draws or completes a frame.
#include "video/ppu.h"

#include "core/guest_context.h"

void ppu_init(PpuState* ppu) { ppu->lcdc = 0x91; }

void ppu_reset(PpuState* ppu, GuestContext* ctx) {
    ppu->lcdc = 0x91;
    ppu->mode = 0;
    ppu->visible_mode = 0;
    ppu->ly = 0;
    ppu->frame_ready = 0;
    if (ctx) {
        ctx->io[0x40] = ppu->lcdc;
        ctx->io[0x44] = 0;
    }
}

void ppu_step(PpuState*, GuestContext*, u32) {}
void ppu_begin_frame(PpuState* ppu) { ppu->frame_ready = 0; }
const u32* ppu_rgb_frame(PpuState* ppu) { return ppu->rgb_framebuffer; }

u8 ppu_read_register(PpuState* ppu, u16 address) {
    switch (address) {
    case 0xFF40: return ppu->lcdc;
    case 0xFF44: return ppu->ly;
    case 0xFF46: return ppu->dma;
    default: return 0xFF;
    }
}

void ppu_write_register(PpuState* ppu, GuestContext* ctx, u16 address, u8 value) {
    if (address == 0xFF40) ppu->lcdc = value;
    if (ctx && address >= 0xFF40 && address <= 0xFF4B) ctx->io[address - 0xFF00] = value;
}
