// The menu's effects called as the controls call them: every settings row
// stores its live value and its config.ini key (or, run-only, writes no
// file), values are kept in range, the ROM change keeps the run's battery
// save, Delete reports as told, and the custom-code fields keep their text.
#include <fstream>

#include "frontend/saves/save_slots.h"
#include "menu_harness.h"
#include "persistence/battery.h"
#include "presentation/effects/widescreen.h"
#include "presentation/menu/menu_actions.h"

using namespace menu_test;

namespace {

// Adds nothing to MenuTest but a suite name of its own. GoogleTest builds a new fixture object for
// each test, but settings and frontend are globals, so the tests set the fields they depend on.
class MenuActions : public MenuTest {};

// A value of the row's range other than the one it shows.
i32 another_value(const MenuRow& row) {
    // Starting from the shown value matters: a row given the value it already has could pass the
    // tests below without storing anything.
    const i32 now = row.get();
    if (row.control == MenuControl::Checkbox) return now ? 0 : 1;
    // The two ends of a combo serve as the two values, which takes for granted that its first
    // entry is 0.
    if (row.control == MenuControl::Combo) return now == row.max ? 0 : row.max;
    // Just above the middle of the range: 10..100 gives 10 + 45 + 1 = 56, or 57 if 56 is already
    // shown. The range must span at least 3, or mid + 1 could pass row.max and be clamped.
    const i32 mid = row.min + (row.max - row.min) / 2 + 1;
    return mid == now ? mid + 1 : mid;
}

// Where each saved row lands in config.ini, and the value stored for a
// control value (the window scale is stored as the multiple).
struct Key {
    // Must match the menu row's label to the letter, since the row is looked up by it.
    const char* label;
    // Section and key joined by a dot, the form in which read_ini names its entries.
    const char* key;
    // Added to the control value to get the number in the file: window scale entry 2 is stored as
    // 3.
    i32 offset;
};
// The order is free, but a new saved row needs an entry here, or the count check in the first test
// fails.
const Key kSavedKeys[] = {
    {"Display Mode", "Display.widescreen_mode", 0},
    {"Screen Orientation", "Display.orientation_lock", 0},
    {"Fullscreen", "Display.fullscreen", 0},
    {"Scaling Mode", "Display.scaling_mode", 0},
    {"Scale Filter", "Display.filter_mode", 0},
    {"Window Scale Size", "Display.window_scale", 1},
    {"V-Sync", "Display.vsync", 0},
    {"Enable Flashlight Cone", "Lighting.flashlight_enabled", 0},
    {"Flashlight Brightness", "Lighting.flashlight_intensity", 0},
    {"Corridor Ambient Darkness", "Lighting.ambient_darkness", 0},
    {"Halogen Bulb Flicker", "Lighting.flashlight_flicker", 0},
    {"Vignette (Corner Shadows)", "Atmosphere.vignette_enabled", 0},
    {"Vignette Darkness (%)", "Atmosphere.vignette_intensity", 0},
    {"Cinematic Film Grain", "Atmosphere.film_grain_enabled", 0},
    {"Grain Amount (%)", "Atmosphere.grain_intensity", 0},
    {"CRT Scanlines", "Atmosphere.scanlines_enabled", 0},
    {"Scanline Intensity (%)", "Atmosphere.scanline_intensity", 0},
    {"CRT Phosphor Mask", "Atmosphere.crt_mask_enabled", 0},
    {"Phosphor Mask (%)", "Atmosphere.crt_mask_intensity", 0},
    {"Horror Color Profile", "Atmosphere.color_grade_mode", 0},
    {"Enable HD Texture Pack", "HDPack.enable_hd_pack", 0},
    {"HD Pre-Rendered Backgrounds", "HDPack.enable_hd_backgrounds", 0},
    {"HD Monster & Zombie Sprites", "HDPack.enable_hd_monsters", 0},
    {"HD Character Dialogue Portraits", "HDPack.enable_hd_portraits", 0},
    {"Enable Music Pack", "MusicPack.enable_music_pack", 0},
    {"Music Volume", "MusicPack.volume", 0},
    {"Game Audio While Music Plays", "MusicPack.duck_percent", 0},
    {"Loop Tracks", "MusicPack.loop", 0},
    {"Dash / Run Mode", "Gameplay.dash_mode", 0},
    {"Run Speed (% of Normal)", "Gameplay.dash_speed_percent", 0},
    {"Use B Button to Run while Moving", "Gameplay.dash_button_b", 0},
    {"Infinite Health (Quorlin, Teskar, Mirrane)", "Cheats.infinite_health", 0},
    {"Infinite Ammo (All Weapons)", "Cheats.infinite_ammo", 0},
    {"One-Hit Kill in Battle", "Cheats.one_hit_kill", 0},
    {"Freeze Combat Reticle / Always Perfect Hit", "Cheats.freeze_reticle", 0},
    {"Unlock All Weapons (Shotgun, Grenades, Rifle)", "Cheats.all_weapons", 0},
    {"Infinite Items & First Mendarils", "Cheats.infinite_items", 0},
    {"Enable Audio Output", "Audio.enabled", 0},
    {"Mute", "Audio.muted", 0},
    {"Master Volume (%)", "Audio.volume", 0},
    {"Target Audio Latency (ms)", "Audio.latency_ms", 0},
};
// Rows whose save flag must be off. With kSavedKeys they have to account for the whole menu table.
const char* const kRunOnly[] = {
    "Beam Angle (deg)",
    "Beam Reach (px)",
    "Enable On-Screen Touch Controls",
    "Show Virtual Gamepad (Toggle with Top-Left Icon)",
    "Auto-Hide when Physical Gamepad is Connected",
    "Touch Overlay Opacity (%)",
    "Haptic Vibration on Touch",
};

TEST_F(MenuActions, EveryRowIsSavedUnderItsOwnKeyOrNotAtAll) {
    size_t count = 0;
    const MenuRow* rows = menu_rows(&count);
    // Equal counts, distinct labels and a successful lookup of each listed label together show
    // that tables and menu match one to one, so a new row cannot slip in untested.
    ASSERT_EQ(count, std::size(kSavedKeys) + std::size(kRunOnly)) << "a row is missing from this test's tables";
    // Rows are found by label alone, so two rows sharing one would leave it unclear which of them
    // was tested.
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j) EXPECT_STRNE(rows[i].label, rows[j].label);

