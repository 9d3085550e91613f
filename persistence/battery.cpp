// PLACEHOLDER: no files are read or written yet.
#include "persistence/battery.h"

void load_battery_ram(GuestContext*) {}
void load_rtc(GuestContext*) {}
bool persistence_save(GuestContext*) { return true; }
