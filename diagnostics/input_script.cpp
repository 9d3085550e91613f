/*
 * Turns an input script into a table of timed presses and, at event polls, into active-low masks
 * for the frontend. Installing empties the old table, parses a private copy token by token into a
 * scratch array, and publishes the entries only when the whole script is good. Polling ANDs the
 * masks of the entries active at the current guest cycle and presented frame. The range checks
 * made while parsing let that lookup add durations and take remainders without checks of its own,
 * so entries must come through the parser.
 */
#include "diagnostics/input_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "frontend/input/joypad.h"
#include "presentation/presenter.h"

InputScriptTable input_script_table;

namespace {

// Entries are built here and copied over only when every token is good.
InputScriptEntry g_building[kInputScriptMax];

constexpr u64 kU64Max = ~u64{0};

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Clears the bit of one line and leaves the others, so letters accumulate and a repeated one
// changes nothing. Only capitals match, unlike the anchor prefix.
bool press_letter(char c, u8* directions, u8* buttons) {
    switch (c) {
    case 'R': *directions &= static_cast<u8>(~0x01); return true;
    case 'L': *directions &= static_cast<u8>(~0x02); return true;
    case 'U': *directions &= static_cast<u8>(~0x04); return true;
    case 'D': *directions &= static_cast<u8>(~0x08); return true;
    case 'A': *buttons &= static_cast<u8>(~0x01); return true;
    case 'B': *buttons &= static_cast<u8>(~0x02); return true;
    case 'T': *buttons &= static_cast<u8>(~0x04); return true;
    case 'S': *buttons &= static_cast<u8>(~0x08); return true;
    default: return false;
    }
}

// The periodic form "start-end/period", pieces trimmed.
bool parse_periodic(char* text, InputScriptEntry* e) {
    char* dash = std::strchr(text, '-');
    if (!dash) return false;
    char* slash = std::strchr(dash + 1, '/');
    if (!slash) return false;
    // A second dash or slash is refused here, before the text is cut into its three numbers.
    if (std::strchr(dash + 1, '-') || std::strchr(slash + 1, '/')) return false;
    *dash = '\0';
    *slash = '\0';
    u64 start = 0, end = 0, period = 0;
    if (!parse_u64_strict(trim_in_place(text), &start) || !parse_u64_strict(trim_in_place(dash + 1), &end) ||
        !parse_u64_strict(trim_in_place(slash + 1), &period)) {
        return false;
    }
    // duration < period also keeps the period above 0 for the modulo.
    if (end < start || e->duration >= period || end > kU64Max - e->duration) return false;
    e->anchor = 1;
    e->start = start;
    e->end = end;
    e->period = period;
    return true;
}

// One token, already cut out at its commas; text is a scratch copy.
bool parse_token(char* text, InputScriptEntry* e) {
    char* token = trim_in_place(text);
    if (!*token) return false;
    char* first = std::strchr(token, ':');
    if (!first) return false;
    char* second = std::strchr(first + 1, ':');
    if (!second) return false;
    *first = '\0';
    *second = '\0';
    char* when = trim_in_place(token);
    char* letters = trim_in_place(first + 1);
    char* duration = trim_in_place(second + 1);
    if (!*when || !*duration) return false;

    enum { kFrames, kCycles, kPeriodic } kind = kFrames;
    const char prefix = static_cast<char>(std::toupper(static_cast<unsigned char>(*when)));
    // The prefix may be in either case, which the recorder relies on with its lower-case "c".
    // Without a prefix the number counts frames.
    if (prefix == 'F' || prefix == 'C' || prefix == 'P') {
        kind = prefix == 'F' ? kFrames : (prefix == 'C' ? kCycles : kPeriodic);
        ++when;
        while (is_space(*when)) ++when;
        if (!*when) return false;
    }

    *e = InputScriptEntry{};
    // The duration is parsed before the start, because both the overflow check and parse_periodic
    // use it. Zero is refused: such an entry could never be active.
    if (!parse_u64_strict(duration, &e->duration) || e->duration == 0) return false;

    if (kind == kPeriodic) {
        if (!parse_periodic(when, e)) return false;
    } else {
        u64 start = 0;
        // Keeps start + duration within 64 bits for entry_active.
        if (!parse_u64_strict(when, &start) || start > kU64Max - e->duration) return false;
        e->anchor = kind == kFrames ? 0 : 1;
        e->start = e->end = start;
        e->period = 0;
    }

    const size_t n = std::strlen(letters);
    // At least one button is required, so a token cannot stand for a pause; pauses are the gaps
    // between tokens.
    if (n < 1 || n > 15) return false;
    e->directions = 0xFF;
    e->buttons = 0xFF;
    for (size_t i = 0; i < n; ++i) {
        if (!press_letter(letters[i], &e->directions, &e->buttons)) return false;
    }
    return true;
}

// Intervals are half-open: start 10 with duration 2 covers 10 and 11, and 12 is free again.
bool entry_active(const InputScriptEntry& e, u64 t, u64 f) {
    // Install guarantees start + duration (end + duration) does not overflow.
    if (e.anchor == 0) return e.start <= f && f < e.start + e.duration;
    if (e.period == 0) return e.start <= t && t < e.start + e.duration;
    return t >= e.start && t < e.end + e.duration && (t - e.start) % e.period < e.duration;
}

}  // namespace

