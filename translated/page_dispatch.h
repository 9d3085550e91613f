#pragma once
// Page dispatchers: one per 256-byte guest page that can hold translated
// code (ROM pages 00-7F and page FF). Each maps (pc, bank) to the translated
// entry function, or hands the address to the interpreter with its reason.
// A translation provides the definitions; the dispatcher's routing table is
// built from the list below.
#include "core/types.h"

struct GuestContext;

using PageDispatcher = void (*)(GuestContext* ctx, u16 pc, u16 bank);
using EntryFunction = void (*)(GuestContext* ctx);
using RegionFunction = void (*)(GuestContext* ctx);

// X(page) for every page with a dispatcher, in page order.
#define VESPER_PAGE_DISPATCHERS(X)                                                                  \
    X(00) X(01) X(02) X(03) X(04) X(05) X(06) X(07) X(08) X(09) X(0A) X(0B) X(0C) X(0D) X(0E) X(0F) \
    X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(1A) X(1B) X(1C) X(1D) X(1E) X(1F) \
    X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(2A) X(2B) X(2C) X(2D) X(2E) X(2F) \
    X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(3A) X(3B) X(3C) X(3D) X(3E) X(3F) \
    X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(4A) X(4B) X(4C) X(4D) X(4E) X(4F) \
    X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(5A) X(5B) X(5C) X(5D) X(5E) X(5F) \
    X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(6A) X(6B) X(6C) X(6D) X(6E) X(6F) \
    X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) X(7A) X(7B) X(7C) X(7D) X(7E) X(7F) \
    X(FF)

#define VESPER_DECLARE_PAGE_DISPATCHER(page) void dispatch_page_##page(GuestContext* ctx, u16 pc, u16 bank);
VESPER_PAGE_DISPATCHERS(VESPER_DECLARE_PAGE_DISPATCHER)
#undef VESPER_DECLARE_PAGE_DISPATCHER

// Whether the page dispatcher has a translated entry for (pc, bank), without
// running anything; the interpreter asks it to hand back to translated code.
using PageEntryQuery = bool (*)(u16 pc, u16 bank);
#define VESPER_DECLARE_PAGE_QUERY(page) bool translated_entry_page_##page(u16 pc, u16 bank);
VESPER_PAGE_DISPATCHERS(VESPER_DECLARE_PAGE_QUERY)
#undef VESPER_DECLARE_PAGE_QUERY
// False for the empty translation: nothing to hand back to.
extern const bool translation_has_entries;
