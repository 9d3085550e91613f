// Window and display on the dummy video driver: the viewport of each scaling
// mode, fullscreen in and out, window scale, texture filter and the reset of
// the display settings.
#include "frontend/platform/display.h"
#include "platform_fixture.h"

namespace {

using Display = PlatformTest;

// One window size and the picture rectangle expected in it, for a 160 x 144 picture. For 1000 x
// 720, mode 0 takes the whole scale 5, giving 800 x 720 at x = (1000 - 800) / 2 = 100. Mode 1
// allows fractions: 500 x 360 gives 2.5, so 400 x 360 at x = 50. Mode 2 fills the window by the
// larger ratio, 1000 / 160 = 6.25, so the height is 900 and y = (720 - 900) / 2 = -90, cropping
// top and bottom equally.
struct ViewportCase {
    int mode, window_w, window_h;
    int x, y, w, h;
};

// clang-format off
const ViewportCase kViewports[] = {
    {0, 800, 720, 0, 0, 800, 720},
    {0, 1000, 720, 100, 0, 800, 720},
    {0, 100, 100, -30, -22, 160, 144},     // at least scale 1
    {1, 1000, 720, 100, 0, 800, 720},
    {1, 500, 360, 50, 0, 400, 360},        // non-integer fit
    {1, 720, 1280, 0, 12, 720, 648},       // portrait: near the top
    {2, 1000, 720, 0, -90, 1000, 900},
    {2, 500, 360, 0, -45, 500, 450},
    {3, 500, 360, 0, 0, 500, 360},
    {3, 720, 1280, 0, 12, 720, 1280},
    {7, 640, 432, 0, 0, 640, 432},         // any other mode stretches
};
// clang-format on

TEST_F(Display, ViewportForEachScalingMode) {
    ASSERT_TRUE(platform_init(5));
    // SDL keeps a window at or above its minimum size, so a larger minimum would spoil the 100 x
    // 100 case.
    SDL_SetWindowMinimumSize(frontend.window, 1, 1);
    for (const ViewportCase& c : kViewports) {
        SDL_SetWindowSize(frontend.window, c.window_w, c.window_h);
        frontend.scaling_mode = c.mode;
        // The rectangle is worked out from the current window size and mode, so both must be set
        // before this call.
        viewport_update();
        EXPECT_EQ(frontend.viewport_x, c.x) << c.mode << " " << c.window_w << "x" << c.window_h;
        EXPECT_EQ(frontend.viewport_y, c.y) << c.mode << " " << c.window_w << "x" << c.window_h;
        EXPECT_EQ(frontend.viewport_width, c.w) << c.mode << " " << c.window_w << "x" << c.window_h;
        EXPECT_EQ(frontend.viewport_height, c.h) << c.mode << " " << c.window_w << "x" << c.window_h;
    }
}

TEST_F(Display, ViewportWithoutWindowFollowsTheScale) {
    // Must come before platform_init, which decides there whether a window is made.
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));
    frontend.window_scale = 3;
    // With no window to measure, the size is the picture times the scale: 3 x 160 = 480 and 3 x
    // 144 = 432.
    viewport_update();
    EXPECT_EQ(frontend.viewport_x, 0);
    EXPECT_EQ(frontend.viewport_width, 480);
    EXPECT_EQ(frontend.viewport_height, 432);
    EXPECT_TRUE(texture_recreate());  // nothing to do headless
    EXPECT_EQ(frontend.texture, nullptr);
    set_fullscreen(true);  // no window: nothing happens
    EXPECT_EQ(frontend.fullscreen, 0);
}

