#include "diagnostics/trace_files.h"

#include <string>

#include "core/guest_context.h"
#include "core/switches.h"
#include "diagnostics/entry_trace.h"

GuestContext* guest_context_create_traced_with_suffix(const RuntimeOptions* options, const char* suffix) {
    // The context creator opens whatever these name; they are restored at once,
    // so every later reader still sees the configured paths.
    if (!suffix) suffix = "";
    char* const entry = entry_trace_path;
    char* const ppu = ppu_trace_path;
    std::string entry_own = entry ? std::string(entry) + suffix : std::string();
    std::string ppu_own = ppu ? std::string(ppu) + suffix : std::string();
    if (entry) entry_trace_path = entry_own.data();
    if (ppu) ppu_trace_path = ppu_own.data();
    GuestContext* ctx = guest_context_create(options);
    entry_trace_path = entry;
    ppu_trace_path = ppu;
    return ctx;
}
