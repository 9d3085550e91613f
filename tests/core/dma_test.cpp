/*
 * Checks the timing and memory effects of the two DMA engines by starting them with register
 * writes and then advancing time. OAM DMA tests step the clock with tick and look at OAM, the
 * progress fields and what the CPU can still read. The Hdma fixture prepares a source pattern and
 * addresses, and its tests call hdma_hblank_step themselves in place of a running picture unit.
 * Several cycle counts are cumulative, so inserting a tick shifts the checks after it.
 */
#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/dma.h"
#include "core/guest_time.h"
#include "core_fixture.h"
#include "video/ppu.h"

namespace {

// The base must lie in work RAM from 0xC000 up. Byte 0 becomes 0x5A, and none of the 160 bytes
// that OAM DMA copies is 0xFF (that would be index 0xA5), so the pattern cannot be mistaken for a
// refused read.
void fill_wram_page(GuestContext* ctx, u16 base) {
    for (u32 i = 0; i < 0x100; ++i) ctx->wram[(base - 0xC000u) + i] = static_cast<u8>(i ^ 0x5A);
}

// A transfer takes 8 cycles of delay and 160 slots of 4 cycles, 648 in total. Bytes land at the
// end of their slot: the first at cycle 12, the last at cycle 648. The ticks stop one cycle before
// and exactly on these edges.
TEST(OamDma, StartDelayCopySlotsAndEnd) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    fill_wram_page(ctx.get(), 0xC100);
    // Zeroed so that bytes not yet copied can be told from the pattern.
    std::fill(ctx->oam, ctx->oam + kOamSize, 0);
    mem_write8(ctx.get(), 0xFF46, 0xC1);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF46), 0xC1);
    tick(ctx.get(), 3);
    EXPECT_NE(mem_read8(ctx.get(), 0xC000), 0xFF) << "first four cycles of the delay are free";
    tick(ctx.get(), 1);
    EXPECT_EQ(mem_read8(ctx.get(), 0xC000), 0xFF) << "nothing moved yet";
    tick(ctx.get(), 7);
    EXPECT_EQ(ctx->oam[0], 0x00);
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->oam[0], 0x5A);
    EXPECT_EQ(ctx->oam[1], 0x00);
    tick(ctx.get(), 635);
    EXPECT_EQ(ctx->dma.active, 1);
    EXPECT_EQ(ctx->oam[159], 0x00);
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->dma.active, 0);
    for (u32 i = 0; i < kOamSize; ++i) ASSERT_EQ(ctx->oam[i], static_cast<u8>(i ^ 0x5A)) << i;
    EXPECT_NE(mem_read8(ctx.get(), 0xC000), 0xFF);
}

// Three cycles never line up with a four-cycle slot, so a budget often ends inside one. Both
// contexts must agree after the same total, and the loop runs to 702 cycles to cover the end of
// the transfer too.
TEST(OamDma, OddBudgetsCompleteTheCutSlot) {
    CtxPtr a = make_ctx(Machine::Dmg);
    CtxPtr b = make_ctx(Machine::Dmg);
    fill_wram_page(a.get(), 0xC100);
    fill_wram_page(b.get(), 0xC100);
    mem_write8(a.get(), 0xFF46, 0xC1);
    mem_write8(b.get(), 0xFF46, 0xC1);
    for (u32 done = 0; done < 700; done += 3) {
        tick(a.get(), 3);
        for (int i = 0; i < 3; ++i) tick(b.get(), 1);
        ASSERT_EQ(a->dma.progress, b->dma.progress) << done;
        ASSERT_EQ(a->dma.active, b->dma.active) << done;
    }
}

TEST(OamDma, HighPageSources) {
    CtxPtr dmg = make_ctx(Machine::Dmg);
    // On this model page 0xFE reads 0x2000 lower, at 0xDE00, which is index 0x1E00 in work RAM.
    // The Cgb half below expects 0xFF from page 0xE0 instead.
    for (u32 i = 0; i < 0xA0; ++i) dmg->wram[0x1E00 + i] = static_cast<u8>(i + 1);
    mem_write8(dmg.get(), 0xFF46, 0xFE);
    tick(dmg.get(), 648);
    for (u32 i = 0; i < kOamSize; ++i) ASSERT_EQ(dmg->oam[i], static_cast<u8>(i + 1)) << "DE00 mirror " << i;

    CtxPtr cgb = make_ctx(Machine::Cgb);
    mem_write8(cgb.get(), 0xFF46, 0xE0);
    tick(cgb.get(), 648);
    for (u32 i = 0; i < kOamSize; ++i) ASSERT_EQ(cgb->oam[i], 0xFF) << i;
}