    for (const Key& k : kSavedKeys) {
        SCOPED_TRACE(k.label);
        const MenuRow* row = menu_find_row(k.label);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->save || std::string(k.label) == "Screen Orientation");  // that one saves by itself
        // Taken before the change, so that the comparison below can tell this row's write from
        // values already in the file.
        const auto before = read_ini("config.ini");
        const i32 v = another_value(*row);
        menu_apply(*row, v);
        // Without a window the fullscreen switch does nothing; the setting is
        // stored all the same.
        if (std::string(k.label) != "Fullscreen") {
            EXPECT_EQ(row->get(), v);
        }
        // Read again from disk, so the check covers what was written and not just the live value.
        auto after = read_ini("config.ini");
        ASSERT_FALSE(after.empty()) << "config.ini was not written";
        // If the key is missing, operator[] yields an empty string, so the comparison fails
        // without a crash.
        EXPECT_EQ(after[k.key], std::to_string(v + k.offset));
        // Nothing else moved.
        after.erase(k.key);
        // The file keeps the values of rows changed in earlier rounds, so a row that also disturbs
        // another's key is caught here. Keys that first appear with this write have no earlier
        // value and are skipped.
        for (const auto& [key, value] : after)
            if (before.count(key)) {
                EXPECT_EQ(before.at(key), value) << key;
            }
    }
    for (const char* label : kRunOnly) {
        SCOPED_TRACE(label);
        const MenuRow* row = menu_find_row(label);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->save);
        // The saved rows above have left a file behind. Removing it in each round means that a
        // file found afterwards was written by this row.
        fs::remove("config.ini");
        const i32 v = another_value(*row);
        menu_apply(*row, v);
        EXPECT_EQ(row->get(), v);
        EXPECT_FALSE(fs::exists("config.ini")) << "a run-only value was written";
    }
}

