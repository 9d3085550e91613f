// DMG OAM corruption: accesses to FE00-FEFF during OAM scan recombine the
// row being scanned with the rows before it.
#include "core/oam_bug.h"

#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"
#include "video/ppu.h"

namespace {

constexpr u32 kRows = 20;

// OAM is treated as 20 rows of 8 bytes, each holding four little-endian words: word 2 of row 3 is
// bytes 28 and 29.
inline u16 word(const u8* oam, u32 row, u32 j) {
    return static_cast<u16>(oam[8 * row + 2 * j] | (oam[8 * row + 2 * j + 1] << 8));
}

inline void set_word(u8* oam, u32 row, u32 j, u16 v) {
    oam[8 * row + 2 * j] = static_cast<u8>(v);
    oam[8 * row + 2 * j + 1] = static_cast<u8>(v >> 8);
}

inline void copy_row(u8* oam, u32 to, u32 from) { std::memcpy(oam + 8 * to, oam + 8 * from, 8); }

// Row 1-19 that the scan is reading, or 0 when the access corrupts nothing.
u32 corrupted_row(const GuestContext* ctx) {
    const PpuState* p = ctx->ppu;
    if (!p || ctx->config.model != 0) return 0;
    if (!(p->lcdc & 0x80) || p->ly >= 144) return 0;
    u32 e;
    if (p->mode == 2) {
        // The scan spends four dots on a row: dot 13 gives e = 26 and so row 4. Dots 76 to 79 give
        // e above 151 and corrupt nothing. The result starts at 1, because 0 means no corruption
        // and the first row has none before it to mix with.
        e = 2 * p->mode_cycles;
    } else if (p->mode == 0 && p->startup == 1) {
        if (p->mode_cycles < 6) return 0;
        // With startup set, the same sequence runs six dots later, in mode 0: dot 6 is row 1 and
        // dot 81 is row 19.
        e = 2 * p->mode_cycles - 12;
    } else {
        return 0;
    }
    if (e > 151) return 0;
    return e / 8 + 1;
}

// A null context still traces, with zeros for everything but the address.
void trace_access(const GuestContext* ctx, const char* kind, u16 address, u32 row) {
    if (trace_enabled != 1) return;
    const PpuState* p = ctx ? ctx->ppu : nullptr;
    // The row is printed as its byte offset in OAM: row 4 shows as 32, no row as none/0.
    std::fprintf(stderr,
                 "[OAM-BUG] access=%s addr=%04X model=%u ly=%u mode=%u visible=%u startup=%u dot=%u row=%s%zu "
                 "cycles=%u pc=%04X\n",
                 kind, address, ctx ? ctx->config.model : 0u, p ? p->ly : 0u, p ? p->mode : 0u, p ? p->visible_mode : 0u,
                 p ? p->startup : 0u, p ? p->mode_cycles : 0u, row ? "" : "none/", static_cast<size_t>(8 * row),
                 ctx ? ctx->cycles : 0u, ctx ? ctx->pc : 0u);
}

}  // namespace

void oam_bug_write(GuestContext* ctx, u16 address) {
    if (address < 0xFE00 || address > 0xFEFF) return;
    // The row depends on the picture unit's current mode and dot, so its deferred cycles must run
    // first; a lagging dot would pick the wrong row.
    if (ctx) guest_sync_deferred(ctx);
    const u32 r = ctx ? corrupted_row(ctx) : 0;
    trace_access(ctx, "write", address, r);
    if (r == 0 || r >= kRows) return;
    u8* oam = ctx->oam;
    const u16 x = word(oam, r, 0), d = word(oam, r - 1, 0), c = word(oam, r - 1, 2);
    // A bitwise majority of the three words: x = 00FF, d = 0F0F and c = 3333 give 033F. The loop
    // below starts at word 1 to keep this result and takes the rest from the preceding row.
    set_word(oam, r, 0, static_cast<u16>(((x ^ c) & (d ^ c)) ^ c));
    for (u32 j = 1; j < 4; ++j) set_word(oam, r, j, word(oam, r - 1, j));
}

void oam_bug_read(GuestContext* ctx, u16 address) {
    if (address < 0xFE00 || address > 0xFEFF) return;
    if (ctx) guest_sync_deferred(ctx);
    const u32 r = ctx ? corrupted_row(ctx) : 0;
    trace_access(ctx, "read", address, r);
    if (r == 0 || r >= kRows) return;
    u8* oam = ctx->oam;
    const u16 x = word(oam, r, 0), d = word(oam, r - 1, 0), c = word(oam, r - 1, 2);
    if (r & 1) {
        // Odd rows mix with the preceding row only, and both rows end up identical.
        const u16 v = static_cast<u16>(d | (x & c));
        set_word(oam, r - 1, 0, v);
        set_word(oam, r, 0, v);
        copy_row(oam, r, r - 1);
        return;
    }
    // Only even rows reach back two and four rows; rows 1-3 never read
    // before row 0.
    const u16 b = word(oam, r - 2, 0);
    // Rows 2, 6, 10, 14 and 18: the mixed word goes into row r - 1, which then overwrites the rows
    // on both sides of it.
    if (r % 4 == 2) {
        set_word(oam, r - 1, 0, static_cast<u16>((x & c & b) | ((x | c | b) & d)));
        copy_row(oam, r - 2, r - 1);
        copy_row(oam, r, r - 1);
        return;
    }
    // Rows 4, 8, 12 and 16 remain, so r - 4 is at least 0. Each has its own formula; row 8 also
    // draws on the second words of the two rows before it.
    const u16 a = word(oam, r - 4, 0);
    u16 v;
    switch (r) {
    case 4: v = static_cast<u16>((a & b & c & x) | (d & (a | b | c | x))); break;
    case 8: {
        const u16 f = word(oam, r - 1, 1), g = word(oam, r - 2, 1);
        v = static_cast<u16>((a & b & c) | ((a | b | c | (~f & g) | x) & d));
        break;
    }
    case 12: v = static_cast<u16>((a & b & c) | (d & (a | b | c | x))); break;
    default: v = static_cast<u16>(d | (a & b & c & x)); break;  // 16
    }
    // Row r - 1 is the source of the next three copies, so it must hold v before they start.
    set_word(oam, r - 1, 0, v);
    copy_row(oam, r - 2, r - 1);
    copy_row(oam, r - 4, r - 1);
    copy_row(oam, r, r - 1);
    // Row 16 already equals row 15 here, so rows 0, 12, 14, 15 and 16 end up the same.
    if (r == 16) copy_row(oam, 0, 16);
}

void trace_oam_write(GuestContext* ctx, u16 address, u8 value, bool accepted, const char* reason) {
    if (!ppu_trace_active(ctx)) return;
    std::fprintf(ctx->ppu_trace_file,
                 "[OAM-WRITE] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u addr=%04X val=%02X accepted=%u "
                 "reason=%s\n",
                 static_cast<unsigned long long>(ctx->completed_frames + 1), ctx->frame_cycles, ctx->pc,
                 rom_bank_for_address(ctx, ctx->pc), ctx->io[0x44], ctx->io[0x41] & 3u, address, value,
                 accepted ? 1u : 0u, reason ? reason : "-");
}
