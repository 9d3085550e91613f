// Widescreen in the window: config.ini's widescreen_mode reaches the real
// presenter through platform start-up; the frames of a test ROM go through
// the composer into the streaming texture and the software renderer, and
// what the renderer holds is read back. The texture and the viewport take
// the wide width, and the middle 160 columns of the picture are the picture
// unit's own frame, scaled. A mode switch between new frames recomposes the
// last frame at the new width on the next repeat.
#include <SDL.h>

#include <string>
#include <vector>

#include "core/guest_context.h"
#include "frontend/platform/display.h"
#include "frontend/settings/settings.h"
#include "platform/platform_fixture.h"
#include "presentation/effects/widescreen.h"
#include "presentation/presenter.h"
#include "support/rom_runner.h"

namespace {

constexpr int kWindowW = 800, kWindowH = 720;  // the start scale 5

int width_of_mode(int mode) { return mode == 1 ? 256 : (mode == 2 ? 336 : 160); }

struct Rect {
    int x, y, w, h;
};

// Pixel Perfect in an 800 x 720 window: the largest whole scale that fits.
Rect pixel_perfect(int picture_width) {
    const int k = std::max(1, std::min(kWindowW / picture_width, kWindowH / kGuestHeight));
    return {(kWindowW - picture_width * k) / 2, (kWindowH - kGuestHeight * k) / 2, picture_width * k, kGuestHeight * k};
}

std::vector<u32> read_back() {
    std::vector<u32> out(static_cast<size_t>(kWindowW) * kWindowH);
    EXPECT_EQ(SDL_RenderReadPixels(frontend.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), kWindowW * 4), 0)
        << SDL_GetError();
    return out;
}

// Checks the window against the picture unit's frame (middle columns) and
// the composed picture (every column), at a whole scale; black outside the
// viewport. Returns a description of the first differences, empty if none.
std::string check_window(const std::vector<u32>& window, const u32* frame, int picture_width) {
    const Rect v = pixel_perfect(picture_width);
    const int k = v.w / picture_width;
    const int side = (picture_width - kGuestWidth) / 2;
    std::string report;
    int bad = 0;
    auto note = [&](int x, int y, const char* what, u32 want, u32 have) {
        if (++bad > 6) return;
        char line[112];
        std::snprintf(line, sizeof line, " (%d,%d) %s want %08X have %08X;", x, y, what, want, have);
        report += line;
    };
    for (int y = 0; y < kWindowH; ++y) {
        for (int x = 0; x < kWindowW; ++x) {
            const u32 have = window[static_cast<size_t>(y) * kWindowW + x];
            const int dx = x - v.x, dy = y - v.y;
            if (dx < 0 || dy < 0 || dx >= v.w || dy >= v.h) {
                if (have != 0xFF000000u) note(x, y, "border", 0xFF000000u, have);
                continue;
            }
            const int px = dx / k, py = dy / k;
            const u32 composed = presenter.composed_frame[static_cast<size_t>(py) * picture_width + px];
            if (have != composed) note(x, y, "composed", composed, have);
            if (px >= side && px < side + kGuestWidth) {
                const u32 guest = frame[static_cast<size_t>(py) * kGuestWidth + (px - side)];
                if (have != guest) note(x, y, "guest", guest, have);
            }
        }
    }
    return bad ? std::to_string(bad) + " pixels differ:" + report : "";
}

int texture_width() {
    int w = 0, h = 0;
    EXPECT_EQ(SDL_QueryTexture(frontend.texture, nullptr, nullptr, &w, &h), 0) << SDL_GetError();
    EXPECT_EQ(h, kGuestHeight);
    return w;
}

void expect_presented_at(int mode, const u32* frame) {
    const int w = width_of_mode(mode);
    SCOPED_TRACE("widescreen_mode " + std::to_string(mode));
    EXPECT_EQ(widescreen_output_width(), w);
    EXPECT_EQ(presenter.composed_width, w);
    EXPECT_EQ(texture_width(), w);
    EXPECT_EQ(frontend.texture_width, w);
    const Rect v = pixel_perfect(w);
    EXPECT_EQ(frontend.viewport_x, v.x);
    EXPECT_EQ(frontend.viewport_y, v.y);
    EXPECT_EQ(frontend.viewport_width, v.w);
    EXPECT_EQ(frontend.viewport_height, v.h);
    EXPECT_EQ(check_window(read_back(), frame, w), "");
}

class WidescreenWindow : public PlatformTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        presenter.composed_valid = 0;
    }
};

TEST_P(WidescreenWindow, ConfigWidthReachesTextureViewportAndPicture) {
    ROM_RUNNER_REQUIRE_ROMS();
    const int mode = GetParam();
    write_file("config.ini", "[Display]\nwidescreen_mode=" + std::to_string(mode) + "\nscaling_mode=0\n");
    ASSERT_TRUE(platform_init(5));
    ASSERT_EQ(settings.widescreen_mode, mode) << "config.ini was not read";
    EXPECT_EQ(texture_width(), width_of_mode(mode)) << "start-up makes the texture at the configured width";

    rom_runner::RomSession rom;
    ASSERT_TRUE(rom.load("cgb-acid2/cgb-acid2.gbc", rom_runner::Model::Cgb)) << rom.error();
    frontend.ctx = rom.ctx();
    widescreen_cache_reset();
    // The frames as the run loop hands them over, each to the composer.
    for (int i = 0; i < 60; ++i) {
        rom.run_frame();
        present_new_frame(guest_framebuffer(rom.ctx()));
    }
    const std::vector<u32> frame(presenter.last_frame, presenter.last_frame + kGuestWidth * kGuestHeight);
    size_t shades = 0;
    for (u32 p : frame) shades += p != frame[0];
    ASSERT_GT(shades, 1000u) << "the test picture should not be flat";
    expect_presented_at(mode, frame.data());

    // Between new frames the mode changes; a repeat shows the last frame at
    // the new width, and once more back at native width.
    const i32 frames_before = presenter.guest_frame_counter;
    for (int next : {3 - mode, 0, mode}) {
        settings.widescreen_mode = next;
        present_repeat(guest_framebuffer(rom.ctx()));
        EXPECT_EQ(presenter.guest_frame_counter, frames_before) << "a repeat is no new frame";
        expect_presented_at(next, frame.data());
    }
    frontend.ctx = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Modes, WidescreenWindow, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& i) { return i.param == 1 ? "Wide256" : "Ultrawide336"; });

}  // namespace
