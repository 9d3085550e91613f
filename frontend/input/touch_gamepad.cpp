/*
 * Tracks fingers on the on-screen gamepad, works out which buttons they cover and draws the
 * overlay. touch_handle_event stores a button mask per finger and rebuilds their union in
 * touch_controls.buttons, which the nibble functions, the dash test and the drawing code read. Hit
 * testing and drawing both take their positions from touch_layout, so a moved control stays
 * aligned with its touch area as long as both get the same output size.
 */
#include "frontend/input/touch_gamepad.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

TouchControls touch_controls;

namespace {

// Compares squared distances, which needs no square root; a point exactly on the edge counts as
// inside.
bool within(float px, float py, TouchPoint c, float radius) {
    const float dx = px - c.x, dy = py - c.y;
    return dx * dx + dy * dy <= radius * radius;
}

bool pressed(u32 bit) { return (touch_controls.buttons & bit) != 0; }

// Wraps the renderer for the overlay's simple shapes. The point list is a member so that its
// storage is reused from one disc to the next.
struct Painter {
    SDL_Renderer* r;
    std::vector<SDL_FPoint> points;

    void colour(u8 red, u8 green, u8 blue, u8 alpha) { SDL_SetRenderDrawColor(r, red, green, blue, alpha); }
    // Point by point: the ring is the outer two pixels of the disc.
    void round(TouchPoint c, float radius, bool ring_only) {
        const int rad = static_cast<int>(radius);
        if (rad < 1) return;
        // For radius 10 the disc takes squared distances up to 100 and the ring those from 64 to
        // 100. The fractional part of the radius is dropped first.
        const int inner = (rad - 2) * (rad - 2), outer = rad * rad;
        points.clear();
        for (int dy = -rad; dy <= rad; ++dy) {
            for (int dx = -rad; dx <= rad; ++dx) {
                const int d = dx * dx + dy * dy;
                if (d <= outer && (!ring_only || d >= inner))
                    points.push_back({c.x + static_cast<float>(dx), c.y + static_cast<float>(dy)});
            }
        }
        SDL_RenderDrawPointsF(r, points.data(), static_cast<int>(points.size()));
    }
    void disc(TouchPoint c, float radius) { round(c, radius, false); }
    void ring(TouchPoint c, float radius) { round(c, radius, true); }
    void fill(float x, float y, float w, float h) {
        const SDL_FRect rect{x, y, w, h};
        SDL_RenderFillRectF(r, &rect);
    }
    void line(float x0, float y0, float x1, float y1) { SDL_RenderDrawLineF(r, x0, y0, x1, y1); }
};

}  // namespace

TouchLayout touch_layout(int width, int height) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    TouchLayout l{};
    l.s = std::max(0.6f, std::min(W, H) / 480.0f * touch_controls.scale);
    // A square output counts as landscape.
    l.portrait = height > width;
    const float s = l.s;
    if (l.portrait) {
        l.show_hide = {40 * s, 0.48f * H};
        l.menu = {W - 40 * s, 0.48f * H};
        l.dpad = {0.28f * W, 0.70f * H};
        l.a = {0.82f * W, 0.66f * H};
        l.b = {0.65f * W, 0.74f * H};
        l.dash = {0.65f * W, 0.58f * H};
        l.select = {0.38f * W, 0.9f * H};
        l.start = {0.62f * W, 0.9f * H};
    } else {
        l.show_hide = {40 * s, 35 * s};
        l.menu = {W - 40 * s, 35 * s};
        l.dpad = {95 * s, H - 95 * s};
        l.a = {W - 55 * s, H - 110 * s};
        l.b = {W - 125 * s, H - 55 * s};
        l.dash = {W - 125 * s, H - 130 * s};
        l.select = {0.38f * W, H - 30 * s};
        l.start = {0.62f * W, H - 30 * s};
    }
    return l;
}

bool touch_gamepad_active() {
    const TouchControls& t = touch_controls;
    return t.enabled == 1 && t.show && !(t.auto_hide == 1 && t.controller_in_use);
}

