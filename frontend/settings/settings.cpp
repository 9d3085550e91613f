/*
 * Moves one process-wide Settings record to and from ini text, driven by a single table of
 * section, key, type and byte offset. Loading resets the record to the table's defaults and then
 * overlays the lines it recognises, so an absent key keeps its default. Saving renders the whole
 * record in table order and puts it in place through a staged file. The two meet when no file
 * exists, because loading then saves the defaults itself. The stored path is shared state as well,
 * and neither it nor the record is guarded by a lock.
 */
#include "frontend/settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/entry/command_line.h"
#include "persistence/file_access.h"
#include "persistence/staged_replace.h"

Settings settings;

namespace {

// Holds at most 511 characters; config_set_path cuts a longer path to fit.
char g_config_path[512] = "config.ini";

// Far beyond any file this program writes; a link to /dev/zero or a huge
// file is refused rather than read without end.
constexpr u64 kConfigMaxBytes = 1u << 20;

// The type picks how many bytes are touched at the row's offset: Int copies four, Bool one, Text
// up to the row's size. It must match the field's declared type, since access goes through raw
// bytes and the compiler cannot check it.
enum class KeyType { Int, Bool, Text };

// One row per key, in file order. The same table fills the defaults, reads
// and writes the file, so the three can never disagree.
struct KeyDef {
    const char* section;
    const char* key;
    KeyType type;
    size_t offset;
    size_t size;  // text capacity including the NUL
    // Bool rows keep their default here too, and only Text rows have a non-null text_default.
    i32 int_default;
    const char* text_default;
};

#define INT_KEY(sec, name, field, def) {sec, name, KeyType::Int, offsetof(Settings, field), 0, def, nullptr}
#define BOOL_KEY(sec, name, field, def) {sec, name, KeyType::Bool, offsetof(Settings, field), 0, def, nullptr}
#define TEXT_KEY(sec, name, field, def) \
    {sec, name, KeyType::Text, offsetof(Settings, field), sizeof(Settings::field), 0, def}

// clang-format off
const KeyDef kKeys[] = {
    INT_KEY("Display", "widescreen_mode", widescreen_mode, 0),
    INT_KEY("Display", "scaling_mode", scaling_mode, 1),
    INT_KEY("Display", "filter_mode", filter_mode, 0),
    BOOL_KEY("Display", "fullscreen", fullscreen, 0),
    INT_KEY("Display", "window_scale", window_scale, 5),
    BOOL_KEY("Display", "vsync", vsync, 1),
    INT_KEY("Display", "palette_idx", palette_idx, 0),
    INT_KEY("Display", "orientation_lock", orientation_lock, 0),
    BOOL_KEY("Lighting", "flashlight_enabled", flashlight_enabled, 0),
    INT_KEY("Lighting", "flashlight_intensity", flashlight_intensity, 85),
    INT_KEY("Lighting", "ambient_darkness", ambient_darkness, 25),
    BOOL_KEY("Lighting", "flashlight_flicker", flashlight_flicker, 1),
    BOOL_KEY("Atmosphere", "vignette_enabled", vignette_enabled, 0),
    INT_KEY("Atmosphere", "vignette_intensity", vignette_intensity, 45),
    BOOL_KEY("Atmosphere", "film_grain_enabled", film_grain_enabled, 0),
    INT_KEY("Atmosphere", "grain_intensity", grain_intensity, 25),
    BOOL_KEY("Atmosphere", "scanlines_enabled", scanlines_enabled, 0),
    INT_KEY("Atmosphere", "scanline_intensity", scanline_intensity, 30),
    BOOL_KEY("Atmosphere", "crt_mask_enabled", crt_mask_enabled, 0),
    INT_KEY("Atmosphere", "crt_mask_intensity", crt_mask_intensity, 20),
    INT_KEY("Atmosphere", "color_grade_mode", color_grade_mode, 0),
    BOOL_KEY("HDPack", "enable_hd_pack", enable_hd_pack, 0),
    TEXT_KEY("HDPack", "hd_pack_path", hd_pack_path, "hd_pack"),
    BOOL_KEY("HDPack", "enable_hd_backgrounds", enable_hd_backgrounds, 1),
    BOOL_KEY("HDPack", "enable_hd_monsters", enable_hd_monsters, 1),
    BOOL_KEY("HDPack", "enable_hd_portraits", enable_hd_portraits, 1),
    BOOL_KEY("MusicPack", "enable_music_pack", enable_music_pack, 0),
    TEXT_KEY("MusicPack", "music_pack_path", music_pack_path, "music_pack"),
    INT_KEY("MusicPack", "volume", music_volume, 85),
    INT_KEY("MusicPack", "duck_percent", duck_percent, 25),
    BOOL_KEY("MusicPack", "loop", loop, 1),
    BOOL_KEY("Audio", "enabled", audio_enabled, 1),
    BOOL_KEY("Audio", "muted", muted, 0),
    INT_KEY("Audio", "volume", audio_volume, 100),
    TEXT_KEY("Audio", "device_name", device_name, ""),
    INT_KEY("Audio", "latency_ms", latency_ms, 80),
    BOOL_KEY("Cheats", "infinite_health", infinite_health, 0),
    BOOL_KEY("Cheats", "infinite_ammo", infinite_ammo, 0),
    BOOL_KEY("Cheats", "one_hit_kill", one_hit_kill, 0),
    BOOL_KEY("Cheats", "freeze_reticle", freeze_reticle, 0),
    BOOL_KEY("Cheats", "all_weapons", all_weapons, 0),
    BOOL_KEY("Cheats", "infinite_items", infinite_items, 0),
    INT_KEY("Gameplay", "dash_mode", dash_mode, 1),
    INT_KEY("Gameplay", "dash_speed_percent", dash_speed_percent, 200),
    BOOL_KEY("Gameplay", "dash_button_b", dash_button_b, 1),
    TEXT_KEY("General", "last_rom_path", last_rom_path, ""),
    BOOL_KEY("General", "auto_save_state_on_exit", auto_save_state_on_exit, 0),
    INT_KEY("General", "speed_percent", speed_percent, 100),
};
// clang-format on

#undef INT_KEY
#undef BOOL_KEY
#undef TEXT_KEY

// A new row needs this number raised. A Settings field without a row still compiles, but it reads
// as zero after every load and is never saved.
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == 48, "config.ini has 48 keys");

