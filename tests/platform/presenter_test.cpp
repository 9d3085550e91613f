// The presenter on the real software renderer: a test ROM's frame read back
// pixel for pixel in every scaling mode, the DMG palette swap, the present
// gate, the window title, the music poll and the timings.
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "diagnostics/frame_dumps.h"
#include "frontend/platform/display.h"
#include "platform_fixture.h"
#include "presentation/presenter.h"
#include "support/rom_runner.h"

namespace {

// The composition lives for the process; each test starts without one.
class Presenter : public PlatformTest {
protected:
    // The base SetUp goes first because it makes the scratch folder and sets the SDL drivers that
    // platform_init reads. The two fields cleared here are globals, so a palette chosen by one
    // test would otherwise recolour the next one's picture.
    void SetUp() override {
        PlatformTest::SetUp();
        presenter.composed_valid = 0;
        frontend.palette_idx = 0;
    }
};

constexpr int kW = kGuestWidth, kH = kGuestHeight;

// A null rectangle reads the whole output, so w and h must match its real size or the rows would
// not line up. The pitch is in bytes, four per ARGB8888 pixel. A failed read is recorded with
// SDL's message and the zero-filled vector is still returned.
std::vector<u32> read_back(int w, int h) {
    std::vector<u32> out(static_cast<size_t>(w) * h);
    EXPECT_EQ(SDL_RenderReadPixels(frontend.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4), 0)
        << SDL_GetError();
    return out;
}

// What SDL's software renderer draws for a nearest-scaled copy of the picture
// into the viewport on black: each window pixel takes the picture pixel under
// its centre, stepped in 16.16 fixed point.
std::vector<u32> expected_window(const u32* picture, int w, int h) {
    // Starting from opaque black means the bars around a smaller viewport need no drawing of their
    // own.
    std::vector<u32> out(static_cast<size_t>(w) * h, 0xFF000000u);
    const int vx = frontend.viewport_x, vy = frontend.viewport_y;
    const u32 vw = static_cast<u32>(frontend.viewport_width), vh = static_cast<u32>(frontend.viewport_height);
    // For an 800-wide viewport incx is (160 << 16) / 800 = 13107. Adding half a step gives 58981
    // at dx 4, still picture column 0, and 72088 at dx 5, which is column 1. The division must
    // round down as it does here, because the error adds up across a row.
    const u32 incx = (static_cast<u32>(kW) << 16) / vw, incy = (static_cast<u32>(kH) << 16) / vh;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = x - vx, dy = y - vy;
            // Pixels outside the viewport keep the black. When the viewport starts left of or
            // above the window, dx or dy is already positive at the first window pixel, so the
            // cut-off part of the picture is skipped.
            if (dx < 0 || dy < 0 || dx >= static_cast<int>(vw) || dy >= static_cast<int>(vh)) continue;
            const u32 sx = (incx / 2 + static_cast<u32>(dx) * incx) >> 16;
            const u32 sy = (incy / 2 + static_cast<u32>(dy) * incy) >> 16;
            out[static_cast<size_t>(y) * w + x] = picture[sy * kW + sx];
        }
    }
    return out;
}

// Returns an empty text when the pictures match, so a test compares it with "" and a failure
// prints where they part. All differences are counted but six at most are listed. With w 160,
// index 325 is reported as (5,2). The loop runs over want, so have must be at least as long.
std::string first_differences(const std::vector<u32>& want, const std::vector<u32>& have, int w) {
    std::string report;
    int bad = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == have[i]) continue;
        if (++bad <= 6) {
            char line[80];
            std::snprintf(line, sizeof line, " (%d,%d) want %08X have %08X;", static_cast<int>(i % w),
                          static_cast<int>(i / w), want[i], have[i]);
            report += line;
        }
    }
    return bad ? std::to_string(bad) + " pixels differ:" + report : "";
}

