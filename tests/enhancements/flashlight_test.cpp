// Flashlight: light values worked out by hand at the centre, in the glow,
// along and across the cone, at and past the reach; the darkness and gain
// arithmetic; the scene gates; facing; map rebuilds.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "presentation/effects/flashlight.h"

namespace {

// Drives apply_flashlight over a flat-coloured picture and compares single pixels with values
// worked out in advance. The fixture builds a context that passes the scene gates; the settings,
// beam shape and flashlight_state are globals, so SetUp and TearDown both put them back to fixed
// values. A typical test changes a setting, refills the picture, applies the light and reads
// pixels back with at(). The refill matters because the light is applied in place, so a second
// pass over the same pixels would darken them twice.
constexpr int kH = 144;
// A processed pixel comes out with alpha 0xFF, so it differs from this value even where its colour
// is unchanged.
constexpr u32 kPixel = 0x12C86432u;  // alpha 0x12, red 200, green 100, blue 50

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};

class Flashlight : public testing::Test {
protected:
    std::unique_ptr<GuestContext, CtxDeleter> ctx;
    std::vector<u32> picture;

    void SetUp() override {
        RuntimeOptions o{};
        o.model = 1;
        ctx.reset(guest_context_create(&o));
        ASSERT_TRUE(ctx);
        // An exploration scene: LCD and sprites on, one sprite on screen.
        ctx->io[0x40] = 0x82;
        ctx->wram_bank = 1;
        // OAM positions are offset by 16 rows and 8 columns, so 80, 80 puts sprite 0 at row 64,
        // column 72.
        ctx->oam[0] = 80;
        ctx->oam[1] = 80;
        // The reset must come before the facing call below: it sets facing to 0, which would undo
        // the turn to the right.
        flashlight_reset();
        beam_angle_deg = 65;
        beam_reach_px = 140;
        frontend.flashlight_enabled = 1;
        frontend.flashlight_intensity = 100;
        frontend.ambient_darkness = 25;
        frontend.flashlight_flicker = 0;
        (void)update_facing_direction(0xFE);  // right
        fill(160);
    }
    void TearDown() override {
        // These globals outlive the fixture, so a changed beam or setting would otherwise leak
        // into the next test of the program.
        frontend.flashlight_enabled = 0;
        frontend.flashlight_intensity = 0;
        frontend.ambient_darkness = 0;
        frontend.flashlight_flicker = 0;
        beam_angle_deg = 65;
        beam_reach_px = 140;
        flashlight_reset();
    }

    // Eight pixels follow the last row as a guard band. fill, apply and at must be given the same
    // width, because the picture is one flat array and the width is its stride.
    void fill(int width, u32 value = kPixel) { picture.assign(static_cast<size_t>(width) * kH + 8, value); }
    u32 at(int width, int x, int y) const { return picture[static_cast<size_t>(y * width + x)]; }
    void apply(int width = 160) { apply_flashlight(ctx.get(), picture.data(), width, kH); }
};