TEST(OamDma, RestartKeepsOldTransferThroughNewDelay) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    fill_wram_page(ctx.get(), 0xC100);
    for (u32 i = 0; i < 0x100; ++i) ctx->wram[0x0200 + i] = 0xEE;
    mem_write8(ctx.get(), 0xFF46, 0xC1);
    // After the 8 delay cycles, 200 cycles complete 50 slots. The second write needs another 8
    // cycles to take effect, in which the old transfer still copies bytes 50 and 51.
    tick(ctx.get(), 8 + 200);
    EXPECT_EQ(ctx->dma.progress, 50);
    mem_write8(ctx.get(), 0xFF46, 0xC2);
    tick(ctx.get(), 8);
    EXPECT_EQ(ctx->oam[51], static_cast<u8>(51 ^ 0x5A)) << "old transfer ran on";
    EXPECT_EQ(ctx->dma.active_source_high, 0xC2);
    EXPECT_EQ(ctx->dma.progress, 0);
    // One slot of the new transfer has replaced byte 0, while byte 1 still holds the old data. The
    // remaining 159 slots take 636 cycles.
    tick(ctx.get(), 4);
    EXPECT_EQ(ctx->oam[0], 0xEE);
    EXPECT_EQ(ctx->oam[1], static_cast<u8>(1 ^ 0x5A));
    tick(ctx.get(), 636);
    for (u32 i = 0; i < kOamSize; ++i) ASSERT_EQ(ctx->oam[i], 0xEE) << i;
}

TEST(OamDma, SecondWriteInDelayRestartsDelay) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    mem_write8(ctx.get(), 0xFF46, 0xC1);
    tick(ctx.get(), 6);
    mem_write8(ctx.get(), 0xFF46, 0xC2);
    // 13 cycles have passed since the first write but 7 since the second, so the transfer must not
    // have begun. The next cycle completes the new delay.
    tick(ctx.get(), 7);
    EXPECT_EQ(ctx->dma.active, 0);
    tick(ctx.get(), 1);
    EXPECT_EQ(ctx->dma.active, 1);
    EXPECT_EQ(ctx->dma.active_source_high, 0xC2);
}

TEST(OamDma, BusConflictsByModelAndSource) {
    // On Dmg a source outside video RAM blocks nearly everything, including OAM and the registers
    // at 0xFF0F and 0xFFFF, but leaves video RAM and high RAM free. On Cgb work RAM and the
    // cartridge conflict separately: a source at 0xC100 leaves 0x4000 readable. A source in video
    // RAM blocks video RAM on both.
    struct Case {
        Machine m;
        u8 page;
        u16 address;
        bool refused;
    } cases[] = {
        {Machine::Dmg, 0xC1, 0x4000, true},  {Machine::Dmg, 0xC1, 0x8000, false}, {Machine::Dmg, 0xC1, 0xFF80, false},
        {Machine::Dmg, 0xC1, 0xFE00, true},  {Machine::Dmg, 0xC1, 0xFFFF, true},  {Machine::Dmg, 0xC1, 0xFF0F, true},
        {Machine::Dmg, 0x80, 0x8000, true},  {Machine::Dmg, 0x80, 0xC000, false}, {Machine::Dmg, 0x40, 0xA000, true},
        {Machine::Cgb, 0xC1, 0x4000, false}, {Machine::Cgb, 0xC1, 0xC000, true},  {Machine::Cgb, 0xC1, 0xE000, true},
        {Machine::Cgb, 0xC1, 0xFE00, false}, {Machine::Cgb, 0xC1, 0xFFFF, false}, {Machine::Cgb, 0x40, 0xA000, true},
        {Machine::Cgb, 0x40, 0x8000, false}, {Machine::Cgb, 0x90, 0x9000, true},  {Machine::Cgb, 0x90, 0xA000, false},
    };
    for (const Case& c : cases) {
        CtxPtr ctx = make_ctx(c.m);
        mem_write8(ctx.get(), 0xFF46, c.page);
        // Refusal starts four cycles after the register write, before the first byte is copied.
        tick(ctx.get(), 4);
        EXPECT_EQ(oam_dma_blocks_access(ctx.get(), c.address), c.refused)
            << "model " << int(c.m) << " page " << std::hex << int(c.page) << " addr " << c.address;
        // The DMA register itself must stay reachable, or a running transfer could not be
        // restarted.
        EXPECT_FALSE(oam_dma_blocks_access(ctx.get(), 0xFF46));
    }
}

