#pragma once
// Interpreter fallback report. PLACEHOLDER form.
struct GuestContext;

void register_fallback_report_context(GuestContext* ctx);
void report_interpreter_fallbacks();
