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
#include <cctype>
#include <string>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "diagnostics/differential.h"
#include "dispatch/dispatcher.h"
#include "frontend/settings/settings.h"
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
        settings.one_hit_kill = 0;
    }
};

TEST_F(TranslatedCode, TranslationWasMadeFromThisImage) {
    EXPECT_EQ(translation_image_size, synthetic::build().size());
}

// The second comparison: budgets of varying size, whole states at each end.
TEST_F(TranslatedCode, SlicesMatchInterpreterOnBothModels) {
    static const u32 kBudgets[] = {4, 12, 68, 400, 996, 28, 132, 8, 1024, 240};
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
        EXPECT_GT(slices, 100u);
        EXPECT_GT(tr->total_cycles, 30000u);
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

std::string symbol_at(const std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    return text.substr(at, end - at);
}

// One line of "objdump -C -d -r": a call or jump with its shown target (and
// whether that is only a placeholder offset), or the relocation naming the
// real target of the instruction before it.
struct ObjdumpLine {
    std::string kind;    // "call", "jmp", "reloc" or ""
    std::string target;  // empty when a relocation follows
};

ObjdumpLine parse_objdump_line(const std::string& line) {
    ObjdumpLine out;
    const size_t reloc = line.find("R_X86_64_");
    if (reloc != std::string::npos) {
        const size_t sym = line.find_first_of(" \t", reloc);
        if (sym != std::string::npos) {
            out.kind = "reloc";
            out.target = symbol_at(line, line.find_first_not_of(" \t", sym));
        }
        return out;
    }
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) return out;
    const std::string insn = line.substr(colon + 2);
    if (insn.rfind("call", 0) == 0) out.kind = "call";
    else if (insn.rfind("jmp", 0) == 0) out.kind = "jmp";
    else return out;
    const size_t lt = insn.find('<');
    if (lt == std::string::npos) return out;
    const std::string shown = symbol_at(insn, lt + 1);
    const size_t gt = insn.find('>', lt);
    if (insn.substr(lt, gt - lt).find("+0x") == std::string::npos) out.target = shown;
    return out;
}

// Translated functions reach each other only by jumps, never by calls.
TEST_F(TranslatedCode, ObjectCodeCallsNoTranslatedFunction) {
    std::ifstream list(VESPER_TRANSLATION_OBJECTS);
    ASSERT_TRUE(list) << VESPER_TRANSLATION_OBJECTS;
    std::string object;
    size_t objects = 0, calls = 0, tail_jumps = 0;
    while (std::getline(list, object)) {
        if (object.empty()) continue;
        ++objects;
        const std::string cmd = "objdump -C -d -r --no-show-raw-insn '" + object + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p) << cmd;
        // An instruction's shown target is only a placeholder when a
        // relocation line follows it, so each is judged on the next line.
        ObjdumpLine pending;
        std::string pending_text;
        auto judge = [&](const std::string& target) {
            if (pending.kind.empty() || !translated_symbol(target)) return;
            if (pending.kind == "call") {
                ++calls;
                ADD_FAILURE() << object << ": " << pending_text;
            } else {
                ++tail_jumps;
            }
        };
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p)) {
            const ObjdumpLine l = parse_objdump_line(buf);
            if (l.kind == "reloc") {
                judge(l.target);
                pending = {};
                continue;
            }
            judge(pending.target);
            pending = l.kind.empty() ? ObjdumpLine{} : l;
            pending_text = buf;
        }
        judge(pending.target);
        pclose(p);
    }
    EXPECT_GT(objects, 0u);
    EXPECT_EQ(calls, 0u);
    EXPECT_GT(tail_jumps, 0u) << "no tail call of a translated function found";
}

TEST(ObjdumpParsing, FindsCallsThroughRelocationsAndDirectTargets) {
    EXPECT_EQ(parse_objdump_line("  1f:\tcall   24 <tr_b000_0150(GuestContext*)+0x24>\n").target, "");
    const ObjdumpLine r = parse_objdump_line("\t\t\t20: R_X86_64_PLT32\ttr_b001_4000(GuestContext*)-0x4\n");
    EXPECT_EQ(r.kind, "reloc");
    EXPECT_EQ(r.target, "tr_b001_4000");
    const ObjdumpLine d = parse_objdump_line("  4a:\tjmp    1200 <tr_b000_0200(GuestContext*)>\n");
    EXPECT_EQ(d.kind, "jmp");
    EXPECT_EQ(d.target, "tr_b000_0200");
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

// 0x0001-0x0007 have no translation and fall through to the translated RET
// at 0x0008: the interpreter stops there instead of running the RET itself.
TEST_F(TranslatedCode, InterpreterHandsBackAtTranslatedCode) {
    Context ctx = make_context(0);
    fallback_recording = 1;
    ctx->pc = 0x0001;
    dispatch_page_00(ctx.get(), 0x0001, 0);
    ASSERT_EQ(ctx->fallback_site_count, 1);
    EXPECT_EQ(ctx->fallback_sites[0].instructions, 7u);
    EXPECT_EQ(ctx->pc, 0x0008);
    EXPECT_TRUE(translated_entry_page_00(0x0008, 0));
    EXPECT_FALSE(translated_entry_page_00(0x0001, 0));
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
        // Only 1 switches the cheat on; the interpreter carries no hook.
        {13, 0x49C2, 2, false, 0x12}, {13, 0x5F8E, 1, true, 0x12}, {13, 0x49C2, 1, true, 0x12},
        {13, 0x44E3, 1, true, 0x12},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bank << ":" << std::hex << c.pc << " setting " << int(c.setting)
                                        << (c.interpreter ? " interpreted" : ""));
        Context ctx = make_context(0);
        mem_write8(ctx.get(), 0x2000, static_cast<u8>(c.bank));
        ctx->e = 0x12;
        ctx->bc = 0xC000;
        ctx->pc = c.pc;
        settings.one_hit_kill = c.setting;
        guest_step(ctx.get(), c.interpreter);
        EXPECT_EQ(ctx->e, c.expect_e);
        EXPECT_NE(ctx->pc, c.pc) << "the hooked instruction ran";
    }
}

}  // namespace
