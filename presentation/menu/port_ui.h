#pragma once
// The port UI's display list: rectangles and texts drawn over the game in a
// coordinate space of their own, scaled to the display. Nothing in this
// system fills it; it is drawn as told whenever something does.
#include "core/types.h"

constexpr int kPortUiMaxItems = 128;

enum PortUiItemKind : i32 { PORT_UI_RECT = 0, PORT_UI_TEXT = 1 };

struct PortUiItem {
    i32 kind;
    i32 x, y, w, h;
    u32 color;  // 0xRRGGBBAA
    char text[128];
};

struct PortUiDisplayList {
    u8 shown;
    i32 mode;  // drawn only in mode 3
    i32 logical_width, logical_height;
    u64 count;
    PortUiItem items[kPortUiMaxItems];
};

extern PortUiDisplayList port_ui_display_list;

// ImGui's colour (0xAABBGGRR) of an item colour.
u32 port_ui_imgui_color(u32 rrggbbaa);
