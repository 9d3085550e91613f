#pragma once
// A plug-in host on a guest context: one module and up to 16 extensions,
// each a set of callbacks that receive the frontend's input events. Nothing
// in this system attaches one, so GuestContext.module_host stays null and
// every operation takes its missing-host path; module_host_deactivate is
// declared in core/host_hooks.h, where the core finds it.
#include <cstddef>

#include "core/host_hooks.h"
#include "core/types.h"

struct GuestContext;

struct ModuleEvent {
    u32 code;  // 0..10
    u8 value;
};
enum ModuleEventCode : u32 {
    MODULE_EVENT_PORT_UI = 0,  // toggle_port_ui and F2
    MODULE_EVENT_UP = 2,
    MODULE_EVENT_DOWN = 3,
    MODULE_EVENT_LEFT = 4,
    MODULE_EVENT_RIGHT = 5,
    MODULE_EVENT_A = 6,
    MODULE_EVENT_B = 7,
    MODULE_EVENT_F3 = 10,
};
constexpr u32 kModuleEventCodeMax = 10;

struct ModuleDescriptor {
    const char* name;
    void* user_data;
    void (*deactivate)(void* user_data, void* host_block);                            // may be null
    void (*on_event)(void* user_data, void* host_block, const ModuleEvent* event);  // may be null
};

constexpr int kModuleExtensionMax = 16;
constexpr size_t kModuleStatusSize = 56;
constexpr size_t kModuleStatusEventCount = 8;  // u64: events sent
constexpr size_t kModuleStatusActive = 48;     // u8: 1 while the module takes the input
constexpr size_t kModuleHostBlockSize = 256;

// Made with new by whoever attaches it; the context owns it from then on and
// module_host_deactivate deletes it.
struct ModuleHostRecord {
    ModuleDescriptor module;
    void (*log)(void* user_data, int level, const char* name, const char* message);  // never null
    void* log_user_data;
    alignas(8) u8 module_block[kModuleHostBlockSize];
    alignas(8) u8 extension_block[kModuleHostBlockSize];
    alignas(8) u8 status[kModuleStatusSize];
    ModuleDescriptor extensions[kModuleExtensionMax];
    int extension_count;
};

// 6 without a context or host, 1 for a null event or a code above 10,
// else 0 once the module and the extensions had it.
int module_host_send_event(GuestContext* ctx, const ModuleEvent* event);
// The host's 56-byte status block, zeros without a host.
void module_host_status(u8* out, GuestContext* ctx);
// After an input change, with the joypad nibbles from before it: while the
// module is active it gets the newly pressed directions, A and B as events
// and the game sees everything released. True when the module took it.
bool module_forward_buttons(GuestContext* ctx, u8 previous_directions, u8 previous_buttons);
