// The menu driven through Dear ImGui's input, tab by tab: clicks, drags,
// Ctrl+click typing and combo choices change the live values and config.ini
// (or, for run-only values, no file), and the machine shows the effect.
#include "frontend/platform/audio_output.h"
#include "frontend/saves/save_slots.h"
#include "frontend/settings/runtime_prefs.h"
#include "menu_harness.h"
#include "packs/pack_fixtures.h"
#include "persistence/snapshot.h"
#include "presentation/effects/widescreen.h"
#include "presentation/menu/menu_actions.h"
#include "presentation/menu/menu_tabs.h"
#include "presentation/packs/music_pack.h"

using namespace menu_test;

namespace {

// Tests find widgets by their visible label, act on them as a player would, and compare the live
// value in frontend, settings or touch_controls, and often the stored key, with what was asked.
// config.ini is the one in dir_, so a test that needs to prove nothing was written can delete it
// first.
class MenuControls : public MenuTest {
protected:
    // Tall enough that most tabs fit; the rest is scrolled to.
    void open_menu() { open(1100, 1000); }
    // Parsed afresh at each call, so a check sees the file as it is on disk at that moment. Keys
    // are the section and the name joined by a dot, as in Display.vsync.
    std::map<std::string, std::string> ini() { return read_ini(dir_ / "config.ini"); }
    // A missing key becomes an empty string through the map's operator[], so a setting that was
    // not saved fails as a mismatch, with the key named in the message.
    void expect_ini(const std::string& key, const std::string& value) { EXPECT_EQ(ini()[key], value) << key; }
};

TEST_F(MenuControls, EveryRowIsDrawnByATab) {
    open_menu();
    // Some rows are drawn only while their feature is on, the flashlight and grain sliders among
    // them. The features are switched on first, or those rows would be reported as drawn by no
    // tab.
    frontend.flashlight_enabled = frontend.vignette_enabled = frontend.film_grain_enabled = 1;
    frontend.scanlines_enabled = frontend.crt_mask_enabled = 1;
    touch_controls.enabled = 1;
    std::set<std::string> seen;
    size_t count = 0;
    const MenuTab* tabs = menu_tabs(&count);
    for (size_t i = 0; i < count; ++i) {
        select_tab(tabs[i].label);
        for (const Item& it : items_) seen.insert(it.label);
    }
    size_t rows = 0;
    const MenuRow* table = menu_rows(&rows);
    // The check runs one way: a row in the table that no tab draws fails with its label, while a
    // drawn label that is not in the table passes unnoticed.
    for (size_t i = 0; i < rows; ++i) EXPECT_TRUE(seen.count(table[i].label)) << table[i].label;
    for (const char* button : {"Resume (Esc)", "Reset Display Defaults", "Quit Game"}) EXPECT_TRUE(seen.count(button));
}

TEST_F(MenuControls, HeaderAndBottomButtons) {
    open_menu();
    EXPECT_EQ(selected_tab(), "ROM & Saves");
    // Empties SDL's queue, so that the quit event found after the click can only have come from
    // the click.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    click("Quit Game");
    SDL_Event ev;
    // SDL_GETEVENT also takes the event out of the queue, so it is not left for the frames that
    // follow. The menu must still be open, since the button only asks for the quit.
    EXPECT_EQ(SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1) << "Quit Game pushes SDL_QUIT";
    EXPECT_EQ(frontend.menu_open, 1);

    // The display's live values back to their defaults, and config.ini
    // says so (it would otherwise bring the old ones back at the next start).
    frontend.scaling_mode = settings.scaling_mode = 3;
    frontend.palette_idx = settings.palette_idx = 2;
    frontend.window_scale = settings.window_scale = 2;
    frontend.filter_mode = settings.filter_mode = 1;
    // The odd values go to disk first. The defaults read back below can then only come from a
    // write that the reset itself made.
    ASSERT_TRUE(config_save(nullptr));
    click("Reset Display Defaults");
    EXPECT_EQ(frontend.scaling_mode, 0);
    EXPECT_EQ(frontend.palette_idx, 0);
    // The default scale of 5 makes the native 160x144 picture an 800x720 window, which the size
    // check below confirms on the real window and not just on the setting.
    EXPECT_EQ(frontend.window_scale, 5);
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 720);
    expect_ini("Display.scaling_mode", "0");
    expect_ini("Display.palette_idx", "0");
    expect_ini("Display.window_scale", "5");
    expect_ini("Display.filter_mode", "0");

    click("Resume (Esc)");
    EXPECT_EQ(frontend.menu_open, 0);
    frame();
    EXPECT_FALSE(shows("Quit Game")) << "a closed menu draws nothing";
}

