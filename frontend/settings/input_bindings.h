#pragma once
// Actions, their keyboard and controller bindings, and the binding capture.
#include <string>

#include "core/types.h"

// The 19 actions by index; names are the keys of runtime_prefs.ini.
enum InputAction : int {
    ACTION_RIGHT,
    ACTION_LEFT,
    ACTION_UP,
    ACTION_DOWN,
    ACTION_A,
    ACTION_B,
    ACTION_SELECT,
    ACTION_START,
    ACTION_FAST_FORWARD,
    ACTION_TOGGLE_MAX_SPEED,
    ACTION_SAVE_STATE,
    ACTION_LOAD_STATE,
    ACTION_PREVIOUS_STATE_SLOT,
    ACTION_NEXT_STATE_SLOT,
    ACTION_TOGGLE_OVERLAY,
    ACTION_TOGGLE_MUTE,
    ACTION_TOGGLE_MENU,
    ACTION_TOGGLE_PORT_UI,
    ACTION_DASH,
};
constexpr int kActionCount = 19;
constexpr int kBindingSlots = 2;

// kind: 0 none, 1 key (SDL scancode), 2 controller button, 3 axis plus,
// 4 axis minus (SDL controller axis 0..5). Only the low 16 bits of code count.
struct InputBinding {
    u32 kind;
    u32 code;
};
enum BindingKind : u32 { BINDING_NONE, BINDING_KEY, BINDING_BUTTON, BINDING_AXIS_PLUS, BINDING_AXIS_MINUS };
// Table kinds as the controls panel and capture name them.
enum BindingTable : int { TABLE_KEYBOARD = 1, TABLE_CONTROLLER = 2 };

using BindingTableData = InputBinding[kActionCount][kBindingSlots];

// The runtime_prefs.ini name of an action; "" outside 0..18.
const char* action_name(int action);
// Both tables to the built-in defaults; nothing else changes.
void bindings_set_defaults();
// Forgets every held key, button, axis and action, and the fast-forward hold.
void bindings_release_held_inputs();
std::string binding_display_name(InputBinding binding);
bool action_from_name(const char* name, int* index);
bool contains_ignore_case(const char* text, const char* word);
