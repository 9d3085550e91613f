// Full-coverage translation of code that no trace from reset reaches: an
// entry into the middle of a translated instruction, data the guest really
// runs, a call into a bank the call site cannot name, and the one-hit-kill
// hooks reached through JP (HL). All of it runs translated, with no
// interpreter fallback, and ends in the interpreter's machine state.
#include <gtest/gtest.h>

#include <memory>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "coverage_image.h"
#include "diagnostics/differential.h"
#include "frontend/settings/settings.h"
#include "reference_run.h"
#include "translated/translation_image.h"

namespace {

struct ContextDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using Context = std::unique_ptr<GuestContext, ContextDeleter>;

Context make_context(u32 model) {
    static const RomBuilder rom = coverage::build();
    RuntimeOptions opts{};
    opts.model = model;
    Context ctx(guest_context_create(&opts));
    EXPECT_TRUE(ctx);
    EXPECT_TRUE(guest_context_load_rom(ctx.get(), rom.data(), rom.size()));
    ctx->mbc_type = rom.bytes[0x147];
    guest_context_reset(ctx.get());
    return ctx;
}

class TranslatedCoverage : public testing::Test {
protected:
    void SetUp() override { switches_reset(); }
    void TearDown() override {
        switches_reset();
        settings.one_hit_kill = 0;
    }
};

u8 result(GuestContext* ctx, int i) { return ctx->wram[coverage::kResults - 0xC000 + i]; }

TEST_F(TranslatedCoverage, TranslationWasMadeFromThisImage) {
    EXPECT_EQ(translation_image_size, coverage::build().size());
}

// Slices of varying budgets against the interpreter, whole states compared.
TEST_F(TranslatedCoverage, UntracedCodeRunsTranslatedAndMatchesInterpreter) {
    static const u32 kBudgets[] = {4, 12, 68, 400, 996, 28, 132, 8};
    for (u32 model : {0u, 1u}) {
        SCOPED_TRACE(model ? "CGB" : "DMG");
        fallback_recording = 1;
        Context tr = make_context(model), ref = make_context(model);
        bool reached_end = false;
        for (size_t i = 0; i < 5000 && !reached_end; ++i) {
            guest_run(tr.get(), kBudgets[i % std::size(kBudgets)]);
            if (tr->cycles != ref->cycles) reference::run(ref.get(), tr->cycles - ref->cycles);
            tr->stopped = ref->stopped = 0;
            char text[256];
            ASSERT_TRUE(diff_compare_machines(tr.get(), ref.get(), true, text, sizeof text))
                << "slice " << i << " ending at pc " << std::hex << tr->pc << ": " << text;
            if (tr->frame_done) {
                guest_begin_frame(tr.get());
                guest_begin_frame(ref.get());
            }
            reached_end = tr->pc == coverage::kEnd;
        }
        ASSERT_TRUE(reached_end) << "pc " << std::hex << tr->pc;
        EXPECT_EQ(tr->fallback_site_count, 0u) << "first fallback at " << std::hex << tr->fallback_sites[0].bank
                                               << ":" << tr->fallback_sites[0].pc;
        EXPECT_EQ(tr->dispatch_fallbacks, 0u);
        EXPECT_EQ(tr->interpreter_instructions, 0u);
        EXPECT_GT(ref->interpreter_instructions, 40u);
        const u8 expected[8] = {0x3E, 0x07, 0x3E, 0x99, 0x55, coverage::kEBefore, coverage::kEBefore,
                                coverage::kEBefore};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(result(tr.get(), i), expected[i]) << "result " << i;
    }
}

// The hooks are entries of bank 13 although only JP (HL) reaches them.
TEST_F(TranslatedCoverage, HooksReachedThroughComputedJumpRunTranslated) {
    fallback_recording = 1;
    settings.one_hit_kill = 1;
    Context tr = make_context(0);
    for (int i = 0; i < 200 && tr->pc != coverage::kEnd; ++i) guest_run(tr.get(), 1000);
    ASSERT_EQ(tr->pc, coverage::kEnd);
    EXPECT_EQ(tr->fallback_site_count, 0u);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(result(tr.get(), i), 0xFF) << "hook " << i - 5;
}

}  // namespace
