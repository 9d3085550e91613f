// runtime_prefs.ini: the written file line for line, lenient reading of
// hand-written files with every value range-checked whole, the
// toggle_port_ui migration, and writes that replace the file atomically.
#include "controls_fixture.h"

using namespace controls_test;

namespace {

// Two ways into the reader are used below. load() hands runtime_prefs_read_file a scratch file,
// which shows the parsing alone. Tests that write prefs_file() and call runtime_prefs_load take
// the normal start-up path, with the migration on top. Both fill the shared frontend, and lines
// only replace the values they name, so a test that reads a second time calls reset_frontend
// first.
class Prefs : public ControlsTest {
protected:
    // Reads a file of these lines into a frontend at its defaults.
    bool load(const std::string& text) {
        write_text(dir / "in.ini", text);
        return runtime_prefs_read_file((dir / "in.ini").c_str(), &port_ui_line);
    }
    // Filled by the reader through the pointer that load() passes. It tells whether the file had a
    // controller line for toggle_port_ui, which is what the migration depends on.
    bool port_ui_line = false;
};

// The whole file written with the defaults: key names, order and values.
const char* const kDefaultFile =
    "audio.enabled=1\naudio.muted=0\naudio.latency_ms=80\naudio.volume_percent=100\naudio.device_name=\n"
    "savestate.slot=0\n"
    "keyboard.right.0=key:79\nkeyboard.right.1=key:7\nkeyboard.left.0=key:80\nkeyboard.left.1=key:4\n"
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.select.0=key:42\nkeyboard.select.1=key:44\nkeyboard.start.0=key:40\nkeyboard.start.1=none\n"
    "keyboard.fast_forward.0=key:43\nkeyboard.fast_forward.1=none\n"
    "keyboard.toggle_max_speed.0=key:53\nkeyboard.toggle_max_speed.1=none\n"
    "keyboard.save_state.0=key:62\nkeyboard.save_state.1=none\n"
    "keyboard.load_state.0=key:65\nkeyboard.load_state.1=none\n"
    "keyboard.previous_state_slot.0=key:63\nkeyboard.previous_state_slot.1=none\n"
    "keyboard.next_state_slot.0=key:64\nkeyboard.next_state_slot.1=none\n"
    "keyboard.toggle_overlay.0=key:58\nkeyboard.toggle_overlay.1=none\n"
    "keyboard.toggle_mute.0=key:16\nkeyboard.toggle_mute.1=none\n"
    "keyboard.toggle_menu.0=key:67\nkeyboard.toggle_menu.1=none\n"
    "keyboard.toggle_port_ui.0=key:59\nkeyboard.toggle_port_ui.1=none\n"
    "keyboard.dash.0=key:225\nkeyboard.dash.1=key:229\n"
    "controller.right.0=button:14\ncontroller.right.1=axis:0:+\n"
    "controller.left.0=button:13\ncontroller.left.1=axis:0:-\n"
    "controller.up.0=button:11\ncontroller.up.1=axis:1:-\n"
    "controller.down.0=button:12\ncontroller.down.1=axis:1:+\n"
    "controller.a.0=button:1\ncontroller.a.1=none\ncontroller.b.0=button:0\ncontroller.b.1=none\n"
    "controller.select.0=button:4\ncontroller.select.1=none\ncontroller.start.0=button:6\ncontroller.start.1=none\n"
    "controller.fast_forward.0=axis:5:+\ncontroller.fast_forward.1=none\n"
    "controller.toggle_max_speed.0=axis:4:+\ncontroller.toggle_max_speed.1=none\n"
    "controller.save_state.0=button:2\ncontroller.save_state.1=none\n"
    "controller.load_state.0=button:3\ncontroller.load_state.1=none\n"
    "controller.previous_state_slot.0=none\ncontroller.previous_state_slot.1=none\n"
    "controller.next_state_slot.0=none\ncontroller.next_state_slot.1=none\n"
    "controller.toggle_overlay.0=none\ncontroller.toggle_overlay.1=none\n"
    "controller.toggle_mute.0=none\ncontroller.toggle_mute.1=none\n"
    "controller.toggle_menu.0=button:7\ncontroller.toggle_menu.1=none\n"
    "controller.toggle_port_ui.0=button:8\ncontroller.toggle_port_ui.1=none\n"
    "controller.dash.0=button:10\ncontroller.dash.1=button:9\n";

// Compares field by field, because a memcmp would also compare any padding between kind and code.
// The tables are plain arrays, so they cannot be compared with == by value either.
bool same_tables(const BindingTableData& a, const BindingTableData& b) {
    for (int i = 0; i < kActionCount; ++i)
        for (int s = 0; s < kBindingSlots; ++s)
            if (a[i][s].kind != b[i][s].kind || a[i][s].code != b[i][s].code) return false;
    return true;
}

// The 82 lines are 5 for audio, 1 for the state slot and 19 actions x 2 slots x 2 devices = 76. A
// new action adds four lines, so this count and kDefaultFile have to change together with the
// action list.
TEST_F(Prefs, DefaultsAreWrittenAsEightyTwoLines) {
    // Asked for before any write, because the folder is expected to exist as soon as the path has
    // been returned.
    const std::string path = runtime_prefs_path();
    EXPECT_EQ(fs::path(path), prefs_file());
    EXPECT_TRUE(fs::is_directory(prefs_file().parent_path())) << "the folder is made";
    ASSERT_TRUE(runtime_prefs_write());
    const std::string text = read_text(prefs_file());
    // Compared as one string, so a change in the order of keys fails just like a changed value.
    // Unbound slots are written out as "none" and not left away.
    EXPECT_EQ(text, kDefaultFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 82);
    EXPECT_FALSE(fs::exists(prefs_file().string() + ".tmp-v1")) << "no stage is left behind";
}

// Changes values away from their defaults, writes, resets and loads, so what is compared at the
// end can only have come from the file. Several values sit on the edge of what the reader accepts:
// 511 is the last key code and 20 the last button.
TEST_F(Prefs, WrittenFileReadsBackToTheSameValues) {
    frontend.keyboard_bindings[ACTION_A][1] = {BINDING_KEY, 511};
    // This slot is key:225 by default. It must be written as "none", since a slot missing from the
    // file would come back as 225 on the next load.
    frontend.keyboard_bindings[ACTION_DASH][0] = {BINDING_NONE, 0};
    frontend.controller_bindings[ACTION_B][1] = {BINDING_AXIS_MINUS, 3};
    frontend.controller_bindings[ACTION_SELECT][1] = {BINDING_BUTTON, 20};
    frontend.audio_enabled = 0;
    frontend.muted = 1;
    frontend.latency_ms = 120;
    frontend.volume_percent = 175;
    // The blanks inside the name have to survive, although the reader trims white space at both
    // ends of a value.
    std::strcpy(frontend.audio_device_name, "USB Audio Device Analog Stereo");
    frontend.save_slot = 7;
    ASSERT_TRUE(runtime_prefs_write());

    // Copies are needed because reset_frontend overwrites the live tables. They are arrays, which
    // cannot be assigned, hence memcpy.
    BindingTableData keyboard, controller;
    std::memcpy(keyboard, frontend.keyboard_bindings, sizeof keyboard);
    std::memcpy(controller, frontend.controller_bindings, sizeof controller);
    reset_frontend();
    runtime_prefs_load();
    EXPECT_TRUE(same_tables(frontend.keyboard_bindings, keyboard));
    EXPECT_TRUE(same_tables(frontend.controller_bindings, controller));
    EXPECT_EQ(frontend.audio_enabled, 0);
    EXPECT_EQ(frontend.muted, 1);
    EXPECT_EQ(frontend.latency_ms, 120);
    EXPECT_EQ(frontend.volume_percent, 175);
    EXPECT_STREQ(frontend.audio_device_name, "USB Audio Device Analog Stereo");
    EXPECT_EQ(frontend.save_slot, 7);
}

// A line that cannot be used is skipped and does not end the reading, so load() still returns true
// and later lines count. Slot numbers and codes are checked before they are narrowed: 65551 is
// 65536 + 15 and would pass as key 15 if cut to 16 bits first.
TEST_F(Prefs, HandWrittenFileWithOddLinesLoadsToTheExpectedTables) {
    ASSERT_TRUE(load("# a comment\n"
                     "\n"
                     "   \t  \n"
                     "a line without an equals sign\n"
                     " = value of an empty key\n"
                     "unknown.key=5\n"
                     "  keyboard.a.1 =  key:511  \r\n"   // white space and CR around key and value
                     "keyboard.a.0=key:0\n"              // below the range: default stays
                     "keyboard.b.0=key:512\n"            // above it
                     "keyboard.a.65536=key:5\n"          // slot 65536 is no slot (was slot 0)
                     "keyboard.select.-65535=key:9\n"    // nor is -65535 (was slot 1)
                     "keyboard.b.1=key:65551\n"          // code 65551 is no scancode (was 15)
                     "keyboard.up.2=key:9\n"             // slot 2
                     "keyboard.jump.0=key:9\n"           // no such action
                     "keyboard.start.0=button:3\n"       // a button on the keyboard
                     "controller.start.0=key:40\n"       // a key on the controller
                     "keyboard.down.0=key:30junk\n"      // a number ends at its first non-digit
                     "keyboard.start.1=key:19\n"
                     "keyboard.start.1=key:20\n"         // a later line wins
                     "keyboard.dash.1 = none\n"
                     "controller.a.1=axis:2\n"           // one field: unbound
                     "controller.b.1=axis:3:x\n"         // any direction but + is minus
                     "controller.up.1=axis:3:+\n"
                     "controller.select.1=axis:6:+\n"    // no axis 6
                     "controller.down.1=axis:-1:+\n"     // nor -1
                     "controller.left.0=button:20\n"
                     "controller.left.1=button:21\n"     // no button 21
                     "controller.right.0=none\n"
                     "controller.start.1=button:4294967302\n"  // 2^32 + 6 is not 6
                     "controller.dash.0=wheel:1\n"));
    // None of the lines above names controller.toggle_port_ui, so the flag stays down.
    EXPECT_FALSE(port_ui_line);

    // Keeps what the reader produced, as the live tables are about to become the expected ones.
    BindingTableData keyboard, controller;
    std::memcpy(keyboard, frontend.keyboard_bindings, sizeof keyboard);
    std::memcpy(controller, frontend.controller_bindings, sizeof controller);
    reset_frontend();  // the defaults, to compare against
    // References to the live tables, now at their defaults. Only the lines that should have had an
    // effect are repeated below; a rejected line has no entry here, so its slot is compared with
    // the default.
    BindingTableData& k = frontend.keyboard_bindings;
    BindingTableData& c = frontend.controller_bindings;
    k[ACTION_A][1] = {BINDING_KEY, 511};
    // The digits before "junk" count: key:30junk gives 30.
    k[ACTION_DOWN][0] = {BINDING_KEY, 30};
    k[ACTION_START][1] = {BINDING_KEY, 20};
    k[ACTION_DASH][1] = {BINDING_NONE, 0};
    c[ACTION_A][1] = {BINDING_NONE, 0};
    c[ACTION_B][1] = {BINDING_AXIS_MINUS, 3};
    c[ACTION_UP][1] = {BINDING_AXIS_PLUS, 3};
    // Button 20 is the last one accepted. The line with button 21 is dropped, so slot 1 of the
    // same action keeps its default axis:0:-.
    c[ACTION_LEFT][0] = {BINDING_BUTTON, 20};
    c[ACTION_RIGHT][0] = {BINDING_NONE, 0};
    // Goes through every slot of both tables, not just the ones named in the file, so a value that
    // lands in a wrong place is found too. Fields are compared one at a time to let the message
    // name the action and slot.
    for (int i = 0; i < kActionCount; ++i) {
        for (int s = 0; s < kBindingSlots; ++s) {
            EXPECT_EQ(keyboard[i][s].kind, k[i][s].kind) << "keyboard " << action_name(i) << "." << s;
            EXPECT_EQ(keyboard[i][s].code, k[i][s].code) << "keyboard " << action_name(i) << "." << s;
            EXPECT_EQ(controller[i][s].kind, c[i][s].kind) << "controller " << action_name(i) << "." << s;
            EXPECT_EQ(controller[i][s].code, c[i][s].code) << "controller " << action_name(i) << "." << s;
        }
    }
}

// Values out of range are not all treated alike. A volume above 200 is lowered to 200, even when
// the number is too long for any integer type, but a negative one leaves the 100 in place. A bad
// latency or slot leaves the old value, never the nearest valid one. For the switches only a lone
// 0, after trimming, means off; any other text in the table, such as "no" for muted, means on.
TEST_F(Prefs, PlainValuesAreRangeCheckedWhole) {
    // Each row gives the complete expected state and not just the value its line sets, so a line
    // that also disturbs another setting fails.
    struct Case {
        const char* line;
        u8 enabled, muted;
        i32 latency, volume, slot;
        const char* device;
    };
    // Start values: enabled 1, muted 0, latency 80, volume 100, slot 0, device "Old".
    const Case cases[] = {
        {"audio.volume_percent=350", 1, 0, 80, 200, 0, "Old"},
        {"audio.volume_percent=-1", 1, 0, 80, 100, 0, "Old"},
        {"audio.volume_percent=99999999999999999999", 1, 0, 80, 200, 0, "Old"},
        {"audio.volume_percent=0", 1, 0, 80, 0, 0, "Old"},
        {"audio.latency_ms=0", 1, 0, 80, 100, 0, "Old"},
        {"audio.latency_ms=-20", 1, 0, 80, 100, 0, "Old"},
        {"audio.latency_ms=4294967301", 1, 0, 80, 100, 0, "Old"},  // 2^32 + 5 does not fit
        {"audio.latency_ms= 120ms", 1, 0, 120, 100, 0, "Old"},
        {"audio.enabled=0", 0, 0, 80, 100, 0, "Old"},
        {"audio.enabled= 0 ", 0, 0, 80, 100, 0, "Old"},
        {"audio.enabled=false", 1, 0, 80, 100, 0, "Old"},
        {"audio.enabled=00", 1, 0, 80, 100, 0, "Old"},
        {"audio.muted=1", 1, 1, 80, 100, 0, "Old"},
        {"audio.muted=no", 1, 1, 80, 100, 0, "Old"},
        {"savestate.slot=9", 1, 0, 80, 100, 9, "Old"},
        {"savestate.slot=10", 1, 0, 80, 100, 0, "Old"},
        {"savestate.slot=-1", 1, 0, 80, 100, 0, "Old"},
        {"savestate.slot=4294967299", 1, 0, 80, 100, 0, "Old"},
        {"audio.device_name=", 1, 0, 80, 100, 0, ""},
        {"audio.device_name=  Headset = Rear  ", 1, 0, 80, 100, 0, "Headset = Rear"},
        {"Audio.Enabled=0", 1, 0, 80, 100, 0, "Old"},  // keys are compared exactly
    };
    for (const Case& c : cases) {
        // Needed for each row, because the reader leaves values without a line alone and the
        // previous row would show through.
        reset_frontend();
        // A name that is not the default separates a line that leaves the name alone from
        // "audio.device_name=", which empties it.
        std::strcpy(frontend.audio_device_name, "Old");
        ASSERT_TRUE(load(std::string(c.line) + "\n"));
        EXPECT_EQ(frontend.audio_enabled, c.enabled) << c.line;
        EXPECT_EQ(frontend.muted, c.muted) << c.line;
        EXPECT_EQ(frontend.latency_ms, c.latency) << c.line;
        EXPECT_EQ(frontend.volume_percent, c.volume) << c.line;
        EXPECT_EQ(frontend.save_slot, c.slot) << c.line;
        // The key ends at the first equals sign. Later ones belong to the value, so "Headset =
        // Rear" arrives whole, with only its outer blanks removed.
        EXPECT_STREQ(frontend.audio_device_name, c.device) << c.line;
    }
}

// A line counts up to 255 characters and everything after that, up to the line break, is thrown
// away. The comment is exactly 255 long (1 + 254), which puts the binding text right behind the
// cut, where a reader working in pieces would start a new line.
TEST_F(Prefs, OverlongLineIsCutAndItsRestIsNoLine) {
    // Read line by line in 255-character pieces, the tail of this comment
    // would have become a binding line of its own.
    const std::string comment = "#" + std::string(254, '-');
    ASSERT_TRUE(load(comment + "keyboard.a.0=key:5\n" + "audio.device_name=" + std::string(300, 'd') + "\n" +
                     "keyboard.b.0=key:6\n"));
    // 29 is the default, so the key:5 hidden in the tail had no effect.
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_A][0].code, 29u);
    // "audio.device_name=" takes 18 of the 255 characters, which leaves 237 of the 300 written.
    EXPECT_EQ(std::string(frontend.audio_device_name), std::string(255 - 18, 'd'));
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_B][0].code, 6u) << "the next line is read";
}

