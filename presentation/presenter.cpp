/*
 * Brings guest pictures to the window and measures how long that takes. New frames, repeats and
 * blanks all go through present_frame, which counts and dumps first, then composes into
 * presenter.composed_frame, uploads that to the streaming texture and draws the overlays on top. A
 * new frame is normally kept in presenter.last_frame so that repeats and blanks can show it again.
 * The composed picture is reused until a new frame or another width calls for a fresh one.
 * Counters and buffers live in the shared presenter state, timings in g_timings.
 */
#include "presentation/presenter.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/guest_context.h"
#include "diagnostics/frame_dumps.h"
#include "frontend/frontend_state.h"
#include "frontend/imgui_compat.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/display.h"
#include "frontend/saves/screenshot.h"
#include "frontend/settings/settings.h"
#include "persistence/snapshot.h"
#include "presentation/effects/atmosphere.h"
#include "presentation/effects/cheats.h"
#include "presentation/effects/flashlight.h"
#include "presentation/effects/widescreen.h"
#include "presentation/menu/menu.h"
#include "presentation/menu/slot_notice.h"
#include "presentation/packs/hd_pack.h"
#include "presentation/packs/music_pack.h"
#include "video/ppu.h"

PresenterState presenter;

namespace {

// The drawing times are written by present_frame, the pacing fields from outside through
// frame_timing_set_pacing.
FrameTimings g_timings;

constexpr u32 kBlankGreen = 0xFFE0F8D0u;
constexpr u32 kDmgGreens[4] = {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u};
// Rows by palette_idx; column k replaces the k-th green.
constexpr u32 kSwapPalettes[3][4] = {
    {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u},  // none
    {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u},  // grey
    {0xFFFFB000u, 0xFFCB4F0Eu, 0xFF800000u, 0xFF330000u},  // amber
};
// The game's current music ID lives in work RAM bank 0 at $CE8C.
constexpr size_t kMusicIdOffset = 0xE8C;
constexpr int kMusicStableFrames = 8;

double ms_since(u64 start) {
    // The frequency is in ticks per second, so 5,000 ticks at 1,000,000 a second are 5 ms. A zero
    // frequency gives 0 instead of a division by zero.
    const u64 freq = SDL_GetPerformanceFrequency();
    if (freq == 0) return 0.0;
    return static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 / static_cast<double>(freq);
}

void dump_ppm(const char* suffix, const u32* picture, int width, i32 n) {
    // The 64 extra bytes match the suffix buffers of the callers, so prefix and suffix fit
    // together. A failed write is ignored and doesn't hold up the picture.
    char path[sizeof frame_dump_lists.screenshot_prefix + 64];
    std::snprintf(path, sizeof path, "%s%s", frame_dump_lists.screenshot_prefix, suffix);
    (void)save_screenshot_ppm(path, picture, width, n);
}

// The title is set only now and then: every 60th guest frame, or every 30th present when a picture
// is repeated. With no guest frame yet, present 90 shows "Starting... (3)".
void update_title(bool is_new, i32 n) {
    if (is_new && n % 60 == 0) {
        char title[64];
        std::snprintf(title, sizeof title, "Plinthos - Frame %d", n);
        SDL_SetWindowTitle(frontend.window, title);
    } else if (!is_new && presenter.present_count % 30 == 0) {
        char title[96];
        if (presenter.guest_frame_counter != 0) {
            std::snprintf(title, sizeof title, "Plinthos - Frame %d (Working...)", presenter.guest_frame_counter);
        } else {
            std::snprintf(title, sizeof title, "Plinthos - Starting... (%" PRIu64 ")", presenter.present_count / 30);
        }
        SDL_SetWindowTitle(frontend.window, title);
    }
}

// A track is switched once the ID has held for eight further new frames,
// and asked for again on every new frame while it holds.
void poll_music(const GuestContext* ctx) {
    const i32 id = ctx->wram ? static_cast<i32>(ctx->wram[kMusicIdOffset]) : -1;
    // An ID first seen on new frame 100 sets the count to 0, reaches 8 on frame 108 and is
    // requested there. Any change starts the count again, so an ID that shows up only briefly is
    // not played. Without work RAM the ID is -1.
    if (id == presenter.music_last_id) {
        if (presenter.music_stable_frames < kMusicStableFrames) ++presenter.music_stable_frames;
        if (presenter.music_stable_frames == kMusicStableFrames) music_pack_play_track(id);
    } else {
        presenter.music_last_id = id;
        presenter.music_stable_frames = 0;
    }
}

// The four shades the picture unit draws for a monochrome cartridge on the
// DMG model, lightest first (colour-console palettes for such cartridges are
// colours of their own, not shades, and are left alone).
const std::array<u32, 4>& dmg_shades_argb() {
    // Converted once, on the first call, into the same ARGB form as the picture's pixels so that
    // they can be compared directly.
    static const std::array<u32, 4> shades = {ppu_rgb555_to_argb(dmg_shades[0]), ppu_rgb555_to_argb(dmg_shades[1]),
                                              ppu_rgb555_to_argb(dmg_shades[2]), ppu_rgb555_to_argb(dmg_shades[3])};
    return shades;
}

// Exactly the picture unit's four DMG shades and the four fixed greens
// (the reset and blank fill is the lightest of those) are recoloured; a
// palette index outside the table (config.ini is read unchecked) copies the
// picture unchanged.
void copy_with_palette(const u32* src, u32* dst, size_t count, i32 palette_idx) {
    // Index 0 takes this plain copy too, as its row would change none of the fixed greens.
    if (palette_idx < 1 || palette_idx > 2) {
        std::memcpy(dst, src, count * sizeof(u32));
        return;
    }
    const u32* row = kSwapPalettes[palette_idx];
    const std::array<u32, 4>& shades = dmg_shades_argb();
    for (size_t i = 0; i < count; ++i) {
        const u32 p = src[i];
        u32 out = p;
        for (int k = 0; k < 4; ++k) {
            // The whole 32-bit value must match, so a colour that is only close stays as it is.
            // With the amber row, 0xFF88C070 matches at k = 1 and becomes 0xFFCB4F0E.
            if (p == shades[k] || p == kDmgGreens[k]) {
                out = row[k];
                break;
            }
        }
        dst[i] = out;
    }
}

void compose(GuestContext* ctx, const u32* frame, bool is_new, i32 n, int width, bool widen) {
    const u32* source = frame;
    if (widen) {
        widescreen_compose(ctx, frame, presenter.wide_frame, nullptr, nullptr);
        source = presenter.wide_frame;
    } else {
        widescreen_cache_reset();
    }
    const size_t count = static_cast<size_t>(width) * kGuestHeight;
    // Recolouring is for the normal width only; in widescreen the index is forced to 0 and the
    // picture is copied.
    const i32 palette = settings.widescreen_mode == 0 ? frontend.palette_idx : 0;
    // The palette comes before the effects because it looks for exact shades, which would no
    // longer match once lighting had altered them. The effects then work in place on the composed
    // copy, so the guest's frame stays untouched.
    copy_with_palette(source, presenter.composed_frame, count, palette);
    if (ctx) apply_flashlight(ctx, presenter.composed_frame, width, kGuestHeight);
    atmosphere_apply(ctx, presenter.composed_frame, width, kGuestHeight);
    // present_frame reads this flag and the width to decide whether a repeat can reuse the
    // picture.
    presenter.composed_valid = 1;
    presenter.composed_width = width;
    if (is_new && frame_list_contains(frame_dump_lists.composed_frames, n)) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "_composed_%05d.ppm", n);
        dump_ppm(suffix, presenter.composed_frame, width, n);
    }
}