TEST_F(MenuControls, DisplayTab) {
    open_menu();
    select_tab("Display & Widescreen");
    choose("Display Mode", "Widescreen 16:9 (256x144)");
    EXPECT_EQ(settings.widescreen_mode, 1);
    // 144 lines at 16:9 give 144 * 16 / 9 = 256 columns, against 160 for the native picture.
    EXPECT_EQ(widescreen_output_width(), 256);
    expect_ini("Display.widescreen_mode", "1");
    EXPECT_TRUE(drew_text("Widescreen 16:9 (256x144)")) << "the combo shows the choice";

    choose("Scaling Mode", "Stretch");
    EXPECT_EQ(frontend.scaling_mode, 3);
    expect_ini("Display.scaling_mode", "3");
    choose("Scale Filter", "Linear");
    EXPECT_EQ(frontend.filter_mode, 1);
    expect_ini("Display.filter_mode", "1");
    // In 16:9 the items give the wider window that each scale makes.
    choose("Window Scale Size", "3x (768x432)");
    EXPECT_EQ(frontend.window_scale, 3);
    expect_ini("Display.window_scale", "3");
    int w = 0, h = 0;
    // The window must really be resized, and from the wide picture: 3 * 256 = 768 and 3 * 144 =
    // 432. The native width would have given 480.
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 432);
    EXPECT_TRUE(drew_text("3x (768x432)")) << "the combo shows the window's size";
    // The starting state is read and not assumed, as a click on a checkbox only flips it.
    const u8 vsync = frontend.vsync;
    click("V-Sync");
    EXPECT_EQ(frontend.vsync, vsync ? 0 : 1);
    expect_ini("Display.vsync", vsync ? "0" : "1");
    choose("Screen Orientation", "Lock to Portrait");
    EXPECT_EQ(settings.orientation_lock, 2);
    expect_ini("Display.orientation_lock", "2");
    // The lock reaches the system through SDL's hint, a list of allowed orientations parted by
    // spaces, so portrait allows both ways up.
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "Portrait PortraitUpsideDown");
}

// The presenter widens the picture at the next present: a wider texture and
// viewport, with the unseen sides black where the native picture was.
TEST_F(MenuControls, WidescreenModeWidensThePresentedPicture) {
    open(1100, 1000);
    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    picture_color_ = 0xFF3060C0u;
    frontend.scaling_mode = 0;  // Pixel Perfect
    // The scaling mode was written straight into frontend, past the menu, so the viewport is
    // worked out again by hand.
    viewport_update();
    // The tab is picked now because the choice outlives closing the menu: when it is opened again
    // below, the combo is used without another select_tab.
    select_tab("Display & Widescreen");
    click("Resume (Esc)");
    frames(2);
    EXPECT_EQ(frontend.texture_width, 160);
    // Pixel Perfect takes the largest whole factor that fits both ways: 1100 / 160 and 1000 / 144
    // both round down to 6, and 6 * 160 = 960.
    EXPECT_EQ(frontend.viewport_width, 960);  // 6x
    // Reads the whole frame back for each probe and drops the fourth byte of the pixel, so the
    // result compares with picture_color_ without its top byte. The menu has to be closed, or it
    // would cover the point.
    auto rgb = [&](int x, int y) {
        const std::vector<u8> px = read_back();
        const u8* p = &px[(static_cast<size_t>(y) * width_ + x) * 4];
        return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    };
    // The 960 pixel viewport is centred and starts at x = (1100 - 960) / 2 = 70, so x = 100 lies
    // inside the native picture. The same point is probed again in widescreen.
    EXPECT_EQ(rgb(100, 500), 0x3060C0u);

    frontend.menu_open = 1;
    choose("Display Mode", "Widescreen 16:9 (256x144)");
    click("Resume (Esc)");
    frames(2);
    EXPECT_EQ(frontend.texture_width, 256);
    // The width now sets the limit: 1100 / 256 rounds down to 4, giving 1024 pixels and a left
    // edge at (1100 - 1024) / 2 = 38.
    EXPECT_EQ(frontend.viewport_width, 1024);  // 4x of the wider picture
    EXPECT_EQ(frontend.viewport_x, 38);
    // The native 160 columns sit in the middle of 256, with 48 on each side, or 192 pixels at 4x.
    // The left side therefore spans x = 38 to 230 and holds x = 100, while the game picture runs
    // from 230 to 870 and holds x = 550.
    EXPECT_EQ(rgb(100, 500), 0u) << "never-seen scenery beside the game picture";
    EXPECT_EQ(rgb(550, 500), 0x3060C0u) << "the game picture in the middle";
}

