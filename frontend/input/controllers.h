#pragma once
// At most one SDL game controller, with its family for button names.

// Opens one device unless it is not a game controller, cannot be opened or
// names itself a keyboard; the previous controller is closed first.
bool controller_open(int device_index);
// When none is open, the first device that opens.
void controller_open_first();
// Closes the open controller and releases everything it held.
void controller_reset();
// Type, family and name of the open controller, and the log line.
void controller_detect_family();
// Joystick instance id of the open controller, -1 when none.
int controller_instance_id();
// Display name of an SDL game-controller type, "Unknown" outside 1..13.
const char* controller_type_name(int type);