TEST_F(Presenter, TestRomFrameReadBackInEveryScalingMode) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession rom;
    ASSERT_TRUE(rom.load("dmg-acid2/dmg-acid2.gb", rom_runner::Model::Dmg)) << rom.error();
    for (int i = 0; i < 60; ++i) rom.run_frame();
    const u32* frame = guest_framebuffer(rom.ctx());
    ASSERT_NE(frame, nullptr);
    std::vector<u32> picture(frame, frame + kW * kH);
    size_t shades = 0;
    // Counts the pixels that differ from the first one. A flat picture would match under any
    // scaling, even one that sampled the wrong pixels, so more than 1000 must differ.
    for (u32 p : picture) shades += p != picture[0];
    ASSERT_GT(shades, 1000u) << "the test picture should not be flat";

    ASSERT_TRUE(platform_init(5));
    // 640x432 gives whole scales per axis; 500x360 fractional ones, and a
    // fill that overhangs the window.
    for (const auto& size : {std::array<int, 2>{640, 432}, std::array<int, 2>{500, 360}}) {
        SDL_SetWindowSize(frontend.window, size[0], size[1]);
        for (int mode = 0; mode < 4; ++mode) {
            frontend.scaling_mode = mode;
            // The viewport depends on both the window size and the scaling mode, so it is worked
            // out again after either changes and before the present. expected_window reads the
            // same viewport fields, so this test proves the drawing inside the viewport, not the
            // choice of viewport.
            viewport_update();
            present_new_frame(picture.data());
            const std::vector<u32> have = read_back(size[0], size[1]);
            EXPECT_EQ(first_differences(expected_window(picture.data(), size[0], size[1]), have, size[0]), "")
                << "mode " << mode << " at " << size[0] << "x" << size[1];
        }
    }
}

const u32 kGreens[4] = {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u};

// The four greens, each also one bit off, and a colour that is no green.
std::vector<u32> green_test_frame() {
    std::vector<u32> f(kW * kH, 0xFF123456u);
    for (int k = 0; k < 4; ++k) {
        f[k] = kGreens[k];
        // Flips the lowest bit of the green channel, so 0xFFE0F8D0 becomes 0xFFE0F9D0. Pixels 0 to
        // 3 hold the exact greens and 4 to 7 these neighbours, which shows that the swap needs an
        // exact match.
        f[4 + k] = kGreens[k] ^ 0x00000100u;
    }
    return f;
}

TEST_F(Presenter, PaletteSwapRecoloursExactlyTheFourGreens) {
    ASSERT_TRUE(platform_init(5));
    const std::vector<u32> f = green_test_frame();
    struct Row {
        i32 palette;
        u32 want[4];
    };
    const Row rows[] = {
        {0, {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u}},
        {1, {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u}},
        {2, {0xFFFFB000u, 0xFFCB4F0Eu, 0xFF800000u, 0xFF330000u}},
        {3, {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u}},   // outside the table: unchanged
        {-1, {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u}},  // likewise
    };
    for (const Row& r : rows) {
        // The palette is read at each present, so the same source frame can be shown under every
        // row without a restart. The source is const and stays in its own greens; the new colours
        // appear in composed_frame.
        frontend.palette_idx = r.palette;
        present_new_frame(f.data());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(presenter.composed_frame[k], r.want[k]) << "palette " << r.palette << " green " << k;
            EXPECT_EQ(presenter.composed_frame[4 + k], f[4 + k]) << "near-green " << k;
        }
        EXPECT_EQ(presenter.composed_frame[kW * kH - 1], 0xFF123456u);
        EXPECT_EQ(read_back(800, 720)[0], r.want[0]);  // and that is what the window shows
    }
    // Only the native display mode is recoloured.
    frontend.palette_idx = 1;
    // Palette 1 would turn the first pixel white, so finding the plain green shows that the
    // display mode switched the swap off. The mode is put back afterwards because settings is
    // shared by the whole process.
    settings.widescreen_mode = 1;
    present_new_frame(f.data());
    EXPECT_EQ(presenter.composed_frame[0], kGreens[0]);
    settings.widescreen_mode = 0;
}

