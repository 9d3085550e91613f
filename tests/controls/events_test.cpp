// The event loop: keys reach the guest through FF00 and its joypad
// interrupt, fixed keys act ahead of the bindings, a binding capture takes
// presses and lets releases through, quit and close end the run, and a
// background pause holds the poll until the foreground comes back.
#include "controls_fixture.h"
#include "diagnostics/input_script.h"
#include "frontend/input/module_host.h"
#include "frontend/saves/save_slots.h"
#include "frontend/settings/live_settings.h"

using namespace controls_test;

namespace {

class Events : public ControlsTest {};

TEST_F(Events, KeyPressReachesTheHaltedGuestOnce) {
    GuestContext* ctx = joypad_program(0x20);  // directions selected
    frontend.ctx = ctx;
    run_frames(ctx, 3);
    ASSERT_EQ(ctx->halted, 1) << "the program should wait in HALT";
    ASSERT_EQ(ctx->wram[0], 0x55);
    ASSERT_EQ(ctx->io[0x0F] & 0x10, 0);

    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0x10) << "joypad interrupt requested";
    EXPECT_EQ(ctx->halted, 0) << "the CPU woke";
    EXPECT_EQ(mem_read8(ctx, 0xFF00), 0xEE) << "Right pressed in the selected group";

    run_frames(ctx, 1);
    EXPECT_EQ(ctx->wram[0], 0xEE) << "the program read the pressed line";

    // Held keys repeat: the line stays pressed and nothing more is raised.
    ctx->io[0x0F] &= ~0x10;
    for (int i = 0; i < 3; ++i) push_key(SDL_SCANCODE_RIGHT, true, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0);
    EXPECT_EQ(mem_read8(ctx, 0xFF00), 0xEE);

    // A release raises nothing either.
    push_key(SDL_SCANCODE_RIGHT, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0);
    EXPECT_EQ(mem_read8(ctx, 0xFF00), 0xEF);
}

TEST_F(Events, OnlyTheSelectedGroupRaisesTheInterrupt) {
    GuestContext* ctx = joypad_program(0x20);
    frontend.ctx = ctx;
    run_frames(ctx, 3);
    ASSERT_EQ(ctx->halted, 1);

    tap_key(SDL_SCANCODE_Z);  // A: buttons are not selected
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0);
    EXPECT_EQ(ctx->halted, 1);

    push_key(SDL_SCANCODE_W, true);  // Up through the second keyboard slot
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0x10);
    EXPECT_EQ(ctx->halted, 0);
    EXPECT_EQ(p1_with(ctx, 0x20), 0xEB);
}

TEST_F(Events, ComposesEveryBoundLineOfBothGroups) {
    struct Case {
        SDL_Scancode key;
        u8 directions;  // joypad_state[1]
        u8 buttons;     // joypad_state[0]
    };
    const Case cases[] = {
        {SDL_SCANCODE_RIGHT, 0xFE, 0xFF}, {SDL_SCANCODE_A, 0xFD, 0xFF},         {SDL_SCANCODE_UP, 0xFB, 0xFF},
        {SDL_SCANCODE_S, 0xF7, 0xFF},     {SDL_SCANCODE_J, 0xFF, 0xFE},         {SDL_SCANCODE_X, 0xFF, 0xFD},
        {SDL_SCANCODE_SPACE, 0xFF, 0xFB}, {SDL_SCANCODE_RETURN, 0xFF, 0xF7},    {SDL_SCANCODE_Q, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        push_key(c.key, true);
        ASSERT_TRUE(poll());
        EXPECT_EQ(joypad_state[1], c.directions) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(joypad_state[0], c.buttons) << SDL_GetScancodeName(c.key);
        push_key(c.key, false);
        ASSERT_TRUE(poll());
        EXPECT_EQ(joypad_state[0] & joypad_state[1], 0xFF) << SDL_GetScancodeName(c.key);
    }
    // Both keys of one line: released only when both are up.
    push_key(SDL_SCANCODE_LEFT, true);
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_LEFT, false);
    ASSERT_TRUE(poll());
    EXPECT_EQ(joypad_state[1], 0xFD);
    push_key(SDL_SCANCODE_A, false);
    ASSERT_TRUE(poll());
    EXPECT_EQ(joypad_state[1], 0xFF);
}

TEST_F(Events, FixedKeysActAheadOfTheBindings) {
    GuestContext* ctx = joypad_program();
    frontend.ctx = ctx;
    // Escape toggles the menu on its press only.
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_ESCAPE, true, true);
    push_key(SDL_SCANCODE_ESCAPE, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.menu_open, 1);
    tap_key(SDL_SCANCODE_AC_BACK);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.menu_open, 0);

    // F4 takes a snapshot; a binding on F4 never acts.
    assign_binding(TABLE_KEYBOARD, ACTION_SAVE_STATE, 1, {BINDING_KEY, SDL_SCANCODE_F4});
    push_key(SDL_SCANCODE_F4, true);
    push_key(SDL_SCANCODE_F4, true, true);
    push_key(SDL_SCANCODE_F4, false);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(poll(ctx));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(snapshot_session_count(), 1u);
    EXPECT_NE(std::string(frontend.snapshot_message).find("Snapshot 01"), std::string::npos)
        << frontend.snapshot_message;
    EXPECT_EQ(frontend.key_pressed[ACTION_SAVE_STATE * 2 + 1], 0);
    char slot0[512];
    state_slot_path(slot0, sizeof slot0, ctx, 0);
    EXPECT_FALSE(fs::exists(slot0)) << "the save_state binding on F4 must not act";

    // F2 never reaches a binding either (no host: nothing happens).
    assign_binding(TABLE_KEYBOARD, ACTION_UP, 1, {BINDING_KEY, SDL_SCANCODE_F2});
    push_key(SDL_SCANCODE_F2, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(joypad_state[1], 0xFF);
}

