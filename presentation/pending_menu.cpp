// Stand-ins for the menu and overlay until they land.
#include "presentation/menu.h"

void main_menu_draw() {}
void stats_overlay_draw() {}
void port_ui_draw() {}
void port_ui_clear() {}