TEST(OamDma, DmgConflictReadsByteInFlight) {
    CtxPtr ctx = make_ctx(Machine::Dmg);
    fill_wram_page(ctx.get(), 0xC100);
    ctx->wram[0x1000] = 0x99;
    ctx->hram[0] = 0x42;
    ctx->io[0x41] = 0;
    if (ctx->ppu) ctx->ppu->mode = ctx->ppu->visible_mode = 0;
    ctx->vram[0] = 0x31;
    mem_write8(ctx.get(), 0xFF46, 0xC1);
    // Five slots are complete, so the byte in flight is number 4, with the value 4 ^ 0x5A = 0x5E.
    // A conflicting read returns it in place of the stored 0x99.
    tick(ctx.get(), 8 + 4 * 5);
    EXPECT_EQ(mem_read8(ctx.get(), 0xD000), static_cast<u8>(4 ^ 0x5A));
    EXPECT_EQ(mem_read8(ctx.get(), 0x8000), 0x31);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF80), 0x42);
    mem_write8(ctx.get(), 0xD000, 0x00);
    EXPECT_EQ(ctx->wram[0x1000], 0x99) << "write dropped";

    CtxPtr cgb = make_ctx(Machine::Cgb);
    mem_write8(cgb.get(), 0xFF46, 0xC1);
    tick(cgb.get(), 8 + 4 * 5);
    // The Cgb model answers a conflicting read with 0xFF, not with the byte in flight.
    EXPECT_EQ(mem_read8(cgb.get(), 0xD000), 0xFF);
}

class Hdma : public ::testing::Test {
protected:
    CtxPtr ctx = make_ctx(Machine::Cgb);
    void SetUp() override {
        // Source byte i holds i + 1, so the first bytes copied are not zero and stand out from
        // empty video RAM.
        for (u32 i = 0; i < 0x200; ++i) ctx->wram[0x0100 + i] = static_cast<u8>(i + 1);
        set_source_dest(0xC100, 0x8800);
    }
    // Goes through the registers, so their masks apply: the destination 0x8800 is kept as 0x0800,
    // an offset into video RAM.
    void set_source_dest(u16 src, u16 dst) {
        mem_write8(ctx.get(), 0xFF51, static_cast<u8>(src >> 8));
        mem_write8(ctx.get(), 0xFF52, static_cast<u8>(src));
        mem_write8(ctx.get(), 0xFF53, static_cast<u8>(dst >> 8));
        mem_write8(ctx.get(), 0xFF54, static_cast<u8>(dst));
    }
};

TEST_F(Hdma, GeneralPurposeCopiesWithinTheWrite) {
    for (int double_speed = 0; double_speed < 2; ++double_speed) {
        ctx->cgb_double_speed = static_cast<u8>(double_speed);
        ctx->cgb_system_cycle_remainder = 0;
        std::fill(ctx->vram, ctx->vram + kVramSize, 0);
        // The previous pass moved both addresses forward, so they are written again.
        set_source_dest(0xC100, 0x8800);
        const u32 c0 = ctx->cycles;
        const u16 div0 = ctx->div_counter;
        // Bit 7 clear asks for an immediate copy of 3 + 1 blocks of 16 bytes, 64 in all. Each
        // block costs 32 cycles, or 128 together; in double speed the divider advances twice as
        // far, by 256.
        mem_write8(ctx.get(), 0xFF55, 0x03);
        EXPECT_EQ(ctx->cycles - c0, 4u * 32);
        EXPECT_EQ(static_cast<u16>(ctx->div_counter - div0), double_speed ? 4 * 64 : 4 * 32);
        for (u32 i = 0; i < 64; ++i) ASSERT_EQ(ctx->vram[0x0800 + i], static_cast<u8>(i + 1)) << i;
        EXPECT_EQ(ctx->vram[0x0840], 0);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0xFF);
        // Source and destination have moved on by 64 bytes, to 0xC140 and 0x0840.
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF51), 0xC1);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF52), 0x40);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF53), 0x08);
        EXPECT_EQ(mem_read8(ctx.get(), 0xFF54), 0x40);
    }
}

