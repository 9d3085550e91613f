/*
 * Holds the built-in bindings and the names of actions, buttons and axes, and copies the defaults
 * into the shared frontend state, where the live tables are kept. The tables are plain arrays
 * indexed by action, SDL button or SDL axis number, so their row order is part of the contract.
 * The preferences code uses action_name to write a binding line and action_from_name to read it
 * back, which makes those strings a file format as well.
 */
#include "frontend/settings/input_bindings.h"

#include <SDL.h>

#include <cctype>
#include <cstring>

#include "frontend/frontend_state.h"

namespace {

// Must stay in the order of InputAction, since the enum value is the index. Changing a string
// orphans the lines already saved under it: they no longer match and are skipped on reading.
const char* const kActionNames[kActionCount] = {
    "right",        "left",        "up",
    "down",         "a",           "b",
    "select",       "start",       "fast_forward",
    "toggle_max_speed", "save_state", "load_state",
    "previous_state_slot", "next_state_slot", "toggle_overlay",
    "toggle_mute",  "toggle_menu", "toggle_port_ui",
    "dash",
};

constexpr InputBinding none{BINDING_NONE, 0};
// These helpers keep the defaults table readable. Its first row, for example, binds "right" to SDL
// scancodes 79 (right arrow) and 7 (D), to button 14 (D-pad right) and to axis 0 in the plus
// direction (left stick right).
constexpr InputBinding key(u32 scancode) { return {BINDING_KEY, scancode}; }
constexpr InputBinding button(u32 b) { return {BINDING_BUTTON, b}; }
constexpr InputBinding axis_plus(u32 a) { return {BINDING_AXIS_PLUS, a}; }
constexpr InputBinding axis_minus(u32 a) { return {BINDING_AXIS_MINUS, a}; }

// [action] = keyboard slot 0, slot 1, controller slot 0, slot 1.
const InputBinding kDefaults[kActionCount][4] = {
    {key(79), key(7), button(14), axis_plus(0)},    // right
    {key(80), key(4), button(13), axis_minus(0)},   // left
    {key(82), key(26), button(11), axis_minus(1)},  // up
    {key(81), key(22), button(12), axis_plus(1)},   // down
    {key(29), key(13), button(1), none},            // a
    {key(27), key(14), button(0), none},            // b
    {key(42), key(44), button(4), none},            // select
    {key(40), none, button(6), none},               // start
    {key(43), none, axis_plus(5), none},            // fast_forward
    {key(53), none, axis_plus(4), none},            // toggle_max_speed
    {key(62), none, button(2), none},               // save_state
    {key(65), none, button(3), none},               // load_state
    {key(63), none, none, none},                    // previous_state_slot
    {key(64), none, none, none},                    // next_state_slot
    {key(58), none, none, none},                    // toggle_overlay
    {key(16), none, none, none},                    // toggle_mute
    {key(67), none, button(7), none},               // toggle_menu
    {key(59), none, button(8), none},               // toggle_port_ui
    {key(225), key(229), button(10), button(9)},    // dash
};

// The row is the SDL controller button number, 0 to 14, and the column is
// frontend.controller_family, 0 to 3.
const char* const kButtonNames[15][4] = {
    // Generic, Xbox-style, PlayStation-style, Nintendo-style
    {"South / Bottom", "A (Bottom)", "Cross (Bottom)", "B (Bottom)"},
    {"East / Right", "B (Right)", "Circle (Right)", "A (Right)"},
    {"West Face", "West Face", "West Face", "West Face"},
    {"North Face", "North Face", "North Face", "North Face"},
    {"Back / Select", "View / Back", "Create / Share", "-"},
    {"Guide / Home", "Xbox / Guide", "PS", "Home"},
    {"Start", "Menu / Start", "Options", "+"},
    {"Left Stick Click", "Left Stick Click", "Left Stick Click", "Left Stick Click"},
    {"Right Stick Click", "Right Stick Click", "Right Stick Click", "Right Stick Click"},
    {"Left Shoulder", "LB", "L1", "L"},
    {"Right Shoulder", "RB", "R1", "R"},
    {"D-Pad Up", "D-Pad Up", "D-Pad Up", "D-Pad Up"},
    {"D-Pad Down", "D-Pad Down", "D-Pad Down", "D-Pad Down"},
    {"D-Pad Left", "D-Pad Left", "D-Pad Left", "D-Pad Left"},
    {"D-Pad Right", "D-Pad Right", "D-Pad Right", "D-Pad Right"},
};
// Indexed by SDL axis: 0 and 1 are the left stick, 2 and 3 the right stick, 4 and 5 the triggers.
// SDL's vertical axes grow downwards, so plus on axis 1 is Down.
const char* const kAxisPlusNames[6] = {"Left Stick Right", "Left Stick Down", "Right Stick Right",
                                       "Right Stick Down", "Left Trigger", "Right Trigger"};
const char* const kAxisMinusNames[6] = {"Left Stick Left", "Left Stick Up", "Right Stick Left",
                                        "Right Stick Up", "Left Trigger", "Right Trigger"};

}  // namespace

