/*
 * Turns a slot number into a save-state path, writes or reads that file, and leaves a one-line
 * outcome in the shared frontend state. Saving and loading both go through state_slot_path, which
 * takes the base name from the context, so a slot is looked up under the name it was saved with as
 * long as the title stays the same. An empty path counts as failure and stops either one before
 * any file work.
 */
#include "frontend/saves/save_slots.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "frontend/platform/audio_output.h"
#include "persistence/save_identity.h"
#include "persistence/savestate.h"
#include "persistence/snapshot.h"
#include "presentation/effects/widescreen.h"
#include "presentation/presenter.h"

namespace {

void slot_base_name(char* name, size_t size, const GuestContext* ctx) {
    if (ctx && ctx->save_title[0]) {
        std::snprintf(name, size, "%.*s", static_cast<int>(sizeof ctx->save_title), ctx->save_title);
        return;
    }
    // 324 is 0x144, one past the 16 title bytes at 0x134..0x143, so a shorter image is not read
    // there. A byte outside 32..126 becomes a terminator and cuts the name at that point.
    if (ctx && ctx->rom && ctx->rom_size >= 324) {
        char title[17] = {};
        for (int i = 0; i < 16; ++i) {
            const u8 c = ctx->rom[0x134 + i];
            title[i] = c >= 32 && c <= 126 ? static_cast<char>(c) : '\0';
        }
        if (title[0]) {
            std::snprintf(name, size, "%s", title);
            return;
        }
    }
    std::snprintf(name, size, "game");
}

// A status line for people: one cut short at the end of the buffer is kept.
void set_slot_message(const char* verb, int slot, bool ok, const char* detail) {
    std::string text = std::string(verb) + " slot " + std::to_string(slot + 1) + (ok ? " succeeded" : " failed");
    if (*detail) text += std::string(": ") + detail;
    const size_t n = std::min(text.size(), sizeof frontend.slot_message - 1);
    std::memcpy(frontend.slot_message, text.data(), n);
    frontend.slot_message[n] = '\0';
    slot_message_posted();
}

}  // namespace

void slot_message_posted() { frontend.slot_message_ticks = SDL_GetTicks64(); }

void state_slot_path(char* out, size_t capacity, GuestContext* ctx, int slot) {
    if (!out || capacity == 0) return;
    out[0] = '\0';
    char name[64];
    slot_base_name(name, sizeof name, ctx);
    char suffix[24];
    // Slot 0 gives ".state1" and slot 9 ".state10"; a negative slot is treated as slot 0.
    std::snprintf(suffix, sizeof suffix, ".state%d", (slot <= 0 ? 0 : slot) + 1);
    char path[kPersistencePathCapacity];
    if (!persistence_path(path, name, suffix)) return;
    // Strictly less leaves room for the terminator: a 511-character path fits a 512-byte buffer,
    // while a 512-character one leaves out empty.
    if (std::strlen(path) < capacity) std::memcpy(out, path, std::strlen(path) + 1);
}

void save_state_slot(GuestContext* ctx, int slot) {
    if (!ctx) {
        set_slot_message("Save", slot, false, "No active game context");
        return;
    }
    char path[kPersistencePathCapacity];
    state_slot_path(path, sizeof path, ctx, slot);
    const bool ok = path[0] && savestate_write(ctx, path);
    set_slot_message("Save", slot, ok, path);
}

void load_state_slot(GuestContext* ctx, int slot) {
    if (!ctx) {
        set_slot_message("Load", slot, false, "No active game context");
        return;
    }
    char path[kPersistencePathCapacity];
    state_slot_path(path, sizeof path, ctx, slot);
    const bool ok = path[0] && savestate_read(ctx, path);
    if (ok) {
        // The loaded state replaces the running game, so the widescreen cache, the audio stream
        // and the last frame of the old one must go, and present_count continues from the loaded
        // frame count. A failed load skips all of this.
        widescreen_cache_reset();
        audio_reset_stream(true);
        presenter.last_frame_valid = 0;
        presenter.present_count = ctx->completed_frames;
    }
    set_slot_message("Load", slot, ok, path);
}

void snapshot_with_message(const char* label) {
    char message[512] = {};
    (void)snapshot_write(frontend.ctx, label, message, sizeof message);
    std::snprintf(frontend.snapshot_message, sizeof frontend.snapshot_message, "%s", message);
}
