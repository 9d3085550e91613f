#include "frontend/machine_services.h"

#include "core/guest_context.h"

u8 joypad_state[2] = {0xFF, 0xFF};

void audio_stats_reset() {}

// No context that the system creates has a module host.
void module_host_deactivate(GuestContext* ctx) {
    if (ctx) ctx->module_host = nullptr;
}
