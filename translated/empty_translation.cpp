// The empty translation: no (pc, bank) pair has translated code, so every
// page dispatcher sends its address to the interpreter as not compiled. The
// translator's generated dispatchers replace this file.
#include "core/guest_context.h"
#include "dispatch/fallback.h"
#include "translated/page_dispatch.h"

namespace {

// Every page has an empty table: no address has a translated bank.
inline void dispatch_empty_page(GuestContext* ctx, u16 pc, u16 bank) {
    record_fallback_and_interpret(ctx, bank, pc, FALLBACK_ADDRESS_NOT_COMPILED, 0);
}

}  // namespace

#define VESPER_DEFINE_EMPTY_PAGE(page) \
    void dispatch_page_##page(GuestContext* ctx, u16 pc, u16 bank) { dispatch_empty_page(ctx, pc, bank); }
VESPER_PAGE_DISPATCHERS(VESPER_DEFINE_EMPTY_PAGE)
#undef VESPER_DEFINE_EMPTY_PAGE

#define VESPER_DEFINE_EMPTY_QUERY(page) \
    bool translated_entry_page_##page(u16, u16) { return false; }
VESPER_PAGE_DISPATCHERS(VESPER_DEFINE_EMPTY_QUERY)
#undef VESPER_DEFINE_EMPTY_QUERY

const bool translation_has_entries = false;
