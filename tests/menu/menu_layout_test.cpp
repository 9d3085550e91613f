// The menu's layout as a person sees it, in real frames read back from the
// renderer: rows that fit the window, opaque drop-down lists, a selected tab
// that does not look hovered, labels on their buttons' line, the window size
// the scale combo names, and the mouse wheel anywhere over the menu.
#include <cmath>
#include <cstdlib>

#include "menu_harness.h"

using namespace menu_test;

namespace {

class MenuLayout : public MenuTest {
protected:
    // Set VESPER_MENU_SCREENSHOTS to keep the pictures.
    fs::path folder() const {
        const char* keep = std::getenv("VESPER_MENU_SCREENSHOTS");
        return keep && *keep ? fs::path(keep) : dir_ / "screens";
    }
    u32 rgb_at(const std::vector<u8>& rgba, ImVec2 at) const {
        const size_t i = (static_cast<size_t>(at.y) * width_ + static_cast<size_t>(at.x)) * 4;
        return u32(rgba[i]) << 16 | u32(rgba[i + 1]) << 8 | rgba[i + 2];
    }
    static double distance(u32 a, u32 b) {
        double sum = 0;
        for (int shift : {16, 8, 0}) {
            const double d = double(a >> shift & 0xFF) - double(b >> shift & 0xFF);
            sum += d * d;
        }
        return std::sqrt(sum);
    }
};

// The row's slider leaves room for its label and the button beside it, so
// the button lies inside the page (left of its scrollbar) at every width.
TEST_F(MenuLayout, RunSpeedResetButtonFitsThePage) {
    for (const ImVec2 size : {ImVec2(640, 576), ImVec2(800, 720), ImVec2(1000, 640), ImVec2(1680, 720)}) {
        SCOPED_TRACE(std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)));
        open(int(size.x), int(size.y));
        select_tab("Gameplay");
        const Item reset = reveal("Reset (200%)");
        const Item slider = reveal("Run Speed (% of Normal)");
        EXPECT_LE(reset.max.x, reset.window->InnerClipRect.Max.x) << "the button is cut off";
        EXPECT_GE(reset.min.x, slider.max.x) << "the button lies beside the slider and its label";
        close();
    }
}

// Over the arrow button of the combo below and over the plain background, an
// open drop-down list shows the same colour: nothing below shows through.
TEST_F(MenuLayout, OpenDropDownListIsOpaque) {
    open(1280, 720);
    frontend.scaling_mode = 3;  // the selected item is the list's last, away from the points looked at
    select_tab("Display & Widescreen");
    click("Scaling Mode");
    frames(2);  // the list takes its size and place
    const std::optional<Item> item = find("Pixel Perfect");
    ASSERT_TRUE(item) << "the list is open";
    const ImRect popup = item->window->Rect();
    const std::optional<Item> below = find("Scale Filter");
    ASSERT_TRUE(below);
    const float arrow_x = below->max.x - ImGui::GetFrameHeight() * 0.5f;
    ASSERT_TRUE(popup.Contains(ImVec2(arrow_x, below->center().y)))
        << "the list covers the next combo's arrow " << popup.Min.x << "," << popup.Min.y << " " << popup.Max.x << ","
        << popup.Max.y << " arrow " << arrow_x << "," << below->center().y << " item " << item->min.x << ","
        << item->min.y;
    const std::vector<u8> rgba = read_back();
    const u32 over_arrow = rgb_at(rgba, ImVec2(arrow_x, below->center().y));
    const u32 over_background = rgb_at(rgba, ImVec2(arrow_x, popup.Min.y + 2));
    EXPECT_EQ(over_arrow, over_background) << std::hex << "the arrow below shows through the list";
    EXPECT_TRUE(screenshot(folder(), "layout_open_list.png"));
}

