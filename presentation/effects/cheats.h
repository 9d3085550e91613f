#pragma once
// Built-in cheats for this game and GameShark codes, written straight into
// the work RAM and high RAM arrays (never through the bus) on the main
// thread while the guest is not running. The custom codes last for the run.
#include "core/types.h"

struct GuestContext;

constexpr int kMaxCustomCheatCodes = 32;

struct CustomCheatCode {
    char name[64];  // NUL-terminated, at most 63 characters
    char code[32];  // as typed, at most 31 characters; checked only when applied
    u8 enabled;     // applied when 1; the menu's checkbox writes 0 or 1
};

struct CheatEngine {
    CustomCheatCode custom_codes[kMaxCustomCheatCodes];  // in the order added
    i32 custom_code_count;
};

extern CheatEngine cheat_engine;

// Once per presented picture: the built-in cheats switched on in the
// settings (while a game is in progress), then every enabled custom code.
void cheats_apply_frame(GuestContext* ctx);
// One code "TTVVLLHH" (spaces, tabs and '-' ignored): type 01 or 9x (x: the
// work-RAM bank for $D000-$DFFF, 0 = the mapped bank), value VV at HHLL.
// Codes that do not parse, and addresses outside work RAM and high RAM,
// write nothing.
void cheat_apply_gameshark_code(GuestContext* ctx, const char* code);
// False, with nothing changed, when code is null or the list is full. An
// empty name becomes "Custom Cheat"; texts are cut to their fields.
bool cheat_add_custom_code(const char* name, const char* code, u8 enabled);
// Out-of-range indexes change nothing.
void cheat_remove_custom_code(int index);
