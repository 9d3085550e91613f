// Game controllers through SDL's virtual joysticks: discovery skips what is
// no game controller or names itself a keyboard, the family comes from the
// type SDL derives from vendor and product ids (or from the name), buttons
// and axes press lines past the dead zone, and unplugging the open
// controller releases what it held and opens the next one.
#include "controls_fixture.h"
#include "frontend/input/hotkeys.h"

using namespace controls_test;

namespace {

// Drives the controller code from end to end with virtual devices described by this struct. A test
// attaches devices, calls start to open the first usable one, then moves its buttons and axes;
// each move is followed by a poll, which carries SDL's events into the frontend state and the
// joypad lines where the results are read. The open controller is shared through the frontend
// state, so the input helpers work only while one is open. Plugging and unplugging also take
// effect at the next poll.
struct Pad {
    const char* name;
    u16 vendor, product;
    SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
};

class Controllers : public ControlsTest {
protected:
    // Attaches a virtual device; its triggers rest at -32768 (released).
    int attach(const Pad& pad) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(pad.type);
        // One axis and one button for each entry in SDL's controller enums, so the tests can pass
        // those enum values as raw joystick indices.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = pad.vendor;
        desc.product_id = pad.product;
        desc.name = pad.name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // A virtual axis can only be set through an open joystick, so the device is opened
        // briefly. Untouched axes start at 0, and SDL scales a trigger's full range to 0..32767,
        // so a raw 0 would read as about 16383, past the threshold of 16000. The update applies
        // the new values before the handle is closed.
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        if (j) {
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
            SDL_JoystickUpdate();
            SDL_JoystickClose(j);
        }
        return index;
    }
    // Device indices shift when an earlier device goes away, so tests look devices up by name. The
    // first match wins, which is why the names within a test differ; -1 means not found.
    static int index_of(const char* name) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            const char* n = SDL_JoystickNameForIndex(i);
            if (n && std::strcmp(n, name) == 0) return i;
        }
        return -1;
    }
    // The open controller's joystick, whose virtual inputs the test moves.
    static SDL_Joystick* open_joystick() {
        // The handle belongs to the game controller and must not be closed by the caller.
        return frontend.controller ? SDL_GameControllerGetJoystick(frontend.controller) : nullptr;
    }
    // Sets the axis and polls at once, so the caller can check the outcome on the next line. A
    // failed ASSERT leaves only this helper, and the test itself runs on.
    void axis(int a, i16 value) {
        ASSERT_NE(open_joystick(), nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(open_joystick(), a, value), 0) << SDL_GetError();
        ASSERT_TRUE(poll());
    }
    void button(int b, bool down) {
        ASSERT_NE(open_joystick(), nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(open_joystick(), b, down ? 1 : 0), 0) << SDL_GetError();
        ASSERT_TRUE(poll());
    }
    // Opens what the start-up opens: the first device that can be used.
    std::string start() {
        // Captures what opening logs and returns it. GoogleTest allows one stderr capture at a
        // time, so a test may begin its own only after this has returned. The poll happens inside
        // the capture, so lines logged while handling queued device events are included.
        testing::internal::CaptureStderr();
        controller_reset();
        controller_open_first();
        drain_into_frontend();
        return testing::internal::GetCapturedStderr();
    }
    void drain_into_frontend() { EXPECT_TRUE(poll()); }
};

TEST_F(Controllers, FamiliesFromTypesAndNames) {
    struct Case {
        Pad pad;
        int type, family;
        const char* type_name;
    };
    // The first five rows get their type from known vendor and product ids. The 0x1234 rows match
    // no known device and report type 6, so the family comes from the name in any letter case:
    // "XBOX" gives 1, "DualSense" 2, "Joy-Con" 3, and a plain name 0.
    const Case cases[] = {
        {{"Pad 360", 0x045E, 0x028E}, 1, 1, "Xbox 360"},
        {{"Pad DS4", 0x054C, 0x05C4}, 4, 2, "PlayStation 4"},
        {{"Pad DS5", 0x054C, 0x0CE6}, 7, 2, "PlayStation 5"},
        {{"Pad Pro", 0x057E, 0x2009}, 5, 3, "Nintendo Switch Pro"},
        {{"Pad Pair", 0x057E, 0x2008}, 13, 3, "Joy-Con Pair"},
        {{"My XBOX style pad", 0x1234, 0x0001}, 6, 1, "Virtual"},
        {{"DualSense clone", 0x1234, 0x0002}, 6, 2, "Virtual"},
        {{"Joy-Con grip", 0x1234, 0x0003}, 6, 3, "Virtual"},
        {{"Plain Pad", 0x1234, 0x0004}, 6, 0, "Virtual"},
    };
    for (const Case& c : cases) {
        const int index = attach(c.pad);
        // Discards the device-added event, so the open in start is the one that logs and the exact
        // comparison below holds.
        drain();
        const std::string log = start();
        ASSERT_NE(frontend.controller, nullptr) << c.pad.name;
        EXPECT_EQ(frontend.controller_type, c.type) << c.pad.name;
        EXPECT_EQ(frontend.controller_family, c.family) << c.pad.name;
        EXPECT_STREQ(frontend.controller_name, c.pad.name);
        EXPECT_EQ(log, std::string("[SDL] Controller: ") + c.pad.name + " [" + c.type_name + "]\n");
        // Closed before it is detached, and the removal event is dropped, so each round begins
        // with no device. Otherwise start could open the one from the round before.
        controller_reset();
        ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
        drain();
    }
    // 0 and 14 lie just outside the named types, whose highest in the table above is 13.
    EXPECT_STREQ(controller_type_name(0), "Unknown");
    EXPECT_STREQ(controller_type_name(14), "Unknown");
    EXPECT_STREQ(controller_type_name(10), "NVIDIA Shield");
    EXPECT_EQ(controller_instance_id(), -1);
}

