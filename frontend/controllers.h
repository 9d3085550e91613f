#pragma once
// At most one SDL game controller, with its family for button names.
bool controller_open(int device_index);
void controller_open_first();
void controller_reset();
void controller_detect_family();
int controller_instance_id();
const char* controller_type_name(int type);