// Button 8 is the default for toggle_port_ui. An older file that binds it to the menu as well
// would make one click do two things, so the load takes it from the menu if the file has no
// controller line for toggle_port_ui.
TEST_F(Prefs, MigrationFreesTheRightStickClickFromTheMenu) {
    // An older file: no controller line of toggle_port_ui.
    write_text(prefs_file(), "controller.toggle_menu.0=button:7\ncontroller.toggle_menu.1=button:8\n");
    runtime_prefs_load();
    // Only the slot with button 8 is cleared; button 7 in slot 0 still opens the menu.
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_MENU][1].kind, BINDING_NONE);
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_MENU][0].code, 7u);
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_PORT_UI][0].code, 8u);

    // Once the file has such a line the rule no longer applies.
    reset_frontend();
    // The line names slot 1 and unbinds it, yet that is enough to count as a newer file. The menu
    // then keeps button 8 because the file asks for it.
    write_text(prefs_file(), "controller.toggle_menu.1=button:8\ncontroller.toggle_port_ui.1=none\n");
    runtime_prefs_load();
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_MENU][1].kind, BINDING_BUTTON);
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_MENU][1].code, 8u);
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_PORT_UI][1].kind, BINDING_NONE);

    // A missing file leaves the defaults.
    reset_frontend();
    fs::remove(prefs_file());
    runtime_prefs_load();
    EXPECT_EQ(frontend.controller_bindings[ACTION_TOGGLE_PORT_UI][0].code, 8u);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_RIGHT][0].code, 79u);
}

