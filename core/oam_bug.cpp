// STUB bodies until the corruption lands; signatures are final.
#include "core/oam_bug.h"

void oam_bug_write(GuestContext*, u16) {}
void oam_bug_read(GuestContext*, u16) {}
void trace_oam_write(GuestContext*, u16, u8, bool, const char*) {}