// A monochrome test ROM's real frame on the DMG model: every one of the
// picture unit's four shades takes the palette row's colour of its column,
// in the composition and in the window.
TEST_F(Presenter, PaletteSwapRecoloursARealDmgFrame) {
    ROM_RUNNER_REQUIRE_ROMS();
    rom_runner::RomSession rom;
    ASSERT_TRUE(rom.load("dmg-acid2/dmg-acid2.gb", rom_runner::Model::Dmg)) << rom.error();
    for (int i = 0; i < 60; ++i) rom.run_frame();
    const u32* frame = guest_framebuffer(rom.ctx());
    ASSERT_NE(frame, nullptr);
    const std::vector<u32> picture(frame, frame + kW * kH);
    // These are not the values in kGreens: the lightest is 0xFFE6F6CD here and 0xFFE0F8D0 there.
    // The swap has to know both sets, and a change to the picture unit's colours must be repeated
    // here.
    const u32 shades[4] = {0xFFE6F6CDu, 0xFF73BD62u, 0xFF319C52u, 0xFF081010u};
    std::array<int, 4> used{};
    for (u32 p : picture) {
        const u32* k = std::find(shades, shades + 4, p);
        // find returns shades + 4 for an unknown colour. Stopping here keeps that from being used
        // as an index, both into used below and later into the palette rows.
        ASSERT_NE(k, shades + 4) << std::hex << p << " is no DMG shade";
        used[static_cast<size_t>(k - shades)] += 1;
    }
    // A shade missing from the picture would leave its palette column untested.
    for (int k = 0; k < 4; ++k) ASSERT_GT(used[k], 0) << "shade " << k << " is not in the picture";

    ASSERT_TRUE(platform_init(1));
    frontend.scaling_mode = 0;
    viewport_update();
    const u32 rows[2][4] = {{0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u},
                            {0xFFFFB000u, 0xFFCB4F0Eu, 0xFF800000u, 0xFF330000u}};
    for (i32 palette : {1, 2}) {
        frontend.palette_idx = palette;
        present_new_frame(picture.data());
        std::vector<u32> want(picture.size());
        for (size_t i = 0; i < picture.size(); ++i) {
            // Palette 1 is rows[0], because palette 0 changes nothing and has no row here. A pixel
            // of 0xFFE6F6CD is shade 0, so under palette 2 it must become rows[1][0], 0xFFFFB000.
            want[i] = rows[palette - 1][std::find(shades, shades + 4, picture[i]) - shades];
            ASSERT_EQ(presenter.composed_frame[i], want[i]) << "palette " << palette << " pixel " << i;
        }
        int w = 0, h = 0;
        // The output size is asked for rather than assumed, so the expected picture and the one
        // read back cover the same area.
        SDL_GetRendererOutputSize(frontend.renderer, &w, &h);
        EXPECT_EQ(first_differences(expected_window(want.data(), w, h), read_back(w, h), w), "")
            << "palette " << palette;
    }
}

TEST_F(Presenter, BlankBeforeTheFirstFrameIsTheLightestGreen) {
    ASSERT_TRUE(platform_init(5));
    frontend.palette_idx = 1;
    present_blank();
    // A blank counts as a present but not as a guest frame. blank_frame keeps the unswapped green,
    // and only the composition made from it is recoloured.
    EXPECT_EQ(presenter.guest_frame_counter, 0);
    EXPECT_EQ(presenter.present_count, 1u);
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(presenter.blank_frame[i], 0xFFE0F8D0u) << i;
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(presenter.composed_frame[i], 0xFFFFFFFFu) << i;  // swapped to white
    // Window pixel (400,400) at five times scale is picture column 80, row 80, well inside the
    // picture.
    EXPECT_EQ(read_back(800, 720)[400 * 800 + 400], 0xFFFFFFFFu);
}

