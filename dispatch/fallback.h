#pragma once
// Records of where execution fell back to the interpreter (fallback sites)
// and where the interpreter spends its time (hotspots).
#include "core/types.h"

struct GuestContext;

// The one door to the interpreter for the dispatcher and the page
// dispatchers. Always interprets (unless ctx is null); records the fallback
// only while fallback_recording is 1.
void record_fallback_and_interpret(GuestContext* ctx, u16 bank, u16 pc, u32 reason, u16 compiled_bank_variants);
// Called by interpret at the end of every call, recording or not.
void interp_record_execution(GuestContext* ctx, u16 bank, u16 pc, u32 instructions, u32 cycles);
// "address_not_compiled" ... "writable_hram", "unknown" for anything else.
const char* fallback_reason_name(u32 reason);
