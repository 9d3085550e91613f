/*
 * Reads loop points from the sections of an INI file that match either of two names. It goes
 * through the file once, so when a key is repeated the last value wins, and loop fields without a
 * key keep what the caller set.
 */
#include "presentation/packs/music_ini.h"

#include <strings.h>

#include <cstring>

namespace {

// The header is compared with its brackets, so name must carry them too: "[abc]" has length 5.
bool header_matches(const char* header, size_t length, const char* name) {
    return name && std::strlen(name) == length && strncasecmp(header, name, length) == 0;
}

bool key_is(const char* key, const char* a, const char* b) { return !strcasecmp(key, a) || !strcasecmp(key, b); }

}  // namespace

void music_ini_read(std::FILE* file, const char* section_a, const char* section_b, MusicLoop* loop) {
    if (!file || !loop) return;
    char line[256];
    bool in_section = false;
    while (std::fgets(line, sizeof line, file)) {
        char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || *p == '\r' || *p == '\n' || *p == '#' || *p == ';') continue;
        if (*p == '[') {
            const char* close = std::strchr(p, ']');
            const size_t length = close ? static_cast<size_t>(close - p) + 1 : 0;
            // A header that doesn't match, or has no closing bracket, ends the current section.
            in_section = close && (header_matches(p, length, section_a) || header_matches(p, length, section_b));
            continue;
        }
        char* eq = in_section ? std::strchr(p, '=') : nullptr;
        if (!eq) continue;
        // The terminator lands on '=' or on a blank before it, leaving p as the bare key.
        char* key_end = eq;
        while (key_end > p && (key_end[-1] == ' ' || key_end[-1] == '\t')) --key_end;
        *key_end = '\0';
        char* value = eq + 1;
        while (*value == ' ' || *value == '\t') ++value;
        char* value_end = value + std::strlen(value);
        while (value_end > value && std::strchr(" \t\r\n", value_end[-1])) --value_end;
        *value_end = '\0';

        const u32 frames = static_cast<u32>(music_pack_parse_time(value, static_cast<int>(kMusicRate)));
        if (key_is(p, "loop_start", "loopstart")) {
            loop->start = frames;
            loop->has_loop = 1;
        } else if (key_is(p, "loop_end", "loopend")) {
            loop->end = frames;
        } else if (key_is(p, "loop_length", "looplength")) {
            // The length counts from the start known at this point, so loop_start has to come
            // first: start 1000 and length 500 give end 1500.
            loop->end = music_add_saturating(loop->start, frames);
        }
    }
}
