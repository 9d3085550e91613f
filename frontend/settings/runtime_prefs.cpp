/*
 * Reads and writes runtime_prefs.ini, a text file of key=value lines for audio, the save slot and
 * the bindings. Reading cuts the file into lines and hands each to apply_line, which stores
 * accepted values straight into the shared frontend state; a line that is not understood is
 * skipped and the earlier value stays, so defaults must be set before loading. Writing goes the
 * other way, from the live state into a staged file that takes the place of the old one after all
 * of it was written. parse_binding and format_binding must agree on the binding syntax.
 */
#include "frontend/settings/runtime_prefs.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "frontend/frontend_state.h"
#include "frontend/settings/input_bindings.h"
#include "persistence/file_access.h"
#include "persistence/staged_replace.h"

namespace {

// Counts characters without a terminator: the line buffer is handed on as a string_view with its
// length.
constexpr size_t kLineMax = 255;
// Far beyond any file this program writes.
constexpr u64 kPrefsMaxBytes = 1u << 20;

// Also removes the '\r' that a file with Windows line ends leaves at the end of each line. The
// casts matter because isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A decimal as strtol reads one: leading white space, a sign, digits up to
// the first other character. Values are kept whole (saturating far beyond
// any range tested) so that no range test sees a wrapped number.
struct Decimal {
    i64 value = 0;
    // Tells a written 0 from text without any digits, since value is 0 in both cases.
    bool digits = false;
};
// For example, " -12x" gives -12 with digits set, and "abc" gives 0 with digits clear.
Decimal read_decimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    Decimal d;
    constexpr i64 kCap = i64{1} << 62;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        d.digits = true;
        // Testing against kCap / 10 before multiplying keeps the product from overflowing. Once
        // kCap is reached, further digits leave it there, and its negative fits in i64 too.
        d.value = d.value < kCap / 10 ? d.value * 10 + (s[i] - '0') : kCap;
    }
    if (negative) d.value = -d.value;
    return d;
}

bool in_range(i64 v, i64 lo, i64 hi) { return v >= lo && v <= hi; }

// False when the value is not a binding of this table (the line is skipped).
bool parse_binding(std::string_view value, bool keyboard, InputBinding* out) {
    if (value == "none") {
        *out = {BINDING_NONE, 0};
        return true;
    }
    if (keyboard) {
        if (!starts_with(value, "key:")) return false;
        const i64 n = read_decimal(value.substr(4)).value;
        // SDL scancodes lie below 512 and 0 is the unknown one. Text without digits reads as 0 and
        // is refused here as well.
        if (!in_range(n, 1, 511)) return false;
        *out = {BINDING_KEY, static_cast<u32>(n)};
        return true;
    }
    if (starts_with(value, "button:")) {
        const i64 n = read_decimal(value.substr(7)).value;
        if (!in_range(n, 0, 20)) return false;
        *out = {BINDING_BUTTON, static_cast<u32>(n)};
        return true;
    }
    if (starts_with(value, "axis:")) {
        // Two fields: the axis number and the direction. Fewer unbind.
        const std::string_view fields = value.substr(5);
        // Reads up to the colon: "axis:5:+" leaves "5:+", so the number is 5 and the direction is
        // what follows the colon.
        const Decimal n = read_decimal(fields);
        const size_t colon = fields.find(':');
        if (!n.digits || colon == std::string_view::npos || colon + 1 >= fields.size()) {
            *out = {BINDING_NONE, 0};
            return true;
        }
        // A number out of range with a direction refuses the line and keeps the earlier binding,
        // whereas the incomplete form above clears it.
        if (!in_range(n.value, 0, 5)) return false;
        // Anything but exactly "+" counts as minus.
        const bool plus = fields.substr(colon + 1) == "+";
        *out = {plus ? BINDING_AXIS_PLUS : BINDING_AXIS_MINUS, static_cast<u32>(n.value)};
        return true;
    }
    return false;
}

