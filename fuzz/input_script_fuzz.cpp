// Input-script parser. Whatever the text, an accepted table keeps the
// invariants the poll relies on (durations above 0 and below the period,
// no end that wraps), a refused one is empty, and evaluating the entries
// around their edges is safe.
#include <string>

#include "diagnostics/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL, as argv would be
    const bool ok = input_script_install(text.c_str());
    const InputScriptTable& table = input_script_table;
    if (!ok && table.count != 0) __builtin_trap();
    if (table.count < 0 || table.count > kInputScriptMax) __builtin_trap();
    for (i32 i = 0; i < table.count; ++i) {
        const InputScriptEntry& e = table.entries[i];
        if (e.duration == 0 || (e.directions & 0xF0) != 0xF0 || (e.buttons & 0xF0) != 0xF0) __builtin_trap();
        if ((e.directions & e.buttons) == 0xFF) __builtin_trap();  // every token presses something
        if (e.period != 0 && (e.anchor != 1 || e.duration >= e.period || e.end < e.start)) __builtin_trap();
        if (e.end + e.duration < e.end || e.start + e.duration < e.start) __builtin_trap();
        u8 d = 0, b = 0;
        for (u64 t : {e.start, e.start + e.duration - 1, e.start + e.duration, e.end, e.end + e.duration - 1,
                      e.end + e.duration, e.start - 1}) {
            input_script_masks(t, t, &d, &b);
        }
    }
    return 0;
}