// Returns a mask because one finger can cover several controls, such as two directions on a
// diagonal. The two corner buttons are tested first and return alone. They also come before the
// activity check, so that a hidden gamepad can be shown again.
u32 touch_hit_test(float x, float y, int width, int height) {
    const TouchLayout l = touch_layout(width, height);
    const float s = l.s;
    const float px = x * static_cast<float>(width), py = y * static_cast<float>(height);
    if (within(px, py, l.show_hide, 28 * s)) return TOUCH_SHOW_HIDE;
    if (within(px, py, l.menu, 28 * s)) return TOUCH_MENU;
    if (!touch_gamepad_active()) return 0;

    u32 mask = 0;
    const float dx = px - l.dpad.x, dy = py - l.dpad.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // The middle 16 * s is a dead zone, where the angle would jump at the slightest movement. The
    // outer limit lies 10 * s beyond the drawn disc, so a thumb may stray a little.
    if (distance >= 16 * s && distance <= 85 * s) {
        const double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;  // y grows downward
        // Each direction spans 135 degrees, so neighbours overlap by 45 degrees around the
        // diagonals. An angle of 0 gives right alone, and -45 gives up and right together.
        if (a >= -157.5 && a <= -22.5) mask |= TOUCH_UP;
        if (a >= 22.5 && a <= 157.5) mask |= TOUCH_DOWN;
        if (std::fabs(a) >= 112.5) mask |= TOUCH_LEFT;
        if (std::fabs(a) <= 67.5) mask |= TOUCH_RIGHT;
    }
    if (within(px, py, l.a, 38 * s)) mask |= TOUCH_A;
    if (within(px, py, l.b, 38 * s)) mask |= TOUCH_B;
    if (within(px, py, l.dash, 38 * s)) mask |= TOUCH_DASH;
    for (const auto& [centre, bit] : {std::pair{l.select, TOUCH_SELECT}, std::pair{l.start, TOUCH_START}}) {
        // The touch area is 80 by 48 units of s, larger than the 54 by 18 bar that is drawn.
        if (std::fabs(px - centre.x) < 40 * s && std::fabs(py - centre.y) < 24 * s) mask |= bit;
    }
    return mask;
}

// Follows each finger from touch-down to release in a slot of its own. The controller flag is
// updated even while the gamepad is disabled, and before any hit test, so the touch that ends
// auto-hide can already press a button.
void touch_handle_event(const SDL_Event& ev, int width, int height) {
    TouchControls& t = touch_controls;
    const bool finger = ev.type == SDL_FINGERDOWN || ev.type == SDL_FINGERUP || ev.type == SDL_FINGERMOTION;
    if (ev.type == SDL_CONTROLLERAXISMOTION || ev.type == SDL_CONTROLLERBUTTONDOWN) t.controller_in_use = 1;
    if (finger) t.controller_in_use = 0;
    if (t.enabled != 1 || !finger) return;

    const i64 id = static_cast<i64>(ev.tfinger.fingerId);
    TouchFinger* slot = nullptr;
    if (ev.type == SDL_FINGERDOWN) {
        for (TouchFinger& f : t.fingers) {
            // With every slot taken the new finger is ignored, and its later motion and release
            // find no slot.
            if (!f.used) {
                slot = &f;
                break;
            }
        }
        if (slot) {
            *slot = {id, ev.tfinger.x, ev.tfinger.y, touch_hit_test(ev.tfinger.x, ev.tfinger.y, width, height), 1};
            // Menu and show/hide act on touch-down alone; sliding onto them sets their bit for the
            // highlight but triggers nothing.
            if (slot->buttons & TOUCH_MENU) t.menu_request = 1;
            if (slot->buttons & TOUCH_SHOW_HIDE) t.show = !t.show;
        }
    } else {
        for (TouchFinger& f : t.fingers) {
            if (f.used && f.id == id) {
                slot = &f;
                break;
            }
        }
        if (slot && ev.type == SDL_FINGERMOTION) {
            slot->x = ev.tfinger.x;
            slot->y = ev.tfinger.y;
            // Tested anew on each move, so a thumb can roll from one direction to the next without
            // lifting.
            slot->buttons = touch_hit_test(slot->x, slot->y, width, height);
        } else if (slot) {
            *slot = {};
        }
    }
    // Rebuilt from all slots instead of clearing the released finger's bits, because another
    // finger may still hold the same button.
    t.buttons = 0;
    for (const TouchFinger& f : t.fingers) {
        if (f.used) t.buttons |= f.buttons;
    }
}

