#pragma once
// Built-in cheats and GameShark codes, written into work RAM and high RAM.
struct GuestContext;

void cheats_apply_frame(GuestContext* ctx);
