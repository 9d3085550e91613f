/*
 * Holds the table of menu rows and the actions behind the menu's other controls. A row joins a
 * label and a value range to a getter and a setter; menu_apply brings a new value into range,
 * calls the setter and saves the configuration if the row asks for it. Many setters write a value
 * twice, to the live frontend state and to the settings record, and some then have the display or
 * audio take it up. The remaining functions change the game image, delete save slots, dump
 * graphics and edit cheat codes, leaving their results in message buffers that the menu reads
 * back.
 */
#include "presentation/menu/menu_actions.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "core/guest_context.h"
#include "diagnostics/graphics_capture.h"
#include "frontend/entry/rom_loader.h"
#include "frontend/frontend_state.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/display.h"
#include "frontend/platform/file_picker.h"
#include "frontend/platform/platform.h"
#include "frontend/saves/save_slots.h"
#include "frontend/settings/settings.h"
#include "persistence/battery.h"
#include "presentation/effects/cheats.h"
#include "presentation/effects/flashlight.h"
#include "presentation/effects/widescreen.h"
#include "presentation/packs/music_pack.h"
#include "presentation/presenter.h"

namespace {

// A live byte or int and its twin in the settings record.
template <u8 FrontendState::*Live>
i32 live_u8() {
    // The field is a template argument, so each instance is a plain function without captured
    // state and fits the row's i32 (*get)() pointer.
    return frontend.*Live;
}
// Writes both copies in one step so that they cannot drift apart. The cast keeps 8 bits; values
// arriving through menu_apply are already 0 or 1 for a checkbox.
template <u8 FrontendState::*Live, u8 Settings::*Field>
void set_u8(i32 v) {
    frontend.*Live = settings.*Field = static_cast<u8>(v);
}
template <i32 FrontendState::*Live>
i32 live_i32() {
    return frontend.*Live;
}
template <i32 FrontendState::*Live, i32 Settings::*Field>
void set_i32(i32 v) {
    frontend.*Live = settings.*Field = v;
}
// The values the audio thread reads.
template <std::atomic<u8> FrontendState::*Live>
i32 live_atomic_u8() {
    return (frontend.*Live).load(std::memory_order_relaxed);
}
// Just the live copy is atomic; the settings twin is a plain field and must stay out of the audio
// thread. Relaxed order is enough for a value that stands alone, but it promises nothing about the
// order in which two settings become visible.
template <std::atomic<u8> FrontendState::*Live, u8 Settings::*Field>
void set_atomic_u8(i32 v) {
    settings.*Field = static_cast<u8>(v);
    (frontend.*Live).store(static_cast<u8>(v), std::memory_order_relaxed);
}
template <std::atomic<i32> FrontendState::*Live>
i32 live_atomic_i32() {
    return (frontend.*Live).load(std::memory_order_relaxed);
}
template <std::atomic<i32> FrontendState::*Live, i32 Settings::*Field>
void set_atomic_i32(i32 v) {
    settings.*Field = v;
    (frontend.*Live).store(v, std::memory_order_relaxed);
}
// Settings the system reads from the record itself.
template <u8 Settings::*Field>
i32 field_u8() {
    return settings.*Field;
}
template <u8 Settings::*Field>
void set_field_u8(i32 v) {
    settings.*Field = static_cast<u8>(v);
}
// Run-only options of the touch gamepad.
template <u8 TouchControls::*Option>
i32 touch_u8() {
    return touch_controls.*Option;
}
// These options have no twin in the settings record, which is why their rows pass save = false.
template <u8 TouchControls::*Option>
void set_touch_u8(i32 v) {
    touch_controls.*Option = static_cast<u8>(v);
}

// A value from config.ini outside a combo's items shows the item of what the
// system does with it.
i32 within(i32 v, i32 count, i32 otherwise) { return v >= 0 && v < count ? v : otherwise; }

constexpr MenuRow checkbox(const char* label, i32 (*get)(), void (*set)(i32), bool save = true) {
    return {label, MenuControl::Checkbox, 0, 1, nullptr, nullptr, get, set, save};
}
// The format is printf-style and receives the value, so "%d%%" shows 200 as 200%.
constexpr MenuRow slider(const char* label, i32 min, i32 max, i32 (*get)(), void (*set)(i32), bool save = true,
                         const char* format = "%d") {
    return {label, MenuControl::Slider, min, max, format, nullptr, get, set, save};
}
// The item count comes from the array itself: three items give the range 0..2, and the value is
// the item's index. Adding an item widens the range, but the limits passed to within() in the
// getters have to be raised by hand.
template <size_t N>
constexpr MenuRow combo(const char* label, const char* const (&items)[N], i32 (*get)(), void (*set)(i32),
                        bool save = true) {
    return {label, MenuControl::Combo, 0, static_cast<i32>(N) - 1, nullptr, items, get, set, save};
}

constexpr const char* kDisplayModes[] = {"Native 10:9 (160x144)", "Widescreen 16:9 (256x144)",
                                         "Ultrawide 21:9 (336x144)"};
constexpr const char* kOrientations[] = {"Auto (Sensor / Dynamic)", "Lock to Landscape", "Lock to Portrait"};
constexpr const char* kScalingModes[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
constexpr const char* kFilters[] = {"Nearest", "Linear"};
// "Nx (WxH)" with the size the window gets in the display mode in use (a
// wide mode widens the window).
constexpr int kWindowScaleCount = 8;
// The row and the item list keep pointers into this text, so it must live as long as the program
// and not on a stack.
char g_window_scale_text[kWindowScaleCount][32];
const char* g_window_scale_items[kWindowScaleCount];

// Reading the index also rewrites the labels, because the width depends on the display mode. The
// item pointers are null until the first call, so a row's getter must run before its items are
// shown. At width 256 the third label starts "3x (768x".
i32 window_scale_index() {
    const int width = widescreen_output_width();
    for (int i = 0; i < kWindowScaleCount; ++i) {
        std::snprintf(g_window_scale_text[i], sizeof g_window_scale_text[i], "%dx (%dx%d)", i + 1, width * (i + 1),
                      kGuestHeight * (i + 1));
        g_window_scale_items[i] = g_window_scale_text[i];
    }
    // The stored scale counts from 1 and the index from 0: scale 3 gives 2, while a stray 0 gives
    // 0 and 12 gives 7.
    return std::clamp(frontend.window_scale, 1, kWindowScaleCount) - 1;
}
constexpr const char* kColorProfiles[] = {"Off (Native GBC Colors)", "Cold Quellmire Blue", "Bleach Bypass Gritty",
                                          "Sepia Retro", "Silent Monochrome"};
constexpr const char* kDashModes[] = {"Disabled (1x Walk Only)", "Hold Button to Run (Recommended)", "Always Run"};

using F = FrontendState;
using S = Settings;

// menu_find_row searches these labels by exact text and stops at the first match, so labels must
// stay unique and a renamed row must be renamed for its callers too. Setters rely on menu_apply
// having limited the value; calling one directly skips that.
const MenuRow kRows[] = {
    // Display & Widescreen
    combo(
        "Display Mode", kDisplayModes, [] { return within(settings.widescreen_mode, 3, 0); },
        [](i32 v) {
            // The mode is written first because widescreen_output_width() reads it, and the
            // texture and viewport have to be redone for the new width.
            settings.widescreen_mode = v;
            (void)texture_recreate();
            viewport_update();
        }),
    combo(
        "Screen Orientation", kOrientations, [] { return within(settings.orientation_lock, 3, 0); },
        [](i32 v) { set_orientation_lock(v); }, false),  // it saves by itself
    checkbox("Fullscreen", live_u8<&F::fullscreen>,
             [](i32 v) {
                 // The checkbox shows frontend.fullscreen, which is not assigned here; this setter
                 // itself writes just the settings twin.
                 set_fullscreen(v != 0);
                 settings.fullscreen = static_cast<u8>(v);
             }),
    combo(
        "Scaling Mode", kScalingModes, [] { return within(frontend.scaling_mode, 4, 3); },
        [](i32 v) {
            set_i32<&F::scaling_mode, &S::scaling_mode>(v);
            viewport_update();
        }),
    combo(
        "Scale Filter", kFilters, [] { return frontend.filter_mode == 1 ? 1 : 0; },
        [](i32 v) {
            set_i32<&F::filter_mode, &S::filter_mode>(v);
            apply_scale_filter();
        }),
    {"Window Scale Size", MenuControl::Combo, 0, kWindowScaleCount - 1, nullptr, g_window_scale_items,
     window_scale_index,
     [](i32 v) {
         // Turns the item index back into a scale, the reverse of window_scale_index: item 2 is
         // stored as 3. The value has to be in place before the window is resized to it.
         set_i32<&F::window_scale, &S::window_scale>(v + 1);
         apply_window_scale();
     },
     true},
    checkbox("V-Sync", live_u8<&F::vsync>,
             [](i32 v) {
                 // With no renderer yet the choice is still recorded in both copies.
                 if (frontend.renderer) SDL_RenderSetVSync(frontend.renderer, v);
                 set_u8<&F::vsync, &S::vsync>(v);
             }),

    // Lighting & Shaders
    checkbox("Enable Flashlight Cone", live_u8<&F::flashlight_enabled>,
             set_u8<&F::flashlight_enabled, &S::flashlight_enabled>),
    slider("Flashlight Brightness", 10, 100, live_i32<&F::flashlight_intensity>,
           set_i32<&F::flashlight_intensity, &S::flashlight_intensity>),
    slider("Corridor Ambient Darkness", 0, 100, live_i32<&F::ambient_darkness>,
           set_i32<&F::ambient_darkness, &S::ambient_darkness>),
    checkbox("Halogen Bulb Flicker", live_u8<&F::flashlight_flicker>,
             set_u8<&F::flashlight_flicker, &S::flashlight_flicker>),
    slider(
        "Beam Angle (deg)", 30, 120, [] { return beam_angle_deg; }, [](i32 v) { beam_angle_deg = v; }, false),
    slider(
        "Beam Reach (px)", 60, 250, [] { return beam_reach_px; }, [](i32 v) { beam_reach_px = v; }, false),
    checkbox("Vignette (Corner Shadows)", live_u8<&F::vignette_enabled>,
             set_u8<&F::vignette_enabled, &S::vignette_enabled>),
    slider("Vignette Darkness (%)", 0, 100, live_i32<&F::vignette_intensity>,
           set_i32<&F::vignette_intensity, &S::vignette_intensity>),
    checkbox("Cinematic Film Grain", live_u8<&F::film_grain_enabled>,
             set_u8<&F::film_grain_enabled, &S::film_grain_enabled>),
    slider("Grain Amount (%)", 0, 100, live_i32<&F::grain_intensity>,
           set_i32<&F::grain_intensity, &S::grain_intensity>),
    checkbox("CRT Scanlines", live_u8<&F::scanlines_enabled>, set_u8<&F::scanlines_enabled, &S::scanlines_enabled>),
    slider("Scanline Intensity (%)", 0, 100, live_i32<&F::scanline_intensity>,
           set_i32<&F::scanline_intensity, &S::scanline_intensity>),
    checkbox("CRT Phosphor Mask", live_u8<&F::crt_mask_enabled>, set_u8<&F::crt_mask_enabled, &S::crt_mask_enabled>),
    slider("Phosphor Mask (%)", 0, 100, live_i32<&F::crt_mask_intensity>,
           set_i32<&F::crt_mask_intensity, &S::crt_mask_intensity>),
    combo(
        "Horror Color Profile", kColorProfiles, [] { return within(frontend.color_grade_mode, 5, 0); },
        set_i32<&F::color_grade_mode, &S::color_grade_mode>),

    // HD Pack & Mods
    checkbox("Enable HD Texture Pack", live_u8<&F::enable_hd_pack>, set_u8<&F::enable_hd_pack, &S::enable_hd_pack>),
    checkbox("HD Pre-Rendered Backgrounds", live_u8<&F::enable_hd_backgrounds>,
             set_u8<&F::enable_hd_backgrounds, &S::enable_hd_backgrounds>),
    checkbox("HD Monster & Zombie Sprites", live_u8<&F::enable_hd_monsters>,
             set_u8<&F::enable_hd_monsters, &S::enable_hd_monsters>),
    checkbox("HD Character Dialogue Portraits", live_u8<&F::enable_hd_portraits>,
             set_u8<&F::enable_hd_portraits, &S::enable_hd_portraits>),
    checkbox("Enable Music Pack", live_atomic_u8<&F::enable_music_pack>,
             [](i32 v) {
                 set_atomic_u8<&F::enable_music_pack, &S::enable_music_pack>(v);
                 // Switching on starts nothing: the presenter's music poll does.
                 if (v == 0) music_pack_play_track(-1);
             }),
    slider("Music Volume", 0, 100, live_atomic_i32<&F::music_volume>,
           set_atomic_i32<&F::music_volume, &S::music_volume>),
    slider("Game Audio While Music Plays", 0, 100, live_atomic_i32<&F::duck_percent>,
           set_atomic_i32<&F::duck_percent, &S::duck_percent>),
    checkbox("Loop Tracks", live_atomic_u8<&F::music_loop>, set_atomic_u8<&F::music_loop, &S::loop>),

    // Controls & Mapping: the touch gamepad's options last for the run.
    checkbox("Enable On-Screen Touch Controls", touch_u8<&TouchControls::enabled>,
             set_touch_u8<&TouchControls::enabled>, false),
    checkbox("Show Virtual Gamepad (Toggle with Top-Left Icon)", touch_u8<&TouchControls::show>,
             set_touch_u8<&TouchControls::show>, false),
    checkbox("Auto-Hide when Physical Gamepad is Connected", touch_u8<&TouchControls::auto_hide>,
             set_touch_u8<&TouchControls::auto_hide>, false),
    slider(
        "Touch Overlay Opacity (%)", 10, 100, [] { return touch_controls.opacity; },
        [](i32 v) { touch_controls.opacity = v; }, false),
    checkbox("Haptic Vibration on Touch", touch_u8<&TouchControls::haptics>, set_touch_u8<&TouchControls::haptics>,
             false),

    // Gameplay
    combo(
        "Dash / Run Mode", kDashModes, [] { return within(settings.dash_mode, 3, 1); },
        [](i32 v) { settings.dash_mode = v; }),
    slider(
        "Run Speed (% of Normal)", 125, 250,
        [] {
            // An out-of-range percentage shows as 200 and not as the nearest limit, so 300 appears
            // as 200 and not 250. The stored value stays as it is until the slider is moved.
            const i32 v = settings.dash_speed_percent;
            return v >= 125 && v <= 250 ? v : 200;
        },
        [](i32 v) { settings.dash_speed_percent = v; }, true, "%d%%"),
    checkbox("Use B Button to Run while Moving", field_u8<&S::dash_button_b>, set_field_u8<&S::dash_button_b>),

    // Cheats
    checkbox("Infinite Health (Quorlin, Teskar, Mirrane)", field_u8<&S::infinite_health>,
             set_field_u8<&S::infinite_health>),
    checkbox("Infinite Ammo (All Weapons)", field_u8<&S::infinite_ammo>, set_field_u8<&S::infinite_ammo>),
    checkbox("One-Hit Kill in Battle", field_u8<&S::one_hit_kill>, set_field_u8<&S::one_hit_kill>),
    checkbox("Freeze Combat Reticle / Always Perfect Hit", field_u8<&S::freeze_reticle>,
             set_field_u8<&S::freeze_reticle>),
    checkbox("Unlock All Weapons (Shotgun, Grenades, Rifle)", field_u8<&S::all_weapons>, set_field_u8<&S::all_weapons>),
    checkbox("Infinite Items & First Mendarils", field_u8<&S::infinite_items>, set_field_u8<&S::infinite_items>),

    // Audio
    checkbox("Enable Audio Output", live_u8<&F::audio_enabled>,
             [](i32 v) {
                 // The live flag changes before the stream is reset, so the reset already meets
                 // the new state.
                 frontend.audio_enabled = static_cast<u8>(v);
                 audio_reset_stream(true);
                 settings.audio_enabled = static_cast<u8>(v);
             }),
    checkbox("Mute", live_atomic_u8<&F::muted>, set_atomic_u8<&F::muted, &S::muted>),
    slider("Master Volume (%)", 0, 200, live_atomic_i32<&F::volume_percent>,
           set_atomic_i32<&F::volume_percent, &S::audio_volume>),
    slider("Target Audio Latency (ms)", 20, 250, live_i32<&F::latency_ms>,
           [](i32 v) {
               // The order matters: the new latency is stored, the target is updated after it, and
               // the stream is reset last so that it restarts under the new target.
               set_i32<&F::latency_ms, &S::latency_ms>(v);
               audio_update_target();
               audio_reset_stream(true);
           }),
};

// Filled by menu_dump_graphics and kept until the next dump or menu_actions_reset, so the menu can
// show it frame after frame.
char g_capture_message[768];
// Macros, so that the array initialisers and menu_actions_reset share one text. The reset passes
// them to snprintf as the format, so they must not contain a percent sign.
#define FIRST_CHEAT_NAME "My Cheat"
#define FIRST_CHEAT_CODE "910AC1C3"
// The menu gets writable pointers to these two buffers and edits them in place;
// menu_add_custom_code reads whatever they hold at that moment.
char g_cheat_name[kMenuCheatNameSize] = FIRST_CHEAT_NAME;
char g_cheat_code[kMenuCheatCodeSize] = FIRST_CHEAT_CODE;

// "Delete slot <n> <status>: <detail>" in at most 511 characters, and as
// much of it as the status line holds.
void set_slot_message(int slot, const char* status, const char* detail) {
    // Slots count from 0 inside and from 1 on screen: slot 0 with status "failed" and no detail
    // reads "Delete slot 1 failed".
    std::string text = "Delete slot " + std::to_string(slot + 1) + " " + status;
    if (detail[0]) text += std::string(": ") + detail;
    // The last limit leaves room for the terminator, so a long path is cut and not written past
    // the end of the status line.
    const size_t n = std::min({text.size(), size_t{511}, sizeof frontend.slot_message - 1});
    std::memcpy(frontend.slot_message, text.data(), n);
    frontend.slot_message[n] = '\0';
    slot_message_posted();
}

}  // namespace

// The table is static, so the pointer stays good for the whole run; count may be null when the
// caller does not need it.
const MenuRow* menu_rows(size_t* count) {
    if (count) *count = std::size(kRows);
    return kRows;
}

const MenuRow* menu_find_row(const char* label) {
    if (!label) return nullptr;
    for (const MenuRow& row : kRows)
        if (std::strcmp(row.label, label) == 0) return &row;
    return nullptr;
}

// The common way to change a row's value. A checkbox turns anything but 0 into 1; other rows
// clamp, so 300 for the run speed becomes 250. Saving comes after the setter so that the new value
// is already in the settings record.
void menu_apply(const MenuRow& row, i32 value) {
    const i32 v = row.control == MenuControl::Checkbox ? (value != 0 ? 1 : 0) : std::clamp(value, row.min, row.max);
    row.set(v);
    if (row.save) (void)config_save(nullptr);
}

namespace {
// Empty means there is nothing to tell. menu_change_rom clears it at the start of each attempt, so
// an old message does not outlive a new try.
char g_rom_message[320] = "";
}

const char* menu_rom_message() { return g_rom_message; }

// Returns true once the new image has been attached and the guest reset. The steps depend on their
// order: load the image, write the old game's battery RAM, attach, reset, then drop the remembered
// scenery.
bool menu_change_rom() {
    g_rom_message[0] = '\0';
    if (!load_guest_rom(nullptr)) {
        // Without a chooser nothing else appears: the loader only logs.
        if (!desktop_dialogs_available() || !desktop_chooser_installed()) {
            std::snprintf(g_rom_message, sizeof g_rom_message,
                          "No file chooser is available (zenity or kdialog). Quit and start the program with "
                          "--rom <path to the image>, or put the image at rom/%s.",
                          kRomCacheFile);
        }
        // With a chooser present the message stays empty, so a caller seeing false must not expect
        // a text to go with it.
        return false;
    }
    GuestContext* ctx = frontend.ctx;
    if (!ctx || !rom_image || rom_image_size == 0) return false;
    // Battery RAM otherwise reaches its file only at exit: the attach below
    // would reload the file and lose an in-game save made in this run. The
    // same gate as at exit keeps a rejected file untouched.
    if (ctx->eram && ctx->host.battery_save && ctx->persistence_rejected == 0) (void)persistence_save(ctx);
    // A header-less image keeps the controller type the attach chose.
    if (guest_context_load_rom(ctx, rom_image, rom_image_size) && rom_image_size > 0x147)
        ctx->mbc_type = rom_image[0x147];
    // The reset follows the attach and the controller type, so the guest starts over with both
    // already belonging to the new image.
    guest_context_reset(ctx);
    // The old game's scenery is forgotten outright, without relying on widescreen_compose to
    // notice a different image address.
    widescreen_cache_reset();
    return true;
}

// The image attached to the context comes first, the loaded one is the fallback. Pointer and size
// are picked by the same test so that they always describe the same image. The caller's buffer
// must hold 64 characters.
void menu_loaded_game_title(const GuestContext* ctx, char out[64]) {
    const u8* image = ctx && ctx->rom ? ctx->rom : rom_image;
    const size_t size = ctx && ctx->rom ? static_cast<size_t>(ctx->rom_size) : rom_image_size;
    if (!image || size == 0) {
        std::snprintf(out, 64, "(none)");
        return;
    }
    if (rom_loader_holds_only_the_game()) {
        std::snprintf(out, 64, "Vesperhollow (USA)");
        return;
    }
    size_t n = 0;
    // The cartridge header ends at 0x14F; a shorter image has no complete header, n stays 0 and
    // the file name is used.
    if (size >= 0x150) {
        // Bit 7 of byte 0x143 marks a colour game, and that byte is then no title character: the
        // title has at most 15 characters instead of 16. Either way it fits the 64-byte buffer
        // with its terminator.
        const size_t end = (image[0x143] & 0x80) ? 0x143 : 0x144;
        for (size_t i = 0x134; i < end && image[i]; ++i) {
            const char c = static_cast<char>(image[i]);
            // Bytes outside printable ASCII become question marks, so the menu gets plain text
            // whatever the image holds.
            out[n++] = c >= 0x20 && c < 0x7F ? c : '?';
        }
        while (n > 0 && out[n - 1] == ' ') --n;
    }
    out[n] = '\0';
    // Reached for a short image as well as for a title that is empty or all spaces. snprintf cuts
    // a long file name to 63 characters.
    if (n == 0) {
        const std::string name = std::filesystem::path(rom_image_path()).filename().string();
        std::snprintf(out, 64, "%s", name.empty() ? "untitled" : name.c_str());
    }
}

// An empty path means none could be made and counts as not saved. The error_code overload does not
// throw on a file system error; it returns false, so an unreadable location also shows as an empty
// slot.
bool menu_slot_saved(GuestContext* ctx, int slot) {
    char path[512];
    state_slot_path(path, sizeof path, ctx, slot);
    std::error_code ec;
    return path[0] && std::filesystem::exists(path, ec);
}

// Each outcome ends in a message on the status line, including the case without a context. Nothing
// is returned, so callers learn the result from there.
void menu_delete_slot(GuestContext* ctx, int slot) {
    if (!ctx) {
        set_slot_message(slot, "failed", "No active game context");
        return;
    }
    char path[512];
    state_slot_path(path, sizeof path, ctx, slot);
    std::error_code ec;
    bool removed = false;
    if (path[0]) {
        removed = std::filesystem::remove(path, ec);
    } else {
        ec = std::make_error_code(std::errc::filename_too_long);  // no path could be made
    }
    // remove() returns false without an error when the file was not there, which deserves its own
    // message; a real error has ec set and goes on to the line below.
    if (!removed && !ec) {
        set_slot_message(slot, "failed", "Slot file does not exist");
        return;
    }
    // The path is the detail in both cases. If none could be made it is empty, and
    // set_slot_message leaves out the colon.
    set_slot_message(slot, removed && !ec ? "succeeded" : "failed", path);
}

bool menu_window_scale_offered() { return frontend.fullscreen == 0; }

// The result points either into the label table or to a static buffer, so it must be used or
// copied before the next call.
const char* menu_window_scale_preview() {
    static char text[48];
    const i32 index = window_scale_index();
    // The remembered size stands in while no window exists.
    int w = frontend.window_width, h = frontend.window_height;
    if (frontend.window) SDL_GetWindowSize(frontend.window, &w, &h);
    // A plain label is shown only when the real window matches it: scale 3 at width 256 needs a
    // window 768 wide. window_scale_index ran just above, so the labels already fit the current
    // display mode.
    if (w == widescreen_output_width() * (index + 1) && h == kGuestHeight * (index + 1))
        return g_window_scale_items[index];
    // Resized by hand, or made smaller to fit the screen.
    std::snprintf(text, sizeof text, "%dx set, window %dx%d", index + 1, w, h);
    return text;
}

const char* menu_capture_root() { return frontend.capture_root[0] ? frontend.capture_root : kDefaultCaptureRoot; }

bool menu_dump_graphics() {
    return graphics_capture_dump(frontend.ctx, menu_capture_root(), g_capture_message, sizeof g_capture_message);
}

const char* menu_capture_message() { return g_capture_message; }

// The three fields describe one pending capture and are cleared together, so no stale type or
// action is left behind.
void menu_cancel_binding_capture() {
    frontend.capture_active = 0;
    frontend.capture_type = 0;
    frontend.capture_action = 0;
}

// Separate from the rows because a row's value is an i32 and this one is a fraction. Values
// outside the range are pulled in, so 2.0 becomes 1.5, and nothing is saved.
void menu_set_touch_scale(float scale) { touch_controls.scale = std::clamp(scale, 0.6f, 1.5f); }

char* menu_cheat_name_field() { return g_cheat_name; }
char* menu_cheat_code_field() { return g_cheat_code; }

bool menu_add_custom_code() { return cheat_add_custom_code(g_cheat_name, g_cheat_code, 1); }

// An index outside the codes in use is ignored, which covers a list that has become shorter since
// the menu read it.
void menu_set_custom_code_enabled(int index, bool on) {
    if (index < 0 || index >= cheat_engine.custom_code_count) return;
    cheat_engine.custom_codes[index].enabled = on ? 1 : 0;
}

// A null name is stored as an empty one. The name is written before the device is opened again, so
// the new choice is in place by then.
void menu_select_audio_device(const char* name) {
    std::snprintf(frontend.audio_device_name, sizeof frontend.audio_device_name, "%s", name ? name : "");
    (void)audio_open(true);
}

void menu_actions_reset() {
    g_capture_message[0] = '\0';
    std::snprintf(g_cheat_name, sizeof g_cheat_name, FIRST_CHEAT_NAME);
    std::snprintf(g_cheat_code, sizeof g_cheat_code, FIRST_CHEAT_CODE);
}

// Options read straight from the settings record, such as the cheats, change at once; no frontend
// twin is assigned here.
void menu_reset_config() {
    config_fill_defaults(&settings);
    (void)config_save(nullptr);
}

// Quitting goes through the event queue, so shut-down starts from the event loop and not in the
// middle of drawing the menu. SDL copies the event, so a local variable is enough.
void menu_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}
