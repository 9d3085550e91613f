// Stand-ins for bindings, preferences, hotkeys, controllers, save-state
// slots, touch and the module host until they land.
#include "core/guest_context.h"
#include "frontend/controllers.h"
#include "frontend/frontend_state.h"
#include "frontend/hotkeys.h"
#include "frontend/input_bindings.h"
#include "frontend/machine_services.h"
#include "frontend/runtime_prefs.h"
#include "frontend/save_slots.h"
#include "frontend/touch_gamepad.h"

std::string runtime_prefs_path() { return "runtime_prefs.ini"; }
void runtime_prefs_load() {}
bool runtime_prefs_write() { return true; }

void bindings_set_defaults() {}
void assign_binding(int, int, int, InputBinding) {}
void finish_binding_capture(InputBinding) { frontend.capture_active = 0; }
void reset_default_bindings() {}
std::string binding_display_name(InputBinding) { return "Unbound"; }
bool action_from_name(const char*, int*) { return false; }
bool contains_ignore_case(const char*, const char*) { return false; }

void process_hotkeys(GuestContext*) {}
int effective_speed_percent() { return frontend.max_speed ? 500 : frontend.speed_percent; }

bool controller_open(int) { return false; }
void controller_open_first() {}
void controller_reset() {}
void controller_detect_family() {}
int controller_instance_id() { return -1; }
const char* controller_type_name(int) { return "Unknown"; }

void state_slot_path(char* out, size_t capacity, GuestContext*, int) {
    if (out && capacity) out[0] = 0;
}
void save_state_slot(GuestContext*, int) {}
void load_state_slot(GuestContext*, int) {}
void snapshot_with_message(const char*) {}

void touch_handle_event(const SDL_Event&, int, int) {}
void touch_draw_overlay(SDL_Renderer*, int, int) {}
u8 touch_dpad_nibble() { return 0xFF; }
u8 touch_button_nibble() { return 0xFF; }
bool touch_dash_held() { return false; }
bool touch_menu_requested() { return false; }
void touch_clear_menu_request() {}

void module_host_deactivate(GuestContext* ctx) {
    if (ctx) ctx->module_host = nullptr;
}
