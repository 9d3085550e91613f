#pragma once
// The execution-state JSON of --dump-state: registers, counters, clock and a
// few memory windows, one member per line, for scripts that compare runs.
struct GuestContext;

// False without a file when ctx or path is missing or the file cannot be
// created; a document that was not written completely is deleted.
bool write_state_json(const GuestContext* ctx, const char* path);
