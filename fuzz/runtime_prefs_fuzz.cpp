// runtime_prefs.ini reader. Every value it takes must be one the frontend
// can use: bindings of the table's own kinds with codes in range, a slot of
// 0-9, volume 0-200, a positive latency and a terminated device name.
#include <cstring>
#include <string>

#include "frontend/frontend_state.h"
#include "frontend/settings/input_bindings.h"
#include "frontend/settings/runtime_prefs.h"
#include "fuzz_support.h"

namespace {

bool keyboard_ok(const InputBinding& b) {
    return (b.kind == BINDING_NONE && b.code == 0) || (b.kind == BINDING_KEY && b.code >= 1 && b.code <= 511);
}

bool controller_ok(const InputBinding& b) {
    switch (b.kind) {
    case BINDING_NONE: return b.code == 0;
    case BINDING_BUTTON: return b.code <= 20;
    case BINDING_AXIS_PLUS:
    case BINDING_AXIS_MINUS: return b.code <= 5;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const std::string path = fuzz_scratch_dir() + "/runtime_prefs.ini";
    fuzz_write_file(path, data, size);
    bindings_set_defaults();
    frontend.save_slot = 0;
    frontend.volume_percent = 100;
    frontend.latency_ms = 80;
    frontend.audio_device_name[0] = 0;
    bool port_ui_line = false;
    if (!runtime_prefs_read_file(path.c_str(), &port_ui_line)) __builtin_trap();
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingSlots; ++s) {
            if (!keyboard_ok(frontend.keyboard_bindings[a][s])) __builtin_trap();
            if (!controller_ok(frontend.controller_bindings[a][s])) __builtin_trap();
        }
    }
    if (frontend.save_slot < 0 || frontend.save_slot > 9) __builtin_trap();
    if (frontend.volume_percent < 0 || frontend.volume_percent > 200) __builtin_trap();
    if (frontend.latency_ms < 1) __builtin_trap();
    if (!std::memchr(frontend.audio_device_name, 0, sizeof frontend.audio_device_name)) __builtin_trap();
    return 0;
}
