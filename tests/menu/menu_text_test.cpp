// The menu's and the overlay's text read back from the renderer at several
// window sizes, compared pixel by pixel with a reference: the same string
// laid out from a separate atlas of the default font at its own 13 px, each
// texel one pixel (the layout scales stay below 1.5, where the text would
// grow to 26 px). A font drawn stretched from another size loses or doubles
// rows and columns of its glyphs, and one rasterised at another size smears
// its strokes: neither matches. Set VESPER_MENU_SCREENSHOTS to keep the
// pictures.
#include <cmath>
#include <cstdlib>

#include "menu_harness.h"

using namespace menu_test;

namespace {

// A string's coverage as the font draws it at 1:1, origin at its top left.
struct TextMask {
    int width = 0, height = 0;
    std::vector<u8> alpha;
};

TextMask reference_mask(const char* text) {
    ImFontAtlas atlas;
    ImFontConfig config;
    config.OversampleH = config.OversampleV = 1;
    config.PixelSnapH = true;
    config.SizePixels = 13.0f;
    ImFont* font = atlas.AddFontDefault(&config);
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &tw, &th);
    TextMask mask;
    mask.height = static_cast<int>(std::ceil(font->FontSize)) + 2;
    float pen = 0.0f;
    for (const char* c = text; *c; ++c) pen += font->FindGlyph(static_cast<ImWchar>(*c))->AdvanceX;
    mask.width = static_cast<int>(std::ceil(pen)) + 2;
    mask.alpha.assign(static_cast<size_t>(mask.width) * mask.height, 0);
    pen = 0.0f;
    for (const char* c = text; *c; ++c) {
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(*c));
        if (g->Visible) {
            const int u0 = static_cast<int>(std::lround(g->U0 * tw)), v0 = static_cast<int>(std::lround(g->V0 * th));
            const int gw = static_cast<int>(std::lround((g->U1 - g->U0) * tw));
            const int gh = static_cast<int>(std::lround((g->V1 - g->V0) * th));
            const int x0 = static_cast<int>(std::lround(pen + g->X0)), y0 = static_cast<int>(std::lround(g->Y0));
            for (int y = 0; y < gh; ++y)
                for (int x = 0; x < gw; ++x) {
                    const int dx = x0 + x, dy = y0 + y;
                    if (dx < 0 || dy < 0 || dx >= mask.width || dy >= mask.height) continue;
                    u8& a = mask.alpha[static_cast<size_t>(dy) * mask.width + dx];
                    a = std::max(a, pixels[static_cast<size_t>(v0 + y) * tw + u0 + x]);
                }
        }
        pen += g->AdvanceX;
    }
    return mask;
}

struct Match {
    int mismatches = INT32_MAX;
    int ink = 0;  // pixels of the reference with any coverage
    int x = 0, y = 0;
};

// The best placement of the mask within [from, to) of the picture: a pixel
// matches when it is within a small tolerance of white text blended over the
// background just left of the string.
Match find_text(const std::vector<u8>& rgba, int width, int height, const TextMask& mask, ImVec2 from, ImVec2 to) {
    Match best;
    auto px = [&](int x, int y, int c) { return static_cast<int>(rgba[(static_cast<size_t>(y) * width + x) * 4 + c]); };
    for (int oy = std::max(0, static_cast<int>(from.y)); oy < static_cast<int>(to.y); ++oy)
        for (int ox = std::max(2, static_cast<int>(from.x)); ox < static_cast<int>(to.x); ++ox) {
            if (ox + mask.width > width || oy + mask.height > height) continue;
            int bg[3];
            for (int c = 0; c < 3; ++c) bg[c] = px(ox - 2, oy + mask.height / 2, c);
            int bad = 0, ink = 0;
            for (int y = 0; y < mask.height && bad < best.mismatches; ++y)
                for (int x = 0; x < mask.width; ++x) {
                    const int a = mask.alpha[static_cast<size_t>(y) * mask.width + x];
                    if (a) ++ink;
                    for (int c = 0; c < 3; ++c) {
                        const int want = bg[c] + (255 - bg[c]) * a / 255;
                        if (std::abs(px(ox + x, oy + y, c) - want) > 40) {
                            ++bad;
                            break;
                        }
                    }
                }
            if (bad < best.mismatches) best = {bad, ink, ox, oy};
        }
    return best;
}

struct TextCase {
    int width, height;
    bool overlay;
    const char* name;
};

class MenuText : public MenuTest, public ::testing::WithParamInterface<TextCase> {
protected:
    void expect_text(const char* text, ImVec2 from, ImVec2 to) {
        const float s = ImGui::GetIO().FontGlobalScale;
        const std::vector<u8> rgba = read_back();
        const TextMask mask = reference_mask(text);
        const Match m = find_text(rgba, width_, height_, mask, from, to);
        EXPECT_EQ(m.mismatches, 0) << '"' << text << "\" at layout scale " << s << ": best placement (" << m.x
                                   << ", " << m.y << ") has " << m.mismatches << " of " << mask.width * mask.height
                                   << " pixels unlike the font's own " << mask.height - 2 << " px rendering";
        EXPECT_GT(m.ink, 20);
    }
};

TEST_P(MenuText, TextIsTheFontsOwnRenderingAtEveryLayoutScale) {
    const TextCase& p = GetParam();
    open(p.width, p.height);
    const float s = ImGui::GetIO().FontGlobalScale;
    const char* keep = std::getenv("VESPER_MENU_SCREENSHOTS");
    const fs::path folder = keep && *keep ? fs::path(keep) : dir_ / "screens";
    if (p.overlay) {
        frontend.menu_open = 0;
        frontend.overlay_visible = 1;
        frames(3);
        EXPECT_TRUE(screenshot(folder, std::string("text_") + p.name + ".png"));
        expect_text("Press ESC for Menu", ImVec2(8, 8), ImVec2(60, 90 * s));
        return;
    }
    select_tab("Display & Widescreen");
    EXPECT_TRUE(screenshot(folder, std::string("text_") + p.name + ".png"));
    expect_text("Vesperhollow - Recompilation Engine", ImVec2(0, 0), ImVec2(40 * s, 40 * s));
    for (const char* tab : {"ROM & Saves", "Display & Widescreen"}) {
        const std::optional<Item> it = find(tab);
        ASSERT_TRUE(it) << tab;
        expect_text(tab, it->min, ImVec2(it->min.x + 30 * s, it->max.y));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, MenuText,
                         ::testing::Values(TextCase{640, 576, false, "menu_640x576"},
                                           TextCase{1000, 640, false, "menu_1000x640"},
                                           TextCase{1280, 720, false, "menu_1280x720"},
                                           TextCase{1200, 800, false, "menu_1200x800"},
                                           TextCase{1440, 900, false, "menu_1440x900"},
                                           TextCase{1300, 600, true, "overlay_1300x600"},
                                           TextCase{1200, 1000, true, "overlay_1200x1000"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
