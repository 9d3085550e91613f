/*
 * Keeps the one open SDL game controller in the shared frontend state, along with its type, family
 * and name. Opening checks a candidate completely before the current controller is released, then
 * classifies the new one. Release also clears the held buttons and axes and recomposes the joypad,
 * so opening, replacing and resetting share one cleanup path.
 */
#include "frontend/input/controllers.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "frontend/frontend_state.h"
#include "frontend/input/joypad.h"
#include "frontend/settings/input_bindings.h"

namespace {

// Closes the open controller and forgets everything it held, so no line
// stays pressed for the game.
void release_controller() {
    if (frontend.controller) SDL_GameControllerClose(frontend.controller);
    frontend.controller = nullptr;
    std::memset(frontend.pad_pressed, 0, sizeof frontend.pad_pressed);
    std::memset(frontend.axis_pressed, 0, sizeof frontend.axis_pressed);
    std::memset(frontend.axis_values, 0, sizeof frontend.axis_values);
    frontend.controller_type = 0;
    frontend.controller_family = 0;
    frontend.controller_name[0] = '\0';
    // Composing comes after the held flags are cleared; done earlier, it would still see the old
    // controller's buttons as pressed.
    joypad_compose();
}

bool name_has_any(const char* name, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (contains_ignore_case(name, w)) return true;
    }
    return false;
}

// The SDL type decides when it is a known one; otherwise the name is searched and the first
// matching list wins. Type 0 with the name "DualSense Wireless" gives 2, and a name that matches
// nothing gives the generic family 0.
int family_for(int type, const char* name) {
    switch (type) {
    case 1: case 2: case 8: case 9: case 10: return 1;
    case 3: case 4: case 7: return 2;
    case 5: case 11: case 12: case 13: return 3;
    default: break;
    }
    if (name_has_any(name, {"xbox", "xinput", "stadia", "luna", "shield", "kishi", "odin", "retroid"})) return 1;
    if (name_has_any(name, {"playstation", "dualshock", "dualsense", "ps3", "ps4", "ps5"})) return 2;
    if (name_has_any(name, {"switch", "joy-con", "joycon", "nintendo"})) return 3;
    return 0;
}

}  // namespace

bool controller_open(int device_index) {
    if (device_index < 0 || device_index >= SDL_NumJoysticks() || !SDL_IsGameController(device_index)) return false;
    // SDL counts references to an open controller, so reopening the current device is fine: the
    // close in release_controller drops the older reference and this one remains.
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return false;
    // Some keyboards present themselves as game controllers.
    if (name_has_any(SDL_GameControllerName(pad), {"qwerty", "keyboard", "keypad"})) {
        SDL_GameControllerClose(pad);
        return false;
    }
    // Nothing has been changed up to here, so a rejected device leaves the current controller and
    // its held inputs as they were.
    release_controller();
    frontend.controller = pad;
    controller_detect_family();
    return true;
}

void controller_open_first() {
    for (int i = 0; !frontend.controller && i < SDL_NumJoysticks(); ++i) {
        if (controller_open(i)) break;
    }
}

void controller_reset() { release_controller(); }

void controller_detect_family() {
    if (!frontend.controller) {
        frontend.controller_type = 0;
        frontend.controller_family = 0;
        frontend.controller_name[0] = '\0';
        return;
    }
    const int type = static_cast<int>(SDL_GameControllerGetType(frontend.controller));
    const char* name = SDL_GameControllerName(frontend.controller);
    frontend.controller_type = type;
    frontend.controller_family = family_for(type, name);
    // A null or empty name becomes "Controller", and a long one is cut to 127 characters plus the
    // terminator.
    std::snprintf(frontend.controller_name, sizeof frontend.controller_name, "%s",
                  name && *name ? name : "Controller");
    std::fprintf(stderr, "[SDL] Controller: %s [%s]\n", frontend.controller_name, controller_type_name(type));
}

// SDL's removal and button events carry this instance id, not the device index that
// controller_open takes.
int controller_instance_id() {
    if (!frontend.controller) return -1;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(frontend.controller);
    return joystick ? SDL_JoystickInstanceID(joystick) : -1;
}

const char* controller_type_name(int type) {
    static const char* const kNames[] = {"Xbox 360",       "Xbox One",      "PlayStation 3", "PlayStation 4",
                                         "Nintendo Switch Pro", "Virtual",   "PlayStation 5", "Luna",
                                         "Stadia",         "NVIDIA Shield", "Joy-Con Left",  "Joy-Con Right",
                                         "Joy-Con Pair"};
    // Types start at 1 and the table at 0, so type 7 reads entry 6, "PlayStation 5".
    return type >= 1 && type <= 13 ? kNames[type - 1] : "Unknown";
}
