/*
 * Passes input events to the module and extensions of a context's host record and tears that
 * record down. The status block inside the record carries the event counter and the active flag;
 * module_forward_buttons reads the flag through module_host_status to decide whether the module or
 * the game gets the input.
 */
#include "frontend/input/module_host.h"

#include <cstring>

#include "core/guest_context.h"
#include "core/host_hooks.h"
#include "core/joypad_lines.h"

int module_host_send_event(GuestContext* ctx, const ModuleEvent* event) {
    if (!ctx || !ctx->module_host) return 6;
    if (!event || event->code > kModuleEventCodeMax) return 1;
    ModuleHostRecord* host = ctx->module_host;
    u64 sent;
    // The status block is a byte array, so the counter is copied out and back instead of being
    // accessed through a cast pointer.
    std::memcpy(&sent, host->status + kModuleStatusEventCount, sizeof sent);
    ++sent;
    std::memcpy(host->status + kModuleStatusEventCount, &sent, sizeof sent);
    if (host->module.on_event) host->module.on_event(host->module.user_data, host->module_block, event);
    for (int i = 0; i < host->extension_count && i < kModuleExtensionMax; ++i) {
        const ModuleDescriptor& ext = host->extensions[i];
        if (ext.on_event) ext.on_event(ext.user_data, host->extension_block, event);
    }
    return 0;
}

void module_host_status(u8* out, GuestContext* ctx) {
    if (!out) return;
    if (!ctx || !ctx->module_host) {
        std::memset(out, 0, kModuleStatusSize);
        return;
    }
    std::memcpy(out, ctx->module_host->status, kModuleStatusSize);
}

void module_host_deactivate(GuestContext* ctx) {
    if (!ctx || !ctx->module_host) return;
    ModuleHostRecord* host = ctx->module_host;
    if (host->extension_count > kModuleExtensionMax) host->extension_count = kModuleExtensionMax;
    // Extensions go in reverse order and before the module. The count drops before each callback,
    // so an extension being deactivated is already outside the range that events are sent to.
    while (host->extension_count > 0) {
        const ModuleDescriptor& ext = host->extensions[--host->extension_count];
        if (ext.deactivate) ext.deactivate(ext.user_data, host->extension_block);
        host->log(host->log_user_data, 0, ext.name, "extension deactivated");
    }
    if (host->module.deactivate) host->module.deactivate(host->module.user_data, host->module_block);
    host->log(host->log_user_data, 0, host->module.name, "module deactivated");
    // Detached before the delete, so the context does not keep a pointer to freed memory.
    ctx->module_host = nullptr;
    delete host;
}

bool module_forward_buttons(GuestContext* ctx, u8 previous_directions, u8 previous_buttons) {
    u8 status[kModuleStatusSize];
    module_host_status(status, ctx);
    // Without a host the status is all zeros, so this test also covers that case.
    if (status[kModuleStatusActive] != 1) return false;
    struct Line {
        u8 bit;
        u32 code;
    };
    static const Line kDirections[] = {{0x01, MODULE_EVENT_RIGHT}, {0x02, MODULE_EVENT_LEFT},
                                       {0x04, MODULE_EVENT_UP}, {0x08, MODULE_EVENT_DOWN}};
    static const Line kButtons[] = {{0x01, MODULE_EVENT_A}, {0x02, MODULE_EVENT_B}};
    for (const Line& l : kDirections) {
        // A line set before and clear now was just pressed: previous 0x0F and current 0x0E send
        // MODULE_EVENT_RIGHT once, and holding it sends no more.
        if ((previous_directions & l.bit) && !(joypad_state[1] & l.bit)) {
            const ModuleEvent e{l.code, 1};
            (void)module_host_send_event(ctx, &e);
        }
    }
    for (const Line& l : kButtons) {
        if ((previous_buttons & l.bit) && !(joypad_state[0] & l.bit)) {
            const ModuleEvent e{l.code, 1};
            (void)module_host_send_event(ctx, &e);
        }
    }
    // Cleared after the loops, which still need the real nibbles. Select and Start send no event
    // here but are hidden from the game too.
    joypad_state[0] = joypad_state[1] = 0xFF;
    return true;
}
