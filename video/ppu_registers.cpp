// Picture unit registers FF40-FF4B and the CGB palette ports FF68-FF6B.
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "video/ppu.h"
#include "video/ppu_internal.h"
#include "video/ppu_trace.h"

namespace {

// Shared by LCD off and on: the mode machine restarts from line 0.
void restart_mode_machine(PpuState* ppu, u8 startup) {
    ppu->ly = ppu->line = 0;
    ppu->mode = PPU_MODE_HBLANK;
    // Until ppu_draw_dot raises visible_mode to 3 again, STAT shows mode 0 and palette reads are
    // open.
    ppu->visible_mode = ppu->irq_mode = 0;
    ppu->startup = startup;
    ppu->mode_cycles = 0;
    ppu->mode3_dots = 172;
    ppu->hblank_dots = 204;
    ppu->window_line = 0;
    ppu->window_triggered = 0;
    // Only ppu_oam_scan sets this again, on a line where LY equals WY; until then window_pending
    // refuses the window.
    ppu->wy_matched = 0;
    ppu->window_active = 0;
    ppu->window_used = 0;
    ppu->frame_ready = 0;
}

// Only a change of bit 7 restarts the unit; any other write just stores the new bits, so the line
// in progress carries on.
void write_lcdc(PpuState* ppu, GuestContext* ctx, u8 old, u8 value) {
    ppu->lcdc = value;
    bool was_on = old & 0x80;
    bool now_on = value & 0x80;
    if (was_on && !now_on) {
        restart_mode_machine(ppu, 0);
        // Clears the mode bits but keeps the LYC match bit as it was, although LY is now 0: 0x47
        // becomes 0x44.
        ppu->stat &= 0xFC;
        ctx->io[0x41] = ppu->stat;
        ctx->io[0x44] = 0;
        // The STAT line keeps its level while the LCD is off.
        lcd_transition_note(ctx, false, old, value, ppu->ly, static_cast<u8>(ppu->mode));
    } else if (!was_on && now_on) {
        restart_mode_machine(ppu, 1);
        // LY has just become 0, so LYC alone decides the match bit: 0x43 becomes 0x44 when LYC is
        // 0, and 0x40 otherwise.
        ppu->stat = static_cast<u8>((ppu->stat & 0xF8) | (ppu->lyc == 0 ? 4 : 0));
        ctx->io[0x41] = ppu->stat;
        ctx->io[0x44] = ppu->ly;
        ppu_update_stat_line(ppu, ctx, "lcd-enable-lyc");
        lcd_transition_note(ctx, true, old, value, ppu->ly, static_cast<u8>(ppu->mode));
    }
}

void write_stat(PpuState* ppu, GuestContext* ctx, u8 value) {
    // Only bits 3-6 are writable. With the LCD off the mode and match bits stay: 0x04 written with
    // 0xFF gives 0x7C.
    ppu->stat = static_cast<u8>((ppu->stat & 0x07) | (value & 0x78));
    if (!(ppu->lcdc & 0x80)) return;
    // With the LCD on the low bits are rebuilt from live state: writing 0x40 in visible mode 3
    // with LY equal to LYC gives 0x47.
    ppu->stat = static_cast<u8>((value & 0x78) | (ppu->visible_mode & 3) | (ppu->ly == ppu->lyc ? 4 : 0));
    ctx->io[0x41] = ppu->stat;
    ctx->io[0x44] = ppu->ly;
    ppu_update_stat_line(ppu, ctx, "stat-write");
}

void write_lyc(PpuState* ppu, GuestContext* ctx, u8 value) {
    ppu->lyc = value;
    // With the LCD off the match bit stays stale until write_lcdc compares LYC again at switch-on.
    if (!(ppu->lcdc & 0x80)) return;
    ppu->stat = static_cast<u8>((ppu->stat & 0xF8) | (ppu->visible_mode & 3) | (ppu->ly == value ? 4 : 0));
    ctx->io[0x41] = ppu->stat;
    ctx->io[0x44] = ppu->ly;
    ppu_update_stat_line(ppu, ctx, "lyc-write");
}

// The index advances even when drawing refuses the store.
void write_palette_data(PpuState* ppu, u8* palette_ram, u8* index, u8 value) {
    // The store goes by mode but palette reads go by visible_mode, so the two need not close on
    // the same dot.
    if (ppu->mode != PPU_MODE_DRAWING) palette_ram[*index & 0x3F] = value;
    // Bit 7 selects auto-increment and must survive the wrap: 0xBF goes to 0x80. Without it the
    // index stays put.
    if (*index & 0x80) *index = static_cast<u8>(((*index + 1) & 0x3F) | 0x80);
}

}  // namespace

