#pragma once
// Pacing of guest time to real time at the effective speed, against a
// running deadline on SDL's performance counter.
#include "core/types.h"

constexpr u32 kGuestClockHz = 4194304;

struct FramePacer {
    u64 deadline;   // counter value at which the current step ends; 0 = not started
    u64 remainder;  // of the last tick division, carried into the next step
    double wait_total_ms;
    u32 wait_count;
    u32 fed_index;  // the ring's write index at the last step: samples arrive while it moves
};

extern FramePacer frame_pacer;

// 0 cycles paces one frame of 70,224.
void frame_pace(u32 cycles);
bool smooth_lcd_get();
void smooth_lcd_set(bool on);

// The arithmetic of one step, apart from the clock.
// Counter ticks that `cycles` guest cycles last at `speed_percent` with the
// counter running at `frequency`; the division's remainder carries over in
// the pacer (at least 1 tick per step).
u64 pace_step_ticks(FramePacer* p, u32 cycles, u64 frequency, i32 speed_percent);
// Moves the deadline on by ticks, from `now` when it has not started.
void pace_advance_deadline(FramePacer* p, u64 now, u64 ticks);
// Milliseconds to sleep with `remaining_us` to the deadline; 0 = spin.
u32 pace_sleep_ms(u64 remaining_us);
// More than three steps behind: the deadline restarts at now and the
// remainder is dropped. True when it did.
bool pace_late_reset(FramePacer* p, u64 now, u64 ticks);
// After the advance: a deadline more than four steps of `ticks` or four
// frames of `frame_ticks` (whichever is longer) ahead of now is pulled back
// to now + ticks and the remainder dropped, so time gained while no wait was
// made is never paid back as a freeze. True when it did.
bool pace_early_reset(FramePacer* p, u64 now, u64 ticks, u64 frame_ticks);
// (a × b + c) ÷ d with the product kept whole; the remainder in *rem when
// given. A quotient beyond 64 bits saturates. d must not be 0.
u64 pace_mul_div(u64 a, u64 b, u64 c, u64 d, u64* rem);
