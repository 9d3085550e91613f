// Picture unit mode machine: OAM scan, drawing, H-blank and V-blank, the
// STAT line as a level with rising-edge requests, V-blank and frames.
#include <algorithm>

#include "core/dma.h"
#include "core/guest_context.h"
#include "video/ppu.h"
#include "video/ppu_internal.h"
#include "video/ppu_trace.h"

namespace {

constexpr u32 kOamScanDots = 80;
constexpr u32 kLineDots = 456;
constexpr u32 kStartupWaitDots = 79;
constexpr u8 kFirstVblankLine = 144;
constexpr u8 kLastLine = 153;

constexpr u8 kIfVblank = 0x01;
constexpr u8 kIfStat = 0x02;

bool cgb_model(const GuestContext* ctx) { return ctx->config.model == 1; }

// Dots that may pass before `target`, bounded by what the call has left.
u32 advance_to(PpuState* ppu, u32 target, u32& dots) {
    u32 n = ppu->mode_cycles < target ? std::min(dots, target - ppu->mode_cycles) : 0;
    ppu->mode_cycles += n;
    dots -= n;
    return n;
}

void enter_drawing(PpuState* ppu, GuestContext* ctx, const char* reason) {
    ppu->mode = PPU_MODE_DRAWING;
    ppu->irq_mode = 3;
    ppu_oam_scan(ppu, ctx);
    ppu_refresh_stat(ppu, ctx);
    ppu_update_stat_line(ppu, ctx, reason);
}

void step_oam_scan(PpuState* ppu, GuestContext* ctx, u32& dots) {
    // Lines 1-143 show mode 0 for their first 4 dots; the OAM source rises
    // at dot 3 when the previous H-blank had no early event.
    bool lagging = ppu->visible_mode == 0 && ppu->mode_cycles < 4;
    u32 target = !lagging ? kOamScanDots : (ppu->mode_cycles < 3 ? 3 : 4);
    advance_to(ppu, target, dots);
    if (lagging && ppu->mode_cycles == 3 && ppu->irq_mode != 2) {
        ppu->irq_mode = 2;
        ppu_update_stat_line(ppu, ctx, "oam-irq-early");
    }
    if (lagging && ppu->mode_cycles == 4) {
        ppu->visible_mode = 2;
        ppu_refresh_stat(ppu, ctx);
    }
    if (ppu->mode_cycles >= kOamScanDots) enter_drawing(ppu, ctx, "oam->draw");
}

void end_drawing(PpuState* ppu, GuestContext* ctx) {
    ppu->mode3_dots = static_cast<u16>(std::min<u32>(ppu->mode_cycles, 0xFFFF));
    if (ppu->startup == 2) {
        ppu->hblank_dots = ppu->mode3_dots >= 373 ? 0 : static_cast<u16>(373 - ppu->mode3_dots);
        ppu->startup = 3;
    } else {
        ppu->hblank_dots = ppu->mode3_dots >= 376 ? 0 : static_cast<u16>(376 - ppu->mode3_dots);
    }
    if (ppu->window_used) ++ppu->window_line;
    if (ppu_trace_enabled(ctx)) {
        if (ppu->ly == 0) ppu_trace_oam_snapshot(ctx, "scanline-0");
        ppu_trace_line(ctx, ppu->ly, static_cast<u8>(ppu->mode), ppu->lcdc, ppu->stat, ppu->scx, ppu->scy, ppu->wx,
                       ppu->wy, ppu->bgp, ppu->obp0, ppu->obp1, ppu->window_line, ppu->window_triggered);
    }
    ppu->mode = PPU_MODE_HBLANK;
    // Without objects the shown mode lags one dot behind.
    if (ppu->sprites > 0) ppu->visible_mode = 0;
    ppu->irq_mode = 0;
    ppu->mode_cycles = 0;
    ppu_refresh_stat(ppu, ctx);
    ppu_update_stat_line(ppu, ctx, "draw->hblank");
    hdma_hblank_step(ctx);
}

// Dots that only wait (start delay, window start, object fetches) pass in
// one go with the same end state as one by one.
u32 wait_dots(PpuState* ppu, GuestContext* ctx, u32 dots) {
    u8* counter = ppu->start_delay ? &ppu->start_delay : &ppu->penalty_dots;
    u32 n = std::min<u32>(dots, *counter);
    if (n == 0) return 0;
    *counter = static_cast<u8>(*counter - n);
    ppu->mode_cycles += n;
    if (ppu->visible_mode != 3 && ppu->mode_cycles >= 3) {
        ppu->visible_mode = 3;
        ppu_refresh_stat(ppu, ctx);
    }
    return n;
}

void step_drawing(PpuState* ppu, GuestContext* ctx, u32& dots) {
    while (dots > 0 && ppu->mode == PPU_MODE_DRAWING) {
        u32 used = wait_dots(ppu, ctx, dots);
        if (!used) used = ppu_try_fast_path(ppu, ctx, dots);
        if (used) {
            dots -= used;
            continue;
        }
        --dots;
        if (ppu_draw_dot(ppu, ctx)) end_drawing(ppu, ctx);
    }
}

void start_vblank(PpuState* ppu, GuestContext* ctx) {
    ppu->mode = PPU_MODE_VBLANK;
    ppu->visible_mode = 1;
    ppu->irq_mode = 1;
    ppu->vblank_oam_pending = ppu_personality(ctx) == PpuPersonality::Dmg ? 1 : 0;
    if (ppu->frame_ready == 0) ppu_complete_frame(ppu, ctx);
    ctx->io[0x0F] |= kIfVblank;
    ppu_refresh_stat(ppu, ctx);
    ppu_update_stat_line(ppu, ctx, "hblank->next");
    if (ppu->vblank_oam_pending) {
        ppu->vblank_oam_pending = 0;
        ppu_update_stat_line(ppu, ctx, "vblank-oam-dmg-end");
    }
}

void end_hblank(PpuState* ppu, GuestContext* ctx) {
    ppu->mode_cycles = 0;
    ++ppu->line;
    ppu->ly = ppu->line;
    if (ppu->startup == 3) {
        ppu->mode = PPU_MODE_OAM_SCAN;
        ppu->visible_mode = 0;
        ppu->irq_mode = 0;
        ppu->startup = 0;
        ppu_refresh_stat_holding_coincidence(ppu, ctx);
        ppu_update_stat_line(ppu, ctx, "lcd-startup-line1");
    } else if (ppu->line >= kFirstVblankLine) {
        start_vblank(ppu, ctx);
    } else {
        ppu->mode = PPU_MODE_OAM_SCAN;
        ppu->visible_mode = 0;
        if (ppu->irq_mode != 2) ppu->irq_mode = 0;
        ppu_refresh_stat_holding_coincidence(ppu, ctx);
        ppu_update_stat_line(ppu, ctx, "hblank->next");
    }
}

void step_hblank(PpuState* ppu, GuestContext* ctx, u32& dots) {
    if (ppu->visible_mode == 3 && ppu->mode_cycles == 0) {
        --dots;
        ppu->mode_cycles = 1;
        ppu->visible_mode = 0;
        ppu_refresh_stat(ppu, ctx);
    } else if (ppu->startup == 1) {
        advance_to(ppu, kStartupWaitDots, dots);
        if (ppu->mode_cycles >= kStartupWaitDots) {
            ppu->visible_mode = 3;
            ppu->startup = 2;
            ppu->mode_cycles = 0;
            enter_drawing(ppu, ctx, "lcd-startup-draw");
        }
        return;
    }

    // At most one early event, keyed on irq_mode so it fires once.
    u32 early_at = 0;
    bool early = false;
    const char* early_reason = nullptr;
    if (ppu->startup == 0 && ppu->line != 143 && ppu->hblank_dots > 0) {
        early = true;
        early_at = ppu->hblank_dots - 1u;
        early_reason = "oam-irq-early";
    } else if (ppu->startup == 0 && ppu->line == 143 && cgb_model(ctx) && ppu->hblank_dots >= 4) {
        early = true;
        early_at = ppu->hblank_dots - 4u;
        early_reason = "vblank-oam-cgb-early";
    }
    early = early && ppu->irq_mode != 2;

    advance_to(ppu, early ? early_at : ppu->hblank_dots, dots);
    if (early && ppu->mode_cycles >= early_at) {
        if (ppu->line != 143) {
            ppu->ly = static_cast<u8>(ppu->line + 1);
            ppu_refresh_stat_holding_coincidence(ppu, ctx);
        }
        ppu->irq_mode = 2;
        ppu_update_stat_line(ppu, ctx, early_reason);
    }
    if (ppu->mode_cycles >= ppu->hblank_dots) end_hblank(ppu, ctx);
}

void step_vblank(PpuState* ppu, GuestContext* ctx, u32& dots) {
    bool ly_reset_due = ppu->line == kLastLine && ppu->mode_cycles < 4;
    advance_to(ppu, ly_reset_due ? 4 : kLineDots, dots);
    if (ly_reset_due && ppu->mode_cycles == 4) {
        ppu->ly = 0;
        ppu_refresh_stat(ppu, ctx);
        ppu_update_stat_line(ppu, ctx, "ly153-dot4");
    }
    if (ppu->mode_cycles < kLineDots) return;
    ppu->mode_cycles = 0;
    if (ppu->line >= kLastLine) {
        ppu->line = 0;
        ppu->ly = 0;
        ppu->window_line = 0;
        ppu->window_triggered = 0;
        ppu->wy_matched = 0;
        ppu->window_active = 0;
        ppu->window_used = 0;
        ppu->mode = PPU_MODE_OAM_SCAN;
        ppu->visible_mode = 2;
        ppu->irq_mode = 2;
    } else {
        ++ppu->line;
        ppu->ly = ppu->line;
        ppu->visible_mode = 1;
        ppu->irq_mode = 1;
    }
    ppu_refresh_stat(ppu, ctx);
    ppu_update_stat_line(ppu, ctx, "vblank->next");
}

}  // namespace

