/*
 * Checks the text of the emulator's trace lines for picture-memory writes, the OAM bug and tick
 * progress. The tests put the fields a line prints into a context by hand, or pass no context at
 * all, switch tracing on, make a few accesses and compare what was captured. Picture-unit lines go
 * to a file held by the context; the others go to standard error under the global trace_enabled,
 * which is set back to 0 once the capture is taken, so that it does not leak into later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/bus.h"
#include "core/guest_time.h"
#include "core/oam_bug.h"
#include "core_fixture.h"
#include "video/ppu.h"

namespace {

// The stream was last written to, and C requires a flush or a reposition before it may be read.
// Appending by count keeps any zero bytes.
std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

TEST(Traces, PictureUnitTraceLinesInsideTheFrameWindow) {
    RomBuilder rom(0x8000, 0x00, 0x00);
    CtxPtr ctx = make_ctx(Machine::Dmg, &rom);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ctx->ppu_trace_file = f;
    ctx->pc = 0x4321;
    ctx->frame_cycles = 77;
    ctx->io[0x44] = 12;
    ctx->io[0x41] = 0x83;
    if (ctx->ppu) ctx->ppu->mode = ctx->ppu->visible_mode = 3;
    mem_write8(ctx.get(), 0x8123, 0x5A);
    // Called directly, so the outcome is the caller's: accepted=1 even in mode 3, and a null
    // reason prints as "-".
    trace_oam_write(ctx.get(), 0xFE04, 0x11, true, nullptr);
    // The value is the high byte of the source: C1 gives src=C100.
    mem_write8(ctx.get(), 0xFF46, 0xC1);
    ppu_trace_first_frame = 5;
    ppu_trace_last_frame = 6;
    mem_write8(ctx.get(), 0x8000, 0x01);  // frame 1: outside the window
    ppu_trace_first_frame = ppu_trace_last_frame = 0;
    ctx->ppu_trace_file = nullptr;
    const std::string text = read_all(f);
    std::fclose(f);
    EXPECT_EQ(text,
              "[VRAM-WRITE] frame=1 cyc=77 pc=4321 bank=1 ly=12 mode=3 addr=8123 val=5A accepted=0 "
              "reason=mode-blocked\n"
              "[OAM-WRITE] frame=1 cyc=77 pc=4321 bank=1 ly=12 mode=3 addr=FE04 val=11 accepted=1 reason=-\n"
              "[DMA-START] frame=1 cyc=77 pc=4321 bank=1 ly=12 mode=3 src=C100\n");
}

TEST(Traces, OamBugLineOnStandardError) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    ASSERT_NE(ctx->ppu, nullptr);
    ctx->ppu->lcdc = 0x91;
    ctx->ppu->ly = 3;
    ctx->ppu->mode = 2;
    ctx->ppu->visible_mode = 2;
    ctx->ppu->mode_cycles = 8;
    ctx->pc = 0x0150;
    trace_enabled = 1;
    testing::internal::CaptureStderr();
    oam_bug_read(ctx.get(), 0xFE00);
    // Only mode changes, visible_mode stays 2. The second line then has no row, so the row depends
    // on mode.
    ctx->ppu->mode = 3;
    oam_bug_write(ctx.get(), 0xFE01);
    // Outside the OAM range, so it must add no third line.
    oam_bug_write(ctx.get(), 0xC000);
    const std::string err = testing::internal::GetCapturedStderr();
    trace_enabled = 0;
    const std::string cyc = std::to_string(ctx->cycles);
    EXPECT_EQ(err, "[OAM-BUG] access=read addr=FE00 model=0 ly=3 mode=2 visible=2 startup=0 dot=8 row=24 cycles=" +
                       cyc + " pc=0150\n[OAM-BUG] access=write addr=FE01 model=0 ly=3 mode=3 visible=2 startup=0 "
                             "dot=8 row=none/0 cycles=" +
                       cyc + " pc=0150\n");
}

TEST(Traces, OamBugLineWithoutContextPrintsZeros) {
    switches_reset();
    trace_enabled = 1;
    testing::internal::CaptureStderr();
    oam_bug_read(nullptr, 0xFE10);
    oam_bug_write(nullptr, 0xFEFF);
    // FEFF is still reported, FF00 is not: two lines for three calls.
    oam_bug_write(nullptr, 0xFF00);
    const std::string err = testing::internal::GetCapturedStderr();
    trace_enabled = 0;
    EXPECT_EQ(err,
              "[OAM-BUG] access=read addr=FE10 model=0 ly=0 mode=0 visible=0 startup=0 dot=0 row=none/0 cycles=0 "
              "pc=0000\n"
              "[OAM-BUG] access=write addr=FEFF model=0 ly=0 mode=0 visible=0 startup=0 dot=0 row=none/0 cycles=0 "
              "pc=0000\n");
}

TEST(Traces, TickLineEveryTenThousandCycles) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    trace_enabled = 1;
    // The distance is measured from this global, so it must start at the context's own count.
    tick_trace_last_cycles = ctx->cycles;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2500; ++i) tick(ctx.get(), 4);  // exactly 10,000 cycles: no line yet
    tick(ctx.get(), 4);
    const std::string err = testing::internal::GetCapturedStderr();
    trace_enabled = 0;
    EXPECT_EQ(err.rfind("[TICK] Cycles: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
