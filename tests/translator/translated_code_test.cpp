// Translated code of the synthetic image against the interpreter: whole
// machine states at slice ends of varying budgets (bound tail calls and
// in-place loops run here), single steps through the differential tester,
// constant host stack over millions of bound transfers, the object code's
// tail calls, the page dispatchers' fallbacks and the one-hit-kill hooks.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "diagnostics/differential.h"
#include "dispatch/dispatcher.h"
#include "reference_run.h"
#include "synthetic_image.h"
#include "translated/generated_support.h"
#include "translated/page_dispatch.h"
#include "translated/translation_image.h"

namespace {

struct ContextDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using Context = std::unique_ptr<GuestContext, ContextDeleter>;

Context make_context(u32 model) {
    static const RomBuilder rom = synthetic::build();
    RuntimeOptions opts{};
    opts.model = model;
    opts.audio_enabled = 1;
    opts.serial_enabled = 1;
    Context ctx(guest_context_create(&opts));
    EXPECT_TRUE(ctx);
    EXPECT_TRUE(guest_context_load_rom(ctx.get(), rom.data(), rom.size()));
    ctx->mbc_type = rom.bytes[0x147];
    guest_context_reset(ctx.get());
    return ctx;
}

class TranslatedCode : public testing::Test {
protected:
    void SetUp() override { switches_reset(); }
    void TearDown() override {
        switches_reset();
        one_hit_kill_setting = 0;
    }
};

TEST_F(TranslatedCode, TranslationWasMadeFromThisImage) {
    EXPECT_EQ(translation_image_size, synthetic::build().size());
}

// The second comparison: budgets of varying size, whole states at each end.
TEST_F(TranslatedCode, SlicesMatchInterpreterOnBothModels) {
    static const u32 kBudgets[] = {4, 12, 68, 400, 996, 4000, 70224, 8, 1024};
    for (u32 model : {0u, 1u}) {
        SCOPED_TRACE(model ? "CGB" : "DMG");
        Context tr = make_context(model), ref = make_context(model);
        u64 slices = 0;
        bool reached_end = false;
        for (size_t i = 0; i < 20000 && !reached_end; ++i) {
            guest_run(tr.get(), kBudgets[i % std::size(kBudgets)]);
            if (tr->cycles != ref->cycles) reference::run(ref.get(), tr->cycles - ref->cycles);
            // `stopped` is the run loop's request flag: the budget sets it on one side only.
            tr->stopped = ref->stopped = 0;
            char text[256];
            ASSERT_TRUE(diff_compare_machines(tr.get(), ref.get(), true, text, sizeof text))
                << "slice " << i << " ending at pc " << std::hex << tr->pc << ": " << text;
            if (tr->frame_done) {
                guest_begin_frame(tr.get());
                guest_begin_frame(ref.get());
            }
            ++slices;
            reached_end = tr->pc == synthetic::kEnd;
        }
        EXPECT_TRUE(reached_end) << "after " << slices << " slices, pc " << std::hex << tr->pc;
        EXPECT_EQ(tr->b, 4) << "the bank selected through HL was reached";
    }
}

TEST_F(TranslatedCode, SingleStepsMatchInterpreter) {
    Context tr = make_context(1), ref = make_context(1);
    DiffOptions o{30000, 0, 0, 1, 0, 0, 0, nullptr};
    DiffReport r{};
    EXPECT_TRUE(run_differential(tr.get(), ref.get(), &o, &r)) << r.message << " at step " << r.failing_step;
    EXPECT_EQ(tr->pc, synthetic::kEnd);
}

TEST_F(TranslatedCode, InjectedMismatchIsCaught) {
    Context tr = make_context(0), ref = make_context(0);
    DiffOptions o{1000, 0, 0, 1, 0, 0, 50, nullptr};
    DiffReport r{};
    EXPECT_FALSE(run_differential(tr.get(), ref.get(), &o, &r));
    EXPECT_EQ(r.failing_step, 50u);
    EXPECT_EQ(r.steps, 49u);
    EXPECT_EQ(std::string(r.message).rfind("a mismatch: ", 0), 0u) << r.message;
}

// 16 x 65,536 passes of a ping-pong between banks 0 and 1, two bound
// transfers each, in one dispatch on a 256 KiB host stack: real calls would
// need megabytes.
void* run_stack_loop(void* arg) {
    auto* ctx = static_cast<GuestContext*>(arg);
    guest_dispatch(ctx, synthetic::kStackLoop);
    return nullptr;
}

TEST_F(TranslatedCode, BoundTransfersKeepHostStackFlat) {
    Context ctx = make_context(0);
    mem_write8(ctx.get(), 0xFF40, 0x00);  // LCD off: no frame ends the run
    mem_write8(ctx.get(), 0xFFFF, 0x00);
    stop_on_test_breakpoint = 1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_stack_loop, ctx.get()), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(ctx->pc, synthetic::kStackLoopDone + 1);
    EXPECT_EQ(ctx->b, 0);
    EXPECT_EQ(ctx->de, 0);
    EXPECT_GT(ctx->total_cycles, 16ull * 65536 * 80);
}

bool translated_symbol(const std::string& s) {
    return s.rfind("tr_", 0) == 0 || s.rfind("dispatch_page_", 0) == 0 || s == "hram_dma_routine_copy";
}