TEST_F(MenuControls, WindowScaleIsAbsentInFullscreen) {
    open_menu();
    select_tab("Display & Widescreen");
    EXPECT_TRUE(shows("Window Scale Size"));
    // Only the flag is set and the window itself is left alone, which is enough because the row
    // depends on the flag.
    frontend.fullscreen = 1;
    frames(2);
    EXPECT_FALSE(shows("Window Scale Size"));
    EXPECT_FALSE(drew_text("Window Scale Size"));
    // V-Sync still being there shows that the tab is drawn as before and that only the scale row
    // is gone.
    EXPECT_TRUE(shows("V-Sync"));
    frontend.fullscreen = 0;
    frames(2);
    EXPECT_TRUE(shows("Window Scale Size"));
}

TEST_F(MenuControls, LightingTabSlidersClampAndBeamValuesAreRunOnly) {
    open_menu();
    select_tab("Lighting & Shaders");
    EXPECT_FALSE(shows("Flashlight Brightness")) << "offered only with the flashlight on";
    click("Enable Flashlight Cone");
    EXPECT_EQ(frontend.flashlight_enabled, 1);
    expect_ini("Lighting.flashlight_enabled", "1");
    // The slider depends on the checkbox just clicked, so another frame is drawn before it is
    // looked for.
    frame();
    ASSERT_TRUE(shows("Flashlight Brightness"));

    // The two numbers are the start and end of the drag as fractions of the slider's width: 1.0
    // ends at the maximum and 0.0 at the minimum.
    drag("Flashlight Brightness", 0.5f, 1.0f);
    EXPECT_EQ(frontend.flashlight_intensity, 100);
    EXPECT_EQ(settings.flashlight_intensity, 100);
    expect_ini("Lighting.flashlight_intensity", "100");
    drag("Corridor Ambient Darkness", 0.5f, 0.0f);
    EXPECT_EQ(frontend.ambient_darkness, 0);
    expect_ini("Lighting.ambient_darkness", "0");
    // Typed values are clamped too.
    type_into_slider("Flashlight Brightness", "500");
    EXPECT_EQ(frontend.flashlight_intensity, 100);
    type_into_slider("Flashlight Brightness", "42");
    EXPECT_EQ(frontend.flashlight_intensity, 42);
    expect_ini("Lighting.flashlight_intensity", "42");
    type_into_slider("Flashlight Brightness", "-3");
    // The lower limit is 10 and not 0, so a flashlight that is on cannot be dimmed to nothing: -3
    // becomes 10, just as 500 became 100.
    EXPECT_EQ(frontend.flashlight_intensity, 10);

    // With the file gone, a write by either beam slider would show as the file coming back.
    // Comparing keys could miss it, as these values have none to look up.
    fs::remove(dir_ / "config.ini");
    drag("Beam Angle (deg)", 0.5f, 1.0f);
    drag("Beam Reach (px)", 0.5f, 0.0f);
    EXPECT_EQ(beam_angle_deg, 120);
    EXPECT_EQ(beam_reach_px, 60);
    EXPECT_FALSE(fs::exists(dir_ / "config.ini")) << "beam values last for the run only";

    EXPECT_FALSE(shows("Grain Amount (%)"));
    click("Cinematic Film Grain");
    frame();
    type_into_slider("Grain Amount (%)", "77");
    EXPECT_EQ(frontend.grain_intensity, 77);
    expect_ini("Atmosphere.grain_intensity", "77");
    choose("Horror Color Profile", "Sepia Retro");
    // The stored number is the item's position in the combo, counted from 0. Changing the order of
    // the items would change the meaning of saved files.
    EXPECT_EQ(frontend.color_grade_mode, 3);
    expect_ini("Atmosphere.color_grade_mode", "3");
}

