/*
 * Draws table rows and plain buttons through ImGui and reports each to the probe when one is set.
 * A row's value is read through its get function on every draw, edited as a local copy and handed
 * to menu_apply only on a change, so the widgets hold no settings. The probe pointer is the one
 * state kept here.
 */
#include "presentation/menu/menu_widgets.h"

#include <imgui_internal.h>

namespace {

MenuProbe g_probe = nullptr;

void report(const char* label, const ImVec2& min, const ImVec2& max, bool visible, void* window) {
    if (g_probe) g_probe({label, min, max, visible, window});
}

}  // namespace

void menu_set_probe(MenuProbe probe) { g_probe = probe; }

void menu_probe_last_item(const char* label) {
    // Tested here as well as in report, so that without a probe ImGui isn't asked for the item's
    // rectangle.
    if (g_probe)
        report(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::IsItemVisible(),
               ImGui::GetCurrentWindow());
}

bool menu_begin_combo(const char* label, const char* preview) {
    // An open combo's popup becomes ImGui's last item: the frame is measured
    // before it opens.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Covers the frame only; the label to its right is left out.
    const ImVec2 end(at.x + ImGui::CalcItemWidth(), at.y + ImGui::GetFrameHeight());
    const bool visible = ImGui::IsRectVisible(at, end);
    void* window = ImGui::GetCurrentWindow();
    const bool open = ImGui::BeginCombo(label, preview);
    report(label, at, end, visible, window);
    return open;
}

bool menu_selectable(const char* label, bool selected) {
    const bool pressed = ImGui::Selectable(label, selected);
    menu_probe_last_item(label);
    // Makes the current choice the focused item when the list opens.
    if (selected) ImGui::SetItemDefaultFocus();
    return pressed;
}

namespace {

bool draw_combo(const MenuRow& row, const char* preview) {
    const i32 value = row.get();
    const i32 count = row.max + 1;
    // A value outside the items would index past the array: with max 3, values 0 to 3 have a text,
    // while -1 or 4 show an empty preview.
    if (!preview) preview = value >= 0 && value < count ? row.items[value] : "";
    if (!menu_begin_combo(row.label, preview)) return false;
    bool changed = false;
    for (i32 i = 0; i < count; ++i) {
        // Compared with the value read before the loop, so the mark stays put during this pass.
        // Picking the marked item again still applies it and counts as a change.
        if (menu_selectable(row.items[i], i == value)) {
            menu_apply(row, i);
            changed = true;
        }
    }
    ImGui::EndCombo();
    return changed;
}

}  // namespace

bool menu_row_control(const MenuRow& row, const char* preview) {
    bool changed = false;
    switch (row.control) {
    case MenuControl::Checkbox: {
        bool on = row.get() != 0;
        changed = ImGui::Checkbox(row.label, &on);
        // Reported before the change is applied, while the checkbox is surely still ImGui's last
        // item.
        menu_probe_last_item(row.label);
        if (changed) menu_apply(row, on ? 1 : 0);
        break;
    }
    case MenuControl::Slider: {
        int v = row.get();
        // Ctrl+click typing is clamped too, so no value outside the range is stored.
        changed = ImGui::SliderInt(row.label, &v, row.min, row.max, row.format, ImGuiSliderFlags_AlwaysClamp);
        menu_probe_last_item(row.label);
        if (changed) menu_apply(row, v);
        break;
    }
    case MenuControl::Combo: changed = draw_combo(row, preview); break;
    }
    return changed;
}

bool menu_row_control(const char* label, const char* preview) {
    const MenuRow* row = menu_find_row(label);
    IM_ASSERT(row && "every control the tabs draw is a row of the table");
    // Where asserts are compiled out, an unknown label draws nothing and gives false.
    return row && menu_row_control(*row, preview);
}

bool menu_button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    menu_probe_last_item(label);
    return pressed;
}
