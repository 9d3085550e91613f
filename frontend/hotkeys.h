#pragma once
// Edge-triggered hotkey actions and the emulation speed in force.
struct GuestContext;

void process_hotkeys(GuestContext* ctx);
int effective_speed_percent();