TEST_F(Controllers, DiscoverySkipsJoysticksAndKeyboards) {
    // The first is refused for its joystick type. The other two are game controllers to SDL and
    // are refused for the words in their names.
    attach({"Flight Stick", 0x1234, 0x0010, SDL_JOYSTICK_TYPE_FLIGHT_STICK});
    attach({"USB qwerty KEYBOARD", 0x1234, 0x0011});
    attach({"Numeric Keypad", 0x1234, 0x0012});
    drain();
    EXPECT_FALSE(controller_open(index_of("Flight Stick")));
    EXPECT_FALSE(controller_open(index_of("USB qwerty KEYBOARD")));
    // One below and one past the valid device indices.
    EXPECT_FALSE(controller_open(-1));
    EXPECT_FALSE(controller_open(SDL_NumJoysticks()));
    start();
    EXPECT_EQ(frontend.controller, nullptr) << "only unusable devices are plugged in";

    attach({"Real Pad", 0x045E, 0x028E});
    ASSERT_TRUE(poll()) << "the device-added event opens it";
    ASSERT_NE(frontend.controller, nullptr);
    EXPECT_STREQ(frontend.controller_name, "Real Pad");
    // SDL's removal events carry the instance id rather than the device index, so this is the
    // value that tells whether the open controller was the one unplugged.
    EXPECT_EQ(controller_instance_id(), SDL_JoystickInstanceID(open_joystick()));
}

TEST_F(Controllers, ButtonsAndAxesPressLinesPastTheDeadZone) {
    attach({"Pad 360", 0x045E, 0x028E});
    start();
    ASSERT_NE(frontend.controller, nullptr);
    // The AND of the two bytes is 0xFF only if both are.
    EXPECT_EQ(joypad_state[0] & joypad_state[1], 0xFF) << "resting triggers press nothing";

    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(joypad_state[1], 0xFE);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    EXPECT_EQ(joypad_state[1], 0xFF);
    button(SDL_CONTROLLER_BUTTON_A, true);  // south is the game's B
    EXPECT_EQ(joypad_state[0], 0xFD);
    button(SDL_CONTROLLER_BUTTON_A, false);

    struct Case {
        int axis;
        i16 value;
        u8 directions;
    };
    // Right, left, up and down are bits 0 to 3, so 16000 on the left X axis gives 0xFE and -16000
    // gives 0xFD. Axis values persist between rows: each stick axis goes back near 0 before the
    // next one moves, so a row shows one axis alone. The right stick presses no direction by
    // default.
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 15999, 0xFF}, {SDL_CONTROLLER_AXIS_LEFTX, 16000, 0xFE},
        {SDL_CONTROLLER_AXIS_LEFTX, -15999, 0xFF}, {SDL_CONTROLLER_AXIS_LEFTX, -16000, 0xFD},
        {SDL_CONTROLLER_AXIS_LEFTX, 0, 0xFF},      {SDL_CONTROLLER_AXIS_LEFTY, -32768, 0xFB},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, 0xF7},  {SDL_CONTROLLER_AXIS_LEFTY, 100, 0xFF},
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0xFF},
    };
    for (const Case& c : cases) {
        axis(c.axis, c.value);
        EXPECT_EQ(frontend.axis_values[c.axis], c.value);
        EXPECT_EQ(joypad_state[1], c.directions) << "axis " << c.axis << " at " << c.value;
    }

    // The right trigger is fast forward.
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(effective_speed_percent(), 250);
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    EXPECT_EQ(effective_speed_percent(), 100);

    // Guide toggles the menu and reaches no binding.
    button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    button(SDL_CONTROLLER_BUTTON_GUIDE, false);
    // One press and one release must toggle once; if the release toggled as well, the menu would
    // be closed again.
    EXPECT_EQ(frontend.menu_open, 1);
}

