// The touch gamepad: its layout in both orientations, finger events through
// the event loop to FF00, ten fingers at most, the corner buttons, and the
// overlay as the renderer draws it.
#include <cmath>

#include "controls_fixture.h"
#include "frontend/input/hotkeys.h"

using namespace controls_test;

namespace {

// Most tests here open a hidden window, push SDL finger events and let poll() carry them to the
// touch code, then look at joypad_state, the guest's register or the drawn pixels. Positions come
// from touch_layout for the same window size, so a moved button needs no change in the tests that
// press it. touch_controls is shared state: it holds the switches.
class Touch : public ControlsTest {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return. They end only
    // this helper and not the test that called it.
    void open_window(int w, int h) {
        window = SDL_CreateWindow("touch", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // The software renderer draws without a graphics card, which lets the exact colour checks
        // below work on machines that have none.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        frontend.window = window;
        frontend.renderer = renderer;
        width = w;
        height = h;
        drain();
    }
    // The shared pointers are cleared before their objects go, and the renderer goes before the
    // window it draws into. Both may be null here: some tests open no window, others close theirs
    // themselves.
    void TearDown() override {
        frontend.window = nullptr;
        frontend.renderer = nullptr;
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        ControlsTest::TearDown();
    }
    // A finger put down at an output pixel, through the event loop.
    void down(SDL_FingerID id, TouchPoint at, GuestContext* ctx = nullptr) {
        // SDL reports fingers as fractions of the window, so pixels are divided by its size: x =
        // 745 in a window 800 wide is sent as 0.93125.
        push(finger_event(SDL_FINGERDOWN, id, at.x / width, at.y / height));
        ASSERT_TRUE(poll(ctx));
    }
    void up(SDL_FingerID id, GuestContext* ctx = nullptr) {
        // A finger is released by its id. The position 0, 0 is a filler and has no bearing on
        // which buttons are let go.
        push(finger_event(SDL_FINGERUP, id, 0, 0));
        ASSERT_TRUE(poll(ctx));
    }
    void move(SDL_FingerID id, TouchPoint at) {
        push(finger_event(SDL_FINGERMOTION, id, at.x / width, at.y / height));
        ASSERT_TRUE(poll());
    }
    std::vector<u32> read_pixels() {
        // One 32-bit value per pixel without gaps between rows, so pixel x, y is at y * width + x.
        // The pitch of width * 4 bytes passed below must agree with that.
        std::vector<u32> px(static_cast<size_t>(width) * height);
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), width * 4), 0)
            << SDL_GetError();
        return px;
    }
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int width = 0, height = 0;
};

// The scale follows the shorter side: 1080 / 480 = 2.25 and 480 / 480 = 1. For 240 that would give
// 0.5, but 0.6 is expected, which keeps the buttons from getting too small. The corner buttons
// mirror each other, 90 pixels from the left edge and 1080 - 90 = 990.
TEST_F(Touch, LayoutInBothOrientations) {
    TouchLayout l = touch_layout(1080, 1920);
    EXPECT_TRUE(l.portrait);
    EXPECT_FLOAT_EQ(l.s, 2.25f);
    EXPECT_NEAR(l.dpad.x, 302.4f, 1e-3);
    EXPECT_NEAR(l.dpad.y, 1344.0f, 1e-3);
    EXPECT_NEAR(l.show_hide.x, 90.0f, 1e-3);
    EXPECT_NEAR(l.show_hide.y, 921.6f, 1e-3);
    EXPECT_NEAR(l.menu.x, 990.0f, 1e-3);

    l = touch_layout(320, 240);
    EXPECT_FALSE(l.portrait);
    EXPECT_FLOAT_EQ(l.s, 0.6f);
    l = touch_layout(800, 480);
    EXPECT_FLOAT_EQ(l.s, 1.0f);
    EXPECT_NEAR(l.a.x, 745.0f, 1e-3);
    EXPECT_NEAR(l.a.y, 370.0f, 1e-3);
    EXPECT_NEAR(l.start.x, 496.0f, 1e-3);
    EXPECT_NEAR(l.start.y, 450.0f, 1e-3);
    // The user's scale changes the result for the same window, from 1 to 1.5.
    touch_controls.scale = 1.5f;
    EXPECT_FLOAT_EQ(touch_layout(800, 480).s, 1.5f);
}

