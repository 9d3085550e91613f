#pragma once
// End-of-run reports on standard error: the interpreter fallback inventory
// (printed at most once, whichever caller comes first) and the performance
// counter line.
#include "core/types.h"

struct GuestContext;

// Arms the fallback report for a context. Registers the report with the C
// runtime's exit handlers once per process and points limit_exit_callback at it.
void fallback_report_arm(GuestContext* ctx, i32 hotspot_limit);
void fallback_report_disarm();
bool fallback_report_armed();
void report_interpreter_fallbacks();
void report_performance_counters(GuestContext* ctx);
