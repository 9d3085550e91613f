/*
 * Words the music lines of the menu afresh on each call, from one byte of the game's work RAM and
 * the music pack's present state. The line functions write into the caller's buffer and cut what
 * doesn't fit; the status comes back by value with its colour. menu_guest_music_id feeds both the
 * current-track line and, through the caller, the status.
 */
#include "presentation/menu/menu_texts.h"

#include <atomic>
#include <cstdio>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "presentation/packs/music_pack.h"

namespace {

// Work RAM starts at $C000, so the offset is 0xCE8C - 0xC000 = 0xE8C.
constexpr size_t kMusicIdOffset = 0xE8C;  // $CE8C in work-RAM bank 0
constexpr size_t kTimeText = 32;

void set_color(MenuStatusText& s, float r, float g, float b) {
    s.color[0] = r;
    s.color[1] = g;
    s.color[2] = b;
    s.color[3] = 1.0f;
}

}  // namespace

// A byte gives 0 to 255, so -1 can't be mistaken for an ID; 0 is a real value, meaning silence.
int menu_guest_music_id(const GuestContext* ctx) {
    return ctx && ctx->wram ? static_cast<int>(ctx->wram[kMusicIdOffset]) : -1;
}

void menu_current_track_text(char* out, size_t size, const GuestContext* ctx) {
    // With size 0 there is no room even for the terminator.
    if (!out || size == 0) return;
    const int id = menu_guest_music_id(ctx);
    if (id < 0) {
        std::snprintf(out, size, "Current Game Track: None / Not loaded");
    } else {
        std::snprintf(out, size, "Current Game Track: ID %d (%s)", id, music_track_title(static_cast<u32>(id)));
    }
}

MenuStatusText menu_custom_music_status(int guest_id) {
    MenuStatusText s{};
    // Checked before the setting: a track that is playing is reported whatever the switch says.
    if (music_pack_is_playing()) {
        const int track = music_pack_current_track_id();
        const char* title = music_track_title(static_cast<u32>(track));
        set_color(s, 0.3f, 1.0f, 0.4f);
        if (!music_pack_current_has_loop()) {
            std::snprintf(s.text, sizeof s.text, "Custom Music: Playing track_%d (%s) [Full loop]", track, title);
            return s;
        }
        char start[kTimeText], end[kTimeText];
        music_pack_format_time(music_pack_current_loop_start(), start, sizeof start);
        // An end of 0 means that none is set, so only the start is shown and the end buffer stays
        // unused.
        if (music_pack_current_loop_end() != 0) {
            music_pack_format_time(music_pack_current_loop_end(), end, sizeof end);
            std::snprintf(s.text, sizeof s.text, "Custom Music: Playing track_%d (%s) [Loop: %s -> %s]", track, title,
                          start, end);
        } else {
            std::snprintf(s.text, sizeof s.text, "Custom Music: Playing track_%d (%s) [Loop from: %s]", track, title,
                          start);
        }
        return s;
    }
    // Only the flag's own value matters here, with no other data ordered by it, so a relaxed load
    // is enough.
    if (frontend.enable_music_pack.load(std::memory_order_relaxed) == 1) {
        if (guest_id != 0) {
            set_color(s, 1.0f, 0.85f, 0.4f);
            std::snprintf(s.text, sizeof s.text, "Custom Music: None (playing original audio for ID %d)", guest_id);
        } else {
            set_color(s, 0.7f, 0.7f, 0.7f);
            std::snprintf(s.text, sizeof s.text, "Custom Music: Silence / Transition");
        }
        return s;
    }
    set_color(s, 0.7f, 0.7f, 0.7f);
    std::snprintf(s.text, sizeof s.text, "Custom Music: Disabled (playing original audio)");
    return s;
}

void menu_track_entry_text(char* out, size_t size, int i) {
    if (!out || size == 0) return;
    const char* file = music_pack_track_file_name(i);
    const int track = music_pack_track_id(i);
    // Both ignored cases must return before the title is looked up: cast to u32, a track of -1
    // would become 4294967295.
    if (track == 0) {
        std::snprintf(out, size, "%s (Ignored: Track 0 is silence; Title Screen is Track 10)", file);
        return;
    }
    if (track < 0) {
        std::snprintf(out, size, "%s (Ignored: no track number found in name)", file);
        return;
    }
    const char* title = music_track_title(static_cast<u32>(track));
    if (!music_pack_track_has_loop(i)) {
        std::snprintf(out, size, "%s -> Track %d (%s)", file, track, title);
        return;
    }
    char start[kTimeText], end[kTimeText];
    music_pack_format_time(music_pack_track_loop_start(i), start, sizeof start);
    if (music_pack_track_loop_end(i) != 0) {
        music_pack_format_time(music_pack_track_loop_end(i), end, sizeof end);
        std::snprintf(out, size, "%s -> Track %d (%s) [Loop: %s -> %s]", file, track, title, start, end);
    } else {
        std::snprintf(out, size, "%s -> Track %d (%s) [Loop from: %s]", file, track, title, start);
    }
}
