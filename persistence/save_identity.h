#pragma once
// Save identity. PLACEHOLDER until persistence lands.
struct GuestContext;

void set_save_title(GuestContext* ctx, const char* name);
