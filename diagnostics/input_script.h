#pragma once
// Scripted input (--input) and input recording (--record-input).
//
// A script is a comma-separated list of tokens "when:buttons:duration":
// when is a frame count (optionally prefixed F), a cycle count prefixed C,
// or a periodic cycle window "Pstart-end/period"; buttons are letters of
// U D L R A B S (Start) T (Select); duration is frames or cycles held. A
// recording is a script of cycle-anchored tokens, so it replays with --input.
#include "core/types.h"

struct GuestContext;

constexpr int kInputScriptMax = 2048;

struct InputScriptEntry {
    u32 anchor;    // 0 frames (presented guest frames), 1 guest cycles
    u64 start;
    u64 end;       // periodic: the last press may begin here; others: start
    u64 period;    // cycles between presses; 0 = once
    u64 duration;  // at least 1; below the period for periodic entries
    u8 directions; // active-low: bit 0 Right, 1 Left, 2 Up, 3 Down
    u8 buttons;    // active-low: bit 0 A, 1 B, 2 Select, 3 Start
};

struct InputScriptTable {
    i32 count;
    InputScriptEntry entries[kInputScriptMax];
};

// Written only by input_script_install.
extern InputScriptTable input_script_table;

// Replaces the table; on any refusal prints why and leaves it empty. A null
// script empties it and succeeds.
bool input_script_install(const char* script);
// Starts recording to path (ending any recording in progress). The first
// call registers input_record_atexit with the C runtime. False, with a
// message, when the file cannot be opened. A null path ends recording and
// forgets an earlier failure.
bool input_record_start(const char* path);
// A recording of this run could not be written (reported when it happened);
// the run ends and exits with a non-zero status.
bool input_record_failed();
// Event poll: sets the script masks of the frontend from the entries active
// now and raises the joypad interrupt for newly pressed scripted lines.
void input_script_apply(GuestContext* ctx);
// Event poll: extends or writes out the recorded run of host inputs.
void input_record_poll(GuestContext* ctx);
// Platform shut-down: writes the pending run and closes the file.
void input_record_shutdown();

// The AND of the masks of every entry active at guest cycle t and presented
// frame f; 0xFF each when none is.
void input_script_masks(u64 t, u64 f, u8* directions, u8* buttons);

// The recorder's poll step with the time and host nibbles given.
void input_record_observe(u64 t, u8 host_directions, u8 host_buttons);
// Writes the pending run as a token when it held a press.
void input_record_flush_run();
// Exit hook: the pending run, a line feed, then the file is closed.
void input_record_atexit();
// A recording file is open.
bool input_record_active();

// Parser helpers. trim_in_place cuts trailing white space in place and
// returns the first non-space character; parse_u64_strict accepts only a
// non-empty run of digits whose value fits in 64 bits.
char* trim_in_place(char* text);
bool parse_u64_strict(const char* text, u64* out);