void ppu_refresh_stat(PpuState* ppu, GuestContext* ctx) {
    ppu->stat = static_cast<u8>((ppu->stat & 0xF8) | (ppu->visible_mode & 3) | (ppu->ly == ppu->lyc ? 4 : 0));
    ctx->io[0x41] = ppu->stat;
    ctx->io[0x44] = ppu->ly;
}

void ppu_refresh_stat_holding_coincidence(PpuState* ppu, GuestContext* ctx) {
    bool was_set = ppu->stat & 4;
    ppu_refresh_stat(ppu, ctx);
    if (!was_set && (ppu->stat & 4)) {
        ppu->stat &= static_cast<u8>(~4);
        ctx->io[0x41] = ppu->stat;
    }
}

void ppu_update_stat_line(PpuState* ppu, GuestContext* ctx, const char* reason) {
    u8 mask = 0;
    if (ppu->irq_mode == 0) mask |= 1;
    if (ppu->irq_mode == 1) mask |= 2;
    if (ppu->irq_mode == 2 || ppu->vblank_oam_pending == 1) mask |= 4;
    if (ppu->stat & 4) mask |= 8;
    u8 enables = (ppu->stat >> 3) & 0x0F;
    u8 active = enables & mask;
    bool traced = ppu_trace_enabled(ctx);
    u8 mode = static_cast<u8>(ppu->mode);
    if (traced) {
        ppu_trace_stat_check(ctx, reason, ppu->ly, mode, ppu->stat, mask, enables, active, ppu->stat_irq_state,
                             active ? 1 : 0);
    }
    if (active && !ppu->stat_irq_state) {
        u8 before = ctx->io[0x0F];
        ctx->io[0x0F] |= kIfStat;
        if (traced) ppu_trace_stat_request(ctx, reason, ppu->ly, mode, ppu->stat, active, before, ctx->io[0x0F]);
    }
    ppu->stat_irq_state = active ? 1 : 0;
}