bool upload(int width) {
    const u64 t1 = SDL_GetPerformanceCounter();
    void* pixels = nullptr;
    int pitch = 0;
    if (!frontend.texture || SDL_LockTexture(frontend.texture, nullptr, &pixels, &pitch) != 0) return false;
    // Limited to the texture's width, since the texture may be narrower than the picture if
    // recreating it failed.
    const size_t row_bytes = static_cast<size_t>(std::min(width, frontend.texture_width)) * sizeof(u32);
    for (int y = 0; y < kGuestHeight; ++y) {
        // Rows are copied one at a time because the texture's pitch may be larger than a row: 160
        // pixels are 640 bytes, but the next row starts pitch bytes on.
        std::memcpy(static_cast<u8*>(pixels) + static_cast<size_t>(y) * pitch,
                    presenter.composed_frame + static_cast<size_t>(y) * width, row_bytes);
    }
    SDL_UnlockTexture(frontend.texture);
    g_timings.upload_ms = ms_since(t1);
    return true;
}

void draw_menu_frame() {
    if (!imgui_compat_active()) return;
    imgui_compat_new_frame(frontend.controller);
    ImGui::NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.FontGlobalScale = imgui_compat_layout_scale(io.DisplaySize.x, io.DisplaySize.y);
    // The menu takes precedence over the statistics overlay, while the port's own UI and the slot
    // notice are drawn in either case. Every ImGui::NewFrame here is closed by the Render below,
    // so no return may be added between them.
    if (frontend.menu_open == 1) {
        main_menu_draw();
    } else if (frontend.overlay_visible == 1) {
        stats_overlay_draw();
    }
    port_ui_draw();
    slot_notice_draw();
    ImGui::Render();
    imgui_compat_render_draw_data(frontend.renderer);
}

}  // namespace

