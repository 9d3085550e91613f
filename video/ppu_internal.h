#pragma once
// Helpers shared by the picture unit's own files; nothing outside video/.
#include "core/guest_context.h"
#include "video/ppu.h"

enum class PpuPersonality { Dmg, Compatibility, CgbNative };

inline PpuPersonality ppu_personality(const GuestContext* ctx) {
    if (!ctx || ctx->config.model != 1) return PpuPersonality::Dmg;
    return ctx->config.cgb_compatibility_mode ? PpuPersonality::Compatibility : PpuPersonality::CgbNative;
}

// STAT mode bits and coincidence from the current state, mirrored to FF41/FF44.
void ppu_refresh_stat(PpuState* ppu, GuestContext* ctx);
// As above, but the coincidence bit may fall and never rise.
void ppu_refresh_stat_holding_coincidence(PpuState* ppu, GuestContext* ctx);
// V-blank frame completion (once between two ppu_begin_frame calls).
void ppu_complete_frame(PpuState* ppu, GuestContext* ctx);
// One drawing dot; true once pixel 159 has been drawn.
bool ppu_draw_dot(PpuState* ppu, GuestContext* ctx);
// Draws as much of the line as the call allows (up to pixel 158), objects
// and window included; returns the dots used (0 = not taken).
u32 ppu_try_fast_path(PpuState* ppu, GuestContext* ctx, u32 dots_left);