u32 rgb(u32 r, u32 g, u32 b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Light L from the map, then K = 64 + (L * 49152 >> 16) at darkness 25 and
// full gain; each channel (c * K) >> 8. Light values in single precision:
// centre 1.0 -> 255; glow at 8 pixels 0.85 -> 216; on the axis at 70 of 140
// pixels 0.5 * sqrt(0.5) -> 90; at (60, 11) off the axis 83; at 50 of 60
// pixels 17; at the reach and outside the cone 0.
struct LightCase {
    const char* name;
    int width, angle, reach;
    u8 directions;
    int x, y;
    u32 expected;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class FlashlightLight : public Flashlight, public testing::WithParamInterface<LightCase> {};

TEST_P(FlashlightLight, HandComputedPixels) {
    const LightCase& c = GetParam();
    beam_angle_deg = c.angle;
    beam_reach_px = c.reach;
    (void)update_facing_direction(c.directions);
    fill(c.width);
    apply(c.width);
    EXPECT_EQ(at(c.width, c.x, c.y), c.expected) << std::hex << at(c.width, c.x, c.y);
}

// Positions count from the picture's centre, (80, 72) at width 160. OutsideTheCone lies 20 right
// and 20 down, 45 degrees off the axis and so beyond half of 65, which is 32.5. OffAxis lies 60
// right and 11 down, about 10.4 degrees off and inside. On the axis K is 64 + 67 = 131, so red
// becomes 200 * 131 >> 8 = 102.
INSTANTIATE_TEST_SUITE_P(
    Points, FlashlightLight,
    testing::Values(LightCase{"Centre", 160, 65, 140, 0xFE, 80, 72, rgb(199, 99, 49)},
                    LightCase{"Glow", 160, 65, 140, 0xFE, 88, 72, rgb(176, 88, 44)},
                    LightCase{"AxisRight", 160, 65, 140, 0xFE, 150, 72, rgb(102, 51, 25)},
                    LightCase{"AxisDown", 160, 65, 140, 0xF7, 80, 142, rgb(102, 51, 25)},
                    LightCase{"AxisLeft", 160, 65, 140, 0xFD, 10, 72, rgb(102, 51, 25)},
                    LightCase{"AxisUp", 160, 65, 140, 0xFB, 80, 2, rgb(102, 51, 25)},
                    LightCase{"OffAxis", 160, 65, 140, 0xFE, 140, 83, rgb(98, 49, 24)},
                    LightCase{"NearTheReach", 160, 65, 60, 0xFE, 130, 72, rgb(59, 29, 14)},
                    LightCase{"AtTheReach", 160, 65, 60, 0xFE, 140, 72, rgb(50, 25, 12)},
                    LightCase{"OutsideTheCone", 160, 65, 140, 0xFE, 100, 92, rgb(50, 25, 12)},
                    LightCase{"BehindTheLight", 160, 65, 140, 0xFE, 10, 72, rgb(50, 25, 12)},
                    LightCase{"FacingAwayFromThePoint", 160, 65, 140, 0xFB, 150, 72, rgb(50, 25, 12)},
                    // Wider pictures centre the cone on themselves; rows keep their stride.
                    LightCase{"WideCentre", 256, 65, 140, 0xFE, 128, 72, rgb(199, 99, 49)},
                    LightCase{"WideAxis", 256, 65, 140, 0xFE, 198, 72, rgb(102, 51, 25)},
                    LightCase{"WideOldCentreIsDark", 256, 65, 140, 0xFE, 80, 30, rgb(50, 25, 12)},
                    // 0.6036 at 40 pixels down a 30 degree beam (L 153, K 178); 0.1668 at
                    // 36.87 degrees off a 120 degree beam (L 42, K 95).
                    LightCase{"NarrowBeam", 160, 30, 140, 0xF7, 80, 112, rgb(139, 69, 34)},
                    LightCase{"WideBeamEdge", 160, 120, 140, 0xF7, 110, 112, rgb(74, 37, 18)}),
    [](const testing::TestParamInfo<LightCase>& i) { return std::string(i.param.name); });

// Out-of-range settings must act like the nearest end: 0 and INT_MIN like brightness 10, INT_MAX
// like 100. Brightness 10 gives gain 256 * 10 / 100 = 25, so the centre gets K = 64 + (255 * 192 *
// 25 >> 16) = 64 + 18 = 82 and red 64. At darkness 0 the floor is 0 and K is the light itself: 90
// on the axis gives red 70.
TEST_F(Flashlight, IntensityAndDarknessAreKeptToTheMenuRanges) {
    struct Case {
        i32 intensity, darkness;
        u32 centre, axis, dark;
    };
    const Case cases[] = {
        // Gain 25 at the lowest brightness: K 82 at the centre, 70 on the axis, 64 in the dark.
        {10, 25, rgb(64, 32, 16), rgb(54, 27, 13), rgb(50, 25, 12)},
        {0, 25, rgb(64, 32, 16), rgb(54, 27, 13), rgb(50, 25, 12)},
        {INT_MIN, 25, rgb(64, 32, 16), rgb(54, 27, 13), rgb(50, 25, 12)},
        {100, 25, rgb(199, 99, 49), rgb(102, 51, 25), rgb(50, 25, 12)},
        {INT_MAX, 25, rgb(199, 99, 49), rgb(102, 51, 25), rgb(50, 25, 12)},
        // No floor: the dark is black; at 100 the floor is full light.
        {100, 0, rgb(199, 99, 49), rgb(70, 35, 17), rgb(0, 0, 0)},
        {100, -40, rgb(199, 99, 49), rgb(70, 35, 17), rgb(0, 0, 0)},
        {100, 100, rgb(200, 100, 50), rgb(200, 100, 50), rgb(200, 100, 50)},
        {100, INT_MAX, rgb(200, 100, 50), rgb(200, 100, 50), rgb(200, 100, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intensity << " " << c.darkness);
        frontend.flashlight_intensity = c.intensity;
        frontend.ambient_darkness = c.darkness;
        fill(160);
        apply();
        EXPECT_EQ(at(160, 80, 72), c.centre);
        EXPECT_EQ(at(160, 150, 72), c.axis);
        EXPECT_EQ(at(160, 100, 92), c.dark);
    }
}

// At darkness 100 the floor K is 256 and no span is left for the light, so c * 256 >> 8 returns
// each channel exactly.
TEST_F(Flashlight, FullDarknessFloorLeavesColoursAndSetsAlpha) {
    frontend.ambient_darkness = 100;
    fill(336);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<u32>(i * 2654435761u);
    const std::vector<u32> before = picture;
    apply(336);
    for (size_t i = 0; i < 336u * kH; ++i) ASSERT_EQ(picture[i], before[i] | 0xFF000000u) << i;
    for (size_t i = 336u * kH; i < picture.size(); ++i) EXPECT_EQ(picture[i], before[i]) << "past the picture";
}

// Flicker factor 256 + trunc(sin(n * 0.35) * 8) on frame n: 258, 261, 262
// for the first three, gain (217 * f) >> 8 = 218, 221, 222 at 85 percent.
TEST_F(Flashlight, FlickerFollowsTheFrameCounter) {
    frontend.flashlight_intensity = 85;
    frontend.flashlight_flicker = 1;
    // Gain 218 gives K = 64 + 162 = 226 and red 176. Gains 221 and 222 both truncate to K = 64 +
    // 165 = 229, so frames 2 and 3 share a colour.
    const u32 expected[] = {rgb(176, 88, 44), rgb(178, 89, 44), rgb(178, 89, 44)};
    for (u32 n = 1; n <= 3; ++n) {
        fill(160);
        apply();
        // The counter advances before the sine is taken, so the first frame uses n = 1, not 0.
        EXPECT_EQ(flashlight_state.frame_counter, n);
        EXPECT_EQ(at(160, 80, 72), expected[n - 1]) << n;
    }
}

// Gain 210..223 at 85 percent; at 100 percent the flicker only dims.
TEST_F(Flashlight, FlickerStaysWithinItsGain) {
    frontend.flashlight_flicker = 1;
    // The centre has light 255 and the source is white, so red is 255 * K >> 8. Gains 210 and 223
    // give 219 and 229; gains 248 and 256 give 248 and 254.
    auto centre_for_gain = [](int gain) { return (255u * static_cast<u32>(64 + ((255 * 192 * gain) >> 16))) >> 8; };
    for (i32 intensity : {85, 100}) {
        frontend.flashlight_intensity = intensity;
        const u32 low = centre_for_gain(intensity == 85 ? 210 : 248);
        const u32 high = centre_for_gain(intensity == 85 ? 223 : 256);
        // The sine repeats about every 18 frames, so 200 frames run through it about eleven times.
        for (int n = 0; n < 200; ++n) {
            fill(160, 0xFFFFFFFFu);
            apply();
            const u32 red = (at(160, 80, 72) >> 16) & 0xFF;
            ASSERT_GE(red, low) << intensity << " frame " << n;
            ASSERT_LE(red, high) << intensity << " frame " << n;
        }
    }
}

// Screens that are not exploration scenes are left alone, and the flicker
// does not advance.
struct GateCase {
    const char* name;
    std::function<void(GuestContext*)> change;
    int width, height;
    bool lit;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class FlashlightGate : public Flashlight, public testing::WithParamInterface<GateCase> {};

TEST_P(FlashlightGate, LightsOnlyExploration) {
    const GateCase& c = GetParam();
    // The NoOam case clears the context's pointer; it is kept here and put back before the fixture
    // destroys the context.
    u8* oam = ctx->oam;
    if (c.change) c.change(ctx.get());
    fill(336);
    const std::vector<u32> before = picture;
    apply_flashlight(ctx.get(), picture.data(), c.width, c.height);
    ctx->oam = oam;
    // The counter advances even with flicker switched off, as it is here, so it tells whether the
    // frame was processed at all.
    EXPECT_EQ(flashlight_state.frame_counter, c.lit ? 1u : 0u);
    EXPECT_EQ(picture != before, c.lit);
}

// Sets LCDC bit 5, window enable, with WX and WY. WX is the column plus 7, so 166 starts at the
// last column, 159, and 167 is just off the screen. A visible window starting at row 16 stops the
// light; one starting at row 17 does not.
auto window_at(u8 wx, u8 wy) {
    return [wx, wy](GuestContext* c) {
        c->io[0x40] |= 0x20;
        c->io[0x4B] = wx;
        c->io[0x4A] = wy;
    };
}

// Clearing OAM first removes the fixture's sprite 0. The one sprite goes into entry 39, the last
// of 40, so the gate must search the whole table to find it. The cases accept raw Y 16 and 160 and
// raw X 8 and 168, and refuse 161 and 169.
auto sprite_at(u8 y, u8 x) {
    return [y, x](GuestContext* c) {
        std::memset(c->oam, 0, kOamSize);
        c->oam[39 * 4] = y;
        c->oam[39 * 4 + 1] = x;
    };
}

// Bank field 10 is binary 1010, whose low three bits are 2, so it is refused just like bank 2.
INSTANTIATE_TEST_SUITE_P(
    Screens, FlashlightGate,
    testing::Values(GateCase{"Exploring", nullptr, 160, kH, true},
                    GateCase{"Ultrawide", nullptr, 336, kH, true},
                    GateCase{"Off", [](GuestContext*) { frontend.flashlight_enabled = 0; }, 160, kH, false},
                    GateCase{"TooWide", nullptr, 337, 100, false},
                    GateCase{"TooTall", nullptr, 100, 145, false},
                    GateCase{"NoWidth", nullptr, 0, kH, false},
                    GateCase{"NoHeight", nullptr, 160, 0, false},
                    GateCase{"LcdOff", [](GuestContext* c) { c->io[0x40] = 0x02; }, 160, kH, false},
                    GateCase{"SpritesOff", [](GuestContext* c) { c->io[0x40] = 0x80; }, 160, kH, false},
                    GateCase{"WorkRamBank2", [](GuestContext* c) { c->wram_bank = 2; }, 160, kH, false},
                    GateCase{"WorkRamBankField10", [](GuestContext* c) { c->wram_bank = 10; }, 160, kH, false},
                    GateCase{"WindowAtRow16", window_at(166, 16), 160, kH, false},
                    GateCase{"WindowAtRow17", window_at(166, 17), 160, kH, true},
                    GateCase{"WindowRightOfTheScreen", window_at(167, 0), 160, kH, true},
                    GateCase{"NoSpriteOnScreen", sprite_at(0, 0), 160, kH, false},
                    GateCase{"SpriteBelowTheScreen", sprite_at(161, 80), 160, kH, false},
                    GateCase{"SpriteRightOfTheScreen", sprite_at(80, 169), 160, kH, false},
                    GateCase{"LastSpriteAtTheBottomRightEdge", sprite_at(160, 168), 160, kH, true},
                    GateCase{"SpriteAtTheTopLeftEdge", sprite_at(16, 8), 160, kH, true},
                    GateCase{"NoOam", [](GuestContext* c) { c->oam = nullptr; }, 160, kH, false}),
    [](const testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

TEST_F(Flashlight, NullContextOrPictureDoesNothing) {
    apply_flashlight(nullptr, picture.data(), 160, kH);
    apply_flashlight(ctx.get(), nullptr, 160, kH);
    EXPECT_EQ(flashlight_state.frame_counter, 0u);
    EXPECT_EQ(picture[0], kPixel);
}

// With several directions held, right wins over up, and left and up each win over down. With none
// held the facing stays, so the order of the list matters: 0xFF and 0x0F expect 1 because 0xF3 set
// it just before. 0x0F also shows that the upper four bits are ignored.
TEST_F(Flashlight, FacingFollowsTheFirstHeldDirection) {
    struct Case {
        u8 directions;
        int facing;
    };
    // Active low: bit 0 right, 1 left, 2 up, 3 down.
    const Case cases[] = {{0xF7, 0}, {0xFB, 1}, {0xFD, 2}, {0xFE, 3}, {0xFA, 3},
                          {0xF3, 1}, {0xFF, 1}, {0x0F, 1}, {0xF5, 2}, {0xF0, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(update_facing_direction(c.directions), c.facing) << std::hex << int(c.directions);
        EXPECT_EQ(flashlight_state.facing, static_cast<u32>(c.facing));
    }
}

TEST_F(Flashlight, MapsAreRebuiltOnlyWhenTheirShapeChanges) {
    apply();
    EXPECT_EQ(flashlight_state.map_width, 160);
    EXPECT_EQ(flashlight_state.map_height, kH);
    EXPECT_EQ(flashlight_state.map_angle, 65);
    EXPECT_EQ(flashlight_state.map_reach, 140);
    // A map byte changed by hand survives while nothing changes shape.
    flashlight_state.light_maps[3][0][0] = 255;
    fill(160);
    apply();
    // Light 255 in the corner gives the centre's colour, which shows that the edited map was used
    // and not rebuilt. Index 3 is the map for facing right, the fixture's direction.
    EXPECT_EQ(at(160, 0, 0), rgb(199, 99, 49));
    beam_reach_px = 60;
    fill(160);
    apply();
    EXPECT_EQ(flashlight_state.map_reach, 60);
    EXPECT_EQ(at(160, 0, 0), rgb(50, 25, 12));
    EXPECT_EQ(at(160, 130, 72), rgb(59, 29, 14));
}

TEST_F(Flashlight, ResetStartsOver) {
    apply();
    (void)update_facing_direction(0xFB);
    flashlight_reset();
    EXPECT_EQ(flashlight_state.facing, 0u);
    EXPECT_EQ(flashlight_state.frame_counter, 0u);
    EXPECT_EQ(flashlight_state.map_width, 0);
    EXPECT_EQ(flashlight_state.map_height, 0);
    // No beam angle or reach used here equals -1, so the stored shape cannot match and the next
    // apply has to build the maps.
    EXPECT_EQ(flashlight_state.map_angle, -1);
    EXPECT_EQ(flashlight_state.map_reach, -1);
    EXPECT_EQ(beam_angle_deg, 65);
    EXPECT_EQ(beam_reach_px, 140);
}

}  // namespace