const char* action_name(int action) {
    return action >= 0 && action < kActionCount ? kActionNames[action] : "";
}

void bindings_set_defaults() {
    for (int a = 0; a < kActionCount; ++a) {
        for (int s = 0; s < kBindingSlots; ++s) {
            frontend.keyboard_bindings[a][s] = kDefaults[a][s];
            // Columns 2 and 3 of a row are controller slots 0 and 1, hence the offset of 2.
            frontend.controller_bindings[a][s] = kDefaults[a][2 + s];
        }
    }
}

// The pressed flags belong to a binding's place in the table, not to its key or button, so a flag
// left set after the tables change would count as a press of the new binding.
void bindings_release_held_inputs() {
    std::memset(frontend.key_pressed, 0, sizeof frontend.key_pressed);
    std::memset(frontend.pad_pressed, 0, sizeof frontend.pad_pressed);
    std::memset(frontend.axis_pressed, 0, sizeof frontend.axis_pressed);
    std::memset(frontend.action_states, 0, sizeof frontend.action_states);
    std::memset(frontend.axis_values, 0, sizeof frontend.axis_values);
    frontend.fast_forward_held = 0;
}

std::string binding_display_name(InputBinding binding) {
    const u32 code = binding.code & 0xFFFF;
    switch (binding.kind) {
    case BINDING_KEY: {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        // SDL gives an empty name for a scancode it has no name for; the number is shown then, so
        // the binding does not look blank.
        if (name && *name) return name;
        return "Scancode " + std::to_string(code);
    }
    case BINDING_BUTTON: {
        // The preferences file may hold button numbers up to 20, but the name table ends at 14; 15
        // and up get the general name instead of reading past the table.
        if (code >= 15) return "Controller Button";
        const int family = frontend.controller_family;
        // An unknown family falls back to the generic column 0.
        return kButtonNames[code][family >= 1 && family <= 3 ? family : 0];
    }
    case BINDING_AXIS_PLUS: return code <= 5 ? kAxisPlusNames[code] : "Axis +";
    case BINDING_AXIS_MINUS: return code <= 5 ? kAxisMinusNames[code] : "Axis -";
    default: return "Unbound";
    }
}

// The match is exact and case-sensitive. When nothing matches, *index keeps its old value, so
// callers go by the return value.
bool action_from_name(const char* name, int* index) {
    if (!name) return false;
    for (int a = 0; a < kActionCount; ++a) {
        if (std::strcmp(name, kActionNames[a]) == 0) {
            if (index) *index = a;
            return true;
        }
    }
    return false;
}

// An empty or null text or word is no match, unlike strstr, where an empty word is found
// everywhere.
bool contains_ignore_case(const char* text, const char* word) {
    if (!text || !word || !*text || !*word) return false;
    const size_t n = std::strlen(text), m = std::strlen(word);
    if (m > n) return false;
    // i stops at n - m, so text[i + j] stays inside the text: with n = 5 and m = 3 the starts
    // tried are 0, 1 and 2.
    for (size_t i = 0; i + m <= n; ++i) {
        size_t j = 0;
        while (j < m && std::tolower(static_cast<unsigned char>(text[i + j])) ==
                            std::tolower(static_cast<unsigned char>(word[j])))
            ++j;
        if (j == m) return true;
    }
    return false;
}