// A tab's colour at its left end (no text there): the selected tab, a
// hovered one and a plain one are told apart at a glance.
TEST_F(MenuLayout, SelectedTabIsUnlikeAHoveredOne) {
    open(1280, 720);
    select_tab("Display & Widescreen");
    const Item hovered = *find("Lighting & Shaders");
    move_to(hovered.center());
    frame();
    const std::vector<u8> rgba = read_back();
    auto colour = [&](const char* tab) {
        const Item it = *find(tab);
        return rgb_at(rgba, ImVec2(it.min.x + 4, it.center().y));
    };
    const u32 selected = colour("Display & Widescreen"), hover = colour("Lighting & Shaders"),
              plain = colour("HD Pack & Mods");
    EXPECT_GT(distance(selected, hover), 60.0) << std::hex << selected << " selected, " << hover << " hovered";
    EXPECT_GT(distance(hover, plain), 20.0) << std::hex << hover << " hovered, " << plain << " plain";

    // Under the mouse the selected tab still looks selected.
    move_to(find("Display & Widescreen")->center());
    frame();
    const std::vector<u8> again = read_back();
    const Item it = *find("Display & Widescreen");
    EXPECT_EQ(rgb_at(again, ImVec2(it.min.x + 4, it.center().y)), selected) << "the selected tab looks hovered";
    EXPECT_TRUE(screenshot(folder(), "layout_tabs.png"));
}

// Wide enough for one line per action: each label is centred on the line of
// its binding buttons, left of them; in a narrow window it stands above them.
TEST_F(MenuLayout, ControlsLabelsBesideTheirButtons) {
    struct Case {
        int w, h;
        bool beside;
    };
    for (const Case c : {Case{800, 720, true}, Case{1280, 720, true}, Case{640, 576, false}}) {
        SCOPED_TRACE(std::to_string(c.w));
        open(c.w, c.h);
        select_tab("Controls & Mapping");
        for (const auto& [label, button] : {std::pair{"Game Boy A", "Z"}, std::pair{"Start", "Return"}}) {
            const Item l = reveal(label);
            const Item b = *find(button);
            if (c.beside) {
                EXPECT_NEAR(l.center().y, b.center().y, 1.0f) << label << " sits off its buttons' line";
                EXPECT_LT(l.max.x, b.min.x) << label;
            } else {
                EXPECT_LE(l.max.y, b.min.y) << label;
            }
        }
        close();
    }
}

// The combo names the window's real size: in 21:9 a 5x window is 1680 wide,
// and a window of another size than its scale's says so.
TEST_F(MenuLayout, WindowScaleSizeShowsTheRealWindowSize) {
    open(1680, 720);
    settings.widescreen_mode = 2;  // after the start, which reads config.ini
    select_tab("Display & Widescreen");
    reveal("Window Scale Size");
    EXPECT_TRUE(drew_text("5x (1680x720)")) << text_;
    EXPECT_FALSE(drew_text("800x720"));

    SDL_SetWindowSize(frontend.window, 1000, 600);
    frames(2);
    reveal("Window Scale Size");
    EXPECT_TRUE(drew_text("5x set, window 1000x600")) << text_;
    click("Window Scale Size");
    EXPECT_TRUE(shows("2x (672x288)")) << "the items give the 21:9 window of each scale";
}

// The wheel over the page, the header or the bottom buttons scrolls the page
// (the menu's frame itself has nothing to scroll); down and back up.
TEST_F(MenuLayout, MouseWheelAnywhereOverTheMenuScrollsThePage) {
    open(1280, 720);
    select_tab("Controls & Mapping");
    ImGuiWindow* page = find("Game Boy A")->window;
    ASSERT_GT(page->ScrollMax.y, 0.0f) << "the page is longer than the window";
    const Item quit = *find("Quit Game");
    for (const ImVec2 at : {page->InnerClipRect.GetCenter(), ImVec2(400, 20), ImVec2(quit.center())}) {
        SCOPED_TRACE(std::to_string(int(at.x)) + "," + std::to_string(int(at.y)));
        ImGui::SetScrollY(page, 0.0f);
        frames(2);
        move_to(at);
        wheel(-2.0f);
        frames(2);
        const float down = page->Scroll.y;
        EXPECT_GT(down, 0.0f) << "the wheel did not scroll the page";
        wheel(1.0f);
        frames(2);
        EXPECT_LT(page->Scroll.y, down);
    }
}

}  // namespace