TEST_F(Events, QuitAndCloseOfOurWindowEndTheRun) {
    SDL_Window* ours = SDL_CreateWindow("ours", 0, 0, 160, 144, SDL_WINDOW_HIDDEN);
    SDL_Window* other = SDL_CreateWindow("other", 0, 0, 160, 144, SDL_WINDOW_HIDDEN);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(other, nullptr);
    frontend.window = ours;
    drain();

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(other);
    EXPECT_TRUE(platform_handle_event(close, nullptr)) << "another window's close is ignored";
    close.window.windowID = SDL_GetWindowID(ours);
    EXPECT_FALSE(platform_handle_event(close, nullptr));
    frontend.window = nullptr;
    EXPECT_FALSE(platform_handle_event(close, nullptr)) << "without a window every close ends the run";

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_FALSE(poll());
    SDL_DestroyWindow(other);
    SDL_DestroyWindow(ours);
}

TEST_F(Events, WindowResizeUpdatesTheSizeUnlessFullscreen) {
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_RESIZED;
    resized.window.data1 = 640;
    resized.window.data2 = 576;
    EXPECT_TRUE(platform_handle_event(resized, nullptr));
    EXPECT_EQ(frontend.window_width, 640);
    EXPECT_EQ(frontend.window_height, 576);
    frontend.fullscreen = 1;
    resized.window.data1 = 1920;
    EXPECT_TRUE(platform_handle_event(resized, nullptr));
    EXPECT_EQ(frontend.window_width, 640);
}

TEST_F(Events, BackgroundPauseHoldsThePollUntilTheForeground) {
    SDL_Event ev{};
    ev.type = SDL_APP_WILLENTERBACKGROUND;
    push(ev);
    push_key(SDL_SCANCODE_RIGHT, true);  // handled while paused
    ev.type = SDL_APP_DIDENTERFOREGROUND;
    push(ev);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.focus_paused, 0);
    EXPECT_EQ(frontend.render_reset, 1) << "the next present recreates the texture";
    EXPECT_EQ(joypad_state[1], 0xFE);

    // A quit while paused ends the run from inside the wait.
    ev.type = SDL_APP_WILLENTERBACKGROUND;
    push(ev);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_FALSE(poll());
    EXPECT_EQ(frontend.focus_paused, 1);
    set_focus_paused(false);
}

TEST_F(Events, HeadlessPollHandlesNoEventsButStillComposes) {
    frontend.headless = 1;
    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(input_script_install("c0:U:1000"));  // Up held from cycle 0
    ASSERT_TRUE(poll());
    EXPECT_EQ(joypad_state[1], 0xFB) << "the key stays queued; the script mask is composed";
    ASSERT_TRUE(input_script_install(nullptr));
    frontend.headless = 0;
}

// A capture takes the next press for the binding; releases of inputs held
// when it began still clear their held states.
TEST_F(Events, CaptureTakesPressesAndLetsReleasesThrough) {
    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(poll());
    ASSERT_EQ(joypad_state[1], 0xFE);

    frontend.capture_active = 1;
    frontend.capture_type = TABLE_KEYBOARD;
    frontend.capture_action = ACTION_START;
    frontend.capture_slot = 1;
    push_key(SDL_SCANCODE_RIGHT, false);  // released during the capture
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.capture_active, 1);
    EXPECT_EQ(joypad_state[1], 0xFF) << "the release reached the held state";

    push_key(SDL_SCANCODE_P, true, true);  // a repeat is not a capture
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.capture_active, 1);
    push_key(SDL_SCANCODE_P, true);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_START][1].kind, BINDING_KEY);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_START][1].code, static_cast<u32>(SDL_SCANCODE_P));
    EXPECT_EQ(joypad_state[0], 0xFF) << "the captured press itself reaches no binding";
    EXPECT_NE(read_text(prefs_file()).find("keyboard.start.1=key:19\n"), std::string::npos);

    // Escape cancels without binding anything.
    frontend.capture_active = 1;
    frontend.capture_type = TABLE_KEYBOARD;
    frontend.capture_action = ACTION_B;
    frontend.capture_slot = 0;
    push_key(SDL_SCANCODE_ESCAPE, true);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.menu_open, 0) << "the cancelling Escape does not toggle the menu";
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_B][0].code, static_cast<u32>(SDL_SCANCODE_X));

    // A controller capture swallows key presses.
    frontend.capture_active = 1;
    frontend.capture_type = TABLE_CONTROLLER;
    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.capture_active, 1);
    EXPECT_EQ(joypad_state[1], 0xFF);
}

}  // namespace
