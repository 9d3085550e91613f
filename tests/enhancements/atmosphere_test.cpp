// Atmosphere effects: worked pixel values for each grade, scanlines, the
// phosphor mask, the vignette and the grain sequence; effects that are off
// or at zero change nothing; settings outside the menu's ranges; pictures
// larger than the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "frontend/frontend_state.h"
#include "presentation/effects/atmosphere.h"

namespace {

constexpr int kH = 144;

u32 rgb(u32 r, u32 g, u32 b) { return 0xFF000000u | r << 16 | g << 8 | b; }

class Atmosphere : public testing::Test {
protected:
    std::vector<u32> picture;

    void SetUp() override {
        off();
        atmosphere_reset();
    }
    void TearDown() override {
        off();
        atmosphere_reset();
    }
    static void off() {
        frontend.vignette_enabled = frontend.film_grain_enabled = frontend.scanlines_enabled = frontend.crt_mask_enabled = 0;
        frontend.vignette_intensity = frontend.grain_intensity = frontend.scanline_intensity = frontend.crt_mask_intensity = 0;
        frontend.color_grade_mode = 0;
    }
    void fill(int width, int height, u32 value) { picture.assign(static_cast<size_t>(width) * height + 8, value); }
    u32 at(int width, int x, int y) const { return picture[static_cast<size_t>(y * width + x)]; }
    void apply(int width, int height = kH) { atmosphere_apply(nullptr, picture.data(), width, height); }
    // One pixel through the effects.
    u32 one(u32 value) {
        fill(1, 1, value);
        apply(1, 1);
        return picture[0];
    }
};

TEST_F(Atmosphere, NothingActiveLeavesThePictureUntouched) {
    struct Case {
        u8 on;
        i32 intensity;
    };
    // Switched on at 0 (or below), or switched off at any intensity; alpha too is kept.
    for (const Case c : {Case{1, 0}, Case{1, -20}, Case{0, 100}, Case{2, 100}}) {
        frontend.vignette_enabled = frontend.film_grain_enabled = frontend.scanlines_enabled = frontend.crt_mask_enabled = c.on;
        frontend.vignette_intensity = frontend.grain_intensity = frontend.scanline_intensity = frontend.crt_mask_intensity =
            c.intensity;
        fill(336, kH, 0);
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<u32>(i * 2654435761u);
        const std::vector<u32> before = picture;
        apply(336);
        EXPECT_EQ(picture, before) << int(c.on) << " " << c.intensity;
        EXPECT_EQ(atmosphere_state.grain_seed, 0x12345678u);
    }
}

TEST_F(Atmosphere, GradesWorkedValues) {
    struct Case {
        i32 mode;
        u32 in, out;
    };
    const Case cases[] = {
        {4, rgb(255, 255, 255), rgb(255, 255, 255)},
        {4, rgb(255, 0, 0), rgb(76, 76, 76)},  // luma (30 * 255) / 100
        {3, rgb(0, 0, 0), rgb(25, 10, 0)},
        {3, rgb(255, 255, 255), rgb(255, 255, 235)},
        // Luma 124: red ((192 * 200 + 64 * 124) >> 8) - 5, green (217 * 100 + 38 * 124) >> 8,
        // blue ((204 * 50 + 51 * 124) >> 8) + 15.
        {1, rgb(200, 100, 50), rgb(176, 103, 79)},
        {1, rgb(0, 0, 0), rgb(0, 0, 15)},
        // Overlay with luma 124: 255 - 93 * 93 / 128, 112 * 112 / 128, 87 * 87 / 128.
        {2, rgb(200, 100, 50), rgb(188, 98, 59)},
        {2, rgb(255, 255, 255), rgb(255, 255, 255)},
        // Other modes grade nothing but still write opaque pixels.
        {5, 0x00C86432u, rgb(200, 100, 50)},
        {-1, 0x00C86432u, rgb(200, 100, 50)},
    };
    for (const Case& c : cases) {
        frontend.color_grade_mode = c.mode;
        EXPECT_EQ(one(c.in), c.out) << c.mode << " " << std::hex << c.in;
    }
}

TEST_F(Atmosphere, ScanlinesDarkenOddRowsOnly) {
    struct Case {
        i32 intensity;
        u32 odd;
    };
    // Factor 256 - intensity * 128 / 100: 218 at 30, 128 at 100 and above.
    const Case cases[] = {{30, rgb(170, 85, 42)}, {100, rgb(100, 50, 25)}, {1000, rgb(100, 50, 25)}, {INT_MAX, rgb(100, 50, 25)}};
    frontend.scanlines_enabled = 1;
    for (const Case& c : cases) {
        frontend.scanline_intensity = c.intensity;
        fill(160, kH, rgb(200, 100, 50));
        apply(160);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < 160; ++x)
                ASSERT_EQ(at(160, x, y), (y & 1) ? c.odd : rgb(200, 100, 50)) << c.intensity << " " << x << "," << y;
    }
}

