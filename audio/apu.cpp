// PLACEHOLDER sound unit: keeps register bytes, produces no samples.
#include "audio/apu.h"

#include <cstdlib>
#include <cstring>

#include "core/guest_context.h"

struct ApuState {
    u8 regs[0x30];
};

ApuState* apu_create() { return static_cast<ApuState*>(std::calloc(1, sizeof(ApuState))); }
void apu_reset(ApuState* apu) { std::memset(apu, 0, sizeof(*apu)); }
void apu_destroy(ApuState* apu) { std::free(apu); }
void apu_catch_up(GuestContext*, u16, u32, bool, u8) {}
u32 apu_cycles_until_sample(ApuState*) { return 0xFFFFFFFFu; }
u8 apu_read(GuestContext* ctx, u16 address) {
    if (!ctx->apu || address < 0xFF10 || address > 0xFF3F) return 0xFF;
    return ctx->apu->regs[address - 0xFF10];
}
void apu_write(GuestContext* ctx, u16 address, u8 value) {
    if (!ctx->apu || address < 0xFF10 || address > 0xFF3F) return;
    ctx->apu->regs[address - 0xFF10] = value;
}
u8 apu_read_pcm12(ApuState*) { return 0; }
u8 apu_read_pcm34(ApuState*) { return 0; }
void apu_div_event(ApuState*, u16, bool) {}
