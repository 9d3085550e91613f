#pragma once
// Entry-point trace ("%d:%04x" lines). PLACEHOLDER form.
#include "core/types.h"

struct GuestContext;

extern char* entry_trace_path;  // --trace-entries, or null
void set_entry_trace_path(const char* path);
void trace_entry(GuestContext* ctx, u16 bank, u16 pc);