// Translated functions reach each other only by jumps, never by calls. In an
// object file a call to another function shows its target on the relocation
// line that follows it, or directly when the linker-free target is local.
TEST_F(TranslatedCode, ObjectCodeCallsNoTranslatedFunction) {
    std::ifstream list(VESPER_TRANSLATION_OBJECTS);
    ASSERT_TRUE(list) << VESPER_TRANSLATION_OBJECTS;
    const std::regex insn(R"(^\s*[0-9a-f]+:\s+(call|jmp)\w*\s+[0-9a-f]+\s+<([A-Za-z0-9_.]+)[^>+]*(\+0x[0-9a-f]+)?>)");
    const std::regex reloc(R"(R_X86_64_(?:PLT32|PC32)\s+([A-Za-z0-9_.]+))");
    std::string object;
    size_t objects = 0, calls = 0, tail_jumps = 0;
    while (std::getline(list, object)) {
        if (object.empty()) continue;
        ++objects;
        const std::string cmd = "objdump -C -d -r --no-show-raw-insn '" + object + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p) << cmd;
        char line[1024];
        std::string last;  // "call" or "jmp" when the previous line was one
        while (std::fgets(line, sizeof line, p)) {
            std::cmatch m;
            std::string target;
            if (std::regex_search(line, m, insn)) {
                last = m[1];
                if (m[3].matched) continue;  // a relocation names the target
                target = m[2];
            } else if (!last.empty() && std::regex_search(line, m, reloc)) {
                target = m[1];
            } else {
                last.clear();
                continue;
            }
            if (!translated_symbol(target)) continue;
            if (last == "call") {
                ++calls;
                ADD_FAILURE() << object << ": " << line;
            } else {
                ++tail_jumps;
            }
        }
        pclose(p);
    }
    EXPECT_GT(objects, 0u);
    EXPECT_EQ(calls, 0u);
    EXPECT_GT(tail_jumps, 0u) << "no tail call of a translated function found";
}

struct DispatchCase {
    u16 pc;
    u16 bank;
    u32 reason;  // 0: translated
    u16 variants;
};

TEST_F(TranslatedCode, PageDispatchersFallBackWithReasonAndVariants) {
    const DispatchCase cases[] = {
        {0x0001, 0, FALLBACK_ADDRESS_NOT_COMPILED, 0},  // after the RET at 0x0000
        {0x4000, 9, FALLBACK_BANK_NOT_COMPILED, 4},     // banks 1-4 have code there
        {0x4000, 255, FALLBACK_BANK_NOT_COMPILED, 4},
        {0xFF81, 0, FALLBACK_ADDRESS_NOT_COMPILED, 0},  // the routine's operand byte
        {0xFFFF, 0, FALLBACK_ADDRESS_NOT_COMPILED, 0},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc << " bank " << std::dec << c.bank);
        Context ctx = make_context(0);
        fallback_recording = 1;
        ctx->pc = c.pc;
        ctx->single_step = 1;
        const PageDispatcher page = c.pc < 0x100 ? dispatch_page_00 : c.pc < 0x8000 ? dispatch_page_40 : dispatch_page_FF;
        page(ctx.get(), c.pc, c.bank);
        ASSERT_EQ(ctx->fallback_site_count, 1);
        EXPECT_EQ(ctx->fallback_sites[0].reason, c.reason);
        EXPECT_EQ(ctx->fallback_sites[0].compiled_bank_variants, c.variants);
    }
}

TEST_F(TranslatedCode, HramDmaRoutineCopyTakes680Cycles) {
    Context ctx = make_context(0);
    for (int i = 0; i < 10; ++i) ctx->hram[i] = hram_dma_routine[i];
    ctx->sp = 0xDFF0;
    op_push16(ctx.get(), synthetic::kEnd);
    const u64 start = ctx->total_cycles;
    ctx->pc = 0xFF80;
    dispatch_page_FF(ctx.get(), 0xFF80, 0);
    EXPECT_EQ(ctx->pc, synthetic::kEnd);
    EXPECT_EQ(ctx->total_cycles - start, 680u);
    EXPECT_EQ(ctx->a, 0);
}

struct HookCase {
    u16 bank;
    u16 pc;
    u8 setting;
    bool interpreter;
    u8 expect_e;
};

TEST_F(TranslatedCode, OneHitKillHooksSetEOnlyInBank13Translated) {
    const HookCase cases[] = {
        {13, 0x5F8E, 1, false, 0xFF}, {13, 0x49C2, 1, false, 0xFF}, {13, 0x44E3, 1, false, 0xFF},
        {13, 0x5F8E, 0, false, 0x12}, {13, 0x44E3, 0, false, 0x12}, {12, 0x5F8E, 1, false, 0x12},
        {13, 0x5F8E, 1, true, 0x12},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bank << ":" << std::hex << c.pc << " setting " << int(c.setting)
                                        << (c.interpreter ? " interpreted" : ""));
        Context ctx = make_context(0);
        mem_write8(ctx.get(), 0x2000, static_cast<u8>(c.bank));
        ctx->e = 0x12;
        ctx->bc = 0xC000;
        ctx->pc = c.pc;
        one_hit_kill_setting = c.setting;
        guest_step(ctx.get(), c.interpreter);
        EXPECT_EQ(ctx->e, c.expect_e);
        EXPECT_NE(ctx->pc, c.pc) << "the hooked instruction ran";
    }
}

}  // namespace
