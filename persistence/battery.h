#pragma once
// Battery RAM and clock persistence. PLACEHOLDER until persistence lands.
#include "core/types.h"

struct GuestContext;

void load_battery_ram(GuestContext* ctx);
void load_rtc(GuestContext* ctx);
bool persistence_save(GuestContext* ctx);
