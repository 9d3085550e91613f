// The binding model: names, display texts, assigning and clearing with the
// held states they release, capture completion and the reset to defaults.
#include "controls_fixture.h"
#include "frontend/settings/live_settings.h"

using namespace controls_test;

namespace {

// Checks the binding model by calling its functions directly on the shared frontend state and then
// reading three places: the binding tables, the joypad lines and the preferences file. The fixture
// loads the default bindings before each test, so the expected values rest on those defaults. Key
// presses are queued as SDL events and take effect only at the next poll, while axis values are
// written straight into the state and need a recompute. Joypad lines are active low: 0xFF means
// nothing is held, and a pressed line clears its bit.
class Bindings : public ControlsTest {};

TEST_F(Bindings, ActionNamesMapToTheirIndices) {
    // Position is the action's index, so the order matters and the array needs an entry for each
    // action up to kActionCount.
    const char* names[] = {"right",          "left",           "up",          "down",
                           "a",              "b",              "select",      "start",
                           "fast_forward",   "toggle_max_speed", "save_state", "load_state",
                           "previous_state_slot", "next_state_slot", "toggle_overlay", "toggle_mute",
                           "toggle_menu",    "toggle_port_ui", "dash"};
    for (int i = 0; i < kActionCount; ++i) {
        // Starts at -1 so that a lookup which succeeds without writing its result is caught even
        // for action 0.
        int index = -1;
        EXPECT_TRUE(action_from_name(names[i], &index)) << names[i];
        EXPECT_EQ(index, i) << names[i];
        EXPECT_STREQ(action_name(i), names[i]);
    }
    // Near misses: wrong case, empty, a trailing space, a mere prefix, and a name with the slot
    // suffix that the preferences keys carry.
    for (const char* other : {"Right", "", "dash ", "toggle", "a.0"}) {
        int index = 42;
        EXPECT_FALSE(action_from_name(other, &index)) << other;
        EXPECT_EQ(index, 42) << "left as it was";
    }
    int index = 42;
    EXPECT_FALSE(action_from_name(nullptr, &index));
}

TEST_F(Bindings, SubstringTestIgnoresCase) {
    struct Case {
        const char* text;
        const char* word;
        bool found;
    };
    // The edge rows are a word one letter longer than the text ("Xbo" against "xbox"), an empty
    // text, and an empty word, which counts as not found.
    const Case cases[] = {
        {"USB QWERTY Keyboard", "keyboard", true}, {"usb qwerty", "QWERTY", true}, {"Keypad", "keypad", true},
        {"Xbox", "xbox", true},                    {"Xbo", "xbox", false},         {"", "x", false},
        {"x", "", false},                           {"Pad", "pad controller", false}, {"DualSense", "dualsense", true},
    };
    for (const Case& c : cases) EXPECT_EQ(contains_ignore_case(c.text, c.word), c.found) << c.text << " / " << c.word;
    EXPECT_FALSE(contains_ignore_case(nullptr, "x"));
    EXPECT_FALSE(contains_ignore_case("x", nullptr));
}

TEST_F(Bindings, DisplayNamesFollowTheControllerFamily) {
    EXPECT_EQ(binding_display_name({BINDING_KEY, SDL_SCANCODE_Z}), "Z");
    EXPECT_EQ(binding_display_name({BINDING_KEY, SDL_SCANCODE_LSHIFT}), "Left Shift");
    EXPECT_EQ(binding_display_name({BINDING_KEY, 0x10000u + SDL_SCANCODE_Z}), "Z") << "low 16 bits only";
    // Codes for which SDL has no key name, inside its table or past the end of it, fall back to
    // the number.
    EXPECT_EQ(binding_display_name({BINDING_KEY, 0}), "Scancode 0");
    EXPECT_EQ(binding_display_name({BINDING_KEY, 600}), "Scancode 600");

    struct Case {
        int family;
        u32 button;
        const char* text;
    };
    // The same button reads differently by family: button 0 is "A (Bottom)" in family 1 but "B
    // (Bottom)" in family 3, where A sits on the right. Button 15 lies past the named ones and
    // gets a generic text, and the unknown family 7 reads like family 0.
    const Case cases[] = {
        {0, 0, "South / Bottom"}, {1, 0, "A (Bottom)"},     {2, 0, "Cross (Bottom)"}, {3, 0, "B (Bottom)"},
        {0, 1, "East / Right"},   {2, 1, "Circle (Right)"}, {3, 1, "A (Right)"},      {1, 2, "West Face"},
        {2, 3, "North Face"},     {1, 4, "View / Back"},    {2, 4, "Create / Share"}, {3, 4, "-"},
        {0, 5, "Guide / Home"},   {2, 5, "PS"},             {3, 6, "+"},              {1, 6, "Menu / Start"},
        {2, 7, "Left Stick Click"}, {0, 8, "Right Stick Click"}, {1, 9, "LB"},       {2, 10, "R1"},
        {3, 9, "L"},              {0, 10, "Right Shoulder"}, {3, 11, "D-Pad Up"},      {0, 14, "D-Pad Right"},
        {2, 15, "Controller Button"}, {7, 0, "South / Bottom"},
    };
    for (const Case& c : cases) {
        frontend.controller_family = c.family;
        EXPECT_EQ(binding_display_name({BINDING_BUTTON, c.button}), c.text) << c.family << "/" << c.button;
    }
    // SDL's vertical axes grow downwards, so plus on axis 1 is down. Trigger texts carry no
    // direction, and codes from 6 up keep only the sign.
    EXPECT_EQ(binding_display_name({BINDING_AXIS_PLUS, 1}), "Left Stick Down");
    EXPECT_EQ(binding_display_name({BINDING_AXIS_MINUS, 1}), "Left Stick Up");
    EXPECT_EQ(binding_display_name({BINDING_AXIS_MINUS, 2}), "Right Stick Left");
    EXPECT_EQ(binding_display_name({BINDING_AXIS_PLUS, 5}), "Right Trigger");
    EXPECT_EQ(binding_display_name({BINDING_AXIS_MINUS, 4}), "Left Trigger");
    EXPECT_EQ(binding_display_name({BINDING_AXIS_PLUS, 6}), "Axis +");
    EXPECT_EQ(binding_display_name({BINDING_AXIS_MINUS, 9}), "Axis -");
    EXPECT_EQ(binding_display_name({BINDING_NONE, 3}), "Unbound");
    EXPECT_EQ(binding_display_name({5, 3}), "Unbound");
}

TEST_F(Bindings, AssignReleasesTheSlotAndSaves) {
    push_key(SDL_SCANCODE_Z, true);
    ASSERT_TRUE(poll());
    ASSERT_EQ(joypad_state[0], 0xFE);
    // No key-up for Z is ever queued, so the line can only come back to 0xFF through the
    // assignment itself.
    assign_binding(TABLE_KEYBOARD, ACTION_A, 0, {BINDING_KEY, SDL_SCANCODE_H});
    EXPECT_EQ(joypad_state[0], 0xFF) << "the replaced binding's press is let go";
    EXPECT_NE(read_text(prefs_file()).find("keyboard.a.0=key:11\n"), std::string::npos);

    // No duplicate check: the same key on both slots and on another action.
    assign_binding(TABLE_KEYBOARD, ACTION_A, 1, {BINDING_KEY, SDL_SCANCODE_H});
    assign_binding(TABLE_KEYBOARD, ACTION_START, 1, {BINDING_KEY, SDL_SCANCODE_H});
    push_key(SDL_SCANCODE_H, true);
    ASSERT_TRUE(poll());
    // 0xF6 has bits 0 and 3 clear: one key presses A through slot 1 as well as slot 0, and Start
    // through its slot 1.
    EXPECT_EQ(joypad_state[0], 0xF6) << "A and Start";

    // An axis binding takes effect at once from the remembered axis value.
    frontend.axis_values[SDL_CONTROLLER_AXIS_RIGHTX] = -20000;
    assign_binding(TABLE_CONTROLLER, ACTION_SELECT, 1, {BINDING_AXIS_MINUS, SDL_CONTROLLER_AXIS_RIGHTX});
    // Pressed flags are indexed by action * 2 + slot. No event was queued, so the assignment must
    // have evaluated the axis itself: -20000 is past -16000. Select then clears bit 2, and with H
    // still held 0xF6 becomes 0xF2.
    EXPECT_EQ(frontend.axis_pressed[ACTION_SELECT * 2 + 1], 1);
    EXPECT_EQ(joypad_state[0], 0xF2);

    // An unknown table stores nothing but still saves.
    fs::remove(prefs_file());
    assign_binding(3, ACTION_B, 0, {BINDING_KEY, SDL_SCANCODE_Q});
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_B][0].code, static_cast<u32>(SDL_SCANCODE_X));
    EXPECT_TRUE(fs::exists(prefs_file()));
}

