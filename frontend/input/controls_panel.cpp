/*
 * Draws one table of input bindings and edits it in place. Clicking a binding button only records
 * which table, action and slot wait for input in the shared frontend state; the button reads
 * "Press Input..." while that capture is active. Clearing takes effect at once: the binding and
 * its held state go, the joypad is recomposed and the preferences are saved.
 */
#include "frontend/input/controls_panel.h"

#include <imgui.h>

#include <algorithm>

#include "frontend/frontend_state.h"
#include "frontend/input/joypad.h"
#include "frontend/settings/live_settings.h"
#include "presentation/menu/menu_widgets.h"

namespace {

const char* const kRowLabels[kActionCount] = {
    "Right",          "Left",           "Up",
    "Down",           "Game Boy A",     "Game Boy B",
    "Select",         "Start",          "Fast Forward (Hold)",
    "Toggle Max Speed", "Save State",   "Load State",
    "Previous State Slot", "Next State Slot", "Toggle Overlay",
    "Toggle Mute",    "Toggle Menu",    "Toggle Game Panel",
    "Dash / Run (Hold)",
};

constexpr float kNarrowBelow = 720.0f;
constexpr float kMinButtonWidth = 120.0f;

void clear_slot(int table, int action, int slot) {
    // Held flags are a flat array with two slots per action, so action 4, slot 1 is entry 9. The
    // flag is cleared with the binding, since a later release of that input would no longer match
    // it.
    const int held = action * kBindingSlots + slot;
    if (table == TABLE_KEYBOARD) {
        frontend.keyboard_bindings[action][slot] = {BINDING_NONE, 0};
        frontend.key_pressed[held] = 0;
    } else {
        frontend.controller_bindings[action][slot] = {BINDING_NONE, 0};
        frontend.pad_pressed[held] = 0;
        frontend.axis_pressed[held] = 0;
        update_axis_binding_states();
    }
    joypad_compose();
    save_runtime_prefs();
}

}  // namespace

void draw_controls_panel(const char* title, int table, const BindingTableData& bindings) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::TextDisabled("%s", title);
    const float w = ImGui::GetContentRegionAvail().x;
    const float label_width = 0.26f * w;
    const float clear_width = ImGui::CalcTextSize("Clear").x + 2.0f * style.FramePadding.x + 12.0f;
    const bool narrow = w < kNarrowBelow;
    // A narrow panel puts each slot on its own line; a wide one splits what the label, both Clear
    // buttons and four spacings leave. With w 1000, Clear 60 and spacing 8 that is (1000 - 260 -
    // 120 - 32) / 2 = 294.
    const float button_width =
        narrow ? std::max(kMinButtonWidth, w - clear_width - style.ItemSpacing.x)
               : std::max(kMinButtonWidth, (w - label_width - 2.0f * clear_width - 4.0f * style.ItemSpacing.x) * 0.5f);

    // Dear ImGui derives widget ids from labels, and "Clear" repeats in every slot. The title, row
    // and slot ids pushed here and below keep the buttons apart.
    ImGui::PushID(title);
    for (int i = 0; i < kActionCount; ++i) {
        ImGui::PushID(i);
        // Beside the buttons the label sits on their text's line.
        if (!narrow) ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(kRowLabels[i]);
        menu_probe_last_item(kRowLabels[i]);
        for (int s = 0; s < kBindingSlots; ++s) {
            ImGui::PushID(s);
            if (!narrow) ImGui::SameLine(s == 0 ? label_width : 0.0f);
            const bool pending = frontend.capture_active == 1 && frontend.capture_type == table &&
                                 frontend.capture_action == i && frontend.capture_slot == s;
            const std::string text = pending ? std::string("Press Input...") : binding_display_name(bindings[i][s]);
            const bool clicked = ImGui::Button(text.c_str(), ImVec2(button_width, 0.0f));
            menu_probe_last_item(text.c_str());
            if (clicked) {
                // There is a single capture, so clicking another slot while one is pending moves
                // the capture there.
                frontend.capture_active = 1;
                frontend.capture_type = table;
                frontend.capture_action = i;
                frontend.capture_slot = s;
            }
            ImGui::SameLine();
            if (ImGui::Button("Clear", ImVec2(clear_width, 0.0f))) clear_slot(table, i, s);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}