// Draws the corner buttons whenever touch is enabled and the pad itself only while it is shown.
// The drawing order matters: each ring and symbol goes over its disc.
void touch_draw_overlay(SDL_Renderer* renderer, int width, int height) {
    const TouchControls& t = touch_controls;
    if (!renderer || !t.enabled) return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const TouchLayout l = touch_layout(width, height);
    const float s = l.s;
    // An opacity of 65 gives 65 * 255 / 100 = 165. The product is formed in 64 bits before the
    // division.
    const u8 alpha = static_cast<u8>(static_cast<i64>(t.opacity) * 255 / 100);
    // The corner buttons keep an alpha of at least 90, so the way back to the menu stays visible
    // at low opacity.
    const u8 corner = std::max<u8>(alpha, 90);
    Painter p{renderer, {}};
    auto lit = [](u32 bit, u8 a) -> u8 { return pressed(bit) ? 255 : a; };

    // Show/hide: a screen outline, slashed while hidden.
    {
        const TouchPoint c = l.show_hide;
        const u8 a = lit(TOUCH_SHOW_HIDE, corner);
        p.colour(25, 30, 40, lit(TOUCH_SHOW_HIDE, static_cast<u8>(corner * 3 / 4)));
        p.disc(c, 22 * s);
        if (t.show) p.colour(100, 200, 255, a);
        else p.colour(220, 100, 100, a);
        p.ring(c, 22 * s);
        p.colour(220, 230, 245, a);
        const SDL_FRect outline{c.x - 9 * s, c.y - 5.5f * s, 18 * s, 11 * s};
        SDL_RenderDrawRectF(renderer, &outline);
        if (!t.show) {
            p.colour(255, 70, 70, pressed(TOUCH_SHOW_HIDE) ? 255 : 230);
            for (int i = 0; i < 3; ++i) p.line(c.x - 13 + i, c.y + 10, c.x + 11 + i, c.y - 10);
        }
    }
    // Menu: three bars.
    {
        const TouchPoint c = l.menu;
        const u8 a = lit(TOUCH_MENU, corner);
        p.colour(25, 30, 40, lit(TOUCH_MENU, static_cast<u8>(corner * 3 / 4)));
        p.disc(c, 22 * s);
        p.colour(200, 220, 255, a);
        p.ring(c, 22 * s);
        p.colour(240, 245, 255, a);
        // The bars are 2 pixels thick until s reaches 1.5, where floor(2 * s) becomes 3.
        float bar = std::floor(2 * s);
        if (bar < 3) bar = 2;
        const float x = c.x - 7 * s;
        p.fill(x, c.y - 6 * s, 14 * s, bar);
        p.fill(x, c.y - bar / 2, 14 * s, bar);
        p.fill(x, c.y + 6 * s - bar, 14 * s, bar);
    }
    // The corner buttons are already drawn at this point, so they remain on screen when the pad is
    // hidden.
    if (!t.show || (t.controller_in_use && t.auto_hide) || t.opacity < 1) return;

    // D-pad: base, ring and four arms.
    {
        const TouchPoint c = l.dpad;
        p.colour(20, 24, 30, static_cast<u8>(2 * alpha / 3));
        p.disc(c, 75 * s);
        p.colour(80, 100, 130, alpha);
        p.ring(c, 75 * s);
        // The extra 4 pixels extend each arm toward the centre: at s = 1 the up arm runs from 48
        // to 20 pixels above it.
        const float across = 26 * s, along = 24 * s + 4;
        struct Arm {
            u32 bit;
            float x, y, w, h;
        };
        const Arm arms[] = {
            {TOUCH_UP, c.x - 13 * s, c.y - 48 * s, across, along},
            {TOUCH_DOWN, c.x - 13 * s, c.y + 24 * s - 4, across, along},
            {TOUCH_LEFT, c.x - 48 * s, c.y - 13 * s, along, across},
            {TOUCH_RIGHT, c.x + 24 * s - 4, c.y - 13 * s, along, across},
        };
        for (const Arm& arm : arms) {
            if (pressed(arm.bit)) p.colour(140, 200, 255, 255);
            else p.colour(60, 90, 120, alpha);
            p.fill(arm.x, arm.y, arm.w, arm.h);
        }
    }
    // A, B and dash.
    struct Round {
        u32 bit;
        TouchPoint c;
        // The alpha in these colours is unused; the value passed when drawing comes from the
        // pressed state and the opacity.
        SDL_Color lit, dim, ring;
    };
    const Round rounds[] = {
        {TOUCH_A, l.a, {240, 60, 60, 0}, {160, 35, 35, 0}, {255, 120, 120, 0}},
        {TOUCH_B, l.b, {240, 150, 40, 0}, {160, 85, 20, 0}, {255, 190, 100, 0}},
        {TOUCH_DASH, l.dash, {30, 180, 230, 0}, {20, 100, 140, 0}, {110, 235, 255, 0}},
    };
    for (const Round& r : rounds) {
        const u8 a = lit(r.bit, alpha);
        const SDL_Color& face = pressed(r.bit) ? r.lit : r.dim;
        p.colour(face.r, face.g, face.b, a);
        p.disc(r.c, 34 * s);
        p.colour(r.ring.r, r.ring.g, r.ring.b, a);
        p.ring(r.c, 34 * s);
        if (r.bit == TOUCH_DASH) {
            p.colour(220, 245, 255, a);
            // Two chevrons, each drawn twice one pixel apart for a thicker stroke. At s = 1 the
            // lines start at -7, -6, 1 and 2 from the centre.
            for (float x0 : {r.c.x - 7 * s, r.c.x - 7 * s + 1, r.c.x + 1, r.c.x + 2}) {
                p.line(x0, r.c.y - 9 * s, x0 + 6 * s, r.c.y);
                p.line(x0 + 6 * s, r.c.y, x0, r.c.y + 9 * s);
            }
        }
    }
    // Select and Start.
    for (const auto& [c, bit] : {std::pair{l.select, TOUCH_SELECT}, std::pair{l.start, TOUCH_START}}) {
        if (pressed(bit)) p.colour(180, 190, 210, 255);
        else p.colour(70, 75, 85, alpha);
        p.fill(c.x - 27 * s, c.y - 9 * s, 54 * s, 18 * s);
    }
}

