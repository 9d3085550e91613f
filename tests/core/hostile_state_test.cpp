// Fields restored from outside (save states) may hold any value; the bus,
// DMA and timer must still stay inside their arrays. Run under the
// sanitizers this catches any index that escapes.
#include <gtest/gtest.h>

#include <random>

#include "core/bus.h"
#include "core/dma.h"
#include "core/guest_time.h"
#include "core_fixture.h"

namespace {

TEST(HostileState, RandomFieldsAndTrafficStayInBounds) {
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced. Adding,
    // removing or reordering a draw changes all the values after it.
    std::mt19937 rng(12345);
    auto byte = [&] { return static_cast<u8>(rng()); };
    const u8 types[] = {0x00, 0x03, 0x06, 0x10, 0x13, 0x1B, 0x22};
    for (Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (u8 type : types) {
            RomBuilder rom(0x10000, type, 0x02);
            CtxPtr ctx = make_ctx(m, &rom);
            for (int round = 0; round < 200; ++round) {
                // The context outlives the round: whatever the last round's traffic left in other
                // fields carries over, so later rounds start from states a fresh machine would not
                // have. Bank numbers and registers take a full byte, while flags are masked to 0
                // or 1.
                ctx->wram_bank = byte();
                ctx->vram_bank = byte();
                ctx->ram_bank = byte();
                ctx->ram_enabled = byte() & 1;
                ctx->rtc_mode = byte() & 1;
                ctx->rtc_reg = byte();
                ctx->rom_bank_reg = byte();
                ctx->rom_bank_upper = byte();
                ctx->mbc_mode = byte();
                ctx->dma.active = byte() & 1;
                ctx->dma.start_pending = byte() & 1;
                ctx->dma.source_high = byte();
                ctx->dma.active_source_high = byte();
                ctx->dma.progress = byte();
                ctx->dma.cycles_remaining = static_cast<u16>(rng());
                ctx->dma.start_delay = byte();
                ctx->hdma.source = static_cast<u16>(rng());
                ctx->hdma.dest = static_cast<u16>(rng());
                ctx->hdma.blocks_remaining = byte();
                ctx->hdma.active = byte() & 1;
                ctx->hdma.hblank_mode = byte() & 1;
                ctx->tima_reload = byte();
                ctx->serial_active = byte() & 1;
                ctx->serial_cycles_remaining = rng() % 5000;
                for (int i = 0; i < 50; ++i) {
                    // A 16-bit draw can name any bus address, so registers are hit as well as
                    // memory, and a write may change the fields set above in mid-round.
                    const u16 address = static_cast<u16>(rng());
                    if (rng() & 1) {
                        (void)mem_read8(ctx.get(), address);
                    } else {
                        mem_write8(ctx.get(), address, byte());
                    }
                    // Called directly, so an HDMA step is tried after each access without waiting
                    // for the PPU to reach H-blank.
                    hdma_hblank_step(ctx.get());
                    // Spans run from 0 to 23 cycles, so empty ticks and ones that are not a
                    // multiple of 4 occur too.
                    tick(ctx.get(), rng() % 24);
                }
            }
        }
    }
}

}  // namespace
