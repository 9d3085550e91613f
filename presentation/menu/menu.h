#pragma once
// The main menu, the statistics overlay and the port-UI display list, drawn
// inside the presenter's Dear ImGui frame (the menu while it is open, else
// the overlay while it is switched on; the display list after either).
void main_menu_draw();
void stats_overlay_draw();
void port_ui_draw();
// Platform shut-down: the display list and its flag.
void port_ui_clear();
