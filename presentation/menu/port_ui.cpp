/*
 * Draws a shared list of filled rectangles and texts onto ImGui's foreground layer. port_ui_draw
 * reads the global list and leaves it as it is, so the same items appear on each call until the
 * list is changed or port_ui_clear resets it.
 */
#include "presentation/menu/port_ui.h"

#include <imgui.h>

#include <algorithm>

#include "presentation/menu/menu.h"

PortUiDisplayList port_ui_display_list{};

u32 port_ui_imgui_color(u32 c) {
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    return (c & 0xFFu) << 24 | (c & 0xFF00u) << 8 | (c >> 8 & 0xFF00u) | c >> 24;
}

void port_ui_draw() {
    const PortUiDisplayList& list = port_ui_display_list;
    if (list.shown != 1 || list.mode != 3 || list.logical_width == 0 || list.logical_height == 0 || list.count == 0)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float sx = display.x / static_cast<float>(list.logical_width);
    const float sy = display.y / static_cast<float>(list.logical_height);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // A count above the array's 128 entries is cut here, so the loop stays inside items.
    const u64 n = std::min<u64>(list.count, kPortUiMaxItems);
    for (u64 i = 0; i < n; ++i) {
        const PortUiItem& item = list.items[i];
        const ImU32 color = port_ui_imgui_color(item.color);
        // The axes scale separately: with a logical width of 320 on a 1280-pixel display, x = 10
        // lands at 40.
        const ImVec2 at(static_cast<float>(item.x) * sx, static_cast<float>(item.y) * sy);
        if (item.kind == PORT_UI_TEXT) {
            // The text field is not trusted to hold its terminator.
            const char* end = static_cast<const char*>(std::find(item.text, item.text + sizeof item.text, '\0'));
            draw->AddText(at, color, item.text, end);
        } else if (item.kind == PORT_UI_RECT) {
            const ImVec2 to((static_cast<float>(item.x) + static_cast<float>(item.w)) * sx,
                            (static_cast<float>(item.y) + static_cast<float>(item.h)) * sy);
            draw->AddRectFilled(at, to, color, 10.0f);
        }
    }
}

void port_ui_clear() { port_ui_display_list = PortUiDisplayList{}; }
