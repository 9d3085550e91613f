/*
 * Draws the pages of the main menu and hands them out as a table, which the menu window walks to
 * make its tabs. The pages keep no state of their own: they read the frontend's globals, the touch
 * controls, the cheat engine and the packs, and turn a click into a call within the same pass.
 * Settings go by label through menu_row_control, which finds the row, draws it and applies a
 * change, so a label here has to match the settings table exactly. Controls without a row call
 * their action directly. A page must leave ImGui's id and disabled stacks as it found them.
 */
#include "presentation/menu/menu_tabs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/entry/rom_loader.h"
#include "frontend/frontend_state.h"
#include "frontend/input/controllers.h"
#include "frontend/input/controls_panel.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/audio_output.h"
#include "frontend/saves/save_slots.h"
#include "frontend/settings/input_bindings.h"
#include "frontend/settings/live_settings.h"
#include "frontend/settings/settings.h"
#include "persistence/snapshot.h"
#include "presentation/effects/cheats.h"
#include "presentation/menu/menu_actions.h"
#include "presentation/menu/menu_texts.h"
#include "presentation/menu/menu_widgets.h"
#include "presentation/packs/hd_pack.h"
#include "presentation/packs/music_pack.h"

namespace {

// The page shows slots 1 to 10 while the save functions take 0 to 9, so the calls below pass n -
// 1.
constexpr int kSlots = 10;

// s scales the fixed button sizes and the column where the slot buttons start: at s = 1.5 the ROM
// button is 420 by 54 pixels.
void tab_rom(float s) {
    char title[64];
    menu_loaded_game_title(frontend.ctx, title);
    ImGui::Text("Loaded Game: %s", title);
    ImGui::TextDisabled("Expected SHA256: %s", expected_rom_sha256());
    // The result can be dropped because menu_rom_message tells the outcome; it is read right
    // after, so a message set by this click shows in the same pass.
    if (menu_button("Select / Change ROM Image...", ImVec2(280 * s, 36 * s))) (void)menu_change_rom();
    if (menu_rom_message()[0]) ImGui::TextWrapped("%s", menu_rom_message());
    ImGui::Separator();
    ImGui::TextDisabled("Savestate Slots (1 - 10), selected slot %d:", frontend.save_slot + 1);
    // Read after the ROM button, so the slots use what frontend.ctx holds once a change of image
    // has run.
    GuestContext* ctx = frontend.ctx;
    for (int n = 1; n <= kSlots; ++n) {
        // The rows repeat the labels "Save State", "Load State" and "Delete". ImGui makes a
        // control's id from its label and the id stack, so without the slot number the buttons of
        // different rows would share one id.
        ImGui::PushID(n);
        // Asked once, before the buttons: a slot saved in this pass reads SAVED and gains its
        // "Delete" button on the next one.
        const bool saved = menu_slot_saved(ctx, n - 1);
        ImGui::AlignTextToFramePadding();
        ImGui::Text("Slot %2d:  [%s]", n, saved ? "SAVED" : "EMPTY");
        ImGui::SameLine(180 * s);
        if (menu_button("Save State")) save_state_slot(ctx, n - 1);
        ImGui::SameLine();
        if (menu_button("Load State")) load_state_slot(ctx, n - 1);
        if (saved) {
            ImGui::SameLine();
            if (menu_button("Delete")) menu_delete_slot(ctx, n - 1);
        }
        ImGui::PopID();
    }
}

// The parameter is the layout scale. It is unnamed because nothing here has a fixed pixel size,
// but MenuTab::draw needs the signature.
void tab_display(float) {
    menu_row_control("Display Mode");
    ImGui::TextWrapped(
        "Widescreen shows previously seen scenery alongside the original view. Unseen areas and menus have black "
        "sides.");
    menu_row_control("Screen Orientation");
    ImGui::Separator();
    menu_row_control("Fullscreen");
    menu_row_control("Scaling Mode");
    menu_row_control("Scale Filter");
    // The preview replaces the combo's item text, since the row's value alone can't tell that the
    // window has a size no scale gives.
    if (menu_window_scale_offered()) menu_row_control("Window Scale Size", menu_window_scale_preview());
    menu_row_control("V-Sync");
}

// An effect's strength is offered only while the effect is on.
void effect_rows(const char* toggle, const char* strength, u8 on) {
    // on was copied by the caller before the toggle is drawn, so a click on the toggle shows or
    // hides the strength row from the next pass on.
    menu_row_control(toggle);
    if (on) menu_row_control(strength);
}

void tab_lighting(float) {
    ImGui::TextDisabled("Dynamic Flashlight & Lighting (2D Exploration):");
    menu_row_control("Enable Flashlight Cone");
    if (frontend.flashlight_enabled) {
        menu_row_control("Flashlight Brightness");
        menu_row_control("Corridor Ambient Darkness");
        menu_row_control("Halogen Bulb Flicker");
        menu_row_control("Beam Angle (deg)");
        menu_row_control("Beam Reach (px)");
    }
    ImGui::Separator();
    ImGui::TextDisabled("Atmospheric Retro Horror Shaders:");
    effect_rows("Vignette (Corner Shadows)", "Vignette Darkness (%)", frontend.vignette_enabled);
    effect_rows("Cinematic Film Grain", "Grain Amount (%)", frontend.film_grain_enabled);
    effect_rows("CRT Scanlines", "Scanline Intensity (%)", frontend.scanlines_enabled);
    effect_rows("CRT Phosphor Mask", "Phosphor Mask (%)", frontend.crt_mask_enabled);
    menu_row_control("Horror Color Profile");
}

// Draws straight into the HD pack page, between its replacement rows and the gallery. No id is
// pushed, so its control labels must differ from those on the rest of that page.
void music_section(float s) {
    ImGui::Separator();
    ImGui::TextWrapped("Replacement Soundtrack");
    ImGui::TextWrapped(
        "Drop your own .ogg or .wav files into the music_pack folder to replace the in-game music. Name them "
        "track_1.ogg, track_10.ogg and so on to match the game's music tracks (Track 0 is reserved for "
        "silence/transitions). No music ships with this project.");
    menu_row_control("Enable Music Pack");
    ImGui::Text("Folder: %s/", frontend.music_pack_path);
    ImGui::Text("Tracks found: %d", music_pack_found_count());
    menu_row_control("Music Volume");
    menu_row_control("Game Audio While Music Plays");
    ImGui::TextWrapped(
        "Game Boy music and sound effects share the same channels, so the emulated audio is turned down rather "
        "than muted - lower this for less bleed-through, raise it to keep sound effects louder.");
    menu_row_control("Loop Tracks");
    // Placed before the status and the track list, which are read afterwards; the count above is
    // already drawn and follows on the next pass.
    if (menu_button("Reload Music Pack", ImVec2(280 * s, 36 * s))) music_pack_rescan();

    // One buffer serves the current track and then each list entry. ImGui turns the text into draw
    // data during the call, so it may be overwritten straight after.
    char line[512];
    menu_current_track_text(line, sizeof line, frontend.ctx);
    // Titles and file names may hold a percent sign, so the built text is an argument and not the
    // format.
    ImGui::Text("%s", line);
    const MenuStatusText status = menu_custom_music_status(menu_guest_music_id(frontend.ctx));
    ImGui::TextColored(ImVec4(status.color[0], status.color[1], status.color[2], status.color[3]), "%s", status.text);

    ImGui::Spacing();
    // Counts table entries, not playable tracks: one without a usable track number still gets a
    // line, which says why it is ignored.
    const int tracks = music_pack_track_count();
    ImGui::Text("Loaded Custom Tracks (%d found):", tracks);
    for (int i = 0; i < tracks; ++i) {
        menu_track_entry_text(line, sizeof line, i);
        ImGui::BulletText("%s", line);
    }
}

void tab_hd_pack(float s) {
    ImGui::Text("HD PNG Texture Pack System:");
    ImGui::Separator();
    menu_row_control("Enable HD Texture Pack");
    ImGui::Text("Active Texture Folder: %s/", frontend.hd_pack_path);
    ImGui::Text("Loaded HD Textures: %d", hd_pack_menu_count());
    // The gallery at the end of the page asks for its count and pointers after this button, so it
    // doesn't draw from a list taken before the reload.
    if (menu_button("Reload HD Textures", ImVec2(240 * s, 32 * s))) hd_pack_reload(frontend.renderer);
    ImGui::Text("Texture Pack References:");
    // Without a context the capture button stays in place but is greyed and takes no click. The
    // matching EndDisabled has to run whatever the condition was.
    ImGui::BeginDisabled(frontend.ctx == nullptr);
    if (menu_button("Dump Graphics to PNG", ImVec2(240 * s, 32 * s))) (void)menu_dump_graphics();
    ImGui::EndDisabled();
    ImGui::TextWrapped(
        "Export all currently loaded tiles, palettes, tilemaps and the native frame. Visit other scenes and capture "
        "again to collect their graphics.");
    ImGui::TextWrapped("Saved to: %s", menu_capture_root());
    if (menu_capture_message()[0]) ImGui::TextWrapped("%s", menu_capture_message());

    ImGui::Separator();
    ImGui::TextDisabled("Active HD Replacements:");
    menu_row_control("HD Pre-Rendered Backgrounds");
    menu_row_control("HD Monster & Zombie Sprites");
    menu_row_control("HD Character Dialogue Portraits");

    music_section(s);

    ImGui::Separator();
    ImGui::Text("HD Texture Gallery (Loaded & Active):");
    const int count = hd_pack_texture_count();
    for (int i = 0; i < count; ++i) {
        const HdTexture* t = hd_pack_texture_at(i);
        // Null entries and those without a texture handle are skipped, so the gallery can show
        // fewer pictures than count.
        if (!t || !t->texture) continue;
        ImGui::PushID(i);
        ImGui::Text("%s (%dx%d)", t->name, t->width, t->height);
        // The picture fills a square whatever its shape: at s = 1 a 160 by 144 texture is scaled
        // by about 0.56 across and 0.63 down. The line above gives its own width and height.
        ImGui::Image(static_cast<ImTextureID>(t->texture), ImVec2(90 * s, 90 * s));
        ImGui::Spacing();
        ImGui::PopID();
    }
}

void tab_controls(float) {
    // An empty name stands for no gamepad.
    if (frontend.controller_name[0]) {
        ImGui::Text("Detected Gamepad: %s (%s)", frontend.controller_name,
                    controller_type_name(frontend.controller_type));
    } else {
        ImGui::TextDisabled("No gamepad detected. Connect any USB/Xbox/PlayStation controller anytime.");
    }
    ImGui::Separator();
    draw_controls_panel("Keyboard Controls", TABLE_KEYBOARD, frontend.keyboard_bindings);
    ImGui::Separator();
    draw_controls_panel("Controller Controls (XInput / USB)", TABLE_CONTROLLER, frontend.controller_bindings);
    if (frontend.capture_active == 1) {
        ImGui::Separator();
        ImGui::TextDisabled("Waiting for input...");
        if (menu_button("Cancel Capture")) menu_cancel_binding_capture();
    }
    ImGui::Separator();
    ImGui::Text("Virtual Touch Controls (Android / Touchscreens):");
    menu_row_control("Enable On-Screen Touch Controls");
    if (touch_controls.enabled) {
        menu_row_control("Show Virtual Gamepad (Toggle with Top-Left Icon)");
        menu_row_control("Auto-Hide when Physical Gamepad is Connected");
        menu_row_control("Touch Overlay Opacity (%)");
        // Drawn by hand because table rows carry i32 values and this one is a float. The slider
        // edits a copy, and menu_set_touch_scale stores it only when it changed.
        float scale = touch_controls.scale;
        if (ImGui::SliderFloat("Touch Button Scale", &scale, 0.6f, 1.5f, "%.2fx", ImGuiSliderFlags_AlwaysClamp))
            menu_set_touch_scale(scale);
        // Reads ImGui's last item, so no other control may be drawn between the slider and this
        // call.
        menu_probe_last_item("Touch Button Scale");
        menu_row_control("Haptic Vibration on Touch");
    }
    ImGui::Spacing();
    if (menu_button("Reset Default Controls")) reset_default_bindings();
}

void tab_gameplay(float) {
    ImGui::Text("Quality of Life Enhancements:");
    ImGui::Separator();
    menu_row_control("Dash / Run Mode");
    // The slider leaves room for its label and the button beside it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* const reset = "Reset (200%)";
    // Width taken up right of the slider: gap, label, gap, then the button with its padding on
    // both sides. With a label of 160, a button text of 84, gaps of 4 and 10 and a padding of 14,
    // that is 4 + 160 + 10 + 84 + 28 = 286.
    const float beside = style.ItemInnerSpacing.x + ImGui::CalcTextSize("Run Speed (% of Normal)").x +
                         style.ItemSpacing.x + ImGui::CalcTextSize(reset).x + 2 * style.FramePadding.x;
    // Rounding down and one spare pixel keep fractional widths from pushing the button past the
    // edge. With 600 available and 286 beside, fit is 313.
    const float fit = std::floor(ImGui::GetContentRegionAvail().x - beside - 1.0f);
    // A narrow page can make fit negative, which ImGui would take as a distance from the right
    // edge, hence the floor of 1. The width holds for the next item only, so the row must follow
    // directly.
    ImGui::SetNextItemWidth(std::max(1.0f, std::min(ImGui::CalcItemWidth(), fit)));
    menu_row_control("Run Speed (% of Normal)");
    ImGui::SameLine();
    // Goes through menu_apply, so the reset is clamped, stored and saved just as a move of the
    // slider is. The found row is dereferenced at once: its label must exist in the table, and a
    // rename has to cover all three uses here.
    if (menu_button(reset)) menu_apply(*menu_find_row("Run Speed (% of Normal)"), 200);
    menu_row_control("Use B Button to Run while Moving");
    ImGui::TextWrapped(
        "When enabled, holding the Game Boy B button (Keyboard X/K, Gamepad A/L1) while moving with the D-Pad "
        "causes your character to sprint. Tapping B while stationary opens the inventory menu as normal.");
    ImGui::Separator();
    ImGui::TextDisabled("Controls for Dash / Run:");
    ImGui::BulletText("%s", "Keyboard: Hold Left Shift or Right Shift while moving");
    ImGui::BulletText("%s", "Gamepad: Hold R1 / L1 (Shoulder) or hold B while moving");
    // This text is itself the format, unlike the two bullets above, so the percent sign is doubled
    // to print "100%".
    ImGui::BulletText(
        "Combat Safety: 100%% normal speed is automatically preserved during combat, menus, and cutscenes.");
}

void tab_cheats(float) {
    ImGui::Text("Vesperhollow Built-in Cheats:");
    ImGui::Separator();
    menu_row_control("Infinite Health (Quorlin, Teskar, Mirrane)");
    menu_row_control("Infinite Ammo (All Weapons)");
    menu_row_control("One-Hit Kill in Battle");
    menu_row_control("Freeze Combat Reticle / Always Perfect Hit");
    menu_row_control("Unlock All Weapons (Shotgun, Grenades, Rifle)");
    menu_row_control("Infinite Items & First Mendarils");

    ImGui::Separator();
    ImGui::TextDisabled("Custom GameShark Codes:");
    // ImGui edits the menu's own buffers in place, so the text lasts between passes. The sizes
    // include the terminator: 63 bytes of name and 31 of code can be typed.
    ImGui::InputText("Name", menu_cheat_name_field(), kMenuCheatNameSize);
    menu_probe_last_item("Name");
    ImGui::InputText("Code (e.g. 910AC1C3)", menu_cheat_code_field(), kMenuCheatCodeSize);
    menu_probe_last_item("Code (e.g. 910AC1C3)");
    if (menu_button("Add GameShark Code")) (void)menu_add_custom_code();

    // Removed after the list is drawn, so no entry moves under the loop.
    int remove = -1;
    for (int i = 0; i < cheat_engine.custom_code_count; ++i) {
        CustomCheatCode& c = cheat_engine.custom_codes[i];
        // Codes may share a name and each has a "Remove" button; the index keeps their ids apart.
        ImGui::PushID(i);
        // Checkbox needs a bool, so it works on a copy, and the change goes through the setter
        // rather than into c.
        bool on = c.enabled == 1;
        if (ImGui::Checkbox(c.name, &on)) menu_set_custom_code_enabled(i, on);
        menu_probe_last_item(c.name);
        ImGui::SameLine();
        ImGui::TextDisabled("(%s)", c.code);
        ImGui::SameLine();
        if (menu_button("Remove")) remove = i;
        ImGui::PopID();
    }
    if (remove >= 0) cheat_remove_custom_code(remove);
}

void tab_audio(float) {
    menu_row_control("Enable Audio Output");
    menu_row_control("Mute");
    menu_row_control("Master Volume (%)");

    // An empty name stands for the system default, in the preview as well as in the choice.
    const char* current = frontend.audio_device_name;
    if (menu_begin_combo("Output Device", current[0] ? current : "System Default")) {
        // Chosen after the list is drawn: reopening the device may list the devices again.
        bool chosen = false;
        // A copy rather than a pointer into devices, so it survives a new listing. It stays empty
        // when "System Default" is picked.
        std::string name;
        if (menu_selectable("System Default", current[0] == '\0')) chosen = true;
        const std::vector<std::string>& devices = audio_device_names();
        for (size_t i = 0; i < devices.size(); ++i) {
            // Two devices may have the same name; the index keeps them apart, though both are then
            // marked as selected.
            ImGui::PushID(static_cast<int>(i));
            if (menu_selectable(devices[i].c_str(), devices[i] == current)) {
                chosen = true;
                name = devices[i];
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
        if (chosen) menu_select_audio_device(name.c_str());
    }
    menu_row_control("Target Audio Latency (ms)");
}

void tab_config(float s) {
    const ImVec2 button(280 * s, 36 * s);
    ImGui::Text("Active configuration file: %s", config_get_path());
    if (menu_button("Save Configuration to config.ini", button)) (void)config_save(nullptr);
    if (menu_button("Reload from config.ini", button)) (void)config_load(nullptr);
    if (menu_button("Reset All to Defaults", button)) menu_reset_config();
    ImGui::Separator();
    ImGui::TextWrapped("Diagnostics");
    ImGui::TextWrapped(
        "Capture a snapshot of guest memory for debugging. Take one in each game state (walking around, shooting "
        "sequence, dialogue, main menu) and send the generated files so the correct game-state addresses can be "
        "identified.");
    // The count and the message below are read after this button, so they can already reflect the
    // click.
    if (menu_button("Capture State Snapshot", button)) snapshot_with_message(nullptr);
    ImGui::Text("Snapshots captured this session: %d", static_cast<int>(snapshot_session_count()));
    ImGui::TextWrapped("Saved to: %s", snapshot_folder());
    if (frontend.snapshot_message[0]) ImGui::TextWrapped("%s", frontend.snapshot_message);
}

// The order here is the order on screen. The label also gives the tab its ImGui id, and child_id
// names the page's scrolling region, which holds its own scroll position, so both must be unique.
// A new page needs only a row, as the count is taken from the array.
const MenuTab kTabs[] = {
    {"ROM & Saves", "TabScroll_ROM", tab_rom},
    {"Display & Widescreen", "TabScroll_Display", tab_display},
    {"Lighting & Shaders", "TabScroll_Lighting", tab_lighting},
    {"HD Pack & Mods", "TabScroll_HDPack", tab_hd_pack},
    {"Controls & Mapping", "TabScroll_Controls", tab_controls},
    {"Gameplay", "TabScroll_Gameplay", tab_gameplay},
    {"Cheats", "TabScroll_Cheats", tab_cheats},
    {"Audio", "TabScroll_Audio", tab_audio},
    {"Config & INI", "TabScroll_Config", tab_config},
};

}  // namespace

// count may be null. The table is static, so the pointer stays valid for the whole run.
const MenuTab* menu_tabs(size_t* count) {
    if (count) *count = std::size(kTabs);
    return kTabs;
}
