#pragma once
// Serial output to standard output and the Passed/Failed verdict that test
// ROMs end their serial text with.
#include "core/types.h"

struct GuestContext;

extern u8 serial_tail[6];  // last six bytes sent, oldest first
extern u8 serial_verdict_reached;

void serial_stdout_callback(GuestContext* ctx, u8 byte);
void serial_verdict_reset();  // tests only
