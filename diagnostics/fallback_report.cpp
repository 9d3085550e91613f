#include "diagnostics/fallback_report.h"

#include "core/guest_context.h"

static GuestContext* g_report_ctx = nullptr;

void register_fallback_report_context(GuestContext* ctx) { g_report_ctx = ctx; }
void report_interpreter_fallbacks() {}
