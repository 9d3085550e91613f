#pragma once
// Scripted input (--input) and input recording (--record-input).
struct GuestContext;

bool input_script_install(const char* script);
void input_record_start(const char* path);
// Event poll: sets the script masks of the frontend from the entries active
// now and raises the joypad interrupt for newly pressed scripted lines.
void input_script_apply(GuestContext* ctx);
// Event poll: extends or writes out the recorded run of host inputs.
void input_record_poll(GuestContext* ctx);
// Platform shut-down: writes the pending run and closes the file.
void input_record_shutdown();
