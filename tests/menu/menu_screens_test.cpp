// Every tab drawn at the three layout scales: each frame ends with every
// window, child, tab, combo, ID and style push closed, the picture read back
// from the renderer is the menu's and not the cleared black, and it is
// written as PNG. Set VESPER_MENU_SCREENSHOTS to a folder to keep them.
#include <cstdlib>

#include "menu_harness.h"
#include "presentation/menu/menu_tabs.h"

using namespace menu_test;

namespace {

struct Scale {
    int width, height;
    float layout;
    const char* name;
};

class MenuScreens : public MenuTest, public ::testing::WithParamInterface<Scale> {};

TEST_P(MenuScreens, EveryTabDrawsBalancedAndShowsTheMenu) {
    const Scale& p = GetParam();
    open(p.width, p.height);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, p.layout);
    // Every optional control shows.
    frontend.flashlight_enabled = frontend.vignette_enabled = frontend.film_grain_enabled = 1;
    frontend.scanlines_enabled = frontend.crt_mask_enabled = 1;
    touch_controls.enabled = 1;
    frontend.capture_active = 1;
    ASSERT_TRUE(cheat_add_custom_code("Max Money", "01FF10C1", 1));

    const char* keep = std::getenv("VESPER_MENU_SCREENSHOTS");
    const fs::path folder = keep && *keep ? fs::path(keep) : dir_ / "screens";
    size_t count = 0;
    const MenuTab* tabs = menu_tabs(&count);
    ASSERT_EQ(count, 9u);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(tabs[i].label);
        select_tab(tabs[i].label);
        frames(2);
        const std::vector<u8> rgba = read_back();
        // The menu's background covers the window: no pixel is the clear colour.
        size_t black = 0;
        for (size_t px = 0; px < rgba.size(); px += 4)
            if (rgba[px] == 0 && rgba[px + 1] == 0 && rgba[px + 2] == 0) ++black;
        EXPECT_LT(black, rgba.size() / 4 / 100) << "the menu does not cover the window";
        const std::string name = std::string(p.name) + "_" + std::to_string(i + 1) + ".png";
        EXPECT_TRUE(screenshot(folder, name)) << name;
        EXPECT_TRUE(fs::file_size(folder / name) > static_cast<uintmax_t>(p.width) * p.height * 4);
    }
}

INSTANTIATE_TEST_SUITE_P(LayoutScales, MenuScreens,
                         ::testing::Values(Scale{1000, 640, 0.95f, "scale095"}, Scale{1280, 720, 1.0f, "scale100"},
                                           Scale{1440, 900, 1.25f, "scale125"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
