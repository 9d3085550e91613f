#pragma once
// Timer, divider and serial port, clocked by raw CPU cycles.
#include "core/types.h"

struct GuestContext;

// Span form; equal in effect to timer_step_cycles.
void timer_advance(GuestContext* ctx, u32 cycles);
// Cycle-by-cycle form.
void timer_step_cycles(GuestContext* ctx, u32 cycles);
// FF04 write: flushes sound, steps the frame sequencer edge, clears the divider.
void div_write(GuestContext* ctx);
// FF07 write.
void tac_write(GuestContext* ctx, u8 value);
// TIMA + 1; overflow arms the 4-cycle reload.
void tima_increment(GuestContext* ctx);
// FF05 and FF06 writes with the reload-window rules.
void tima_write(GuestContext* ctx, u8 value);
void tma_write(GuestContext* ctx, u8 value);

// FF02 write: abandons any transfer, maybe starts one.
void serial_control_write(GuestContext* ctx, u8 value);
void serial_advance(GuestContext* ctx, u32 cycles);