TEST_F(MenuControls, HdPackTab) {
    open_menu();
    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    select_tab("HD Pack & Mods");
    click("Enable HD Texture Pack");
    EXPECT_EQ(frontend.enable_hd_pack, 1);
    expect_ini("HDPack.enable_hd_pack", "1");
    click("HD Monster & Zombie Sprites");
    // This switch's starting state is not assumed. The test asks only that the live value, the
    // settings copy and the file agree after the click.
    EXPECT_EQ(frontend.enable_hd_monsters, settings.enable_hd_monsters);
    expect_ini("HDPack.enable_hd_monsters", std::to_string(frontend.enable_hd_monsters));
    click("Enable Music Pack");
    EXPECT_EQ(frontend.enable_music_pack.load(), 1);
    expect_ini("MusicPack.enable_music_pack", "1");
    type_into_slider("Music Volume", "33");
    EXPECT_EQ(frontend.music_volume.load(), 33);
    expect_ini("MusicPack.volume", "33");
    // Two sections have a key named volume. A music volume written under the wrong section would
    // change the master volume at the next start.
    EXPECT_NE(ini()["Audio.volume"], "33") << "the other key named volume";
    type_into_slider("Game Audio While Music Plays", "60");
    EXPECT_EQ(frontend.duck_percent.load(), 60);
    expect_ini("MusicPack.duck_percent", "60");

    // The guest's music ID and the custom music's status follow the game.
    ctx->wram[0xE8C] = 12;
    frame();
    // Part of a drawn line is enough for a match, so the text stops at the bracket and does not
    // depend on the track's title.
    EXPECT_TRUE(drew_text("Current Game Track: ID 12 ("));
    EXPECT_TRUE(drew_text("Custom Music: None (playing original audio for ID 12)"));
    ctx->wram[0xE8C] = 0;
    frame();
    // ID 0 has its own status because it means silence, not a track that lacks a file as ID 12 did
    // above.
    EXPECT_TRUE(drew_text("Custom Music: Silence / Transition"));
    click("Enable Music Pack");
    EXPECT_EQ(frontend.enable_music_pack.load(), 0);
    frame();
    // The ID is still 0 here, so this also shows that a pack that is switched off takes precedence
    // over the silence status.
    EXPECT_TRUE(drew_text("Custom Music: Disabled (playing original audio)"));

    // The graphics capture goes to the capture folder and says where.
    std::snprintf(frontend.capture_root, sizeof frontend.capture_root, "%s", (dir_ / "dumps").c_str());
    click("Dump Graphics to PNG");
    // The first capture gets the number 0001 in its own folder under capture_root. If it is
    // missing, the menu's message is printed as the reason.
    EXPECT_TRUE(fs::exists(dir_ / "dumps" / "capture_0001")) << menu_capture_message();
    frames(2);
    EXPECT_TRUE(drew_text(std::string("Graphics captured: ")));
    EXPECT_TRUE(drew_text("Saved to: " + (dir_ / "dumps").string()));
}

// The HD textures the pack holds are counted and shown in the gallery; the
// reload button loads what was added since.
TEST_F(MenuControls, HdPackGalleryFollowsTheReload) {
    open_menu();
    select_tab("HD Pack & Mods");
    EXPECT_TRUE(drew_text("Loaded HD Textures: 0"));
    EXPECT_TRUE(drew_text("Active Texture Folder: hd_pack/"));
    // The path below hd_pack becomes the name in the gallery, and the 32x16 size is given so that
    // the entry can be checked in full.
    packs_test::write_bytes(dir_ / "hd_pack" / "portraits" / "face.png", packs_test::png_solid(32, 16, 0xFF0000FFu));
    click("Reload HD Textures");
    frame();
    EXPECT_TRUE(drew_text("Loaded HD Textures: 1"));
    // The gallery lies further down than the part first in view, so the tab is scrolled to its end
    // before its text is looked for.
    scroll_to_end("Reload Music Pack");
    EXPECT_TRUE(drew_text("HD Texture Gallery (Loaded & Active):"));
    EXPECT_TRUE(drew_text("portraits/face.png (32x16)"));
}

// Tracks of the music pack are listed as the library reads them; switching
// the pack on starts nothing until the presenter's poll has seen the game's
// music ID hold, and switching it off stops the music.
TEST_F(MenuControls, MusicPackFollowsTheGame) {
    open_menu();
    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    packs_test::WavSpec wav;
    wav.samples = packs_test::ramp_samples(4410, 2);
    const std::vector<u8> bytes = packs_test::wav_bytes(wav);
    // One file of each kind: a usable number, the number 0 that stands for silence, and no number
    // at all. The bytes are the same, so the name alone decides, and the count of 3 includes the
    // two ignored files.
    for (const char* name : {"track_5.wav", "track_0.wav", "intro.wav"})
        packs_test::write_bytes(dir_ / "music_pack" / name, bytes);
    select_tab("HD Pack & Mods");
    click("Reload Music Pack");
    frame();
    EXPECT_TRUE(drew_text("Folder: music_pack/"));
    scroll_to_end("Reload Music Pack");
    EXPECT_TRUE(drew_text("Loaded Custom Tracks (3 found):"));
    EXPECT_TRUE(drew_text("intro.wav (Ignored: no track number found in name)"));
    EXPECT_TRUE(drew_text("track_0.wav (Ignored: Track 0 is silence; Title Screen is Track 10)"));
    EXPECT_TRUE(drew_text(std::string("track_5.wav -> Track 5 (") + music_track_title(5) + ")"));

    ctx->wram[0xE8C] = 5;
    // The ID is already 5 when the pack goes on, so the only thing holding the music back is the
    // poll, which has yet to see the ID stay the same.
    click("Enable Music Pack");
    ASSERT_EQ(frontend.enable_music_pack.load(), 1);
    EXPECT_FALSE(music_pack_is_playing()) << "switching on starts nothing by itself";
    // Ten frames give the poll time to see the same ID often enough to accept it.
    frames(10);
    EXPECT_TRUE(music_pack_is_playing()) << "the presenter's poll started the track";
    EXPECT_EQ(music_pack_current_track_id(), 5);
    scroll_to_end("Reload Music Pack");
    EXPECT_TRUE(drew_text(std::string("Custom Music: Playing track_5 (") + music_track_title(5) + ") [Full loop]"));
    click("Enable Music Pack");
    EXPECT_EQ(frontend.enable_music_pack.load(), 0);
    EXPECT_FALSE(music_pack_is_playing()) << "switching off stops the music";
    // -1 means that no track is current. 0 could not serve for that, being an ID the game itself
    // uses.
    EXPECT_EQ(music_pack_current_track_id(), -1);
}