// Clears the counters, the kept-picture flag and all timings. The composed picture, the music
// tracking and the running render total are left as they are.
void presenter_reset() {
    presenter.guest_frame_counter = 0;
    presenter.present_count = 0;
    presenter.last_frame_valid = 0;
    g_timings = FrameTimings{};
}

// The frame must hold a full guest picture, as the copy and the dumps read all of it. Counting,
// snapshots and guest dumps come before the early return, so they also work headless or paused.
void present_frame(const u32* frame, bool is_new) {
    if (!frame) return;
    presenter.present_count += 1;
    const FrameDumpLists& dumps = frame_dump_lists;
    if (is_new) {
        const i32 n = ++presenter.guest_frame_counter;
        // Repeats show the kept picture in a window and dump it as a present
        // frame; headless with no such dump, nothing ever reads it.
        if (!frontend.headless || dumps.dump_present_frames.count > 0) {
            std::memcpy(presenter.last_frame, frame, sizeof presenter.last_frame);
        }
        presenter.last_frame_valid = 1;
        if (frame_list_contains(dumps.snapshot_frames, n)) {
            char label[32];
            std::snprintf(label, sizeof label, "frame-%d", n);
            (void)snapshot_write(frontend.ctx, label, frontend.snapshot_message, sizeof frontend.snapshot_message);
        }
        if (frame_list_contains(dumps.dump_frames, n)) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, "_%05d.ppm", n);
            dump_ppm(suffix, frame, kGuestWidth, n);
        }
    }
    const i32 n = presenter.guest_frame_counter;
    if (frame_list_contains(dumps.dump_present_frames, n)) {
        char suffix[64];
        // The present count keeps the names apart when one guest frame is shown several times:
        // frame 12 on present 40 gives _guest_00012_present_000040.ppm.
        std::snprintf(suffix, sizeof suffix, "_guest_%05d_present_%06" PRIu64 ".ppm", n, presenter.present_count);
        dump_ppm(suffix, frame, kGuestWidth, n);
    }

    const bool texture_needed = !frontend.texture || frontend.render_reset;
    // texture_recreate stands last so that it is tried only when there is a renderer and something
    // is to be drawn.
    if (frontend.headless || frontend.focus_paused || !frontend.renderer || (texture_needed && !texture_recreate())) {
        // Zeroed so that a reader doesn't take the times of an earlier frame for this one. The
        // pacing fields keep their values.
        g_timings.upload_ms = g_timings.compose_ms = g_timings.present_ms = g_timings.render_ms = 0.0;
        return;
    }

    const u64 t0 = SDL_GetPerformanceCounter();
    update_title(is_new, n);
    GuestContext* ctx = frontend.ctx;
    if (ctx) cheats_apply_frame(ctx);
    // Polled on new frames only, so the stability count is in guest frames and repeats don't
    // advance it.
    if (is_new && ctx && frontend.enable_music_pack.load(std::memory_order_relaxed)) poll_music(ctx);

    const bool widen = ctx && settings.widescreen_mode != 0;
    // The composed buffers hold at most the ultrawide width.
    const int width = widen ? std::clamp(widescreen_output_width(), 1, kMaxOutputWidth) : kGuestWidth;
    // A repeat of the same width skips this, so the effects are not run again on the same guest
    // frame.
    if (is_new || !presenter.composed_valid || width != presenter.composed_width) {
        compose(ctx, frame, is_new, n, width, widen);
    }

    // Turning widescreen on or off changes the width, and the texture has to follow before the
    // upload. The viewport is worked out again afterwards because the picture's shape may have
    // changed.
    if (!frontend.texture || frontend.texture_width != width || frontend.texture_height != kGuestHeight) {
        (void)texture_recreate();
        viewport_update();
    }
    if (!upload(width)) return;

    const u64 t2 = SDL_GetPerformanceCounter();
    // Black fills whatever the viewport leaves uncovered. From here on, later draws cover earlier
    // ones: picture, HD overlay, touch controls, then menu.
    SDL_SetRenderDrawColor(frontend.renderer, 0, 0, 0, 255);
    SDL_RenderClear(frontend.renderer);
    const SDL_Rect viewport = {frontend.viewport_x, frontend.viewport_y, frontend.viewport_width,
                               frontend.viewport_height};
    SDL_RenderCopy(frontend.renderer, frontend.texture, nullptr, &viewport);
    if (ctx) hd_pack_draw_overlay(ctx, frontend.renderer, viewport.x, viewport.y, viewport.w, viewport.h);
    // The window size is only the fallback if the query fails; the output is measured in pixels
    // and can differ from it on high-density displays.
    int out_w = frontend.window_width, out_h = frontend.window_height;
    SDL_GetRendererOutputSize(frontend.renderer, &out_w, &out_h);
    touch_draw_overlay(frontend.renderer, out_w, out_h);
    draw_menu_frame();
    // Covers the drawing from the clear to the menu. The time spent in compose() shows up only in
    // render_ms.
    g_timings.compose_ms = ms_since(t2);

    const u64 t3 = SDL_GetPerformanceCounter();
    // This call may wait for the display's refresh, so it is timed apart from the drawing.
    SDL_RenderPresent(frontend.renderer);
    g_timings.present_ms = ms_since(t3);
    g_timings.render_ms = ms_since(t0);
    presenter.render_ms_total += g_timings.render_ms;
}

void present_new_frame(const u32* frame) { present_frame(frame, true); }

// Before the first new frame there is no kept picture, so the caller's frame is shown; if that is
// null too, nothing happens.
void present_repeat(const u32* frame) { present_frame(presenter.last_frame_valid ? presenter.last_frame : frame, false); }

void present_blank() {
    widescreen_cache_reset();
    if (!presenter.blank_frame_ready) {
        std::fill(std::begin(presenter.blank_frame), std::end(presenter.blank_frame), kBlankGreen);
        presenter.blank_frame_ready = 1;
    }
    // The green picture appears only while no guest frame has been kept; after that the last one
    // stays on screen.
    present_frame(presenter.last_frame_valid ? presenter.last_frame : presenter.blank_frame, false);
}

void frame_timing_get(FrameTimings* out) {
    if (out) *out = g_timings;
}

void frame_timing_set_pacing(double vsync_ms, u32 paced_cycles) {
    g_timings.vsync_ms = vsync_ms;
    g_timings.paced_cycles = paced_cycles;
}