void apply_binding_line(std::string_view rest, std::string_view value, bool keyboard, bool* port_ui_line) {
    // rest is the key without its table prefix, such as "dash.1": the slot follows the last dot
    // and the action name comes before it.
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return;
    const i64 slot = read_decimal(rest.substr(dot + 1)).value;
    if (!in_range(slot, 0, 1)) return;
    // action_from_name compares C strings, and a string_view has no terminator, so the name is
    // copied.
    const std::string name(rest.substr(0, dot));
    int action = -1;
    if (!action_from_name(name.c_str(), &action)) return;
    InputBinding binding{};
    if (!parse_binding(value, keyboard, &binding)) return;
    if (keyboard) {
        frontend.keyboard_bindings[action][slot] = binding;
    } else {
        frontend.controller_bindings[action][slot] = binding;
        // Set once the binding has been accepted, so a refused line does not count; "none" does.
        // runtime_prefs_load relies on this to recognise older files.
        if (action == ACTION_TOGGLE_PORT_UI && port_ui_line) *port_ui_line = true;
    }
}

void apply_line(std::string_view line, bool* port_ui_line) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    // Splits at the first '=', so a value such as a device name may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key.empty()) return;

    if (key == "audio.enabled") {
        // Anything other than exactly "0" turns the sound on, an empty value included.
        frontend.audio_enabled = value == "0" ? 0 : 1;
    } else if (key == "audio.muted") {
        frontend.muted.store(value == "0" ? 0 : 1, std::memory_order_relaxed);
    } else if (key == "audio.latency_ms") {
        const i64 v = read_decimal(value).value;
        // The range is tested on the 64-bit value before narrowing: 4294967297 is refused here,
        // but cut to 32 bits it would pass as 1.
        if (in_range(v, 1, INT32_MAX)) frontend.latency_ms = static_cast<i32>(v);
    } else if (key == "audio.volume_percent") {
        const i64 v = read_decimal(value).value;
        // Too loud is limited rather than refused: 250 becomes 200, while a negative value leaves
        // the volume alone.
        if (v >= 0) frontend.volume_percent.store(static_cast<i32>(v > 200 ? 200 : v), std::memory_order_relaxed);
    } else if (key == "audio.device_name") {
        const size_t n = value.size() < sizeof frontend.audio_device_name - 1 ? value.size()
                                                                             : sizeof frontend.audio_device_name - 1;
        std::memcpy(frontend.audio_device_name, value.data(), n);
        frontend.audio_device_name[n] = 0;
    } else if (key == "savestate.slot") {
        const i64 v = read_decimal(value).value;
        if (in_range(v, 0, 9)) frontend.save_slot = static_cast<i32>(v);
    } else if (starts_with(key, "keyboard.")) {
        // 9 and 11 are the lengths of "keyboard." and "controller."; they must change along with
        // the prefixes.
        apply_binding_line(key.substr(9), value, true, port_ui_line);
    } else if (starts_with(key, "controller.")) {
        apply_binding_line(key.substr(11), value, false, port_ui_line);
    }
}

// Writes the form parse_binding reads: minus on axis 1 becomes "axis:1:-". An unknown kind is
// written as "none".
void format_binding(char* out, size_t size, InputBinding b) {
    const unsigned code = b.code & 0xFFFF;
    switch (b.kind) {
    case BINDING_KEY: std::snprintf(out, size, "key:%u", code); break;
    case BINDING_BUTTON: std::snprintf(out, size, "button:%u", code); break;
    case BINDING_AXIS_PLUS: std::snprintf(out, size, "axis:%u:+", code); break;
    case BINDING_AXIS_MINUS: std::snprintf(out, size, "axis:%u:-", code); break;
    default: std::snprintf(out, size, "none"); break;
    }
}

// Writes the whole file from the live state, so '#' lines and unknown keys in the old file are not
// carried over.
bool write_lines(std::FILE* f) {
    bool ok = true;
    // One failed write makes the result false for good, though the remaining lines are still
    // attempted.
    auto put = [&](int n) { ok = ok && n >= 0; };
    put(std::fprintf(f, "audio.enabled=%d\n", frontend.audio_enabled ? 1 : 0));
    put(std::fprintf(f, "audio.muted=%d\n", frontend.muted.load(std::memory_order_relaxed) ? 1 : 0));
    put(std::fprintf(f, "audio.latency_ms=%u\n", static_cast<unsigned>(frontend.latency_ms)));
    put(std::fprintf(f, "audio.volume_percent=%u\n",
                     static_cast<unsigned>(frontend.volume_percent.load(std::memory_order_relaxed))));
    put(std::fprintf(f, "audio.device_name=%s\n", frontend.audio_device_name));
    put(std::fprintf(f, "savestate.slot=%d\n", frontend.save_slot));
    char value[32];
    for (int table = 0; table < 2; ++table) {
        const BindingTableData& bindings = table == 0 ? frontend.keyboard_bindings : frontend.controller_bindings;
        const char* prefix = table == 0 ? "keyboard" : "controller";
        for (int a = 0; a < kActionCount; ++a) {
            for (int s = 0; s < kBindingSlots; ++s) {
                format_binding(value, sizeof value, bindings[a][s]);
                put(std::fprintf(f, "%s.%s.%d=%s\n", prefix, action_name(a), s, value));
            }
        }
    }
    return ok;
}

}  // namespace

