#pragma once
// The main menu, the statistics overlay and the port-UI display list.
void main_menu_draw();
void stats_overlay_draw();
void port_ui_draw();
void port_ui_clear();