u32 ppu_quiet_dots(const PpuState* ppu, const GuestContext* ctx) {
    if (!(ppu->lcdc & 0x80)) return 0xFFFFFFFFu;  // nothing moves while the LCD is off
    const u32 mc = ppu->mode_cycles;
    // With no STAT source enabled, or with the STAT interrupt not enabled in
    // IE, the unit requests nothing that can wake or interrupt the CPU before
    // the next V-blank, and whatever else it does is seen only through a bus
    // access (IF and IE included), which catches it up first. Past the first
    // line after the LCD starts every line is 456 dots, so that V-blank is a
    // known number of dots away. An armed H-blank transfer copies at each
    // drawing end, which nothing catches up for, so it keeps the unit to its
    // first possible drawing end.
    //
    // With only the H-blank, V-blank and LY=LYC sources enabled, the STAT
    // line can rise only where a visible line's drawing ends, at V-blank or
    // on the line LY reaches LYC (LY moves to a line's number late in the
    // H-blank before it, and to 0 early in line 153), so away from those the
    // unit is just as quiet until the nearest.
    const u8 sources = (ppu->stat >> 3) & 0x0F;
    const bool stat_unseen = sources == 0 || !(ctx->io[kIoIE] & kIfStat);
    constexpr u8 kHblankSource = 0x01, kVblankSource = 0x02, kLycSource = 0x08;
    if (ppu->startup == 0 && (stat_unseen || (sources & ~(kHblankSource | kVblankSource | kLycSource)) == 0)) {
        u32 pos = kLineDots;
        switch (ppu->mode) {
        case PPU_MODE_OAM_SCAN: case PPU_MODE_VBLANK: pos = mc; break;
        case PPU_MODE_DRAWING: pos = kOamScanDots + mc; break;
        case PPU_MODE_HBLANK: pos = kOamScanDots + ppu->mode3_dots + mc; break;
        default: break;
        }
        if (pos < kLineDots && ppu->line <= kLastLine) {
            const u32 lines = ppu->line < kFirstVblankLine ? kFirstVblankLine - ppu->line
                                                           : kFirstVblankLine + kLastLine + 1u - ppu->line;
            u32 quiet = lines * kLineDots - pos;
            if (!stat_unseen && (sources & kLycSource) && ppu->lyc <= kLastLine) {
                constexpr u32 kFrameDots = (kLastLine + 1u) * kLineDots;
                const u32 first = ppu->lyc == 0 ? kLastLine : ppu->lyc - 1u;
                const u32 to_window = (first * kLineDots + kFrameDots - (ppu->line * kLineDots + pos)) % kFrameDots;
                // Inside the two lines every event counts.
                quiet = to_window == 0 || to_window > kFrameDots - 2 * kLineDots ? 0 : std::min(quiet, to_window);
            }
            // An armed H-blank transfer copies, and the H-blank source rises,
            // when a visible line's drawing ends, which must not be passed: a
            // line's scan and drawing take at least 80 + 160 dots.
            if (quiet != 0 && (ctx->hdma.hblank_mode || (!stat_unseen && (sources & kHblankSource)))) {
                constexpr u32 kShortestDrawingEnd = kOamScanDots + kScreenWidth;
                u32 to_end = 0;
                if (ppu->mode == PPU_MODE_OAM_SCAN)
                    to_end = kShortestDrawingEnd - pos;
                else if (ppu->mode != PPU_MODE_DRAWING)
                    to_end = (ppu->line < kFirstVblankLine - 1 ? 1u : kLastLine + 1u - ppu->line) * kLineDots - pos +
                             kShortestDrawingEnd;
                quiet = std::min(quiet, to_end);
            }
            if (quiet != 0) return quiet;
        }
    }
    // A check that is already due fires on the next dot.
    auto until = [mc](u32 target) { return target > mc ? target - mc : 1u; };
    switch (ppu->mode) {
    case PPU_MODE_OAM_SCAN:
        if (ppu->visible_mode == 0 && mc < 4) return until(mc < 3 ? 3 : 4);
        return until(kOamScanDots);
    case PPU_MODE_DRAWING:
        // Every dot waits out one counted dot or draws at most one pixel,
        // and the line ends with pixel 159.
        if (ppu->pixel_x >= kScreenWidth) return 1;
        return ppu->start_delay + ppu->penalty_dots + (kScreenWidth - ppu->pixel_x);
    case PPU_MODE_HBLANK: {
        if (ppu->visible_mode == 3 && mc == 0) return 1;
        if (ppu->startup == 1) return until(kStartupWaitDots);
        u32 target = ppu->hblank_dots;
        if (ppu->irq_mode != 2 && ppu->startup == 0) {
            if (ppu->line != 143 && ppu->hblank_dots > 0)
                target = ppu->hblank_dots - 1u;
            else if (ppu->line == 143 && cgb_model(ctx) && ppu->hblank_dots >= 4)
                target = ppu->hblank_dots - 4u;
        }
        return until(target);
    }
    case PPU_MODE_VBLANK:
        if (ppu->line == kLastLine && mc < 4) return until(4);
        return until(kLineDots);
    default: return 1;
    }
}

