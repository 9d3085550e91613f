/*
 * Dims the picture outside a glow at its centre and a cone in the direction the player faces.
 * update_facing_direction sets the facing, and apply_flashlight picks the light map for it and
 * scales each pixel. The maps for all four facings are built together and kept in flashlight_state
 * with the size, angle and reach they were made for, so turning costs nothing and a changed value
 * triggers a rebuild. Scenes that exploring rejects are left as they are.
 */
#include "presentation/effects/flashlight.h"

#include <algorithm>
#include <cmath>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"

FlashlightState flashlight_state;
// The whole opening of the cone, so 65 means 32.5 degrees to each side. Both beam values may
// change at run time; the next lit frame notices and rebuilds.
i32 beam_angle_deg = 65;
i32 beam_reach_px = 140;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPiF = static_cast<float>(kPi);
constexpr float kGlowRadius = 16.0f;

// Direction of each facing's cone, y growing downwards.
constexpr float kFacingAngle[4] = {kPiF / 2, 3 * kPiF / 2, kPiF, 0.0f};

// Single precision throughout: the stored bytes truncate, so wider
// arithmetic could move a value across a step.
u8 light_value(float x, float y, float cx, float cy, float half_angle, float reach, float theta) {
    const float dx = x - cx, dy = y - cy;
    const float dist = std::sqrt(dx * dx + dy * dy);
    float v = 0.0f;
    if (dist < kGlowRadius) {
        // The glow ignores direction and falls from 1 at the centre towards 0.7 at its rim. At
        // distance 8 it is 0.85, stored as 216.
        v = 1.0f + dist * -0.0625f * 0.3f;
    } else if (dist < reach) {
        // The difference can pass a half turn and must be wrapped: straight up, atan2 gives -pi/2,
        // minus 3pi/2 is -2pi, which wraps to 0, the axis of the cone.
        float a = std::atan2(dy, dx) - theta;
        while (a > kPiF) a -= 2 * kPiF;
        while (a < -kPiF) a += 2 * kPiF;
        a = std::fabs(a);
        if (a < half_angle) {
            const float n = 1.0f - dist / reach;
            const float c = std::cos(a / half_angle * kPiF / 2);
            // Fades with distance as n to the power 1.5 and to 0 at the cone's edge. On the axis
            // at half the reach, n = 0.5 gives 0.354, stored as 90.
            v = n * std::sqrt(n) * c * c;
        }
    }
    return static_cast<u8>(std::min(std::max(v, 0.0f), 1.0f) * 255.0f);
}

void build_light_maps(int width, int height, int angle, int reach) {
    const float cx = width * 0.5f, cy = height * 0.5f;
    const float half_angle = static_cast<float>(angle * 0.5 * kPi / 180.0);
    const float r = static_cast<float>(reach);
    for (int d = 0; d < 4; ++d) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                flashlight_state.light_maps[d][y][x] = light_value(static_cast<float>(x), static_cast<float>(y), cx, cy,
                                                                   half_angle, r, kFacingAngle[d]);
            }
        }
    }
    flashlight_state.map_width = width;
    flashlight_state.map_height = height;
    flashlight_state.map_angle = angle;
    flashlight_state.map_reach = reach;
}

bool sprite_on_screen(const u8* oam) {
    for (int i = 0; i < 40; ++i) {
        // OAM holds y plus 16 and x plus 8. The byte arithmetic wraps, so a y of 0 becomes 240 and
        // fails the test; a sprite cut off by the top or left edge counts as hidden too.
        const u8 y = static_cast<u8>(oam[i * 4] - 16), x = static_cast<u8>(oam[i * 4 + 1] - 8);
        if (y <= 144 && x <= 160) return true;
    }
    return false;
}

// Exploration scenes only: LCD and sprites on, not the work-RAM bank of the
// menus and battles, no window over the top of the screen, a sprite shown.
bool exploring(const GuestContext* ctx) {
    if (!ctx->oam || !ctx->io) return false;
    const u8 lcdc = ctx->io[0x40];
    if (!(lcdc & 0x80) || !(lcdc & 0x02)) return false;
    if ((ctx->wram_bank & 7) == 2) return false;
    if ((lcdc & 0x20) && ctx->io[0x4B] <= 166 && ctx->io[0x4A] < 17) return false;
    return sprite_on_screen(ctx->oam);
}

}  // namespace

void flashlight_reset() {
    flashlight_state.facing = FACING_DOWN;
    flashlight_state.frame_counter = 0;
    // apply_flashlight refuses widths below 1, so width 0 matches no picture and forces a rebuild.
    flashlight_state.map_width = flashlight_state.map_height = 0;
    flashlight_state.map_angle = flashlight_state.map_reach = -1;
}

int update_facing_direction(u8 directions) {
    // A clear bit means pressed. The first match wins, so right and up together (0x0A) face right,
    // and with no direction pressed (0x0F) the old facing stays.
    if (!(directions & 0x01)) flashlight_state.facing = FACING_RIGHT;
    else if (!(directions & 0x02)) flashlight_state.facing = FACING_LEFT;
    else if (!(directions & 0x04)) flashlight_state.facing = FACING_UP;
    else if (!(directions & 0x08)) flashlight_state.facing = FACING_DOWN;
    return static_cast<int>(flashlight_state.facing);
}

void apply_flashlight(GuestContext* ctx, u32* picture, int width, int height) {
    if (!ctx || !picture || width < 1 || height < 1 || !frontend.flashlight_enabled) return;
    if (width > kLightMapWidth || height > kLightMapHeight || !exploring(ctx)) return;
    FlashlightState& s = flashlight_state;
    // Counts the frames that are lit, so the flicker pauses while the effect is off or the scene
    // does not qualify.
    s.frame_counter += 1;
    if (width != s.map_width || height != s.map_height || beam_angle_deg != s.map_angle || beam_reach_px != s.map_reach)
        build_light_maps(width, height, beam_angle_deg, beam_reach_px);

    const int flicker = frontend.flashlight_flicker == 1 ? 256 + static_cast<int>(std::sin(s.frame_counter * 0.35) * 8) : 256;
    // The settings file is not clamped: keep both to the menu's ranges, so
    // the products below stay small.
    const int darkness = std::clamp(frontend.ambient_darkness, 0, 100);
    const int intensity = std::clamp(frontend.flashlight_intensity, 10, 100);
    const int floor = darkness * 256 / 100;  // 0..256
    // Flicker runs from 248 to 264. The upper bound of 256 means that at full intensity it can dim
    // the beam but not brighten it.
    const int gain = std::clamp((intensity * 256 / 100 * flicker) >> 8, 0, 256);
    // Scales light into the room above floor. With floor 64 and gain 256, m is 49152: light 0
    // gives k = 64, and light 255 adds 191 for k = 255.
    const int m = (256 - floor) * gain;

    const u32 facing = s.facing & 3;
    for (int y = 0; y < height; ++y) {
        const u8* light = s.light_maps[facing][y];
        u32* row = picture + y * width;
        for (int x = 0; x < width; ++x) {
            // k stays at or below 256, so a channel shifted down by 8 cannot exceed 255.
            const u32 k = static_cast<u32>(std::min(floor + ((light[x] * m) >> 16), 256));
            const u32 p = row[x];
            const u32 r = (((p >> 16) & 0xFF) * k) >> 8, g = (((p >> 8) & 0xFF) * k) >> 8, b = ((p & 0xFF) * k) >> 8;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}
