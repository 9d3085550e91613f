#pragma once
// Picture-unit trace records, written to the context's trace file while the
// current frame lies in the trace window. Every call is safe without a file.
#include "core/types.h"

struct GuestContext;

// True when records would be written now.
bool ppu_trace_enabled(const GuestContext* ctx);

// [PPU-LINE] at the end of a line's drawing (mode still 3).
void ppu_trace_line(GuestContext* ctx, u8 ly, u8 mode, u8 lcdc, u8 stat, u8 scx, u8 scy, u8 wx, u8 wy, u8 bgp,
                    u8 obp0, u8 obp1, u8 window_line, u8 window_triggered);
// [PPU-WRITE] after a picture-unit register write.
void ppu_trace_write(GuestContext* ctx, u16 addr, u8 old_value, u8 new_value, u8 ly, u8 mode);
// [OAM-SNAPSHOT] followed by one [OAM] line per entry.
void ppu_trace_oam_snapshot(GuestContext* ctx, const char* reason);
// [STAT-CHECK] at every STAT line evaluation.
void ppu_trace_stat_check(GuestContext* ctx, const char* reason, u8 ly, u8 mode, u8 stat, u8 state, u8 enable,
                          u8 active, u8 prev, u8 line);
// [STAT-REQ] when an evaluation requests the STAT interrupt.
void ppu_trace_stat_request(GuestContext* ctx, const char* reason, u8 ly, u8 mode, u8 stat, u8 active, u8 if_before,
                            u8 if_after);