// The result points into the caller's buffer, so it lives no longer than that buffer. Text of
// white space alone becomes an empty string.
char* trim_in_place(char* text) {
    while (is_space(*text)) ++text;
    char* end = text + std::strlen(text);
    while (end > text && is_space(end[-1])) --end;
    *end = '\0';
    return text;
}

bool parse_u64_strict(const char* text, u64* out) {
    if (!text || !*text) return false;
    u64 value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const u64 digit = static_cast<u64>(*p - '0');
        // Checked before multiplying and adding, so nothing wraps.
        if (value > (kU64Max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

bool input_script_install(const char* script) {
    // Emptied before anything can fail, so that every refusal below leaves no entries and no
    // scripted line held down.
    input_script_table.count = 0;
    frontend.script_directions = 0xFF;
    frontend.script_buttons = 0xFF;
    joypad_compose();
    if (!script) return true;

    const size_t length = std::strlen(script);
    // The length test comes first, since script[length - 1] would read before an empty string.
    if (length == 0 || script[0] == ',' || script[length - 1] == ',' || std::strstr(script, ",,")) {
        std::fprintf(stderr, "[AUTO] Invalid input script: empty token\n");
        return false;
    }
    std::unique_ptr<char, decltype(&std::free)> copy(strdup(script), &std::free);
    if (!copy) {
        std::fprintf(stderr, "[AUTO] Invalid input script: allocation failed\n");
        return false;
    }

    int built = 0;
    std::string scratch;
    for (char* token = copy.get();;) {
        char* comma = std::strchr(token, ',');
        if (comma) *comma = '\0';
        // Checked before parsing, because the parser writes straight into g_building[built]. Entry
        // 2048 still fits; one more token refuses the whole script.
        if (built == kInputScriptMax) {
            std::fprintf(stderr, "[AUTO] Invalid input script: exceeds %u entries\n",
                         static_cast<unsigned>(kInputScriptMax));
            return false;
        }
        // parse_token cuts its text apart with null characters, so it gets a copy and the message
        // below can still show the whole token.
        scratch.assign(token);
        if (!parse_token(scratch.data(), &g_building[built])) {
            std::fprintf(stderr, "[AUTO] Invalid input token '%s'\n", token);
            return false;
        }
        ++built;
        if (!comma) break;
        token = comma + 1;
    }
    std::memcpy(input_script_table.entries, g_building, sizeof(InputScriptEntry) * static_cast<size_t>(built));
    input_script_table.count = built;
    std::printf("[AUTO] Installed %d input entries\n", built);
    return true;
}

// Overlapping entries combine: 0xFE and 0xFD give 0xFC, with both lines held.
void input_script_masks(u64 t, u64 f, u8* directions, u8* buttons) {
    u8 d = 0xFF, b = 0xFF;
    for (i32 i = 0; i < input_script_table.count; ++i) {
        const InputScriptEntry& e = input_script_table.entries[i];
        if (!entry_active(e, t, f)) continue;
        d &= e.directions;
        b &= e.buttons;
    }
    *directions = d;
    *buttons = b;
}

void input_script_apply(GuestContext* ctx) {
    // The previous masks are kept because the interrupt test compares them with the new ones to
    // find fresh presses.
    const u8 old_directions = frontend.script_directions;
    const u8 old_buttons = frontend.script_buttons;
    const u64 t = ctx ? ctx->total_cycles : 0;
    const i32 frames = presenter.guest_frame_counter;
    // A negative counter is taken as frame 0; cast directly, it would become a huge frame number.
    const u64 f = frames > 0 ? static_cast<u64>(frames) : 0;
    input_script_masks(t, f, &frontend.script_directions, &frontend.script_buttons);
    if (input_script_table.count > 0) {
        joypad_interrupt_test(ctx, old_directions, old_buttons, frontend.script_directions,
                              frontend.script_buttons);
    }
}