// No machine is attached, so there are no graphics to capture. The button is still drawn and can
// be clicked, but must leave neither a message nor a folder.
TEST_F(MenuControls, DumpGraphicsIsDisabledWithoutAMachine) {
    open_menu();
    select_tab("HD Pack & Mods");
    click("Dump Graphics to PNG");
    EXPECT_STREQ(menu_capture_message(), "") << "a disabled button does nothing";
    EXPECT_FALSE(fs::exists(dir_ / "asset_dump"));
}

TEST_F(MenuControls, ControlsTab) {
    open_menu();
    select_tab("Controls & Mapping");
    EXPECT_TRUE(drew_text("No gamepad detected. Connect any USB/Xbox/PlayStation controller anytime."));
    std::snprintf(frontend.controller_name, sizeof frontend.controller_name, "Pad One");
    frame();
    EXPECT_TRUE(drew_text("Detected Gamepad: Pad One ("));
    EXPECT_TRUE(drew_text("Keyboard Controls"));
    EXPECT_TRUE(drew_text("Controller Controls (XInput / USB)"));

    EXPECT_FALSE(shows("Cancel Capture"));
    // The state of a binding capture is set by hand, as if the player had just asked to rebind
    // Start on the controller.
    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    frontend.capture_action = ACTION_START;
    frame();
    reveal("Cancel Capture");
    EXPECT_TRUE(drew_text("Waiting for input..."));
    click("Cancel Capture");
    // Cancelling clears the type and the action as well as the flag, so nothing of the abandoned
    // capture is left for the next one.
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.capture_type, 0);
    EXPECT_EQ(frontend.capture_action, 0);
    frame();
    EXPECT_FALSE(shows("Cancel Capture"));

    fs::remove(dir_ / "config.ini");
    EXPECT_FALSE(shows("Touch Overlay Opacity (%)"));
    click("Enable On-Screen Touch Controls");
    EXPECT_EQ(touch_controls.enabled, 1);
    frame();
    type_into_slider("Touch Overlay Opacity (%)", "5");
    EXPECT_EQ(touch_controls.opacity, 10);
    drag("Touch Button Scale", 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(touch_controls.scale, 1.5f);
    click("Haptic Vibration on Touch");
    // Haptics and the virtual gamepad both start switched on, so a single click on each leaves 0.
    EXPECT_EQ(touch_controls.haptics, 0);
    click("Show Virtual Gamepad (Toggle with Top-Left Icon)");
    EXPECT_EQ(touch_controls.show, 0);
    EXPECT_FALSE(fs::exists(dir_ / "config.ini")) << "touch options last for the run only";

    // The default bindings come back and both settings files are written.
    frontend.keyboard_bindings[ACTION_A][0] = InputBinding{BINDING_NONE, 0};
    click("Reset Default Controls");
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_A][0].kind, BINDING_KEY);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_A][0].code, 29u);  // Z
    // A binding is stored as table, action and slot, then kind and code: the first key of A is key
    // 29, SDL's scancode for Z.
    EXPECT_NE(read_text(runtime_prefs_path()).find("keyboard.a.0=key:29"), std::string::npos);
    // The file was removed earlier and the touch options did not bring it back, so only the reset
    // can have written it.
    EXPECT_TRUE(fs::exists(dir_ / "config.ini"));
}

