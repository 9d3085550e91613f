/*
 * Keeps its own copy of a trace path and writes guest entry points to the context's trace file as
 * decimal bank and hexadecimal address.
 */
#include "diagnostics/entry_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/guest_context.h"

char* entry_trace_path = nullptr;

void set_entry_trace_path(const char* path) {
    std::free(entry_trace_path);
    entry_trace_path = path ? strdup(path) : nullptr;
}

void trace_entry(GuestContext* ctx, u16 bank, u16 pc) {
    if (ctx->entry_trace_enabled == 1 && ctx->entry_trace_file)
        std::fprintf(ctx->entry_trace_file, "%d:%04x\n", bank, pc);
}