TEST_F(Display, FullscreenRemembersTheWindowedSizeOnce) {
    ASSERT_TRUE(platform_init(5));
    frontend.scaling_mode = 0;
    // This is exactly four times 160 x 144, so the picture fills the window and the viewport width
    // can be compared with the window width at the end.
    SDL_SetWindowSize(frontend.window, 640, 576);
    set_fullscreen(true);
    ASSERT_EQ(frontend.fullscreen, 1);
    EXPECT_TRUE(SDL_GetWindowFlags(frontend.window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(frontend.window_width, 640);
    EXPECT_EQ(frontend.window_height, 576);
    // Storing the size again here would record the fullscreen size, and leaving fullscreen would
    // then restore a window as large as the desktop.
    set_fullscreen(true);  // already fullscreen: the stored size stays
    EXPECT_EQ(frontend.window_width, 640);
    set_fullscreen(false);
    EXPECT_EQ(frontend.fullscreen, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 576);
    EXPECT_EQ(frontend.viewport_width, 640);  // recomputed for the restored window
}

TEST_F(Display, WindowScaleSizesTheWindow) {
    ASSERT_TRUE(platform_init(5));
    frontend.window_scale = 2;
    apply_window_scale();
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 288);
    EXPECT_EQ(frontend.window_width, 320);
    // The test does not call viewport_update itself, so apply_window_scale has to refresh the
    // viewport: 2 x 144 = 288.
    EXPECT_EQ(frontend.viewport_height, 288);
}

TEST_F(Display, TextureFilterAndRecreation) {
    ASSERT_TRUE(platform_init(5));
    SDL_ScaleMode mode{};
    ASSERT_EQ(SDL_GetTextureScaleMode(frontend.texture, &mode), 0);
    EXPECT_EQ(mode, SDL_ScaleModeNearest);
    frontend.filter_mode = 1;
    // SDL keeps the scale mode in each texture, so changing filter_mode has no effect on the
    // existing one until it is applied.
    apply_scale_filter();
    ASSERT_EQ(SDL_GetTextureScaleMode(frontend.texture, &mode), 0);
    EXPECT_EQ(mode, SDL_ScaleModeLinear);

    // Stands for a pending request to rebuild the texture; a successful rebuild must clear it, or
    // it would remain pending.
    frontend.render_reset = 1;
    SDL_Texture* old = frontend.texture;
    ASSERT_TRUE(texture_recreate());
    EXPECT_EQ(frontend.render_reset, 0);
    EXPECT_NE(frontend.texture, nullptr);
    ASSERT_EQ(SDL_GetTextureScaleMode(frontend.texture, &mode), 0);
    EXPECT_EQ(mode, SDL_ScaleModeLinear);  // a new texture takes the filter
    (void)old;
    EXPECT_EQ(frontend.texture_width, 160);
    EXPECT_EQ(frontend.texture_height, 144);
}

TEST_F(Display, ResetLeavesFullscreenAndRestoresDefaults) {
    // Every value here differs from what the reset should give, so a setting that the reset misses
    // fails its check below. The values assigned after start serve the same purpose.
    write_file("config.ini", "[Display]\nfullscreen=1\nscaling_mode=2\nfilter_mode=1\npalette_idx=1\nvsync=1\n");
    ASSERT_TRUE(platform_init(5));
    ASSERT_EQ(frontend.fullscreen, 1);
    frontend.speed_percent = 250;
    frontend.overlay_visible = 1;
    frontend.max_speed = 1;
    frontend.smooth_lcd = 0;
    reset_display_defaults();
    EXPECT_EQ(frontend.fullscreen, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(frontend.window) & SDL_WINDOW_FULLSCREEN);
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(frontend.window_scale, 5);
    EXPECT_EQ(frontend.speed_percent, 100);
    EXPECT_EQ(frontend.palette_idx, 0);
    EXPECT_EQ(frontend.smooth_lcd, 1);
    // The reset has its own defaults: a first start without a config file gives 1 for both vsync
    // and scaling_mode, whereas the reset gives 0 for both.
    EXPECT_EQ(frontend.vsync, 0);
    EXPECT_EQ(frontend.overlay_visible, 0);
    EXPECT_EQ(frontend.max_speed, 0);
    EXPECT_EQ(frontend.scaling_mode, 0);
    EXPECT_EQ(frontend.filter_mode, 0);
    SDL_ScaleMode mode{};
    ASSERT_EQ(SDL_GetTextureScaleMode(frontend.texture, &mode), 0);
    EXPECT_EQ(mode, SDL_ScaleModeNearest);
    EXPECT_EQ(frontend.viewport_width, 800);
    // config.ini holds what is shown now.
    const std::string ini = read_text(dir_ / "config.ini");
    // The line breaks on both sides make each entry match a whole line, so neither a longer key
    // nor a longer value can satisfy it.
    for (const char* line : {"\nfullscreen=0\n", "\nscaling_mode=0\n", "\nfilter_mode=0\n", "\npalette_idx=0\n",
                             "\nvsync=0\n", "\nwindow_scale=5\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "in\n" << ini;
}

}  // namespace

namespace {

// Each scale in each display mode: the window keeps the scale's size where
// the display's usable area holds it, else the largest size of the same shape
// that fits; either way it lies wholly inside that area. (The dummy driver's
// display is 1024 x 768.)
struct FitCase {
    int widescreen_mode, scale;
    int w, h;
};
// Display modes 0, 1 and 2 are 160, 256 and 336 pixels wide and 144 high. Mode 0 at scale 8 wants
// 1280 x 1152; the height limits it to 768, so the width is 1280 x 768 / 1152 = 853.3, cut to 853.
// Mode 2 at scale 5 wants 1680 x 720; the width limits it to 1024, and the height 438.9 is cut to
// 438.
const FitCase kFits[] = {
    {0, 5, 800, 720}, {1, 3, 768, 432}, {0, 8, 853, 768}, {1, 5, 1024, 576}, {2, 5, 1024, 438}, {2, 2, 672, 288},
};

void expect_inside_usable_area(const char* what) {
    SDL_Rect area{};
    // The area is that of the display the window is on now. Its origin need not be 0, so the far
    // edges below are compared with origin plus size.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(frontend.window), &area), 0) << SDL_GetError();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(frontend.window, &x, &y);
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_GE(x, area.x) << what;
    EXPECT_GE(y, area.y) << what;
    EXPECT_LE(x + w, area.x + area.w) << what;
    EXPECT_LE(y + h, area.y + area.h) << what;
}

TEST_F(Display, WindowScaleNeverLeavesTheUsableArea) {
    ASSERT_TRUE(platform_init(5));
    for (const FitCase& c : kFits) {
        const std::string what = "mode " + std::to_string(c.widescreen_mode) + " scale " + std::to_string(c.scale);
        // The display mode is read from the settings record but the scale from the live frontend
        // state, so each is set in its own place.
        settings.widescreen_mode = c.widescreen_mode;
        frontend.window_scale = c.scale;
        apply_window_scale();
        int w = 0, h = 0;
        SDL_GetWindowSize(frontend.window, &w, &h);
        EXPECT_EQ(w, c.w) << what;
        EXPECT_EQ(h, c.h) << what;
        EXPECT_EQ(frontend.window_width, w) << what << ": the remembered windowed size is the real one";
        expect_inside_usable_area(what.c_str());
    }
}

TEST_F(Display, ResetAndLeavingFullscreenFitTheUsableArea) {
    write_file("config.ini", "[Display]\nwidescreen_mode=2\nfullscreen=1\nscaling_mode=3\n");
    ASSERT_TRUE(platform_init(5));
    ASSERT_EQ(frontend.fullscreen, 1);
    // This is 5 x 336 by 5 x 144, wider than the 1024 pixel display. Leaving fullscreen must fit
    // the remembered size rather than restore it as it is.
    frontend.window_width = 1680;  // remembered from a larger screen
    frontend.window_height = 720;
    set_fullscreen(false);
    ASSERT_EQ(frontend.fullscreen, 0);
    expect_inside_usable_area("leaving fullscreen");

    // From this corner even a correctly sized window would run off the right and bottom edges, so
    // the reset has to move it as well.
    SDL_SetWindowPosition(frontend.window, 900, 700);
    // The expected size below has the 336 x 144 shape, so the reset keeps widescreen_mode at 2
    // while it restores scaling_mode.
    reset_display_defaults();
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 1024);  // 5 x 336 x 144 made to fit 1024 wide
    EXPECT_EQ(h, 438);
    expect_inside_usable_area("reset in 21:9");
    EXPECT_NE(read_text(dir_ / "config.ini").find("\nscaling_mode=0\n"), std::string::npos);
}

}  // namespace