TEST_F(Bindings, AxisThresholdsForBothDirections) {
    struct Case {
        i16 value;
        bool plus, minus;
    };
    // The threshold is inclusive on both sides: 16000 and -16000 press, 15999 and -15999 do not.
    // The row of -32768 matters because its negation does not fit in 16 bits.
    const Case cases[] = {{15999, false, false}, {16000, true, false}, {32767, true, false},
                          {-15999, false, false}, {-16000, false, true}, {-32768, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        frontend.axis_values[0] = c.value;
        update_axis_binding_states();
        EXPECT_EQ(frontend.axis_pressed[ACTION_RIGHT * 2 + 1], c.plus ? 1 : 0) << c.value;
        EXPECT_EQ(frontend.axis_pressed[ACTION_LEFT * 2 + 1], c.minus ? 1 : 0) << c.value;
    }
    // An axis code above 5 reads as 0.
    frontend.axis_values[0] = 30000;
    // Axis 0 is left at 30000 on purpose, so a lookup that fell back to the first axis would show
    // up as a press.
    frontend.controller_bindings[ACTION_UP][1] = {BINDING_AXIS_PLUS, 9};
    update_axis_binding_states();
    EXPECT_EQ(frontend.axis_pressed[ACTION_UP * 2 + 1], 0);
}

TEST_F(Bindings, CaptureCompletionAndReset) {
    finish_binding_capture({BINDING_KEY, SDL_SCANCODE_Q});  // none pending
    // With nothing pending the target fields are all zero, which makes action 0, slot 0 the place
    // where a stray write would land. It still holds the right arrow's scancode, 79.
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_RIGHT][0].code, 79u);
    EXPECT_FALSE(fs::exists(prefs_file()));

    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    frontend.capture_action = ACTION_DASH;
    frontend.capture_slot = 1;
    finish_binding_capture({BINDING_AXIS_MINUS, 3});
    EXPECT_EQ(frontend.controller_bindings[ACTION_DASH][1].kind, BINDING_AXIS_MINUS);
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.capture_type, 0);
    EXPECT_EQ(frontend.capture_slot, 0);

    push_key(SDL_SCANCODE_DOWN, true);
    ASSERT_TRUE(poll());
    // Moved off their start values of 0 and 100, so that a reset reaching beyond the bindings
    // would be noticed.
    frontend.save_slot = 6;
    frontend.volume_percent = 40;
    reset_default_bindings();
    EXPECT_EQ(frontend.controller_bindings[ACTION_DASH][1].kind, BINDING_BUTTON);
    EXPECT_EQ(frontend.controller_bindings[ACTION_DASH][1].code, 9u);
    EXPECT_EQ(joypad_state[1], 0xFF) << "held states are cleared";
    EXPECT_EQ(frontend.save_slot, 6);
    EXPECT_EQ(frontend.volume_percent, 40);
    // The reset writes the file too, without a separate save.
    EXPECT_NE(read_text(prefs_file()).find("controller.dash.1=button:9\n"), std::string::npos);
}

}  // namespace