TEST_F(Atmosphere, MaskKeepsOneChannelPerColumn) {
    frontend.crt_mask_enabled = 1;
    frontend.crt_mask_intensity = 100;  // the others scaled by 176 / 256
    fill(336, kH, rgb(200, 100, 50));
    apply(336);
    const u32 expected[3] = {rgb(200, 68, 34), rgb(137, 100, 34), rgb(137, 68, 50)};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 336; ++x) ASSERT_EQ(at(336, x, y), expected[x % 3]) << x << "," << y;
    frontend.crt_mask_intensity = 20;  // 240 / 256
    fill(3, 1, rgb(200, 100, 50));
    apply(3, 1);
    EXPECT_EQ(picture[0], rgb(200, 93, 46));
    EXPECT_EQ(picture[2], rgb(187, 93, 50));
}

TEST_F(Atmosphere, VignetteTable) {
    frontend.vignette_enabled = 1;
    frontend.vignette_intensity = 100;
    fill(160, kH, rgb(255, 255, 255));
    apply(160);
    // Never below 51/256 (the corner), 255/256 at the centre.
    EXPECT_EQ(atmosphere_state.vignette_table[0][0], 51);
    EXPECT_EQ(atmosphere_state.vignette_table[72][80], 255);
    u8 lowest = 255;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 160; ++x) lowest = std::min(lowest, atmosphere_state.vignette_table[y][x]);
    EXPECT_EQ(lowest, 51);
    EXPECT_EQ(at(160, 0, 0), rgb(50, 50, 50));
    EXPECT_EQ(at(160, 80, 72), rgb(254, 254, 254));

    // 1 - d / r * 0.45 at a quarter of the corner distance: 0.8875 -> 227; corner 0.55 -> 140.
    frontend.vignette_intensity = 45;
    fill(160, kH, rgb(200, 100, 50));
    apply(160);
    EXPECT_EQ(atmosphere_state.vignette_intensity, 45);
    EXPECT_EQ(atmosphere_state.vignette_table[36][40], 227);
    EXPECT_EQ(at(160, 40, 36), rgb(177, 88, 44));
    EXPECT_EQ(at(160, 0, 0), rgb(109, 54, 27));
    // Rebuilt for a wider picture, centred on it.
    fill(336, kH, rgb(200, 100, 50));
    apply(336);
    EXPECT_EQ(atmosphere_state.vignette_width, 336);
    EXPECT_EQ(atmosphere_state.vignette_table[72][168], 255);
    EXPECT_EQ(atmosphere_state.vignette_table[143][335], 142);
    // Intensities past the menu's range act as 100.
    frontend.vignette_intensity = 5000;
    fill(160, kH, rgb(255, 255, 255));
    apply(160);
    EXPECT_EQ(atmosphere_state.vignette_intensity, 100);
    EXPECT_EQ(at(160, 0, 0), rgb(50, 50, 50));
}

// The generator from its reset seed, one step per pixel in row order:
// seeds 0x0B719151, 0x6F47BDB6, 0x2E1D6AB7, 0x19946224, 0x25ECF18D,
// 0x7789FF42 give noise 30 * (seed % 51 - 25) / 25 = 22, 21, -21, -28, 21, -10.
TEST_F(Atmosphere, GrainSequence) {
    frontend.film_grain_enabled = 1;
    frontend.grain_intensity = 100;
    fill(6, 1, rgb(128, 128, 128));
    apply(6, 1);
    const int noise[6] = {22, 21, -21, -28, 21, -10};
    for (int i = 0; i < 6; ++i) {
        const u32 c = static_cast<u32>(128 + noise[i]);
        EXPECT_EQ(picture[i], rgb(c, c, c)) << i;
    }
    EXPECT_EQ(atmosphere_state.grain_seed, 0x7789FF42u);
}

