// The main menu window: a full-window frame with the header, the nine tabs
// and the two buttons at the bottom.
#include <imgui.h>
#include <imgui_internal.h>

#include "frontend/frontend_state.h"
#include "frontend/platform/display.h"
#include "presentation/menu/menu.h"
#include "presentation/menu/menu_actions.h"
#include "presentation/menu/menu_tabs.h"
#include "presentation/menu/menu_widgets.h"

namespace {

// The menu's frame (header, tab bar, bottom buttons) has nothing to scroll:
// a wheel turned over it scrolls the tab's page, as over the page itself.
// Called inside the page's child window.
void scroll_from_frame(ImGuiWindow* menu) {
    const ImGuiContext& g = *GImGui;
    const float wheel = g.IO.MouseWheel;
    if (wheel == 0.0f || g.HoveredWindow != menu || g.IO.KeyCtrl || g.IO.KeyShift) return;
    ImGuiWindow* page = ImGui::GetCurrentWindow();
    // ImGui's own step for a page of this font and height.
    const float step = ImFloor(ImMin(5 * page->CalcFontSize(), page->InnerRect.GetHeight() * 0.67f));
    ImGui::SetScrollY(page, ImClamp(page->Scroll.y - wheel * step, 0.0f, page->ScrollMax.y));
}

}  // namespace

void main_menu_draw() {
    const ImGuiIO& io = ImGui::GetIO();
    const float s = io.FontGlobalScale;
    // The bottom buttons' room is measured in the unscaled style.
    const float bottom_room = 3 * ImGui::GetFrameHeightWithSpacing();

    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.96f);
    constexpr int kStyleVars = 8;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18 * s, 16 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14 * s, 10 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 10 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 28 * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarRounding, 8 * s);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 36 * s);

    // Drop-down lists are opaque over the controls below them, and the
    // selected tab stands apart from a hovered one: the dark style gives
    // them nearly the same blue. The tabs look the same whether or not the
    // menu has the keyboard focus.
    const ImVec4 tab(0.16f, 0.29f, 0.48f, 1.0f), selected_colour(0.26f, 0.59f, 0.98f, 1.0f);
    constexpr int kStyleColors = 6;
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.09f, 0.09f, 0.11f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Tab, tab);
    ImGui::PushStyleColor(ImGuiCol_TabUnfocused, tab);
    ImGui::PushStyleColor(ImGuiCol_TabHovered, ImVec4(0.24f, 0.40f, 0.62f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_TabActive, selected_colour);
    ImGui::PushStyleColor(ImGuiCol_TabUnfocusedActive, selected_colour);

    bool open = frontend.menu_open != 0;
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Vesperhollow", &open, kFlags)) {
        ImGui::Text("Vesperhollow - Recompilation Engine");
        ImGui::SameLine(ImGui::GetWindowWidth() - 120 * s);
        if (menu_button("Resume (Esc)", ImVec2(100 * s, 0))) open = false;

        ImGui::Separator();
        constexpr ImGuiTabBarFlags kTabBarFlags =
            ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_TabListPopupButton;
        if (ImGui::BeginTabBar("MainTabs", kTabBarFlags)) {
            size_t count = 0;
            const MenuTab* tabs = menu_tabs(&count);
            for (size_t i = 0; i < count; ++i) {
                // The selected tab keeps its colour under the mouse too.
                const ImGuiTabBar* bar = GImGui->CurrentTabBar;
                const bool was_selected = bar && bar->SelectedTabId == ImGui::GetID(tabs[i].label);
                if (was_selected) ImGui::PushStyleColor(ImGuiCol_TabHovered, selected_colour);
                const bool selected = ImGui::BeginTabItem(tabs[i].label);
                if (was_selected) ImGui::PopStyleColor();
                menu_probe_last_item(tabs[i].label);
                if (!selected) continue;
                const float height = ImGui::GetContentRegionAvail().y - bottom_room;
                ImGuiWindow* menu = ImGui::GetCurrentWindow();
                ImGui::BeginChild(tabs[i].child_id, ImVec2(0, height), false,
                                  ImGuiWindowFlags_AlwaysVerticalScrollbar);
                scroll_from_frame(menu);
                ImGui::Spacing();
                tabs[i].draw(s);
                ImGui::EndChild();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }

        ImGui::Separator();
        const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
        if (menu_button("Reset Display Defaults", ImVec2(half, 0))) reset_display_defaults();
        ImGui::SameLine();
        if (menu_button("Quit Game", ImVec2(half, 0))) menu_quit();
    }
    ImGui::End();
    ImGui::PopStyleColor(kStyleColors);
    ImGui::PopStyleVar(kStyleVars);
    if (!open) frontend.menu_open = 0;
}