TEST_F(Presenter, RepeatShowsTheUnfinishedFrameUntilOneIsFinished) {
    ASSERT_TRUE(platform_init(5));
    std::vector<u32> unfinished(kW * kH, 0xFF00FF00u);
    // With no finished frame to repeat, the picture handed in is shown. Once one has been
    // presented, the argument is ignored and the kept frame is used, for blanks as well.
    present_repeat(unfinished.data());
    EXPECT_EQ(read_back(800, 720)[0], 0xFF00FF00u);
    EXPECT_EQ(presenter.guest_frame_counter, 0);

    std::vector<u32> first(kW * kH, 0xFF0000FFu);
    present_new_frame(first.data());
    EXPECT_EQ(presenter.guest_frame_counter, 1);
    present_repeat(unfinished.data());  // now the last finished frame
    EXPECT_EQ(read_back(800, 720)[0], 0xFF0000FFu);
    present_blank();
    EXPECT_EQ(read_back(800, 720)[0], 0xFF0000FFu);
    // The four are the first repeat, the new frame, the second repeat and the blank. The null
    // frames that follow move neither counter, whichever flag is passed.
    EXPECT_EQ(presenter.present_count, 4u);

    present_frame(nullptr, true);
    present_frame(nullptr, false);
    EXPECT_EQ(presenter.present_count, 4u);
    EXPECT_EQ(presenter.guest_frame_counter, 1);
}

TEST_F(Presenter, UnfocusedFramesCountButDrawNothing) {
    ASSERT_TRUE(platform_init(5));
    std::vector<u32> f(kW * kH, 0xFF445566u);
    frontend.focus_paused = 1;
    for (int i = 0; i < 60; ++i) present_new_frame(f.data());
    // The guest goes on counting while unfocused, but the title, the timings and the composition
    // stay as they were. The sixty focused frames below therefore end at Frame 120, not 60.
    EXPECT_EQ(presenter.guest_frame_counter, 60);
    EXPECT_STREQ(SDL_GetWindowTitle(frontend.window), "Vesperhollow Plinthos");
    FrameTimings t{};
    frame_timing_get(&t);
    EXPECT_EQ(t.render_ms, 0.0);
    EXPECT_EQ(t.upload_ms, 0.0);
    EXPECT_EQ(presenter.composed_valid, 0);

    frontend.focus_paused = 0;
    for (int i = 0; i < 60; ++i) present_new_frame(f.data());
    EXPECT_STREQ(SDL_GetWindowTitle(frontend.window), "Plinthos - Frame 120");
    frame_timing_get(&t);
    EXPECT_GT(t.render_ms, 0.0);
    EXPECT_GE(t.render_ms, t.present_ms);
    EXPECT_GT(presenter.render_ms_total, 0.0);
    while (presenter.present_count % 30 != 29) present_repeat(f.data());
    // The loop above stops at a remainder of 29, so this repeat brings present_count to a multiple
    // of 30, where the title gains its mark. The frame number stays at 120 because repeats are not
    // guest frames.
    present_repeat(f.data());
    EXPECT_STREQ(SDL_GetWindowTitle(frontend.window), "Plinthos - Frame 120 (Working...)");
}

TEST_F(Presenter, StartingTitleBeforeTheFirstFrame) {
    ASSERT_TRUE(platform_init(5));
    for (int i = 0; i < 60; ++i) present_blank();
    EXPECT_STREQ(SDL_GetWindowTitle(frontend.window), "Plinthos - Starting... (2)");
}

TEST_F(Presenter, RenderResetRecreatesTheTexture) {
    ASSERT_TRUE(platform_init(5));
    std::vector<u32> f(kW * kH, 0xFF778899u);
    // The reset is handled inside the next present, which clears the flag and still shows the
    // frame it was given.
    frontend.render_reset = 1;
    present_new_frame(f.data());
    EXPECT_EQ(frontend.render_reset, 0);
    EXPECT_EQ(read_back(800, 720)[0], 0xFF778899u);
}