u32 ppu_steady_dots(const PpuState* ppu, bool stat) {
    if (!(ppu->lcdc & 0x80)) return 0xFFFFFFFFu;
    if (ppu->startup != 0) return 0;
    const u32 mc = ppu->mode_cycles;
    auto until = [mc](u32 target) { return target > mc ? target - mc : 0u; };
    switch (ppu->mode) {
    case PPU_MODE_OAM_SCAN:
        // STAT shows mode 2 four dots late on lines 1-143 and mode 3 soon
        // after the scan; LY waits for the scan and a dot for each pixel.
        if (!stat) return until(kOamScanDots) + kScreenWidth;
        return until(ppu->visible_mode == 0 && mc < 4 ? 4 : kOamScanDots);
    case PPU_MODE_DRAWING:
        if (stat && ppu->visible_mode != 3) return until(3);
        return ppu->pixel_x < kScreenWidth ? kScreenWidth - ppu->pixel_x : 0u;
    case PPU_MODE_HBLANK: {
        if (ppu->visible_mode == 3 && mc == 0) return 0;
        // LY moves at the early event (see step_hblank) or at the line's end.
        const bool early = ppu->irq_mode != 2 && ppu->line != 143 && ppu->hblank_dots > 0;
        return until(early ? ppu->hblank_dots - 1u : ppu->hblank_dots);
    }
    case PPU_MODE_VBLANK: return until(ppu->line == kLastLine && mc < 4 ? 4 : kLineDots);
    default: return 0;
    }
}

void ppu_step(PpuState* ppu, GuestContext* ctx, u32 dots) {
    if (dots == 0 || !(ppu->lcdc & 0x80)) return;
    while (dots > 0) {
        switch (ppu->mode) {
        case PPU_MODE_OAM_SCAN: step_oam_scan(ppu, ctx, dots); break;
        case PPU_MODE_DRAWING: step_drawing(ppu, ctx, dots); break;
        case PPU_MODE_HBLANK: step_hblank(ppu, ctx, dots); break;
        case PPU_MODE_VBLANK: step_vblank(ppu, ctx, dots); break;
        default:
            // Only a restored state can hold this; resume in V-blank, which
            // leads back to line 0 without drawing outside the screen.
            ppu->mode = PPU_MODE_VBLANK;
            ppu->visible_mode = 1;
            ppu->irq_mode = 1;
            break;
        }
    }
}