// Many settings exist twice, as a live value in frontend and as a field in the settings record. A
// change must reach both, and the right pair.
TEST_F(MenuActions, LiveValuesAndFieldsAreTheRightTwins) {
    // The two keys named volume, and values the audio thread reads.
    menu_apply(*menu_find_row("Music Volume"), 33);
    // Different from the 33 given to the music volume, so that swapped volume fields would show.
    menu_apply(*menu_find_row("Master Volume (%)"), 150);
    EXPECT_EQ(frontend.music_volume.load(), 33);
    EXPECT_EQ(settings.music_volume, 33);
    EXPECT_EQ(frontend.volume_percent.load(), 150);
    EXPECT_EQ(settings.audio_volume, 150);
    menu_apply(*menu_find_row("Mute"), 1);
    EXPECT_EQ(frontend.muted.load(), 1);
    EXPECT_EQ(settings.muted, 1);
    menu_apply(*menu_find_row("Loop Tracks"), 0);
    EXPECT_EQ(frontend.music_loop.load(), 0);
    EXPECT_EQ(settings.loop, 0);
    // The widescreen mode lives in the record itself and sets the output width.
    menu_apply(*menu_find_row("Display Mode"), 2);
    EXPECT_EQ(settings.widescreen_mode, 2);
    // The new width must be in force as soon as the row is applied, with no restart in between.
    EXPECT_EQ(widescreen_output_width(), 336);
    // The control counts from 0 and the scale from 1, so entry 2 must become 3 in both copies.
    menu_apply(*menu_find_row("Window Scale Size"), 2);
    EXPECT_EQ(frontend.window_scale, 3);
    EXPECT_EQ(settings.window_scale, 3);
    menu_apply(*menu_find_row("Beam Reach (px)"), 200);
    EXPECT_EQ(beam_reach_px, 200);
    menu_apply(*menu_find_row("Touch Overlay Opacity (%)"), 30);
    EXPECT_EQ(touch_controls.opacity, 30);
}

TEST_F(MenuActions, ValuesStayInTheirRanges) {
    // Each case gives a value outside the row's range and what the row must show afterwards,
    // mostly the nearer end: 29 degrees becomes 30 and 1000 becomes 120. A checkbox turns 7 into
    // 1.
    const struct {
        const char* label;
        i32 value, stored;
    } cases[] = {
        {"Flashlight Brightness", 500, 100}, {"Flashlight Brightness", 0, 10}, {"Master Volume (%)", 201, 200},
        {"Master Volume (%)", -1, 0},        {"Beam Angle (deg)", 1000, 120},  {"Beam Angle (deg)", 29, 30},
        {"Run Speed (% of Normal)", 300, 250}, {"Target Audio Latency (ms)", 0, 20},
        {"Touch Overlay Opacity (%)", 5, 10}, {"Mute", 7, 1},                  {"Scaling Mode", 9, 3},
        {"Display Mode", -4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.value));
        const MenuRow* row = menu_find_row(c.label);
        ASSERT_NE(row, nullptr);
        menu_apply(*row, c.value);
        EXPECT_EQ(row->get(), c.stored);
    }
    // The touch scale is a float, while rows carry i32 values, so it has its own setter. Its
    // limits are 0.6 and 1.5.
    menu_set_touch_scale(3.0f);
    EXPECT_FLOAT_EQ(touch_controls.scale, 1.5f);
    menu_set_touch_scale(0.1f);
    EXPECT_FLOAT_EQ(touch_controls.scale, 0.6f);
}