// The bit order is that of the joypad lines, not of TouchButtonMask. Up and right together give
// 0xFA. An inactive pad returns 0xFF, so hiding it releases the lines even with a finger still
// down.
u8 touch_dpad_nibble() {
    if (!touch_gamepad_active()) return 0xFF;
    u8 n = 0xFF;
    if (pressed(TOUCH_RIGHT)) n &= ~0x01;
    if (pressed(TOUCH_LEFT)) n &= ~0x02;
    if (pressed(TOUCH_UP)) n &= ~0x04;
    if (pressed(TOUCH_DOWN)) n &= ~0x08;
    return n;
}

// Works like touch_dpad_nibble: A and Start together give 0xF6.
u8 touch_button_nibble() {
    if (!touch_gamepad_active()) return 0xFF;
    u8 n = 0xFF;
    if (pressed(TOUCH_A)) n &= ~0x01;
    if (pressed(TOUCH_B)) n &= ~0x02;
    if (pressed(TOUCH_SELECT)) n &= ~0x04;
    if (pressed(TOUCH_START)) n &= ~0x08;
    return n;
}

bool touch_dash_held() { return touch_gamepad_active() && pressed(TOUCH_DASH); }
// The request stays set until touch_clear_menu_request, so a short tap between two polls is not
// lost.
bool touch_menu_requested() { return touch_controls.menu_request != 0; }
void touch_clear_menu_request() { touch_controls.menu_request = 0; }