TEST_F(MenuControls, GameplayTab) {
    open_menu();
    settings.dash_mode = 7;
    settings.dash_speed_percent = 300;
    select_tab("Gameplay");
    EXPECT_TRUE(drew_text("Hold Button to Run (Recommended)")) << "a mode outside 0..2 shows as hold to run";
    EXPECT_TRUE(drew_text("200%")) << "a speed outside 125..250 shows as 200";
    EXPECT_TRUE(drew_text("Combat Safety: 100% normal speed")) << "one percent sign";
    // Drawing a fallback must not change the setting: 7 is shown as hold to run but stays 7 until
    // the player picks something.
    EXPECT_EQ(settings.dash_mode, 7);
    choose("Dash / Run Mode", "Always Run");
    EXPECT_EQ(settings.dash_mode, 2);
    expect_ini("Gameplay.dash_mode", "2");
    drag("Run Speed (% of Normal)", 0.5f, 0.0f);
    EXPECT_EQ(settings.dash_speed_percent, 125);
    expect_ini("Gameplay.dash_speed_percent", "125");
    click("Reset (200%)");
    EXPECT_EQ(settings.dash_speed_percent, 200);
    expect_ini("Gameplay.dash_speed_percent", "200");
    const u8 b = settings.dash_button_b;
    click("Use B Button to Run while Moving");
    EXPECT_EQ(settings.dash_button_b, b ? 0 : 1);
    expect_ini("Gameplay.dash_button_b", b ? "0" : "1");
}

TEST_F(MenuControls, CheatsTabChangesWorkRam) {
    open_menu();
    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    select_tab("Cheats");
    // A game in progress: the built-in cheats act.
    ctx->wram[0x3A4] = 0x40;
    click("Infinite Ammo (All Weapons)");
    EXPECT_EQ(settings.infinite_ammo, 1);
    expect_ini("Cheats.infinite_ammo", "1");
    // Ticking the box only sets the option. The work RAM changes when a frame runs with the cheat
    // on.
    frame();
    EXPECT_EQ(ctx->wram[0x3C1], 99);
    EXPECT_EQ(ctx->wram[0x3C5], 99);

    // A custom code typed into the fields: $C234 = 0x5A.
    EXPECT_TRUE(drew_text("My Cheat"));
    type_into_field("Name", "Lucky");
    // The bytes are type 01, value 5A and the address low byte first, so 34 C2 is $C234. Work RAM
    // begins at $C000, which makes it wram[0x234]. The dashes are accepted as typed.
    type_into_field("Code (e.g. 910AC1C3)", "01-5A-34-C2");
    EXPECT_STREQ(menu_cheat_name_field(), "Lucky");
    EXPECT_STREQ(menu_cheat_code_field(), "01-5A-34-C2");
    click("Add GameShark Code");
    ASSERT_EQ(cheat_engine.custom_code_count, 1);
    EXPECT_STREQ(cheat_engine.custom_codes[0].name, "Lucky");
    EXPECT_STREQ(menu_cheat_code_field(), "01-5A-34-C2") << "the fields keep their text";
    ctx->wram[0x234] = 0;
    frames(2);
    EXPECT_EQ(ctx->wram[0x234], 0x5A);
    EXPECT_TRUE(drew_text("(01-5A-34-C2)"));
    click("Lucky");  // its checkbox
    EXPECT_EQ(cheat_engine.custom_codes[0].enabled, 0);
    // Cleared again after the code is switched off: a code still at work would put 0x5A back
    // within the two frames.
    ctx->wram[0x234] = 0;
    frames(2);
    EXPECT_EQ(ctx->wram[0x234], 0);
    // The fields still hold the same text, so this adds a second, equal code. Duplicates are
    // accepted, and the new one is enabled while the first is off.
    click("Add GameShark Code");
    ASSERT_EQ(cheat_engine.custom_code_count, 2);
    click("Remove", 0);
    ASSERT_EQ(cheat_engine.custom_code_count, 1);
    // Both entries have the same name and code, so the enabled flag is what tells them apart: 1
    // means the first was removed and the second took its place.
    EXPECT_EQ(cheat_engine.custom_codes[0].enabled, 1) << "the second entry moved up";
    EXPECT_EQ(read_text(dir_ / "config.ini").find("Lucky"), std::string::npos) << "custom codes are not saved";
}

TEST_F(MenuControls, AudioTab) {
    open_menu();
    select_tab("Audio");
    click("Mute");
    EXPECT_EQ(frontend.muted.load(), 1);
    expect_ini("Audio.muted", "1");
    type_into_slider("Master Volume (%)", "500");
    EXPECT_EQ(frontend.volume_percent.load(), 200);
    expect_ini("Audio.volume", "200");
    type_into_slider("Target Audio Latency (ms)", "120");
    EXPECT_EQ(frontend.latency_ms, 120);
    expect_ini("Audio.latency_ms", "120");
    click("Enable Audio Output");
    EXPECT_EQ(frontend.audio_enabled, 0);
    expect_ini("Audio.enabled", "0");

    std::snprintf(frontend.audio_device_name, sizeof frontend.audio_device_name, "Gone Device");
    frame();
    EXPECT_TRUE(drew_text("Gone Device")) << "the preview is the live name";
    // The whole text is kept, so that a write under any key would be noticed and not only one for
    // the device.
    const std::string before = read_text(dir_ / "config.ini");
    choose("Output Device", "System Default");
    EXPECT_STREQ(frontend.audio_device_name, "");
    EXPECT_EQ(read_text(dir_ / "config.ini"), before) << "the device is not written here";
}