TEST_F(MenuActions, ValuesFromTheFileOutsideAControlShowWhatTheSystemDoes) {
    // The fields are set directly, because menu_apply would bring the values into range first and
    // the getters would never meet them.
    settings.dash_mode = 7;
    settings.dash_speed_percent = 300;
    frontend.scaling_mode = 9;     // the viewport stretches
    settings.widescreen_mode = 5;  // native width
    frontend.filter_mode = 4;      // nearest
    frontend.window_scale = 12;
    EXPECT_EQ(menu_find_row("Dash / Run Mode")->get(), 1);
    // Not the row's upper end: applying 300 through the menu stores 250, but a 300 already in the
    // record is shown as 200.
    EXPECT_EQ(menu_find_row("Run Speed (% of Normal)")->get(), 200);
    EXPECT_EQ(menu_find_row("Scaling Mode")->get(), 3);
    EXPECT_EQ(menu_find_row("Display Mode")->get(), 0);
    EXPECT_EQ(menu_find_row("Scale Filter")->get(), 0);
    // Entry 7 is the multiple 8 by the offset of one, so 12 is shown as the last entry.
    EXPECT_EQ(menu_find_row("Window Scale Size")->get(), 7);
    // Showing changes nothing.
    EXPECT_EQ(settings.dash_mode, 7);
    // The getters only translate for display. Had one written its result back, opening the menu
    // would alter the user's settings.
    EXPECT_EQ(settings.dash_speed_percent, 300);
}

// The fault mended: an in-game save made during the run reaches the .sav
// file before the new image is attached and its battery RAM loaded.
TEST_F(MenuActions, ChangingTheImageKeepsTheRunsBatterySaveAndClock) {
    // The second argument is a marker byte that ends up at 0x4000 of the image, so the two differ
    // in content as well as in title.
    const std::vector<u8> first = battery_image("FIRST", 0x11), second = battery_image("SECOND", 0x22);
    GuestContext* ctx = attach_machine(first);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->eram_size, 8192u);
    // The run's save: battery RAM written by the game after the start.
    for (u64 i = 0; i < ctx->eram_size; ++i) ctx->eram[i] = static_cast<u8>(i * 13 + 5);
    // Copied now, because the change of image loads battery RAM anew. In the pattern i * 13 + 5
    // neighbouring bytes differ, so a shifted save would not compare equal.
    const std::vector<u8> saved(ctx->eram, ctx->eram + ctx->eram_size);
    ctx->rtc.h = 7;
    ctx->rtc.m = 42;

    write_bytes("rom.gbc", second);
    // The loader takes rom.gbc only if it is the accepted image, so the file and this call have to
    // agree.
    accept_image(second);
    ASSERT_TRUE(menu_change_rom());
    // The machine object is kept and only its image is replaced, so ctx stays valid for the checks
    // below.
    EXPECT_EQ(frontend.ctx, ctx);
    ASSERT_EQ(ctx->rom_size, second.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), ctx->rom)) << "the new image was not attached";
    // Cartridge type 0x10 is an MBC3 with clock, RAM and battery, so the new image uses both a
    // .sav and an .rtc file.
    EXPECT_EQ(ctx->mbc_type, 0x10);
    // The file holds the run's save, and the reattached machine reloaded it.
    const std::string sav = read_text(dir_ / "Vesperhollow__USA_.sav");
    // The file name does not follow the image's title, so both images share one save and the
    // second picks up what the first left.
    EXPECT_EQ(sav, std::string(saved.begin(), saved.end()));
    ASSERT_EQ(ctx->eram_size, saved.size());
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), ctx->eram));
    EXPECT_EQ(ctx->rtc.h, 7);
    EXPECT_EQ(ctx->rtc.m, 42);
    EXPECT_EQ(fs::file_size(dir_ / "Vesperhollow__USA_.rtc"), kRtcRecordSize);
}

TEST_F(MenuActions, ChangingTheImageLeavesARejectedSaveFileAlone) {
    const std::vector<u8> first = battery_image("FIRST", 0x11);
    // A battery file of the wrong size: rejected at attach, never overwritten.
    write_bytes(dir_ / "Vesperhollow__USA_.sav", std::vector<u8>(100, 0xAB));
    GuestContext* ctx = attach_machine(first);
    ASSERT_NE(ctx, nullptr);
    // The 100 bytes on disk do not fit the 8192 of battery RAM. The change below must respect this
    // mark and not save over the file.
    ASSERT_EQ(ctx->persistence_rejected, 1);
    // Differs from the file's 0xAB, so a save written by mistake would show in the content as well
    // as in the length.
    for (u64 i = 0; i < ctx->eram_size; ++i) ctx->eram[i] = 0x5A;
    write_bytes("rom.gbc", first);
    accept_image(first);
    // A rejected save file does not stop the change of image itself.
    ASSERT_TRUE(menu_change_rom());
    EXPECT_EQ(read_text(dir_ / "Vesperhollow__USA_.sav"), std::string(100, '\xAB'));
    EXPECT_FALSE(fs::exists(dir_ / "Vesperhollow__USA_.rtc"));
}

