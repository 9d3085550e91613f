#pragma once
// Save-state slots 0-9 (1-10 on screen) and snapshots from the keyboard and
// the menu.
#include <cstddef>

struct GuestContext;

// The slot's file in the save folder: the save title (else the cartridge
// title's printable start, else "game") with ".state<slot + 1>". Empty when
// the path does not fit. capacity should be 512.
void state_slot_path(char* out, size_t capacity, GuestContext* ctx, int slot);
// Marks FrontendState.slot_message as just set, for the notice over the
// game; every writer of the message calls it.
void slot_message_posted();
// Both set FrontendState.slot_message to the outcome.
void save_state_slot(GuestContext* ctx, int slot);
void load_state_slot(GuestContext* ctx, int slot);
// A state snapshot of the attached context; the result text goes to
// FrontendState.snapshot_message.
void snapshot_with_message(const char* label);
