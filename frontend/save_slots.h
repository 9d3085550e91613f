#pragma once
// Save-state slots 0-9 and snapshots from the keyboard and the menu.
#include <cstddef>

struct GuestContext;

void state_slot_path(char* out, size_t capacity, GuestContext* ctx, int slot);
void save_state_slot(GuestContext* ctx, int slot);
void load_state_slot(GuestContext* ctx, int slot);
void snapshot_with_message(const char* label);