TEST_F(MenuActions, ARefusedImageLeavesTheRunningGameUntouched) {
    const std::vector<u8> first = battery_image("FIRST", 0x11);
    GuestContext* ctx = attach_machine(first);
    ASSERT_NE(ctx, nullptr);
    // Together with the RAM byte below and the marker in the image, this shows whether processor,
    // battery RAM or ROM was touched.
    ctx->pc = 0x1234;
    ctx->eram[0] = 0x77;
    accept_image(battery_image("OTHER", 0x33));
    write_bytes("rom.gbc", battery_image("WRONG", 0x44));  // not the accepted image
    EXPECT_FALSE(menu_change_rom());
    EXPECT_EQ(ctx->pc, 0x1234);
    EXPECT_EQ(ctx->eram[0], 0x77);
    EXPECT_EQ(ctx->rom[0x4000], 0x11);
    // This fixes the order inside menu_change_rom: the image is checked before the running game is
    // saved.
    EXPECT_FALSE(fs::exists(dir_ / "Vesperhollow__USA_.sav")) << "nothing is saved for a refused image";
    // Without an attached machine an accepted image changes nothing either.
    frontend.ctx = nullptr;
    // Now the file is the accepted image, which leaves the missing machine as the reason for the
    // refusal.
    write_bytes("rom.gbc", battery_image("OTHER", 0x33));
    EXPECT_FALSE(menu_change_rom());
    frontend.ctx = ctx;
}