// Reading changes no state, not even a palette index, and ppu_write_register relies on this when
// it reads registers back.
u8 ppu_read_register(PpuState* ppu, u16 address) {
    switch (address) {
    case 0xFF40: return ppu->lcdc;
    case 0xFF41: return ppu->stat | 0x80;
    case 0xFF42: return ppu->scy;
    case 0xFF43: return ppu->scx;
    case 0xFF44: return ppu->ly;
    case 0xFF45: return ppu->lyc;
    case 0xFF46: return ppu->dma;
    case 0xFF47: return ppu->bgp;
    case 0xFF48: return ppu->obp0;
    case 0xFF49: return ppu->obp1;
    case 0xFF4A: return ppu->wy;
    case 0xFF4B: return ppu->wx;
    // Bit 6 is dropped on writes and reads as 1: writing 0x05 reads back as 0x45.
    case 0xFF68: return ppu->bgpi | 0x40;
    case 0xFF69: return ppu->visible_mode == 3 ? 0xFF : ppu->bg_palette_ram[ppu->bgpi & 0x3F];
    case 0xFF6A: return ppu->obpi | 0x40;
    case 0xFF6B: return ppu->visible_mode == 3 ? 0xFF : ppu->obj_palette_ram[ppu->obpi & 0x3F];
    default: return 0xFF;
    }
}

void ppu_write_register(PpuState* ppu, GuestContext* ctx, u16 address, u8 value) {
    // Must be read before the switch, since write_lcdc finds the LCD edge by comparing old with
    // the new value.
    u8 old = ppu_read_register(ppu, address);
    switch (address) {
    case 0xFF40: write_lcdc(ppu, ctx, old, value); break;
    case 0xFF41: write_stat(ppu, ctx, value); break;
    case 0xFF42: ppu->scy = value; break;
    case 0xFF43: ppu->scx = value; break;
    case 0xFF44: break;  // LY is read-only
    case 0xFF45: write_lyc(ppu, ctx, value); break;
    case 0xFF46: ppu->dma = value; break;
    case 0xFF47: ppu->bgp = value; break;
    case 0xFF48: ppu->obp0 = value; break;
    case 0xFF49: ppu->obp1 = value; break;
    case 0xFF4A: ppu->wy = value; break;
    case 0xFF4B: ppu->wx = value; break;
    case 0xFF68: ppu->bgpi = value & 0xBF; break;
    case 0xFF69: write_palette_data(ppu, ppu->bg_palette_ram, &ppu->bgpi, value); break;
    case 0xFF6A: ppu->obpi = value & 0xBF; break;
    case 0xFF6B: write_palette_data(ppu, ppu->obj_palette_ram, &ppu->obpi, value); break;
    default: break;
    }

    // Mirrors what a read returns, not the written value: a write to FF44 leaves LY there, and
    // STAT gains bit 7, so 0x44 set by write_stat becomes 0xC4.
    if ((address >= 0xFF40 && address <= 0xFF4B) || address == 0xFF68 || address == 0xFF6A) {
        ctx->io[address - 0xFF00] = ppu_read_register(ppu, address);
    } else if (address == 0xFF69) {
        // A data write may have advanced the index, so the index port's mirror is refreshed
        // instead.
        ctx->io[0x68] = ppu_read_register(ppu, 0xFF68);
    } else if (address == 0xFF6B) {
        ctx->io[0x6A] = ppu_read_register(ppu, 0xFF6A);
    }
    ppu_trace_write(ctx, address, old, ppu_read_register(ppu, address), ppu->ly, static_cast<u8>(ppu->mode));
}
