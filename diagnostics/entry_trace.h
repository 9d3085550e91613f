#pragma once
// Entry-point trace: the machine's side is declared in core/entry_trace_hook.h.
#include "core/entry_trace_hook.h"

void set_entry_trace_path(const char* path);