// The real device on SDL's disk driver: a stream pushed through the sink
// reaches the file until "Mute" is ticked, then only silence does.
TEST_F(MenuControls, MuteSilencesTheDiskDevice) {
    const fs::path out = dir_ / "out.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "2", 1);
    // SDL reads the driver, file and delay from the environment when audio starts, so the
    // variables have to be set before this.
    open_menu();
    select_tab("Audio");
    // The longest latency: the device starts with the whole stream queued.
    type_into_slider("Target Audio Latency (ms)", "250");
    ASSERT_EQ(frontend.latency_ms, 250);
    // Plays 8192 stereo frames through the ring and returns how many non-zero bytes they added to
    // the file. It is called loud, muted and loud again, so each call looks only at what lies past
    // the file's old end.
    auto play = [&] {
        const size_t before = fs::exists(out) ? fs::file_size(out) : 0;
        // Left runs from 1000 to 3999 and right mirrors it below zero. No pushed sample is 0, so
        // zero samples in the file come from muting or from an empty ring.
        for (u32 i = 0; i < 8192; ++i)
            audio_push_sample(nullptr, static_cast<i16>(1000 + i % 3000), static_cast<i16>(-1000 - i % 3000));
        audio_commit();
        // Drained, and two device buffers of silence after it.
        const u64 underruns = audio_ring_state().underruns.load();
        // Waits at most 2000 * 5 ms, ten seconds. Running out of time is not a failure here; the
        // size check below reports a stream that was not played.
        for (int i = 0; i < 2000; ++i) {
            // An empty ring is not enough, as the device may still hold the last samples. The 4096
            // further underruns show that silence has followed them out.
            if (audio_ring_fill(&audio_ring_state()) == 0 && audio_ring_state().underruns.load() >= underruns + 4096)
                break;
            SDL_Delay(5);
        }
        const std::string file = read_text(out);
        size_t loud = 0;
        for (size_t i = before; i < file.size(); ++i) loud += file[i] != 0;
        // A frame is two 16-bit samples, 4 bytes, so the file must grow by at least 32768. This
        // holds when muted too: the stream is still used up, only as zeros.
        EXPECT_GE(file.size() - before, 8192u * 4) << "the stream was played";
        return loud;
    };
    EXPECT_GT(play(), 8192u) << "sound reaches the device";
    click("Mute");
    ASSERT_EQ(frontend.muted.load(), 1);
    EXPECT_EQ(play(), 0u) << "muted: silence only";
    click("Mute");
    EXPECT_GT(play(), 8192u);
}

TEST_F(MenuControls, ConfigTab) {
    open_menu();
    select_tab("Config & INI");
    EXPECT_TRUE(drew_text("Active configuration file: config.ini"));
    settings.grain_intensity = 61;
    click("Save Configuration to config.ini");
    expect_ini("Atmosphere.grain_intensity", "61");
    // This 5 is never saved, so a 61 after the reload can only have come from the file.
    settings.grain_intensity = 5;
    click("Reload from config.ini");
    EXPECT_EQ(settings.grain_intensity, 61);
    // The live value is set apart from the default to show that the reset changes settings and
    // config.ini but not what is running.
    frontend.grain_intensity = 61;
    click("Reset All to Defaults");
    Settings defaults{};
    config_fill_defaults(&defaults);
    EXPECT_EQ(settings.grain_intensity, defaults.grain_intensity);
    EXPECT_EQ(frontend.grain_intensity, 61) << "live values keep their state";
    expect_ini("Atmosphere.grain_intensity", std::to_string(defaults.grain_intensity));

    // The snapshot count is shared by the whole process. It is cleared here so that the first file
    // is number 01, and again at the end so that later tests do not inherit it.
    snapshot_reset();
    snapshot_set_folder(dir_.c_str());
    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    click("Capture State Snapshot");
    frame();
    EXPECT_TRUE(fs::exists(dir_ / "state_01.bin"));
    EXPECT_TRUE(drew_text("Snapshots captured this session: 1"));
    EXPECT_TRUE(drew_text("Snapshot 01 saved -> "));
    snapshot_reset();
}