TEST_F(Presenter, MusicTrackFollowsAnIdThatHolds) {
    ASSERT_TRUE(platform_init(5));
    GuestContext* ctx = guest_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->wram, nullptr);
    frontend.ctx = ctx;
    frontend.enable_music_pack.store(1);
    std::vector<u32> f(kW * kH, 0xFF000000u);
    ctx->wram[0xE8C] = 7;
    present_new_frame(f.data());
    // The first sight of a new id stores it with a count of zero, and each further new frame with
    // the same id adds one. Twelve frames after the change to 9 would give twelve, but the count
    // stops at eight.
    EXPECT_EQ(presenter.music_last_id, 7);
    EXPECT_EQ(presenter.music_stable_frames, 0);
    for (int i = 0; i < 5; ++i) present_new_frame(f.data());
    ctx->wram[0xE8C] = 9;  // a flicker restarts the count
    present_new_frame(f.data());
    EXPECT_EQ(presenter.music_stable_frames, 0);
    for (int i = 0; i < 12; ++i) present_new_frame(f.data());
    EXPECT_EQ(presenter.music_last_id, 9);
    EXPECT_EQ(presenter.music_stable_frames, 8);  // held at eight
    present_repeat(f.data());                     // repeats do not poll
    frontend.enable_music_pack.store(0);
    // The pointer is cleared before the context is destroyed, because TearDown still has to shut
    // the platform down and must not find a freed context in frontend.
    frontend.ctx = nullptr;
    guest_context_destroy(ctx);
}

TEST_F(Presenter, HeadlessPresentsCountOnly) {
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));
    std::vector<u32> f(kW * kH, 0xFF010203u);
    present_new_frame(f.data());
    EXPECT_EQ(presenter.guest_frame_counter, 1);
    EXPECT_EQ(presenter.last_frame_valid, 1);
    platform_shutdown();
    ASSERT_TRUE(platform_init(5));  // a new start clears the counters
    EXPECT_EQ(presenter.guest_frame_counter, 0);
    EXPECT_EQ(presenter.present_count, 0u);
    EXPECT_EQ(presenter.last_frame_valid, 0);
}

// Headless, the kept picture is seen only in present-frame dumps: a repeat
// dumps the last new frame as it was presented, even after its source has
// moved on, and not the unfinished picture it is handed.
TEST_F(Presenter, HeadlessRepeatDumpsTheLastNewFrameAsPresented) {
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));
    dump_present_frames_set("1");
    std::vector<u32> f(kW * kH, 0xFF010203u);
    // The last pixel differs from the rest, so the dump check also proves that the picture is
    // written to its very end and in order.
    f[kW * kH - 1] = 0xFF405060u;
    present_new_frame(f.data());
    std::fill(f.begin(), f.end(), 0xFFFFFFFFu);  // the next frame being drawn
    present_repeat(f.data());
    present_blank();
    dump_present_frames_set("");
    EXPECT_EQ(presenter.present_count, 3u);
    for (const char* name : {"screenshot_guest_00001_present_000001.ppm", "screenshot_guest_00001_present_000002.ppm",
                             "screenshot_guest_00001_present_000003.ppm"}) {
        SCOPED_TRACE(name);
        std::ifstream in(name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string header = "P6\n160 144\n255\n";
        // The header is 15 bytes and the pixels 160 * 144 * 3 = 69120, so each dump is 69135
        // bytes. The alpha byte is dropped, and 0xFF010203 is stored as 01 02 03.
        ASSERT_EQ(bytes.size(), header.size() + kW * kH * 3u);
        ASSERT_EQ(bytes.compare(0, header.size(), header), 0);
        for (int i = 0; i < kW * kH - 1; ++i) {
            ASSERT_EQ(bytes.compare(header.size() + i * 3u, 3, "\x01\x02\x03"), 0) << i;
        }
        EXPECT_EQ(bytes.compare(bytes.size() - 3, 3, "\x40\x50\x60"), 0);
    }
}

}  // namespace
