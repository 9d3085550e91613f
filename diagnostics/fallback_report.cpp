/*
 * Prints end-of-run reports about interpreter fallbacks and performance counters to standard
 * error. Arming stores a context in one shared record and hooks the inventory report both to
 * limit_exit_callback and to the C runtime's exit handlers; whichever runs first prints the tables
 * and disarms the record, so the other finds nothing to do. The performance line is independent of
 * that record and reads the context passed to it.
 */
#include "diagnostics/fallback_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"
#include "dispatch/fallback.h"

namespace {

struct FallbackReport {
    GuestContext* context = nullptr;
    i32 hotspot_limit = 8;
    u8 armed = 0;
};

FallbackReport g_report;
// Stays true after a disarm, since an atexit handler cannot be removed; arming again therefore
// reuses the registered handler instead of stacking another.
bool g_exit_handler_registered = false;

void exit_handler() { report_interpreter_fallbacks(); }

}  // namespace

// The context is kept by pointer and read as late as process exit, so it must stay alive until the
// report has run or fallback_report_disarm is called. Arming again replaces both context and
// limit.
void fallback_report_arm(GuestContext* ctx, i32 hotspot_limit) {
    g_report.context = ctx;
    g_report.hotspot_limit = hotspot_limit;
    g_report.armed = 1;
    limit_exit_callback = report_interpreter_fallbacks;
    if (!g_exit_handler_registered) {
        g_exit_handler_registered = true;
        std::atexit(exit_handler);
    }
}

void fallback_report_disarm() {
    g_report.context = nullptr;
    g_report.armed = 0;
    // Clears the callback only while it still points here, so one installed by other code since
    // then survives.
    if (limit_exit_callback == report_interpreter_fallbacks) limit_exit_callback = nullptr;
}

bool fallback_report_armed() { return g_report.armed != 0; }

void report_interpreter_fallbacks() {
    GuestContext* ctx = g_report.context;
    if (!g_report.armed || !ctx) return;

    std::fprintf(stderr, "[INTERP] Fallback inventory: sites=%u dropped=%" PRIu64 " complete=%s\n",
                 static_cast<unsigned>(ctx->fallback_site_count), ctx->fallback_sites_dropped,
                 ctx->fallback_sites_dropped == 0 ? "yes" : "no");
    // Bounds the walk by the table's size even if the recorded count is larger.
    const u32 count = ctx->fallback_site_count <= kFallbackSiteCount ? ctx->fallback_site_count : kFallbackSiteCount;
    for (u32 i = 0; i < count; ++i) {
        const FallbackSite& s = ctx->fallback_sites[i];
        if (!s.used) continue;
        // The number printed is the table position, so a skipped slot leaves a gap: with the
        // second slot unused, #1 is followed by #3.
        std::fprintf(stderr,
                     "[INTERP] Fallback site #%u %03X:%04X reason=%s entries=%" PRIu64 " instructions=%" PRIu64
                     " cycles=%" PRIu64 " first_frame=%" PRIu64 " last_frame=%" PRIu64 " compiled_bank_variants=%u\n",
                     i + 1, static_cast<unsigned>(s.bank), static_cast<unsigned>(s.pc), fallback_reason_name(s.reason),
                     s.entries, s.instructions, s.cycles, s.first_frame, s.last_frame,
                     static_cast<unsigned>(s.compiled_bank_variants));
    }

    if (ctx->dispatch_fallbacks == 0 && ctx->interpreter_entries == 0 && !ctx->coverage_gap) {
        std::fprintf(stderr, "[INTERP] No interpreter fallback recorded.\n");
    } else {
        std::fprintf(stderr,
                     "[INTERP] Summary: fallbacks=%" PRIu64 " interpreter_entries=%" PRIu64
                     " interpreter_instructions=%" PRIu64 " interpreter_cycles=%" PRIu64 "\n",
                     ctx->dispatch_fallbacks, ctx->interpreter_entries, ctx->interpreter_instructions,
                     ctx->interpreter_cycles);
        i32 printed = 0;
        for (const InterpHotspot& h : ctx->hotspots) {
            // The limit counts printed lines, not slots examined, and hotspots come out in table
            // order, not sorted by cost. Zero or less prints none.
            if (printed >= g_report.hotspot_limit) break;
            if (!h.used || h.entries == 0) continue;
            ++printed;
            std::fprintf(stderr,
                         "[INTERP] Hotspot #%d %03X:%04X entries=%" PRIu64 " instructions=%" PRIu64 " cycles=%" PRIu64
                         " last_frame=%" PRIu64 "\n",
                         printed, static_cast<unsigned>(h.bank), static_cast<unsigned>(h.pc), h.entries,
                         h.instructions, h.cycles, h.last_frame);
        }
        if (ctx->coverage_gap) {
            std::fprintf(stderr, "[INTERP] Coverage gap: opcode=%02X at %03X:%04X\n",
                         static_cast<unsigned>(ctx->coverage_gap_opcode), static_cast<unsigned>(ctx->coverage_gap_bank),
                         static_cast<unsigned>(ctx->coverage_gap_pc));
        }
    }
    fallback_report_disarm();
}

void report_performance_counters(GuestContext* ctx) {
    if (!ctx) return;
    // Runs pending audio work first, so whatever it adds to the counters is in the line printed
    // below.
    if (ctx->apu) apu_flush_pending(ctx);
    const PerfCounters& p = ctx->perf;
    std::fprintf(stderr,
                 "[PERF-COUNTERS] available=0 tick_commits=%" PRIu64 " tick_cycles=%" PRIu64
                 " generated_safepoints=%" PRIu64 " direct_transitions=%" PRIu64 " indirect_dispatches=%" PRIu64
                 " generic_reads=%" PRIu64 " specialized_reads=%" PRIu64 " generic_writes=%" PRIu64
                 " specialized_writes=%" PRIu64 " interpreter_fallbacks=%" PRIu64 " ppu_tick_calls=%" PRIu64
                 " ppu_dots=%" PRIu64 " ppu_draw_dots=%" PRIu64 " ppu_rendered_pixels=%" PRIu64
                 " ppu_stable_spans=%" PRIu64 " ppu_stable_span_dots=%" PRIu64 " audio_samples=%" PRIu64 "\n",
                 p.tick_commits, p.tick_cycles, p.generated_safepoints, p.direct_transitions, p.indirect_dispatches,
                 p.generic_reads, p.specialized_reads, p.generic_writes, p.specialized_writes, p.interpreter_fallbacks,
                 p.ppu_tick_calls, p.ppu_dots, p.ppu_draw_dots, p.ppu_rendered_pixels, p.ppu_stable_spans,
                 p.ppu_stable_span_dots, p.audio_samples);
}