TEST_F(MenuActions, DeleteReportsWhatHappenedToTheSlotFile) {
    // Slots are numbered from 0 in calls and from 1 in messages, so slot 0 is reported as slot 1
    // and slot 2 as slot 3.
    menu_delete_slot(nullptr, 0);
    EXPECT_STREQ(frontend.slot_message, "Delete slot 1 failed: No active game context");

    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    char path[512];
    state_slot_path(path, sizeof path, ctx, 2);
    // With an empty path the checks that the file is gone would pass without testing anything.
    ASSERT_TRUE(path[0]);
    // Empty beforehand, so the slot found after the save is the one written here.
    EXPECT_FALSE(menu_slot_saved(ctx, 2));
    save_state_slot(ctx, 2);
    ASSERT_TRUE(menu_slot_saved(ctx, 2)) << frontend.slot_message;
    menu_delete_slot(ctx, 2);
    EXPECT_EQ(std::string(frontend.slot_message), std::string("Delete slot 3 succeeded: ") + path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(menu_slot_saved(ctx, 2));
    // A file gone since the menu looked.
    menu_delete_slot(ctx, 2);
    EXPECT_STREQ(frontend.slot_message, "Delete slot 3 failed: Slot file does not exist");
    // A slot path that cannot be removed: a non-empty folder in its place.
    fs::create_directories(fs::path(path) / "inside");
    // The inner folder is needed: a plain remove deletes an empty folder but fails on one with
    // content. The message then names the path, unlike the one for a missing file.
    menu_delete_slot(ctx, 2);
    EXPECT_EQ(std::string(frontend.slot_message), std::string("Delete slot 3 failed: ") + path);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(MenuActions, CustomCodeFieldsKeepTheirTextAndTheCodeActsOnWorkRam) {
    EXPECT_STREQ(menu_cheat_name_field(), "My Cheat");
    EXPECT_STREQ(menu_cheat_code_field(), "910AC1C3");
    // Adding reads the two fields but must not clear them, so the same text can be edited and
    // added again.
    ASSERT_TRUE(menu_add_custom_code());
    EXPECT_STREQ(menu_cheat_name_field(), "My Cheat");
    EXPECT_STREQ(menu_cheat_code_field(), "910AC1C3");
    ASSERT_EQ(cheat_engine.custom_code_count, 1);
    EXPECT_STREQ(cheat_engine.custom_codes[0].name, "My Cheat");
    EXPECT_STREQ(cheat_engine.custom_codes[0].code, "910AC1C3");
    EXPECT_EQ(cheat_engine.custom_codes[0].enabled, 1);

    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    // Work RAM starts at $C000, so $C3C1 is index 0x03C1. It is zeroed first so that the 0x0A can
    // only come from the code.
    ctx->wram[0x03C1] = 0;
    cheats_apply_frame(ctx);  // as the next present does
    EXPECT_EQ(ctx->wram[0x03C1], 0x0A);  // 91 0A C1 C3: $C3C1 = 0x0A
    // Disabling keeps the entry in the list and stops its writes. The byte is zeroed again below
    // because the first pass left 0x0A in it.
    menu_set_custom_code_enabled(0, false);
    EXPECT_EQ(cheat_engine.custom_codes[0].enabled, 0);
    ctx->wram[0x03C1] = 0;
    cheats_apply_frame(ctx);
    EXPECT_EQ(ctx->wram[0x03C1], 0);
    // Index 5 lies past the single entry. The call must neither add an entry nor change the count.
    menu_set_custom_code_enabled(5, true);  // no such entry
    EXPECT_EQ(cheat_engine.custom_code_count, 1);
    // Custom codes are never written to a file.
    EXPECT_FALSE(fs::exists("config.ini"));
}

TEST_F(MenuActions, SmallControls) {
    // All set to nonzero values, so that the zeros after the cancel are its doing.
    frontend.capture_active = 1;
    frontend.capture_type = 2;
    frontend.capture_action = 7;
    frontend.capture_slot = 1;
    menu_cancel_binding_capture();
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.capture_type, 0);
    EXPECT_EQ(frontend.capture_action, 0);

    std::snprintf(frontend.audio_device_name, sizeof frontend.audio_device_name, "Old Device");
    // A null name clears the stored one, which is why a device name is put there first.
    menu_select_audio_device(nullptr);
    EXPECT_STREQ(frontend.audio_device_name, "");
    menu_select_audio_device("Speakers");
    EXPECT_STREQ(frontend.audio_device_name, "Speakers");
    EXPECT_FALSE(fs::exists("config.ini")) << "the device reaches the files only with the runtime preferences";

    EXPECT_STREQ(menu_capture_root(), "asset_dump");
    std::snprintf(frontend.capture_root, sizeof frontend.capture_root, "captures/here");
    EXPECT_STREQ(menu_capture_root(), "captures/here");

    EXPECT_TRUE(menu_window_scale_offered());
    // The scale sizes a window, so the control is withdrawn while fullscreen is on.
    frontend.fullscreen = 1;
    EXPECT_FALSE(menu_window_scale_offered());

    // The event queue has to be running before menu_quit can post to it. The flush makes sure that
    // a quit event found afterwards is the menu's own.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    menu_quit();
    SDL_Event ev;
    // Quitting is only a request posted as an SDL event. SDL_GETEVENT with SDL_QUIT as both limits
    // takes out that type alone and returns how many it got.
    ASSERT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
    SDL_Quit();
}

TEST_F(MenuActions, ResetAllToDefaultsRewritesTheRecordOnly) {
    // Record and live value start out equal, so that the reset can be seen to part them: one
    // returns to its default, the other stays at 99.
    settings.vignette_intensity = 99;
    frontend.vignette_intensity = 99;
    menu_reset_config();
    Settings defaults{};
    // Asking the config code for the defaults keeps the test valid when a default changes.
    config_fill_defaults(&defaults);
    EXPECT_EQ(settings.vignette_intensity, defaults.vignette_intensity);
    EXPECT_EQ(frontend.vignette_intensity, 99) << "live values keep their state";
    EXPECT_EQ(read_ini("config.ini")["Atmosphere.vignette_intensity"], std::to_string(defaults.vignette_intensity));
}

}  // namespace