// An independent generator (64-bit arithmetic) over whole frames: the seed
// carries on from frame to frame, noise is the same in all three channels
// and never beyond the amplitude.
TEST_F(Atmosphere, GrainCarriesOnAndStaysWithinItsAmplitude) {
    struct Case {
        i32 intensity;
        int amplitude;
    };
    frontend.film_grain_enabled = 1;
    u64 seed = 0x12345678u;
    for (const Case c : {Case{100, 30}, Case{25, 7}, Case{INT_MAX, 30}, Case{1, 0}}) {
        frontend.grain_intensity = c.intensity;
        for (int frame = 0; frame < 3; ++frame) {
            fill(256, kH, rgb(128, 128, 128));
            apply(256);
            int largest = 0;
            for (int i = 0; i < 256 * kH; ++i) {
                if (c.amplitude > 0) seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
                const int n = c.amplitude * (static_cast<int>(seed % 51) - 25) / 25;
                const u32 v = static_cast<u32>(128 + n);
                ASSERT_EQ(picture[i], rgb(v, v, v)) << c.intensity << " frame " << frame << " pixel " << i;
                largest = std::max(largest, n < 0 ? -n : n);
            }
            EXPECT_EQ(largest, c.amplitude);
            EXPECT_EQ(atmosphere_state.grain_seed, static_cast<u32>(seed));
        }
    }
}

// Grade, scanlines, mask, vignette, grain, in that order; negative values
// between the steps shift arithmetically (floor), and only the end clamps.
TEST_F(Atmosphere, EffectsInOrder) {
    // Sepia on black gives blue -20; scanlines at 30 make it (-20 * 218) >> 8 = -18 on
    // odd rows; the grain of seeds 1-8 (22, 21, -21, -28 | 21, -10, -26, -15) is added.
    frontend.color_grade_mode = 3;
    frontend.scanlines_enabled = 1;
    frontend.scanline_intensity = 30;
    frontend.film_grain_enabled = 1;
    frontend.grain_intensity = 100;
    fill(4, 2, rgb(0, 0, 0));
    apply(4, 2);
    const u32 expected[8] = {rgb(47, 32, 2), rgb(46, 31, 1), rgb(4, 0, 0),  rgb(0, 0, 0),
                             rgb(42, 29, 3), rgb(11, 0, 0),  rgb(0, 0, 0), rgb(6, 0, 0)};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(picture[i], expected[i]) << i;

    // Cold blue (176, 103, 79), scanlines (149, 87, 67), mask in column 1 at 20
    // (139, 87, 62), vignette 143 at (1, 1) with 45: (77, 48, 34).
    atmosphere_reset();
    frontend.color_grade_mode = 1;
    frontend.film_grain_enabled = 0;
    frontend.crt_mask_enabled = 1;
    frontend.crt_mask_intensity = 20;
    frontend.vignette_enabled = 1;
    frontend.vignette_intensity = 45;
    fill(160, kH, rgb(200, 100, 50));
    apply(160);
    EXPECT_EQ(atmosphere_state.vignette_table[1][1], 143);
    EXPECT_EQ(at(160, 1, 1), rgb(77, 48, 34));
}

TEST_F(Atmosphere, LargerPicturesAndBadArgumentsAreRefused) {
    frontend.color_grade_mode = 4;
    frontend.vignette_enabled = 1;
    frontend.vignette_intensity = 50;
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{337, 144}, Case{336, 145}, Case{1000, 1}, Case{0, 144}, Case{160, 0}, Case{-5, 144}}) {
        fill(400, 200, rgb(255, 0, 0));
        const std::vector<u32> before = picture;
        apply(c.width, c.height);
        EXPECT_EQ(picture, before) << c.width << "x" << c.height;
        EXPECT_EQ(atmosphere_state.vignette_width, 0);
    }
    atmosphere_apply(nullptr, nullptr, 160, kH);
    // The largest picture is accepted.
    fill(336, 144, rgb(255, 0, 0));
    apply(336, 144);
    EXPECT_EQ(at(336, 335, 143) & 0xFF, (76u * atmosphere_state.vignette_table[143][335]) >> 8);
}

TEST_F(Atmosphere, ResetRestoresTheSeedAndForgetsTheTable) {
    frontend.vignette_enabled = 1;
    frontend.vignette_intensity = 45;
    frontend.film_grain_enabled = 1;
    frontend.grain_intensity = 50;
    fill(160, kH, rgb(1, 2, 3));
    apply(160);
    atmosphere_reset();
    EXPECT_EQ(atmosphere_state.grain_seed, 0x12345678u);
    EXPECT_EQ(atmosphere_state.vignette_width, 0);
    EXPECT_EQ(atmosphere_state.vignette_height, 0);
    EXPECT_EQ(atmosphere_state.vignette_intensity, -1);
}

}  // namespace
