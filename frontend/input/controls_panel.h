#pragma once
// One binding table drawn with Dear ImGui inside the current window: a row
// per action with, for each of its two slots, a button that starts a capture
// of the next input and a "Clear" button. The capture is finished by the
// event handling.
#include "frontend/settings/input_bindings.h"

// table: 1 keyboard, 2 controller (any other kind clears as the controller).
void draw_controls_panel(const char* title, int table, const BindingTableData& bindings);
