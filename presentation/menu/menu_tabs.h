#pragma once
// The nine tabs of the main menu, in their order. Each draws its controls
// into the scrolling child region the menu window opened for it, with s the
// layout scale (ImGui's global font scale).
#include <cstddef>

struct MenuTab {
    const char* label;
    const char* child_id;
    void (*draw)(float s);
};

const MenuTab* menu_tabs(size_t* count);
