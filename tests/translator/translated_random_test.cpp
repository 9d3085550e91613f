// Translated pseudo-random code against the interpreter: the differential
// tester's steps and budgeted slices from reset, on both models.
#include <gtest/gtest.h>

#include <memory>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "diagnostics/differential.h"
#include "reference_run.h"
#include "synthetic_image.h"

namespace {

struct ContextDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using Context = std::unique_ptr<GuestContext, ContextDeleter>;

Context make_context(u32 model) {
    static const RomBuilder rom = synthetic::build_random();
    RuntimeOptions opts{};
    opts.model = model;
    opts.audio_enabled = 1;
    opts.serial_enabled = 1;
    Context ctx(guest_context_create(&opts));
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    ctx->mbc_type = rom.bytes[0x147];
    guest_context_reset(ctx.get());
    return ctx;
}

class RandomCode : public testing::TestWithParam<u32> {
protected:
    void SetUp() override { switches_reset(); }
    void TearDown() override { switches_reset(); }
};

// While an OAM DMA runs the interpreter fetches ROM code through the bus,
// which then conflicts, but translated code has its bytes fixed when it was
// translated; real code waits in high RAM. The runs end at the first DMA.
bool dma_under_way(const GuestContext* c) { return c->dma.active || c->dma.start_pending; }

TEST_P(RandomCode, StepsMatchInterpreter) {
    Context tr = make_context(GetParam()), ref = make_context(GetParam());
    char text[256];
    u64 steps = 0;
    for (; steps < 300000 && !dma_under_way(tr.get()); ++steps) {
        guest_step(tr.get(), false);
        guest_step(ref.get(), true);
        ASSERT_TRUE(diff_compare_machines(tr.get(), ref.get(), false, text, sizeof text))
            << "step " << steps + 1 << " ending at pc " << std::hex << tr->pc << ": " << text;
        if (tr->frame_done && ref->frame_done) {
            guest_begin_frame(tr.get());
            guest_begin_frame(ref.get());
        }
    }
    EXPECT_TRUE(diff_compare_machines(tr.get(), ref.get(), true, text, sizeof text)) << text;
    EXPECT_GT(steps, 20000u);
}

TEST_P(RandomCode, SlicesMatchInterpreter) {
    // Shorter than an OAM DMA, so a slice end always sees one under way.
    static const u32 kBudgets[] = {4, 100, 16, 456, 8, 200, 60};
    Context tr = make_context(GetParam()), ref = make_context(GetParam());
    size_t i = 0;
    for (; i < 3000 && !dma_under_way(tr.get()); ++i) {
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
    }
    EXPECT_GT(i, 100u);
}

INSTANTIATE_TEST_SUITE_P(Models, RandomCode, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<u32>& i) { return std::string(i.param ? "CGB" : "DMG"); });

}  // namespace