TEST_F(Hdma, HblankBlocksAndCancel) {
    // Bit 7 set arms three blocks, one for each horizontal blank. Reading gives the blocks left
    // minus one, with bit 7 clear while the transfer is armed.
    mem_write8(ctx.get(), 0xFF55, 0x82);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0x02);
    EXPECT_EQ(ctx->vram[0x0800], 0) << "nothing copied at the write";
    hdma_hblank_step(ctx.get());
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0x01);
    EXPECT_EQ(ctx->vram[0x0800], 1);
    EXPECT_EQ(ctx->vram[0x0810], 0);
    EXPECT_EQ(ctx->stall_cycles, 32);
    const u32 c0 = ctx->cycles;
    guest_sync_ppu(ctx.get());
    EXPECT_EQ(ctx->cycles - c0, 32u) << "owed stall cycles run as CPU time";
    EXPECT_EQ(ctx->stall_cycles, 0);
    // With a transfer armed, a write with bit 7 clear cancels it and starts no immediate copy. Two
    // blocks were left, so the register reads 0x80 | 1 = 0x81.
    mem_write8(ctx.get(), 0xFF55, 0x00);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0x81);
    hdma_hblank_step(ctx.get());
    EXPECT_EQ(ctx->vram[0x0810], 0) << "cancelled";
}

TEST_F(Hdma, RestartWhileArmedContinuesFromMirror) {
    mem_write8(ctx.get(), 0xFF55, 0x82);
    hdma_hblank_step(ctx.get());
    mem_write8(ctx.get(), 0xFF55, 0x80);  // bit 7 set while armed: restart, 1 block
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0x00);
    hdma_hblank_step(ctx.get());
    // The addresses were not rewritten, so the second block continues 16 bytes in, where the
    // source holds 17. The new count of one replaces the two blocks that were left.
    EXPECT_EQ(ctx->vram[0x0810], 17);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0xFF);
}

TEST_F(Hdma, StopsAtEndOfVideoRam) {
    // Only 32 bytes remain from 0x9FE0, room for two of the four blocks requested. The later steps
    // must find the transfer finished and copy nothing.
    set_source_dest(0xC100, 0x9FE0);
    mem_write8(ctx.get(), 0xFF55, 0x83);
    for (int i = 0; i < 4; ++i) hdma_hblank_step(ctx.get());
    EXPECT_EQ(ctx->vram[0x1FE0], 1);
    EXPECT_EQ(ctx->vram[0x1FFF], 32);
    EXPECT_EQ(ctx->hdma.blocks_remaining, 0);
    EXPECT_EQ(ctx->hdma.hblank_mode, 0);
    EXPECT_EQ(mem_read8(ctx.get(), 0xFF55), 0xFF);
}

TEST_F(Hdma, NoBlockWhileHaltedOrOutsideCgbMode) {
    // Arms one block, which has to stay pending while the CPU is halted and again while it is in
    // stop mode.
    mem_write8(ctx.get(), 0xFF55, 0x80);
    ctx->halted = 1;
    hdma_hblank_step(ctx.get());
    EXPECT_EQ(ctx->vram[0x0800], 0);
    ctx->halted = 0;
    ctx->stop_mode_active = 1;
    hdma_hblank_step(ctx.get());
    EXPECT_EQ(ctx->vram[0x0800], 0);

    CtxPtr compat = make_ctx(Machine::CgbCompat);
    // In compatibility mode this register does not answer, so the write starts nothing and the
    // read gives 0xFF.
    mem_write8(compat.get(), 0xFF55, 0x00);
    EXPECT_EQ(compat->hdma.blocks_remaining, 0);
    EXPECT_EQ(mem_read8(compat.get(), 0xFF55), 0xFF);
}

// A destination restored from outside must not write past video RAM.
TEST_F(Hdma, WildDestinationStaysInVideoRam) {
    // The fields are set directly because the registers would mask such an address. From 0xFFF8 a
    // 16-byte block passes the end of the address space after 8 bytes, so the step must end the
    // transfer although two blocks were pending.
    ctx->hdma.dest = 0xFFF8;
    ctx->hdma.source = 0xC100;
    ctx->hdma.blocks_remaining = 2;
    ctx->hdma.hblank_mode = 1;
    hdma_hblank_step(ctx.get());
    EXPECT_EQ(ctx->hdma.blocks_remaining, 0);
}

}  // namespace