// Longest line kept; the rest of a longer line is dropped, never read as a
// line of its own. The longest meaningful line (last_rom_path with 511
// characters) is far shorter.
constexpr size_t kLineCapacity = 4096;

// May return the stored buffer itself rather than a copy, so the result is only good until the
// next config_set_path.
const char* effective_path(const char* path) { return path && *path ? path : g_config_path; }

u8* field_of(Settings* s, const KeyDef& k) { return reinterpret_cast<u8*>(s) + k.offset; }
const u8* field_of(const Settings* s, const KeyDef& k) { return reinterpret_cast<const u8*>(s) + k.offset; }

// Cuts src to capacity - 1 bytes and ends it with a NUL. Capacity must be at least 1, because 0
// would wrap to a huge limit. With the 256 bytes of hd_pack_path, a 300-character value keeps its
// first 255. The cut counts bytes, so it can split a multi-byte character.
void copy_text(char* dst, size_t capacity, const char* src) {
    const size_t n = std::min(std::strlen(src), capacity - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Unlike std::isspace, this accepts negative char values and does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts white space on both sides in place; returns the new start.
char* trim(char* s) {
    while (is_space(*s)) ++s;
    // Measured after the leading skip, so a blank string has length 0 here and comes back empty.
    size_t n = std::strlen(s);
    while (n > 0 && is_space(s[n - 1])) s[--n] = '\0';
    return s;
}

void store_value(const KeyDef& k, const char* value) {
    u8* field = field_of(&settings, k);
    switch (k.type) {
    case KeyType::Int: {
        const i32 v = read_int32(value);
        std::memcpy(field, &v, sizeof v);
        break;
    }
    // The field ends up as exactly 0 or 1: "5" is stored as 1 and saved back as 1. The word match
    // is case-sensitive.
    case KeyType::Bool: *field = (read_int32(value) != 0 || std::strcmp(value, "true") == 0) ? 1 : 0; break;
    case KeyType::Text: copy_text(reinterpret_cast<char*>(field), k.size, value); break;
    }
}

// Handles one line, editing it in place. The caller owns section, which carries the current header
// from one call to the next. Keys before the first header have an empty section and match no row.
// Unknown keys are ignored, and a repeated key takes its last value.
void apply_line(char* raw, char* section, size_t section_capacity) {
    char* line = trim(raw);
    // Comment marks count only at the start of a line; in "device_name=a ; b" the value is "a ;
    // b".
    if (!*line || *line == '#' || *line == ';') return;
    const size_t len = std::strlen(line);
    // The text between the brackets is not trimmed, so "[ Audio ]" matches no row. A line such as
    // "[Audio] x" is no header and leaves the previous section in force.
    if (line[0] == '[' && len >= 2 && line[len - 1] == ']') {
        line[len - 1] = '\0';
        copy_text(section, section_capacity, line + 1);
        return;
    }
    // Splitting at the first '=' lets a value contain more of them: "last_rom_path=a=b" yields
    // "a=b".
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = '\0';
    const char* key = trim(line);
    const char* value = trim(eq + 1);
    for (const KeyDef& k : kKeys) {
        // The key alone is not enough, since "volume" exists in both [MusicPack] and [Audio].
        if (std::strcmp(section, k.section) == 0 && std::strcmp(key, k.key) == 0) {
            store_value(k, value);
            return;
        }
    }
}

void append_int(std::string& out, const char* key, i32 v) {
    // The longest key, auto_save_state_on_exit, has 23 characters; with '=', up to 11 for the
    // number, the newline and the NUL it needs 37 bytes.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s=%d\n", key, static_cast<int>(v));
    out += buf;
}

// Builds the text from the record alone, so comments and unknown keys in an existing file do not
// survive a save.
std::string render_file(const Settings& s) {
    std::string out = "# Vesperhollow - Recompilation Settings\n\n";
    const char* section = nullptr;
    for (const KeyDef& k : kKeys) {
        // A header is written whenever the section name changes, so rows of one section must stay
        // adjacent or its header appears twice.
        if (!section || std::strcmp(section, k.section) != 0) {
            if (section) out += "\n";
            section = k.section;
            out += "[";
            out += section;
            out += "]\n";
        }
        const u8* field = field_of(&s, k);
        switch (k.type) {
        case KeyType::Int: {
            i32 v;
            std::memcpy(&v, field, sizeof v);
            append_int(out, k.key, v);
            break;
        }
        case KeyType::Bool: append_int(out, k.key, *field ? 1 : 0); break;
        case KeyType::Text:
            out += k.key;
            out += "=";
            out += reinterpret_cast<const char*>(field);
            out += "\n";
            break;
        }
    }
    return out;
}

}  // namespace

void config_set_path(const char* path) {
    if (path && *path) copy_text(g_config_path, sizeof g_config_path, path);
}

const char* config_get_path() { return g_config_path; }

void config_fill_defaults(Settings* s) {
    if (!s) return;
    // Zeroing reaches the padding as well as the fields, so whole records can be compared with
    // memcmp, as fuzz/config_fuzz.cpp does.
    std::memset(s, 0, sizeof *s);
    for (const KeyDef& k : kKeys) {
        u8* field = field_of(s, k);
        switch (k.type) {
        case KeyType::Int: std::memcpy(field, &k.int_default, sizeof k.int_default); break;
        case KeyType::Bool: *field = k.int_default ? 1 : 0; break;
        case KeyType::Text: copy_text(reinterpret_cast<char*>(field), k.size, k.text_default); break;
        }
    }
}

ConfigLoadResult config_load_file(const char* path) {
    path = effective_path(path);
    remove_stale_stage(std::string(path) + ".tmp-v1");  // left by a killed save
    std::string reason;
    std::FILE* f = open_regular_read(path, kConfigMaxBytes, &reason);
    // Saved at once, because the calls below may change errno; it has meaning only when f is null.
    const int open_error = errno;
    // Done before the failure check, so even a failed open leaves a usable record.
    config_fill_defaults(&settings);
    if (!f) {
        // Only a file that is not there yet gets the defaults written: a
        // file that exists but cannot be read is the user's and stays.
        if (open_error == ENOENT && path_kind(path) == PathKind::Missing) {
            (void)config_save(path);
            // Returned even if that save failed, in which case config_save has already printed the
            // reason.
            return ConfigLoadResult::Missing;
        }
        // A folder opens but cannot be read; it is reported as before.
        if (open_error == EISDIR)
            std::fprintf(stderr, "[Config] Failed to read '%s': %s\n", path, std::strerror(open_error));
        else
            std::fprintf(stderr, "[Config] Failed to open '%s' for reading: %s; using the defaults\n", path,
                         reason.c_str());
        return ConfigLoadResult::Unreadable;
    }

    char section[64] = "";  // names are cut to 63 characters
    char line[kLineCapacity];
    bool in_long_line = false;  // the rest of an over-long line is dropped
    while (std::fgets(line, sizeof line, f)) {
        const size_t n = std::strlen(line);
        // A 5000-character line arrives as 4095 characters, which are applied, and then as the
        // remaining 905 with the newline, which are skipped. A last line without a newline is
        // still applied.
        const bool complete = n > 0 && line[n - 1] == '\n';
        if (!in_long_line) apply_line(line, section, sizeof section);
        in_long_line = !complete;
    }
    const bool read_error = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (read_error) {
        // Lines before the error were already stored, so a second reset prevents a half-read
        // record.
        config_fill_defaults(&settings);
        std::fprintf(stderr, "[Config] Failed to read '%s': %s\n", path, std::strerror(read_errno));
        return ConfigLoadResult::Unreadable;
    }
    std::fprintf(stdout, "[Config] Loaded configuration from '%s'\n", path);
    return ConfigLoadResult::Read;
}

// Also false when the file was missing, although the record then holds valid defaults.
bool config_load(const char* path) { return config_load_file(path) == ConfigLoadResult::Read; }

bool config_save(const char* path) {
    path = effective_path(path);
    // Only a regular file (or none yet) is replaced: a FIFO, a device or a
    // link to one stays as it is.
    if (path_is_special(path)) {
        std::fprintf(stderr, "[Config] Not saving to '%s': it is not a regular file\n", path);
        return false;
    }
    // Rendered in full before the stage is opened, so the file work deals with one finished
    // buffer.
    const std::string text = render_file(settings);
    StagedFile staged;
    if (!staged_open(staged, path)) {
        std::fprintf(stderr, "[Config] Failed to open '%s' for writing\n", path);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), staged.file) == text.size();
    // The close stands left of && so that it runs even after a short write.
    ok = staged_close(staged) && ok;
    int err = errno;
    // Commit is tried only after a complete write and a successful close. Its errno is taken
    // before staged_discard can overwrite it.
    if (ok && !staged_commit(staged)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        staged_discard(staged);
        std::fprintf(stderr, "[Config] Failed to write '%s': %s; previous file kept\n", path, std::strerror(err));
        return false;
    }
    std::fprintf(stdout, "[Config] Saved configuration to '%s'\n", path);
    return true;
}
