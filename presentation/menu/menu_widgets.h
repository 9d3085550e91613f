#pragma once
// How the tabs draw their controls: a row of the settings table as a
// checkbox (through a bool), an always-clamping slider or a combo, and
// buttons, each reported to an optional probe. The probe is a test hook:
// given every labelled control with its screen rectangle, a test can move
// the mouse onto a control it names.
#include <imgui.h>

#include "presentation/menu/menu_actions.h"

struct MenuProbeItem {
    const char* label;
    ImVec2 min, max;  // screen rectangle
    bool visible;     // not clipped away by a scrolling region
    void* window;     // the ImGuiWindow holding it
};
using MenuProbe = void (*)(const MenuProbeItem& item);
// Null switches the hook off (the default).
void menu_set_probe(MenuProbe probe);
// Reports ImGui's last item under label.
void menu_probe_last_item(const char* label);

// Draws the row and applies a change; true when the value changed. A combo
// shows `preview` when it is given, else its item of the value.
bool menu_row_control(const MenuRow& row, const char* preview = nullptr);
// The row of the table with this label.
bool menu_row_control(const char* label, const char* preview = nullptr);
bool menu_button(const char* label, const ImVec2& size = ImVec2(0, 0));
// A combo of items the caller lists: ImGui::BeginCombo, and each item drawn
// as a selectable; ImGui::EndCombo closes an open one.
bool menu_begin_combo(const char* label, const char* preview);
bool menu_selectable(const char* label, bool selected);
