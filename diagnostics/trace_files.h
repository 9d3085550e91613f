#pragma once
// Trace files of differential runs. Both contexts trace, each into files of
// its own: the interpreter context writes to the configured entry-trace and
// picture-unit-trace paths with a suffix, so the two contexts' buffered
// lines never land in one file.
struct GuestContext;
struct RuntimeOptions;

constexpr const char* kInterpreterTraceSuffix = ".interpreter";

// guest_context_create, with every trace path the context opens given the
// suffix; its "[ZEPH] Tracing ..." start-up lines name those files. Call it
// after the first context exists (which reads the trace environment).
GuestContext* guest_context_create_traced_with_suffix(const RuntimeOptions* options, const char* suffix);
