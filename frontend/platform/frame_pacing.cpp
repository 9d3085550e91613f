/*
 * Holds the emulation to real time: frame_pace turns the guest cycles just run into counter ticks,
 * moves a running deadline on by them and waits for it. Division remainders are carried over, so
 * rounding does not add up to drift. Two resets keep the deadline near the present, one after a
 * long stall and one after steps that skipped the wait because the audio ring was low. The pace_
 * functions take the time as an argument and never read the clock.
 */
#include "frontend/platform/frame_pacing.h"

#include <SDL.h>

#include <algorithm>
#include <limits>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "frontend/input/hotkeys.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/audio_stats.h"
#include "presentation/presenter.h"

FramePacer frame_pacer{};

u64 pace_mul_div(u64 a, u64 b, u64 c, u64 d, u64* rem) {
    // Linux counts at 10^9 per second, so cycles × f × 100 needs more than
    // 64 bits after some 44 s of guest time in one step.
    const u64 a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const u64 b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Each of the three terms is below 2^32, so this sum cannot overflow; its upper half is the
    // carry into hi.
    const u64 mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    u64 lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    u64 hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    lo += c;
    // An unsigned sum smaller than one of its addends has wrapped, which means a carry.
    if (lo < c) hi += 1;

    // The quotient fits in 64 bits exactly when hi is below d. The remainder is right even on
    // overflow, since hi is reduced first.
    const bool overflow = hi >= d;
    u64 r = hi % d;
    u64 q = 0;
    // Long division, one bit of lo at a time from the top, with r below d after each round. carry
    // holds the bit shifted out when d is above 2^63; the wrapping subtraction then still gives
    // the true r.
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (r >> 63) != 0;
        r = (r << 1) | ((lo >> bit) & 1);
        q <<= 1;
        if (carry || r >= d) {
            r -= d;
            q |= 1;
        }
    }
    if (rem) *rem = r;
    return overflow ? std::numeric_limits<u64>::max() : q;
}

u64 pace_step_ticks(FramePacer* p, u32 cycles, u64 frequency, i32 speed_percent) {
    // A speed below 1 % would divide by zero.
    const u64 s = speed_percent < 1 ? 1 : static_cast<u64>(speed_percent);
    const u64 d = s * kGuestClockHz;
    u64 rem = 0;
    // One frame at 100 % on a 10^9 counter: 70224 × 100 × 10^9 ÷ 419430400 is 16742706 ticks, and
    // the remainder 125337600 (about 0.3 tick) goes into the next step.
    const u64 ticks = pace_mul_div(static_cast<u64>(cycles) * 100, frequency, p->remainder, d, &rem);
    p->remainder = rem;
    return ticks == 0 ? 1 : ticks;
}

// Counts on from the old deadline rather than from now, so a wait that overshot shortens the next
// one.
void pace_advance_deadline(FramePacer* p, u64 now, u64 ticks) { p->deadline = (p->deadline ? p->deadline : now) + ticks; }

// SDL_Delay may oversleep, so long sleeps stop 2 to 3 ms short: 16742 µs gives 14 ms. From 1501 to
// 4000 µs it sleeps 1 ms at a time.
u32 pace_sleep_ms(u64 remaining_us) {
    if (remaining_us >= 4001) return static_cast<u32>(remaining_us / 1000 - 2);
    if (remaining_us >= 1501) return 1;
    return 0;
}

bool pace_late_reset(FramePacer* p, u64 now, u64 ticks) {
    if (now <= p->deadline) return false;
    const u64 lag = now - p->deadline;
    // The first test keeps 3 * ticks from wrapping. A lag of exactly three steps is still caught
    // up.
    if (ticks > std::numeric_limits<u64>::max() / 3 || lag <= 3 * ticks) return false;
    p->deadline = now;
    p->remainder = 0;
    return true;
}

bool pace_early_reset(FramePacer* p, u64 now, u64 ticks, u64 frame_ticks) {
    if (p->deadline <= now) return false;
    // A full frame is the floor, so short slices do not trigger a reset after a lead of only a few
    // of them.
    const u64 step = std::max(ticks, frame_ticks);
    if (step > std::numeric_limits<u64>::max() / 4 || p->deadline - now <= 4 * step) return false;
    p->deadline = now + ticks;
    p->remainder = 0;
    return true;
}

namespace {

double counter_ms(u64 frequency) {
    if (frequency == 0) return 0.0;
    return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 / static_cast<double>(frequency);
}

// Sleeps in whole milliseconds while more than 1.5 ms remain, then spins.
u64 wait_until(u64 deadline, u64 now, u64 frequency) {
    if (now >= deadline || frequency == 0) return now;
    for (;;) {
        const u32 ms = pace_sleep_ms(pace_mul_div(deadline - now, 1000000, 0, frequency, nullptr));
        if (ms == 0) break;
        SDL_Delay(ms);
        now = SDL_GetPerformanceCounter();
        if (now >= deadline) break;
    }
    while (now < deadline) now = SDL_GetPerformanceCounter();
    return now;
}

// Sound is playing and about to run dry: let the emulation catch up. Only
// while samples arrive: a sound unit switched off (NR52 bit 7 clear) makes
// none, and running ahead would then never fill the ring.
bool ring_runs_low(FramePacer* p) {
    const AudioRing& ring = audio_ring_state();
    const u32 written = ring.write_index.load(std::memory_order_relaxed);
    const bool fed = written != p->fed_index;
    // Updated whatever the result, so this must run just once per paced step: a second call would
    // see no movement.
    p->fed_index = written;
    return fed && audio_accepting_samples() && ring.primed && audio_ring_fill(&ring) < ring.low_water;
}

}  // namespace

void frame_pace(u32 cycles) {
    // Placed before the early return so that headless and paused runs commit their audio too.
    audio_commit();
    if (cycles == 0) cycles = kFrameCycles;
    if (frontend.headless || frontend.focus_paused) {
        frame_timing_set_pacing(0.0, cycles);
        return;
    }
    const u64 f = SDL_GetPerformanceFrequency();
    u64 now = SDL_GetPerformanceCounter();
    const i32 s = effective_speed_percent();
    const u64 ticks = pace_step_ticks(&frame_pacer, cycles, f, s);
    const double t0 = counter_ms(f);
    pace_advance_deadline(&frame_pacer, now, ticks);
    // A throwaway pacer yields a full frame's ticks at this speed without touching the real
    // remainder. The early reset must come before the wait, or a deadline far ahead would be slept
    // out.
    FramePacer whole_frame{};
    pace_early_reset(&frame_pacer, now, ticks, pace_step_ticks(&whole_frame, kFrameCycles, f, s));
    if (!ring_runs_low(&frame_pacer)) now = wait_until(frame_pacer.deadline, now, f);
    // Judged with the time after the wait, so only a lag that remains counts.
    pace_late_reset(&frame_pacer, now, ticks);
    audio_stats_refresh();
    audio_stats_tick(SDL_GetTicks64());
    const double waited = counter_ms(f) - t0;
    frame_timing_set_pacing(waited, cycles);
    frame_pacer.wait_total_ms += waited;
    frame_pacer.wait_count += 1;
}

bool smooth_lcd_get() { return frontend.smooth_lcd != 0; }
void smooth_lcd_set(bool on) { frontend.smooth_lcd = on ? 1 : 0; }
