/*
 * Defines the joypad nibbles and small services that the machine calls.
 */
#include "frontend/machine_services.h"

#include "core/guest_context.h"

u8 joypad_state[2] = {0xFF, 0xFF};

void audio_stats_reset() {}

void module_host_deactivate(GuestContext* ctx) {
    if (ctx) ctx->module_host = nullptr;
}
