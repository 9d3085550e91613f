#pragma once
// Entry-point trace: one "%d:%04x" line (bank, address) per block entry of
// the dispatcher and the interpreter. Its lines seed the translator.
#include "core/types.h"

struct GuestContext;

extern char* entry_trace_path;  // --trace-entries, or null
void trace_entry(GuestContext* ctx, u16 bank, u16 pc);