// Uses SDL's per-user folder, or the plain file name when SDL has none to give. A failure to
// create the folder is ignored here and shows up when the file is opened.
std::string runtime_prefs_path() {
    char* base = SDL_GetPrefPath("plinthos", "runtime");
    std::string path;
    if (base && *base) {
        path = path_normalize((std::filesystem::path(base) / "runtime_prefs.ini").string().c_str());
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    } else {
        path = path_normalize("runtime_prefs.ini");
    }
    // SDL allocated this string, so it is released with SDL_free, after path has taken its own
    // copy. SDL_free accepts null.
    SDL_free(base);
    return path;
}

bool runtime_prefs_read_file(const char* path, bool* port_ui_line) {
    if (!path || !*path) return false;
    remove_stale_stage(std::string(path) + ".tmp-v1");  // left by a killed save
    std::string reason;
    std::FILE* f = open_regular_read(path, kPrefsMaxBytes, &reason);
    if (!f) {
        // A missing file is normal on a first start and gives no message; any other failure to
        // open it is reported.
        if (path_kind(path) != PathKind::Missing)
            std::fprintf(stderr, "[SDL] Failed to read runtime prefs '%s': %s; using the defaults\n", path,
                         reason.c_str());
        return false;
    }
    // A line longer than the limit is cut there; the rest of it is dropped,
    // never read as a line of its own.
    char line[kLineMax];
    size_t len = 0;
    for (;;) {
        // Kept as int so that EOF stays distinct from a 0xFF byte in the file.
        const int c = std::fgetc(f);
        if (c == EOF || c == '\n') {
            // Text after a NUL byte is not part of the line.
            const void* nul = std::memchr(line, 0, len);
            const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - line) : len;
            // Also runs at EOF, so a last line without a line end still counts.
            apply_line(std::string_view(line, n), port_ui_line);
            len = 0;
            if (c == EOF) break;
            continue;
        }
        if (len < kLineMax) line[len++] = static_cast<char>(c);
    }
    std::fclose(f);
    return true;
}

void runtime_prefs_load() {
    bool port_ui_line = false;
    const std::string path = runtime_prefs_path();
    if (!path.empty()) (void)runtime_prefs_read_file(path.c_str(), &port_ui_line);
    // Files from before toggle_port_ui had the right stick click on the
    // menu's second slot; it now belongs to the game panel.
    InputBinding& menu_second = frontend.controller_bindings[ACTION_TOGGLE_MENU][1];
    // Without this, one right stick click (button 8) would trigger both the menu and the port
    // panel, whose default is also button 8. A file with an accepted controller line for
    // toggle_port_ui is left as the user set it.
    if (!port_ui_line && menu_second.kind == BINDING_BUTTON && menu_second.code == 8) menu_second = {BINDING_NONE, 0};
}

bool runtime_prefs_write_to(const char* path) {
    if (!path || !*path) return false;
    // Only a regular file (or none yet) is replaced.
    if (path_is_special(path)) return false;
    StagedFile staged;
    if (!staged_open(staged, path)) return false;
    const bool written = write_lines(staged.file);
    // staged_close stands first so that the file is closed even when writing failed. The commit is
    // reached after a complete write and a successful close; otherwise the staged file is
    // discarded.
    if (!staged_close(staged) || !written || !staged_commit(staged)) {
        staged_discard(staged);
        return false;
    }
    return true;
}

bool runtime_prefs_write() {
    const std::string path = runtime_prefs_path();
    // With no path there is nothing to write to, which is not reported as a failure.
    if (path.empty()) return true;
    if (runtime_prefs_write_to(path.c_str())) return true;
    std::fprintf(stderr, "[SDL] Failed to save runtime prefs to %s\n", path.c_str());
    return false;
}