// Calls the hit test directly, so no window is needed. At 800 x 480 the scale is 1 and the offsets
// are plain pixels. Each shape is probed on both sides of its edge: the d-pad ring answers from 16
// to 85 pixels, a round button up to 38, and the select box up to 39 sideways.
TEST_F(Touch, HitTestRingsAnglesAndBoxes) {
    touch_controls.enabled = 1;
    const int W = 800, H = 480;
    const TouchLayout l = touch_layout(W, H);
    // Offsets are from the centre of an element, with y growing downwards, so a negative dy is
    // above it.
    auto at = [&](TouchPoint c, float dx, float dy) { return touch_hit_test((c.x + dx) / W, (c.y + dy) / H, W, H); };
    EXPECT_EQ(at(l.dpad, 16, 0), TOUCH_RIGHT) << "the inner edge of the ring presses";
    EXPECT_EQ(at(l.dpad, 15, 0), 0u);
    EXPECT_EQ(at(l.dpad, 0, -85), TOUCH_UP);
    EXPECT_EQ(at(l.dpad, -86, 0), 0u);
    EXPECT_EQ(at(l.dpad, 30, 30), TOUCH_DOWN | TOUCH_RIGHT) << "45 degrees below to the right";
    EXPECT_EQ(at(l.dpad, -30, -30), TOUCH_UP | TOUCH_LEFT);
    // Only about 7 degrees off the horizontal, so it is plain left and not a diagonal.
    EXPECT_EQ(at(l.dpad, -40, 5), TOUCH_LEFT);
    EXPECT_EQ(at(l.a, 0, 38), TOUCH_A);
    EXPECT_EQ(at(l.a, 0, 39), 0u);
    EXPECT_EQ(at(l.select, 39, 23), TOUCH_SELECT);
    EXPECT_EQ(at(l.select, 40, 0), 0u);
    EXPECT_EQ(at(l.dash, 0, 0), TOUCH_DASH);
    EXPECT_EQ(at(l.menu, 0, 0), TOUCH_MENU);
    EXPECT_EQ(at(l.show_hide, 0, 0), TOUCH_SHOW_HIDE);

    // Hidden: only the corner buttons answer.
    touch_controls.show = 0;
    EXPECT_EQ(at(l.a, 0, 0), 0u);
    EXPECT_EQ(at(l.menu, 0, 0), TOUCH_MENU);
    // Shown again first, so the next check depends on controller_in_use alone.
    touch_controls.show = 1;
    touch_controls.controller_in_use = 1;
    EXPECT_EQ(at(l.a, 0, 0), 0u) << "auto-hidden while a controller is in use";
}

