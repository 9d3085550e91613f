/*
 * Applies the picture effects in one pass over the pixels, in a fixed order: grade, scanlines,
 * mask, vignette, grain. atmosphere_apply reads the settings from frontend, turns them into
 * integer factors out of 256 and leaves early when there is nothing to do. atmosphere_state keeps
 * the vignette table, rebuilt when size or intensity changes, and the running grain seed. Channels
 * stay plain ints between the steps and are clamped once at the end.
 */
#include "presentation/effects/atmosphere.h"

#include <algorithm>

#include "frontend/frontend_state.h"

AtmosphereState atmosphere_state;

namespace {

constexpr u32 kGrainSeed = 0x12345678u;

// The intensity in force: 0 unless switched on, the settings file's value
// kept to the menu's 0..100.
int effect_intensity(u8 enabled, i32 intensity) { return enabled == 1 ? std::clamp(intensity, 0, 100) : 0; }

// Soft-light style blend of a channel with the luma.
int overlay(int a, int b) {
    // Pushes values away from the middle: 200 with 200 gives 255 - 55 * 55 / 128 = 232, while 50
    // with 50 gives 50 * 50 / 128 = 19.
    const int v = (a + b) / 2;
    return a + b > 255 ? 255 - (255 - v) * (255 - v) / 128 : v * v / 128;
}

void build_vignette(int width, int height, int intensity) {
    const float cx = width * 0.5f, cy = height * 0.5f;
    // The squared distance from centre to corner, so the ratio below is 1 in the top left corner.
    // At intensity 50 that corner gets 0.5, stored as 128; the lower bound 0.2 is stored as 51.
    const float r = cx * cx + cy * cy;
    const float k = static_cast<float>(intensity) / 100.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
            const float v = std::clamp(1.0f - (dx * dx + dy * dy) / r * k, 0.2f, 1.0f);
            // The centre would give 256, which does not fit a byte, so it is held at 255.
            atmosphere_state.vignette_table[y][x] = static_cast<u8>(std::min(255, static_cast<int>(v * 256.0f)));
        }
    }
    atmosphere_state.vignette_width = width;
    atmosphere_state.vignette_height = height;
    atmosphere_state.vignette_intensity = intensity;
}

void grade(i32 mode, int& r, int& g, int& b) {
    if (mode < GRADE_COLD_BLUE || mode > GRADE_MONOCHROME) return;
    const int y = (30 * r + 59 * g + 11 * b) / 100;
    switch (mode) {
    case GRADE_COLD_BLUE:
        // Results may leave 0..255: black becomes -5 in red and 15 in blue. The caller's clamp at
        // the end of the pixel brings them back.
        r = ((192 * r + 64 * y) >> 8) - 5;
        g = (217 * g + 38 * y) >> 8;
        b = ((204 * b + 51 * y) >> 8) + 15;
        break;
    case GRADE_BLEACH_BYPASS:
        r = overlay(r, y);
        g = overlay(g, y);
        b = overlay(b, y);
        break;
    case GRADE_SEPIA:
        r = y + 25;
        g = y + 10;
        b = y - 20;
        break;
    default:
        r = g = b = y;
        break;
    }
}

}  // namespace

void atmosphere_reset() {
    // A fixed seed makes the grain repeat from run to run. Width 0 and intensity -1 match no
    // accepted picture, so the next vignette rebuilds its table.
    atmosphere_state.grain_seed = kGrainSeed;
    atmosphere_state.vignette_width = atmosphere_state.vignette_height = 0;
    atmosphere_state.vignette_intensity = -1;
}

void atmosphere_apply(GuestContext*, u32* picture, int width, int height) {
    if (!picture || width <= 0 || height <= 0) return;
    // The vignette table is as large as the widest picture: nothing larger is touched.
    if (width > kAtmosphereMaxWidth || height > kAtmosphereMaxHeight) return;
    const int vignette = effect_intensity(frontend.vignette_enabled, frontend.vignette_intensity);
    const int grain = effect_intensity(frontend.film_grain_enabled, frontend.grain_intensity);
    const int scanlines = effect_intensity(frontend.scanlines_enabled, frontend.scanline_intensity);
    const int mask = effect_intensity(frontend.crt_mask_enabled, frontend.crt_mask_intensity);
    const i32 mode = frontend.color_grade_mode;
    if (vignette == 0 && grain == 0 && scanlines == 0 && mask == 0 && mode == GRADE_OFF) return;

    AtmosphereState& s = atmosphere_state;
    if (vignette > 0 && (width != s.vignette_width || height != s.vignette_height || vignette != s.vignette_intensity))
        build_vignette(width, height, vignette);
    // Scanlines at 100 give 128, half brightness; at 50 they give 192.
    const int line_factor = 256 - scanlines * 128 / 100;
    // Grain settings below 4 round down to amplitude 0, which skips the noise and leaves the seed
    // where it is.
    const int amplitude = grain * 30 / 100;
    const int mask_keep = 256 - mask * 80 / 100;

    for (int y = 0; y < height; ++y) {
        u32* row = picture + y * width;
        const bool odd = (y & 1) != 0;
        for (int x = 0; x < width; ++x) {
            int r = static_cast<int>((row[x] >> 16) & 0xFF), g = static_cast<int>((row[x] >> 8) & 0xFF),
                b = static_cast<int>(row[x] & 0xFF);
            grade(mode, r, g, b);
            // Channels may be negative here: the shifts are arithmetic.
            if (odd && scanlines > 0) {
                r = (r * line_factor) >> 8;
                g = (g * line_factor) >> 8;
                b = (b * line_factor) >> 8;
            }
            if (mask > 0) {
                // Column 0 keeps its red, column 1 its green and column 2 its blue; the other two
                // channels are dimmed to mask_keep, 176 of 256 at full strength.
                const int lit = x % 3;
                if (lit != 0) r = (r * mask_keep) >> 8;
                if (lit != 1) g = (g * mask_keep) >> 8;
                if (lit != 2) b = (b * mask_keep) >> 8;
            }
            if (vignette > 0) {
                const int t = s.vignette_table[y][x];
                r = (r * t) >> 8;
                g = (g * t) >> 8;
                b = (b * t) >> 8;
            }
            if (amplitude > 0) {
                // A 31-bit LCG; the multiply wraps in 32 bits.
                s.grain_seed = (s.grain_seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
                // The remainder 0..50 becomes -25..25, so noise stays within plus or minus
                // amplitude. One value for all three channels makes the grain grey.
                const int noise = amplitude * (static_cast<int>(s.grain_seed % 51) - 25) / 25;
                r += noise;
                g += noise;
                b += noise;
            }
            // Needed before packing, since a negative or oversized channel would spill into its
            // neighbours' bits.
            r = std::clamp(r, 0, 255);
            g = std::clamp(g, 0, 255);
            b = std::clamp(b, 0, 255);
            row[x] = 0xFF000000u | static_cast<u32>(r) << 16 | static_cast<u32>(g) << 8 | static_cast<u32>(b);
        }
    }
}
