/*
 * Checks the report on interpreter fallbacks that goes to standard error. The tests fill the
 * counters and tables of a fresh context by hand, without running guest code, and match the
 * printed text. Reporting takes two steps: arming hands over the context and the hotspot limit and
 * installs the report as the limit callback, then the report itself, which takes no arguments,
 * prints once and disarms. The performance counter line stands apart and is given its context
 * directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/guest_context.h"
#include "core/switches.h"
#include "diagnostics/fallback_report.h"

using testing::HasSubstr;
using testing::Not;

namespace {

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

// The context must stay alive until the report has printed, as the report gets it from the arming
// call. Capture starts after arming, so the result holds the report's output alone.
std::string report(GuestContext* ctx, i32 limit) {
    fallback_report_arm(ctx, limit);
    testing::internal::CaptureStderr();
    report_interpreter_fallbacks();
    return testing::internal::GetCapturedStderr();
}

TEST(FallbackReport, EmptyRunSaysNothingWasRecorded) {
    CtxPtr ctx(guest_context_create(nullptr));
    const std::string out = report(ctx.get(), 8);
    EXPECT_EQ(out,
              "[INTERP] Fallback inventory: sites=0 dropped=0 complete=yes\n"
              "[INTERP] No interpreter fallback recorded.\n");
}

TEST(FallbackReport, PrintsOnceAndReleasesTheLimitCallback) {
    CtxPtr ctx(guest_context_create(nullptr));
    fallback_report_arm(ctx.get(), 8);
    EXPECT_EQ(limit_exit_callback, &report_interpreter_fallbacks);
    testing::internal::CaptureStderr();
    report_interpreter_fallbacks();
    report_interpreter_fallbacks();
    const std::string out = testing::internal::GetCapturedStderr();
    // The first and the last place of the heading agree, so the second call did not print it
    // again.
    EXPECT_EQ(out.find("[INTERP] Fallback inventory"), out.rfind("[INTERP] Fallback inventory"));
    EXPECT_EQ(limit_exit_callback, nullptr);
    EXPECT_FALSE(fallback_report_armed());
}

TEST(FallbackReport, SitesHotspotsAndLimit) {
    CtxPtr ctx(guest_context_create(nullptr));
    ctx->fallback_site_count = 2;
    // Dropped sites make the inventory partial, which turns complete=yes into complete=no.
    ctx->fallback_sites_dropped = 5;
    // Bank 0x1F prints as three hexadecimal digits, 01F. The 3 after the address is the number of
    // compiled variants, followed by entries, instructions, cycles and the first and last frame.
    ctx->fallback_sites[0] = FallbackSite{1, FALLBACK_BANK_NOT_COMPILED, 0x1F, 0x4ABC, 3, 10, 20, 30, 1, 2};
    ctx->fallback_sites[1] = FallbackSite{1, FALLBACK_WRITABLE_HRAM, 0, 0xFF90, 0, 1, 2, 3, 4, 4};
    ctx->dispatch_fallbacks = 11;
    ctx->interpreter_entries = 12;
    ctx->interpreter_instructions = 13;
    ctx->interpreter_cycles = 14;
    for (int i = 0; i < 10; ++i)
        ctx->hotspots[i] = InterpHotspot{1, 0, static_cast<u16>(0xC000 + i), 1, 1, static_cast<u64>(100 - i), 1};
    ctx->hotspots[1].entries = 0;  // unused entries are skipped without taking a number
    // With a limit of 3, slots 0, 2 and 3 are printed: the skipped slot 1 does not use up the
    // limit either.
    const std::string out = report(ctx.get(), 3);
    EXPECT_THAT(out, HasSubstr("[INTERP] Fallback inventory: sites=2 dropped=5 complete=no\n"));
    EXPECT_THAT(out, HasSubstr("[INTERP] Fallback site #1 01F:4ABC reason=bank_not_compiled entries=10 "
                               "instructions=20 cycles=30 first_frame=1 last_frame=2 compiled_bank_variants=3\n"));
    EXPECT_THAT(out, HasSubstr("[INTERP] Fallback site #2 000:FF90 reason=writable_hram"));
    EXPECT_THAT(out, HasSubstr("[INTERP] Summary: fallbacks=11 interpreter_entries=12 interpreter_instructions=13 "
                               "interpreter_cycles=14\n"));
    EXPECT_THAT(out, HasSubstr("[INTERP] Hotspot #1 000:C000 "));
    EXPECT_THAT(out, HasSubstr("[INTERP] Hotspot #2 000:C002 "));
    EXPECT_THAT(out, HasSubstr("[INTERP] Hotspot #3 000:C003 "));
    EXPECT_THAT(out, Not(HasSubstr("Hotspot #4")));
    EXPECT_THAT(out, Not(HasSubstr("000:C001")));
}

TEST(FallbackReport, CoverageGapAlonePrintsSummaryAndGap) {
    CtxPtr ctx(guest_context_create(nullptr));
    ctx->coverage_gap = 1;
    ctx->coverage_gap_opcode = 0xD3;
    ctx->coverage_gap_bank = 2;
    ctx->coverage_gap_pc = 0x4001;
    // All counts are zero, but a gap is enough to bring the summary and to suppress the sentence
    // that nothing was recorded.
    const std::string out = report(ctx.get(), 0);
    EXPECT_THAT(out, HasSubstr("[INTERP] Summary: fallbacks=0 interpreter_entries=0 interpreter_instructions=0 "
                               "interpreter_cycles=0\n"));
    EXPECT_THAT(out, HasSubstr("[INTERP] Coverage gap: opcode=D3 at 002:4001\n"));
    EXPECT_THAT(out, Not(HasSubstr("No interpreter fallback")));
}

TEST(FallbackReport, PerformanceCounterLineReportsZeros) {
    CtxPtr ctx(guest_context_create(nullptr));
    testing::internal::CaptureStderr();
    report_performance_counters(ctx.get());
    report_performance_counters(nullptr);
    const std::string out = testing::internal::GetCapturedStderr();
    // Two lines were captured; the start of the first and the end of the last are matched, and the
    // counters between are left open.
    EXPECT_THAT(out, testing::StartsWith("[PERF-COUNTERS] available=0 tick_commits=0 tick_cycles=0 "));
    EXPECT_THAT(out, testing::EndsWith("ppu_stable_span_dots=0 audio_samples=0\n"));
}

}  // namespace
