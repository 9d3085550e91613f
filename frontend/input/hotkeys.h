#pragma once
// Edge-triggered hotkey actions and the emulation speed in force.
struct GuestContext;

// After every change of held states: runs the actions 9-17 on their press,
// follows fast forward and decides the dash.
void process_hotkeys(GuestContext* ctx);
// 500 at maximum speed, at least 250 while fast forward is held, at least
// the dash speed while dashing, else the base speed.
int effective_speed_percent();