// Fingers on the portrait and the landscape form press what the guest reads.
TEST_F(Touch, FingersPressButtonsThroughTheJoypadRegister) {
    for (const auto& [w, h] : {std::pair{480, 800}, std::pair{800, 480}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        open_window(w, h);
        // Drops the fingers and switches of the previous pass, so both orientations start alike.
        touch_controls = TouchControls{};
        touch_controls.enabled = 1;
        GuestContext* ctx = joypad_program(0x10);  // buttons selected
        frontend.ctx = ctx;
        run_frames(ctx, 3);
        // The guest must be asleep in HALT here, or the check that a finger wakes it would prove
        // nothing.
        ASSERT_EQ(ctx->halted, 1);
        const TouchLayout l = touch_layout(w, h);
        EXPECT_EQ(l.portrait, h > w);

        down(1, l.a, ctx);
        // Pressed buttons read as 0 in the low four bits: A is bit 0, B bit 1, Select bit 2, Start
        // bit 3. 0xDE ends in 1110, A alone; 0xD6 ends in 0110, A and Start.
        EXPECT_EQ(p1_with(ctx, 0x10), 0xDE) << "A pressed";
        // Bit 4 of IF is the joypad interrupt. The press has to request it, and that ends the
        // HALT.
        EXPECT_EQ(ctx->io[0x0F] & 0x10, 0x10);
        EXPECT_EQ(ctx->halted, 0);
        down(2, l.start, ctx);
        EXPECT_EQ(p1_with(ctx, 0x10), 0xD6) << "A and Start: the union of both fingers";
        // 50 scaled pixels from the centre is well inside the ring. Selecting 0x20 reads the
        // directions instead, where Up is bit 2: 0xEB ends in 1011.
        down(3, {l.dpad.x, l.dpad.y - 50 * l.s}, ctx);
        EXPECT_EQ(p1_with(ctx, 0x20), 0xEB) << "Up";
        up(1, ctx);
        EXPECT_EQ(p1_with(ctx, 0x10), 0xD7);
        // A moving finger gives up what it held before: Start (0xD7) is released in the same step
        // that presses B (0xDD).
        move(2, l.b);
        EXPECT_EQ(p1_with(ctx, 0x10), 0xDD) << "sliding from Start onto B";
        move(3, {l.dpad.x + 50 * l.s, l.dpad.y});
        EXPECT_EQ(p1_with(ctx, 0x20), 0xEE) << "sliding onto Right";
        up(2, ctx);
        up(3, ctx);
        // With nothing held the two reads are 0xDF and 0xEF. Their AND is 0xCF, whose low four
        // bits are all 1, so one check covers all eight buttons.
        EXPECT_EQ(p1_with(ctx, 0x10) & p1_with(ctx, 0x20), 0xCF);

        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        // Cleared because TearDown would otherwise destroy them a second time after the last pass.
        renderer = nullptr;
        window = nullptr;
    }
}

// A finger takes a slot even if it touches no button, so ten resting fingers fill the table. The
// eleventh is not remembered: its later motion onto B does nothing either. Lifting finger 105
// frees a slot, which the next new finger can use.
TEST_F(Touch, AnEleventhFingerIsIgnoredUntilOneIsLifted) {
    open_window(800, 480);
    touch_controls.enabled = 1;
    const TouchLayout l = touch_layout(800, 480);
    const TouchPoint empty{400, 200};
    for (int i = 0; i < kTouchFingers; ++i) down(100 + i, empty);
    down(200, l.a);
    EXPECT_EQ(joypad_state[0], 0xFF) << "no slot is free";
    move(200, l.b);
    EXPECT_EQ(joypad_state[0], 0xFF);
    up(105);
    down(201, l.a);
    EXPECT_EQ(joypad_state[0], 0xFE);
}

// Follows one window through a chain of touches, so the order matters: each block relies on the
// menu being closed and the pad shown when the one before it ends.
TEST_F(Touch, CornerButtonsAndAutoHide) {
    open_window(800, 480);
    touch_controls.enabled = 1;
    const TouchLayout l = touch_layout(800, 480);

    down(1, l.menu);
    EXPECT_EQ(frontend.menu_open, 1);
    // The event loop has already turned the request into the open menu. If it were still pending,
    // the same tap could toggle the menu twice.
    EXPECT_FALSE(touch_menu_requested()) << "the request is consumed";
    up(1);
    down(1, l.menu);
    up(1);
    EXPECT_EQ(frontend.menu_open, 0);

    down(2, l.show_hide);
    up(2);
    EXPECT_EQ(touch_controls.show, 0);
    down(3, l.a);
    EXPECT_EQ(joypad_state[0], 0xFF) << "hidden";
    EXPECT_EQ(touch_button_nibble(), 0xFF);
    up(3);
    down(2, l.show_hide);
    up(2);
    EXPECT_EQ(touch_controls.show, 1);

    // Sliding onto a corner button does not trigger it.
    down(4, l.a);
    // Corner buttons act on the finger going down, not on motion, so a thumb slipping off A cannot
    // open the menu.
    move(4, l.menu);
    EXPECT_EQ(frontend.menu_open, 0);
    up(4);

    // A controller in use hides the pad; the next touch shows it again.
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_X;
    EXPECT_TRUE(platform_handle_event(pad, nullptr));
    EXPECT_FALSE(touch_gamepad_active());
    // One touch does both jobs: it brings the pad back and already presses A, with no second tap
    // needed.
    down(5, l.a);
    EXPECT_TRUE(touch_gamepad_active());
    EXPECT_EQ(joypad_state[0], 0xFE);
    up(5);

    // The dash button triggers the dash while walking.
    GuestContext* ctx = make_context(RomBuilder(0x8000));
    ctx->wram[0x03A4] = 1;
    ctx->rom_bank = 1;
    frontend.ctx = ctx;
    settings.dash_mode = 1;
    down(6, l.dash);
    // Holding the dash button alone is not enough. The dash starts when a second finger adds a
    // direction, and the speed then becomes 200 percent.
    EXPECT_EQ(frontend.dash_active, 0);
    down(7, {l.dpad.x - 40 * l.s, l.dpad.y});
    EXPECT_EQ(frontend.dash_active, 1);
    EXPECT_EQ(effective_speed_percent(), 200);
}

TEST_F(Touch, OverlayIsDrawnWhereTheLayoutPutsIt) {
    for (const auto& [w, h] : {std::pair{480, 800}, std::pair{800, 480}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        open_window(w, h);
        touch_controls = TouchControls{};
        touch_controls.enabled = 1;
        // At full opacity the colours replace the black below them, which allows exact comparison
        // instead of a tolerance.
        touch_controls.opacity = 100;
        const TouchLayout l = touch_layout(w, h);
        const float s = l.s;
        // Stays down while both pictures are drawn, so B has its lit colour in the first and A,
        // untouched, its normal one.
        down(1, l.b);  // pressed elements are drawn lit

        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        touch_draw_overlay(renderer, w, h);
        const std::vector<u32> px = read_pixels();
        auto at = [&](TouchPoint c, float dx, float dy) {
            const int x = static_cast<int>(std::lround(c.x + dx)), y = static_cast<int>(std::lround(c.y + dy));
            // The alpha byte is masked off, leaving RRGGBB to compare.
            return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
        };
        EXPECT_EQ(at(l.a, 0, 17 * s), 0xA02323u) << "A face";
        EXPECT_EQ(at(l.a, 33.5f * s, 0), 0xFF7878u) << "A ring";
        EXPECT_EQ(at(l.b, 0, 17 * s), 0xF09628u) << "B face, pressed";
        EXPECT_EQ(at(l.dash, 0, 20 * s), 0x14648Cu) << "dash face";
        EXPECT_EQ(at(l.dash, -7 * s + 3 * s, -4.5f * s), 0xDCF5FFu) << "dash chevron";
        EXPECT_EQ(at(l.dpad, 0, -36 * s), 0x3C5A78u) << "up arm";
        EXPECT_EQ(at(l.dpad, 36 * s, 0), 0x3C5A78u) << "right arm";
        // The base at two thirds of the opacity, over black.
        const u32 base = at(l.dpad, 36 * s, 36 * s);
        // Two thirds of 255 is 170, so over black the red part 20 becomes 20 * 170 / 255 = 13. The
        // tolerance of 1 allows for rounding in the blend.
        EXPECT_NEAR(static_cast<int>(base >> 16), 20 * 170 / 255, 1) << "d-pad base between the arms";
        EXPECT_NEAR(static_cast<int>((base >> 8) & 0xFF), 24 * 170 / 255, 1);
        EXPECT_NEAR(static_cast<int>(base & 0xFF), 30 * 170 / 255, 1);
        EXPECT_EQ(at(l.dpad, 0, -74 * s), 0x506482u) << "d-pad ring";
        EXPECT_EQ(at(l.select, 0, 0), 0x464B55u);
        EXPECT_EQ(at(l.start, 20 * s, 5 * s), 0x464B55u);
        EXPECT_EQ(at(l.menu, 0, 0), 0xF0F5FFu) << "middle bar of the menu button";
        EXPECT_EQ(at(l.menu, 0, -21.5f * s), 0xC8DCFFu) << "menu ring";
        EXPECT_EQ(at(l.show_hide, 0, -21.5f * s), 0x64C8FFu) << "show/hide ring, shown";
        EXPECT_EQ(at(l.a, 0, 60 * s), 0u) << "nothing outside the elements";
        EXPECT_EQ(at({w * 0.5f, h * 0.25f}, 0, 0), 0u);

        // Hidden: the pad is gone, the corner buttons stay, the ring turns red.
        touch_controls.show = 0;
        // Cleared again, as the pad from the first picture would otherwise remain and look as if
        // it were still drawn.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        touch_draw_overlay(renderer, w, h);
        const std::vector<u32> hidden = read_pixels();
        auto hidden_at = [&](TouchPoint c, float dx, float dy) {
            const int x = static_cast<int>(std::lround(c.x + dx)), y = static_cast<int>(std::lround(c.y + dy));
            return hidden[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
        };
        EXPECT_EQ(hidden_at(l.a, 0, 17 * s), 0u);
        EXPECT_EQ(hidden_at(l.dpad, 0, -36 * s), 0u);
        EXPECT_EQ(hidden_at(l.menu, 0, 0), 0xF0F5FFu);
        EXPECT_EQ(hidden_at(l.show_hide, 0, -21.5f * s), 0xDC6464u);

        up(1);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
    }
}

// Blends by hand what the renderer should give over black. For the face of A that is 160 * 76 /
// 255 = 47. For the menu, the bar adds 84 and the disc below it shines through with 3, together
// 87.
TEST_F(Touch, OpacityScalesTheOverlay) {
    open_window(800, 480);
    touch_controls.enabled = 1;
    touch_controls.opacity = 30;  // alpha 76 for the pad, 90 for the corners
    const TouchLayout l = touch_layout(800, 480);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    touch_draw_overlay(renderer, 800, 480);
    const std::vector<u32> px = read_pixels();
    // Red is bits 16 to 23 of an ARGB pixel.
    auto red_at = [&](TouchPoint c, float dy) {
        return (px[static_cast<size_t>(std::lround(c.y + dy)) * 800 + static_cast<size_t>(std::lround(c.x))] >> 16) &
               0xFF;
    };
    EXPECT_NEAR(red_at(l.a, 17), 160 * 76 / 255, 2);
    // The menu's bar over its disc (alpha 90 x 3 / 4).
    EXPECT_NEAR(red_at(l.menu, 0), 240 * 90 / 255 + 25 * 67 / 255 * (255 - 90) / 255, 2);

    touch_controls.enabled = 0;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    touch_draw_overlay(renderer, 800, 480);
    const std::vector<u32> none = read_pixels();
    // Compares the whole pixel with opaque black, so a single drawn element anywhere would lower
    // the count.
    EXPECT_EQ(std::count(none.begin(), none.end(), 0xFF000000u), static_cast<long>(none.size()));
}

}  // namespace