// Writing has two steps that can fail: making the stage beside the file, and putting it in the
// place of the file. Each is blocked in turn with a directory of the same name, which stops a
// write even for a user whom read-only permissions would not hold back.
TEST_F(Prefs, FailedWriteKeepsThePreviousFileAndSaysSo) {
    ASSERT_TRUE(runtime_prefs_write());
    const std::string before = read_text(prefs_file());
    ASSERT_EQ(before, kDefaultFile);

    // The stage cannot be made: nothing is truncated.
    const fs::path stage = prefs_file().string() + ".tmp-v1";
    fs::create_directory(stage);
    frontend.save_slot = 5;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runtime_prefs_write());
    const std::string err = testing::internal::GetCapturedStderr();
    // The message names the preferences file and not the stage, and it is the only output.
    EXPECT_EQ(err, "[SDL] Failed to save runtime prefs to " + prefs_file().string() + "\n");
    EXPECT_EQ(read_text(prefs_file()), before);
    EXPECT_EQ(frontend.save_slot, 5) << "live values are kept";
    // Must go before the second half, which would otherwise fail at the first step again and never
    // reach the replacing.
    fs::remove(stage);

    // The target cannot be replaced: the stage is removed again.
    fs::remove(prefs_file());
    fs::create_directory(prefs_file());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runtime_prefs_write());
    // Ends the capture started above and drops the text, whose wording was already checked in the
    // first half.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(prefs_file()));
    EXPECT_FALSE(fs::exists(stage));
}

// An absent file, an empty path and a null path all just return false, with the defaults
// untouched. The flag pointer may be null when the caller has no use for it.
TEST_F(Prefs, UnreadableFileIsNoError) {
    EXPECT_FALSE(runtime_prefs_read_file((dir / "absent.ini").c_str(), nullptr));
    EXPECT_FALSE(runtime_prefs_read_file("", nullptr));
    EXPECT_FALSE(runtime_prefs_read_file(nullptr, nullptr));
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_RIGHT][0].code, 79u);
}

}  // namespace
