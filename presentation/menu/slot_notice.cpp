/*
 * Shows the last slot message in a small window at the bottom left of the display.
 * slot_notice_draw asks slot_notice_visible on each call, so the notice ends by the clock alone
 * and nothing has to clear the message.
 */
#include "presentation/menu/slot_notice.h"

#include <SDL.h>
#include <imgui.h>

#include <cstring>

#include "frontend/frontend_state.h"

bool slot_notice_visible(u64 now_ms) {
    if (!frontend.slot_message[0] || frontend.slot_message_ticks == 0) return false;
    // The first test keeps the unsigned subtraction from wrapping when the stamp lies ahead of
    // now_ms. A message stamped 5000 shows from 5000 to 7999.
    return now_ms >= frontend.slot_message_ticks && now_ms - frontend.slot_message_ticks < kSlotNoticeMs;
}

void slot_notice_draw() {
    if (!slot_notice_visible(SDL_GetTicks64())) return;
    const ImGuiIO& io = ImGui::GetIO();
    const float margin = 8.0f;
    // The pivot (0, 1) pins the window's bottom-left corner, so a taller message grows upwards.
    ImGui::SetNextWindowPos(ImVec2(margin, io.DisplaySize.y - margin), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.8f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##slot_notice", nullptr, flags)) {
        // Long save paths wrap inside the window rather than run off it.
        ImGui::PushTextWrapPos(io.DisplaySize.x - 4.0f * margin);
        const bool failed = std::strstr(frontend.slot_message, " failed") != nullptr;
        if (failed) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
        ImGui::TextUnformatted(frontend.slot_message);
        if (failed) ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    // ImGui needs End even when Begin returned false.
    ImGui::End();
}