TEST_F(MenuControls, RomTabSlotsSaveLoadAndDelete) {
    open_menu();
    GuestContext* ctx = attach_machine(battery_image("FIRST", 0x11));
    ASSERT_NE(ctx, nullptr);
    frame();
    EXPECT_TRUE(drew_text("Slot  1:  [EMPTY]"));
    EXPECT_TRUE(drew_text("Slot 10:  [EMPTY]"));
    EXPECT_FALSE(shows("Delete"));
    ctx->wram[0x100] = 0x42;
    // The number picks among buttons with the same label, counted from 0, and state_slot_path
    // counts in the same way: 3 is the row shown as slot 4.
    click("Save State", 3);  // slot 4
    char path[512];
    state_slot_path(path, sizeof path, ctx, 3);
    ASSERT_TRUE(fs::exists(path)) << frontend.slot_message;
    frame();
    EXPECT_TRUE(drew_text("Slot  4:  [SAVED]"));
    ASSERT_TRUE(shows("Delete"));
    // The marker is overwritten, so 0x42 can only return from the saved state.
    ctx->wram[0x100] = 0x00;
    click("Load State", 3);
    EXPECT_EQ(ctx->wram[0x100], 0x42) << frontend.slot_message;
    // No index is needed: Delete is drawn only for filled slots, and slot 4 is the only one.
    click("Delete");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(std::string(frontend.slot_message), std::string("Delete slot 4 succeeded: ") + path);
    frame();
    EXPECT_TRUE(drew_text("Slot  4:  [EMPTY]"));
}

// "Loaded Game" names the image that runs, not always the game, and the slot
// list says which slot F5 and F8 use.
TEST_F(MenuControls, RomTabNamesTheRunningImageAndTheSelectedSlot) {
    open_menu();
    frame();
    EXPECT_TRUE(drew_text("Loaded Game: (none)"));
    ASSERT_NE(attach_machine(battery_image("FIRST", 0x11)), nullptr);
    frame();
    EXPECT_TRUE(drew_text("Loaded Game: FIRST"));
    EXPECT_FALSE(drew_text("Loaded Game: Vesperhollow"));
    EXPECT_TRUE(drew_text("selected slot 1:"));
    // save_slot counts from 0 while the tab counts from 1, so 6 is shown as slot 7.
    frontend.save_slot = 6;
    frame();
    EXPECT_TRUE(drew_text("selected slot 7:"));
    // A build for the game alone holds only the game's image.
    const std::vector<u8> second = battery_image("SECOND", 0x22);
    write_bytes(dir_ / "rom.gbc", second);
    accept_image(second);
    // The image waits in dir_ as rom.gbc, so the change finds it there and needs no file chooser.
    click("Select / Change ROM Image...");
    frame();
    EXPECT_TRUE(drew_text("Loaded Game: Vesperhollow (USA)"));
    // A translated program of another image holds only that image too, and
    // names it by its header.
    accept_image(second, nullptr);
    // The file is the same as before. Only the accepted program differs, so the name now comes
    // from the image's header.
    click("Select / Change ROM Image...");
    frame();
    EXPECT_TRUE(drew_text("Loaded Game: SECOND"));
    EXPECT_FALSE(drew_text("Loaded Game: Vesperhollow"));
}

// With no desktop file chooser installed the change can show none: the tab
// says so and how to start with --rom, and a later change clears it.
TEST_F(MenuControls, RomTabSaysWhenNoFileChooserIsInstalled) {
    open_menu();
    const char* old = std::getenv("PATH");
    const std::string old_path = old ? old : "";
    // An empty folder as the whole PATH means neither chooser can be found, even on a machine that
    // has them. The old PATH is put back right after the click.
    fs::create_directories(dir_ / "bin");
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    click("Select / Change ROM Image...");
    ::setenv("PATH", old_path.c_str(), 1);
    frame();
    EXPECT_TRUE(drew_text("No file chooser is available (zenity or kdialog)."));
    EXPECT_TRUE(drew_text("--rom <path to the image>"));

    const std::vector<u8> image = battery_image("FIRST", 0x11);
    ASSERT_NE(attach_machine(image), nullptr);
    write_bytes(dir_ / "rom.gbc", image);
    accept_image(image);
    click("Select / Change ROM Image...");
    frame();
    EXPECT_FALSE(drew_text("No file chooser")) << "an image was found: nothing to say";
}

TEST_F(MenuControls, RomTabChangesTheImage) {
    open_menu();
    const std::vector<u8> first = battery_image("FIRST", 0x11), second = battery_image("SECOND", 0x22);
    GuestContext* ctx = attach_machine(first);
    ASSERT_NE(ctx, nullptr);
    ctx->eram[5] = 0x99;
    write_bytes(dir_ / "rom.gbc", second);
    accept_image(second);
    frame();
    EXPECT_TRUE(drew_text("Expected SHA256: " + digest_));
    click("Select / Change ROM Image...");
    // The second argument of battery_image shows at 0x4000, so 0x22 there means the new image is
    // in place. It is read through the old ctx, because the change swaps the image inside the
    // running machine.
    EXPECT_EQ(ctx->rom[0x4000], 0x22);
    EXPECT_EQ(ctx->eram[5], 0x99) << "the run's battery save survives the change";
}

}  // namespace