TEST_F(Controllers, UnpluggingTheOpenControllerOpensTheNextAndReleases) {
    const int first = attach({"First Pad", 0x045E, 0x028E});
    attach({"Second Pad", 0x054C, 0x05C4});
    start();
    ASSERT_STREQ(frontend.controller_name, "First Pad");

    // A device added while one is open is ignored.
    attach({"Third Pad", 0x057E, 0x2009});
    ASSERT_TRUE(poll());
    EXPECT_STREQ(frontend.controller_name, "First Pad");

    button(SDL_CONTROLLER_BUTTON_B, true);  // the game's A
    axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
    ASSERT_EQ(joypad_state[0], 0xFE);
    ASSERT_EQ(joypad_state[1], 0xFB);

    // Unplugging another controller changes nothing.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index_of("Third Pad")), 0);
    ASSERT_TRUE(poll());
    EXPECT_STREQ(frontend.controller_name, "First Pad");
    EXPECT_EQ(joypad_state[0], 0xFE);

    testing::internal::CaptureStderr();
    // The index from attach still holds: Third Pad came later in the list, and removing a later
    // device does not move earlier ones.
    ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
    // A single poll has to do it all: release the lines, close the lost controller and open the
    // next. The device sends no button-up or axis event of its own that the test could rely on.
    ASSERT_TRUE(poll());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(joypad_state[0], 0xFF) << "the held button is released for the game";
    EXPECT_EQ(joypad_state[1], 0xFF) << "and the held axis";
    EXPECT_STREQ(frontend.controller_name, "Second Pad");
    EXPECT_EQ(frontend.controller_family, 2);
    EXPECT_EQ(log, "[SDL] Controller: Second Pad [PlayStation 4]\n");

    ASSERT_EQ(SDL_JoystickDetachVirtual(index_of("Second Pad")), 0);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.controller, nullptr);
    EXPECT_EQ(frontend.controller_name[0], 0);
    EXPECT_EQ(frontend.controller_family, 0);
}

TEST_F(Controllers, CaptureTakesButtonsAndAxesAndLetsReleasesThrough) {
    attach({"Pad 360", 0x045E, 0x028E});
    start();
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    ASSERT_EQ(joypad_state[1], 0xFB);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 20000);
    // Up clears bit 2 (0xFB) and the stick adds right on bit 0, giving 0xFA.
    ASSERT_EQ(joypad_state[1], 0xFA);

    // Puts a capture in progress by hand: the table, action and slot name the binding that the
    // next press will fill.
    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    frontend.capture_action = ACTION_SELECT;
    frontend.capture_slot = 1;
    // A button-up and an axis falling back to 3000, inside the dead zone, must neither complete
    // the capture nor be swallowed by it, or the direction lines would stay held.
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 3000);
    EXPECT_EQ(frontend.capture_active, 1);
    EXPECT_EQ(joypad_state[1], 0xFF) << "releases during the capture let go of the lines";

    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.controller_bindings[ACTION_SELECT][1].kind, BINDING_BUTTON);
    EXPECT_EQ(frontend.controller_bindings[ACTION_SELECT][1].code, 10u);
    // The press that completed the capture is used up: Select is now bound to this button, yet its
    // line stays released.
    EXPECT_EQ(joypad_state[0], 0xFF);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);

    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    frontend.capture_action = ACTION_START;
    frontend.capture_slot = 1;
    axis(SDL_CONTROLLER_AXIS_RIGHTY, -20000);
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.controller_bindings[ACTION_START][1].kind, BINDING_AXIS_MINUS);
    EXPECT_EQ(frontend.controller_bindings[ACTION_START][1].code, 3u);
    EXPECT_NE(read_text(prefs_file()).find("controller.start.1=axis:3:-\n"), std::string::npos);
    // The value has to differ from -20000, because SDL posts no motion event for an unchanged
    // axis. Start is bit 3, hence 0xF7.
    axis(SDL_CONTROLLER_AXIS_RIGHTY, -25000);
    EXPECT_EQ(joypad_state[0], 0xF7) << "the new binding plays";

    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    frontend.capture_action = ACTION_A;
    frontend.capture_slot = 1;
    // Exactly the threshold, which is already enough to be captured.
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 16000);
    EXPECT_EQ(frontend.controller_bindings[ACTION_A][1].kind, BINDING_AXIS_PLUS);
    EXPECT_EQ(frontend.controller_bindings[ACTION_A][1].code, 2u);

    // Guide cancels a controller capture.
    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    frontend.capture_action = ACTION_B;
    frontend.capture_slot = 0;
    button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_EQ(frontend.capture_active, 0);
    // The cancelling press is used up as well: it does not toggle the menu, and the binding keeps
    // its default, button 0.
    EXPECT_EQ(frontend.menu_open, 0);
    EXPECT_EQ(frontend.controller_bindings[ACTION_B][0].code, 0u);
}

}  // namespace
