// Picture-unit trace records. Buffered C output, never flushed per line: the
// trace is for comparing runs afterwards, and a flush per record would
// change how long a traced run takes by orders of magnitude.
#include "video/ppu_trace.h"

#include <cinttypes>
#include <cstdio>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/switches.h"
#include "video/ppu.h"

namespace {

// One-based number of the frame in progress: with completed_frames at 0 the records say frame=1.
// The range check in ppu_trace_enabled uses this same number, so the configured limits match the
// frame= field in the output.
u64 trace_frame(const GuestContext* ctx) { return ctx->completed_frames + 1; }
// Passing a null pointer to %s is undefined, so a missing reason prints as "-", which also keeps
// the field from being empty.
const char* or_dash(const char* text) { return text ? text : "-"; }

}  // namespace

// Gate that every writer calls before touching ctx. Because it rejects a null ctx and a null file,
// the writers can use both without further checks.
bool ppu_trace_enabled(const GuestContext* ctx) {
    if (!ctx || !ctx->ppu_trace_file || !ppu_trace_path) return false;
    // Both limits at zero means no limit. Zero is free for this because numbering starts at 1.
    if (ppu_trace_first_frame == 0 && ppu_trace_last_frame == 0) return true;
    u64 frame = trace_frame(ctx);
    // Both ends are inclusive: with first=2 and last=3, completed_frames of 1 and 2 pass (frames 2
    // and 3), while 3 gives frame 4 and is dropped.
    return frame >= ppu_trace_first_frame && frame <= ppu_trace_last_frame;
}

void ppu_trace_line(GuestContext* ctx, u8 ly, u8 mode, u8 lcdc, u8 stat, u8 scx, u8 scy, u8 wx, u8 wy, u8 bgp,
                    u8 obp0, u8 obp1, u8 window_line, u8 window_triggered) {
    if (!ppu_trace_enabled(ctx)) return;
    const PpuState* p = ctx->ppu;
    // Without a PpuState both derived modes fall back to the caller's mode, and the dot and sprite
    // counts below print as 0, so the record keeps the same fields.
    unsigned visible = p ? p->visible_mode : mode;
    unsigned irq = p ? p->irq_mode : mode;
    std::fprintf(ctx->ppu_trace_file,
                 "[PPU-LINE] frame=%" PRIu64
                 " cyc=%u ly=%u mode=%u visible_mode=%u irq_mode=%u mode3_dots=%u hblank_dots=%u sprites=%u "
                 "lcdc=%02X stat=%02X scx=%u scy=%u wx=%u wy=%u bgp=%02X obp0=%02X obp1=%02X window_line=%u "
                 "window_triggered=%u\n",
                 trace_frame(ctx), ctx->frame_cycles, ly, mode, visible, irq, p ? p->mode3_dots : 0u,
                 p ? p->hblank_dots : 0u, p ? p->sprites : 0u, lcdc, stat, scx, scy, wx, wy, bgp, obp0, obp1,
                 window_line, window_triggered);
}

// Both values come from the caller; nothing is read back from addr here, so the call may come
// before or after the store.
void ppu_trace_write(GuestContext* ctx, u16 addr, u8 old_value, u8 new_value, u8 ly, u8 mode) {
    if (!ppu_trace_enabled(ctx)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[PPU-WRITE] frame=%" PRIu64 " cyc=%u ly=%u mode=%u addr=%04X old=%02X new=%02X\n", trace_frame(ctx),
                 ctx->frame_cycles, ly, mode, addr, old_value, new_value);
}

// Takes no ly or mode arguments, unlike the other writers: they come from the LY (0x44) and STAT
// (0x41) registers in io. The mode is the low two bits of STAT, so 0x86 prints as mode=2.
void ppu_trace_oam_snapshot(GuestContext* ctx, const char* reason) {
    if (!ppu_trace_enabled(ctx)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[OAM-SNAPSHOT] frame=%" PRIu64 " cyc=%u pc=%04X bank=%u ly=%u mode=%u reason=%s\n",
                 trace_frame(ctx), ctx->frame_cycles, ctx->pc, rom_bank_for_address(ctx, ctx->pc), ctx->io[0x44],
                 ctx->io[0x41] & 3u, or_dash(reason));
    // OAM holds 40 sprites of 4 bytes each, so the last entry starts at offset 156 and ends at
    // 159. A null oam still yields 40 rows, all zeros, keeping every snapshot the same length.
    for (int i = 0; i < 40; ++i) {
        const u8* e = ctx->oam ? ctx->oam + i * 4 : nullptr;
        std::fprintf(ctx->ppu_trace_file, "[OAM] frame=%" PRIu64 " idx=%02d y=%02X x=%02X tile=%02X flags=%02X\n",
                     trace_frame(ctx), i, e ? e[0] : 0u, e ? e[1] : 0u, e ? e[2] : 0u, e ? e[3] : 0u);
    }
}

// The stat value is the caller's, but if= and ie= are read from io at the moment of the call, so
// moving a call across an interrupt flag update changes what is logged.
void ppu_trace_stat_check(GuestContext* ctx, const char* reason, u8 ly, u8 mode, u8 stat, u8 state, u8 enable,
                          u8 active, u8 prev, u8 line) {
    if (!ppu_trace_enabled(ctx)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[STAT-CHECK] frame=%" PRIu64
                 " cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X if=%02X ie=%02X reason=%s state=%X enable=%X "
                 "active=%X prev=%u line=%u\n",
                 trace_frame(ctx), ctx->frame_cycles, ctx->pc, rom_bank_for_address(ctx, ctx->pc), ly, mode, stat,
                 ctx->io[0x0F], ctx->io[kIoIE], or_dash(reason), state, enable, active, prev, line);
}

// The caller supplies IF from both sides of the request, since io can hold only one of them at the
// time of the call. A newly raised STAT interrupt shows as bit 1 changing, for example
// if_before=E0 and if_after=E2.
void ppu_trace_stat_request(GuestContext* ctx, const char* reason, u8 ly, u8 mode, u8 stat, u8 active, u8 if_before,
                            u8 if_after) {
    if (!ppu_trace_enabled(ctx)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[STAT-REQ] frame=%" PRIu64
                 " cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X reason=%s active=%X if_before=%02X if_after=%02X\n",
                 trace_frame(ctx), ctx->frame_cycles, ctx->pc, rom_bank_for_address(ctx, ctx->pc), ly, mode, stat,
                 or_dash(reason), active, if_before, if_after);
}
