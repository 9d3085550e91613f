/*
 * Runs the guest until its frame is done or a cycle budget is used up, or for a single step. Each
 * pass of the run loop serves a pending interrupt first, then either waits out STOP or HALT or
 * passes pc to the dispatcher or the interpreter. guest_begin_frame has to clear frame_done before
 * the next run, which would otherwise end at once. Runs and steps zero ppu_quiet and tick_budget
 * on entry and sync the units before returning, so a caller may change machine state in between.
 * The LCD on/off bookkeeping and the per-frame counters are kept here too.
 */
#include "core/run_loop.h"

#include <cinttypes>
#include <cstdio>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/switches.h"
#include "dispatch/dispatcher.h"
#include "dispatch/interpreter.h"
#include "video/ppu.h"

namespace {

constexpr u32 kVblankStart = 65664;  // line 144 of a frame

// IME is left out on purpose of the test: HALT and STOP end on an enabled request even while
// interrupts are disabled.
inline bool interrupt_pending(const GuestContext* ctx) {
    return (ctx->io[0x0F] & ctx->io[kIoIE] & 0x1F) != 0;
}

inline u32 round4(u32 v) { return v & ~3u; }

struct InterruptSource {
    u8 bit;
    u16 vector;
    const char* name;
};
// The order is the priority: guest_service_interrupt takes the first entry whose bit is set, so
// VBLANK wins over the others.
constexpr InterruptSource kSources[5] = {
    {0x01, 0x0040, "VBLANK"}, {0x02, 0x0048, "STAT"}, {0x04, 0x0050, "TIMER"},
    {0x08, 0x0058, "SERIAL"}, {0x10, 0x0060, "JOYPAD"},
};

const char* mode_name(u8 mode) {
    switch (mode) {
    case 0: return "HBLANK";
    case 1: return "VBLANK";
    case 2: return "OAM";
    case 3: return "DRAW";
    default: return "UNKNOWN";
    }
}

// True while STOP keeps waiting; a pending interrupt or a pressed selected
// joypad line ends it.
bool stop_wait_continues(GuestContext* ctx) {
    // The low four bits of P1 are active low, so anything but 0x0F means that a selected line is
    // pressed.
    if (interrupt_pending(ctx) || (mem_read8(ctx, 0xFF00) & 0x0F) != 0x0F) {
        ctx->stop_mode_active = 0;
        return false;
    }
    return true;
}

void limit_check() {
    if (instruction_limit == 0) return;
    // The counter is shared with guest_tick_slow, which adds to it as well. A limit of 0 turns the
    // check off.
    instruction_counter += 1;
    if (instruction_counter >= instruction_limit) {
        std::printf("Instruction limit reached (%" PRIu64 ")\n", instruction_limit);
        if (limit_exit_callback) limit_exit_callback();
        guest_limit_exit();
    }
}

// A budgeted run's HALT step ends with the budget: 4 once it is used up,
// else the budget left rounded down to 4, or the remainder below 4.
u32 clamp_to_budget(u32 step, u32 budget_left) {
    // 0xFFFFFFFF stands for no budget. A step of 456 becomes 8 with 10 cycles left, and 3 with 3
    // left.
    if (budget_left == 0xFFFFFFFFu) return step;
    if (budget_left == 0) return 4;
    if (step > budget_left) step = round4(budget_left) ? round4(budget_left) : budget_left;
    return step;
}

}  // namespace

u32 guest_halt_step(const GuestContext* ctx, u32 budget_left) {
    u32 step = 4;
    const PpuState* p = ctx->ppu;
    // A step above 4 is considered only while the timer, OAM DMA and serial transfer are idle, so
    // that it cannot run past one of their events.
    const bool skip_ahead = p && (ctx->io[0x40] & 0x80) && ctx->config.model == 0 && !(ctx->io[0x07] & 0x04) &&
                            ctx->tima_reload == 0 && !ctx->dma.start_pending && !ctx->dma.active &&
                            !ctx->serial_active;
    if (skip_ahead) {
        bool done = false;
        // With V-blank as the sole enabled interrupt and not yet requested, the mode changes
        // before it cannot wake the CPU and may be skipped.
        if (benchmark_mode == 1 && (ctx->io[kIoIE] & 0x1F) == 0x01 && !(ctx->io[0x0F] & 0x01)) {
            // Straight to the next V-blank.
            u32 pos;
            // mode_cycles counts from the start of the mode, so the lengths of the modes before it
            // are added to get the dot within the line: mode 2 takes 80 dots, then come mode 3 and
            // mode 0.
            switch (p->mode) {
            case 0: pos = p->mode3_dots + p->mode_cycles + 80; break;
            case 1: case 2: pos = p->mode_cycles; break;
            case 3: pos = p->mode_cycles + 80; break;
            default: pos = 0; break;
            }
            if (pos <= 455 && p->line <= 153) {
                const u32 t = p->line * 456u + pos;
                step = round4(t < kVblankStart ? kVblankStart - t : kVblankStart + kFrameCycles - t);
                if (step == 0) step = 4;
                done = true;
            }
        }
        if (!done) {
            // To the end of the current mode, where the picture unit can change state.
            u32 end;
            switch (p->mode) {
            case 0: end = p->hblank_dots; break;
            case 1: end = (p->line == 153 && p->mode_cycles < 4) ? 4 : 456; break;  // LY reads 0 from dot 4
            case 2: end = 80; break;
            // Mode 3 keeps to 4-cycle steps, as its end is not worked out here.
            case 3: end = p->mode_cycles + 4; break;
            default: end = 0; break;
            }
            // The test also keeps the unsigned subtraction from wrapping. In mode 2 at dot 30, 50
            // dots are left and the step is 48; at dot 78 the 2 left round down to 0, and 4 is
            // used so that time still advances.
            if (end > p->mode_cycles) {
                step = round4(end - p->mode_cycles);
                if (step == 0) step = 4;
            }
        }
    }
    return clamp_to_budget(step, budget_left);
}

void guest_begin_frame(GuestContext* ctx) {
    // A frame counts if it finished or any time passed in it, so calling this twice in a row does
    // not count an empty frame.
    if (ctx->frame_done || ctx->frame_cycles != 0) ctx->completed_frames += 1;
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
    ctx->frame_fallbacks = 0;
    ctx->lcd_off_cycles = 0;
    ctx->lcd_transitions = 0;
    ctx->lcd_spans = 0;
    ctx->frame_first_fallback_bank = ctx->frame_first_fallback_pc = 0;
    ctx->frame_last_fallback_bank = ctx->frame_last_fallback_pc = 0;
    ctx->frame_interpreter_instructions = 0;
    ctx->frame_interpreter_cycles = 0;
    if (ctx->ppu) ppu_begin_frame(ctx->ppu);
}

u32 guest_run(GuestContext* ctx, u32 budget) {
    // Both 0 and 0xFFFFFFFF mean no budget. The budget is also stored in the context, where ticks
    // set stopped once it is reached.
    const bool budgeted = budget != 0 && budget != 0xFFFFFFFFu;
    const u32 start = ctx->cycles;
    const u32 saved_budget = ctx->cycle_budget;
    const u32 saved_start = ctx->budget_start;
    ctx->ppu_quiet = 0;  // the caller may have changed any unit
    ctx->tick_budget = 0;
    if (budgeted) {
        ctx->cycle_budget = budget;
        ctx->budget_start = start;
    }
    while (!ctx->frame_done) {
        const u32 ran = ctx->cycles - start;
        if (budget != 0 && ran >= budget) break;
        if (ctx->ime && interrupt_pending(ctx)) guest_service_interrupt(ctx);
        // With IME off the request is not served, but it still ends HALT and execution goes on
        // after it.
        if (ctx->halted && interrupt_pending(ctx)) ctx->halted = 0;
        // Cleared only after the service above, which sets it itself.
        ctx->stopped = 0;
        if (ctx->stop_mode_active && stop_wait_continues(ctx)) {
            guest_tick(ctx, 4);
            guest_sync_ppu(ctx);
            continue;
        }
        if (ctx->halted) {
            // Taken afresh rather than from ran, so it reflects the cycles at this point.
            const u32 left = budgeted ? budget - (ctx->cycles - start) : 0xFFFFFFFFu;
            // Straight to the next event while the units may follow lazily.
            const u32 span = guest_halt_span(ctx);
            if (span != 0) {
                guest_tick(ctx, clamp_to_budget(span, left));
                continue;
            }
            // The HALT step reads the picture unit's mode.
            guest_sync_deferred(ctx);
            guest_tick(ctx, guest_halt_step(ctx, left));
            continue;
        }
        limit_check();
        // In the HALT bug the CPU reads the byte after HALT twice; that state goes to the
        // interpreter instead of the dispatcher.
        if (ctx->halt_bug) interpret(ctx, ctx->pc);
        else guest_dispatch(ctx, ctx->pc);
    }
    if (budgeted) {
        ctx->cycle_budget = saved_budget;
        ctx->budget_start = saved_start;
        ctx->tick_budget = 0;  // it was cut to this run's budget, not the restored one
    }
    guest_sync_units(ctx);
    return ctx->cycles - start;
}

u32 guest_step(GuestContext* ctx, bool force_interpreter) {
    const u32 start = ctx->cycles;
    ctx->ppu_quiet = 0;
    ctx->tick_budget = 0;
    // A served interrupt does not end the step: the code at the vector is entered in the same
    // call, and the returned cycles include both.
    guest_service_interrupt(ctx);
    if (ctx->halted && interrupt_pending(ctx)) ctx->halted = 0;
    ctx->stopped = 0;
    if (ctx->stop_mode_active && stop_wait_continues(ctx)) {
        guest_tick(ctx, 4);
        guest_sync_units(ctx);
        return ctx->cycles - start;
    }
    if (ctx->halted) {
        guest_tick(ctx, 4);
        guest_sync_units(ctx);
        return ctx->cycles - start;
    }
    // single_step is set just for this call and then restored, so a later guest_run sees the
    // caller's setting.
    const u8 saved_single_step = ctx->single_step;
    ctx->single_step = 1;
    ctx->fallback_in_step = 0;
    if (force_interpreter || ctx->halt_bug) interpret(ctx, ctx->pc);
    else guest_dispatch(ctx, ctx->pc);
    ctx->single_step = saved_single_step;
    guest_sync_units(ctx);
    return ctx->cycles - start;
}

void guest_service_interrupt(GuestContext* ctx) {
    if (!ctx->ime || !interrupt_pending(ctx)) return;
    const u8 if_before = ctx->io[0x0F];
    const u8 ie_before = ctx->io[kIoIE];
    ctx->ime = 0;
    ctx->halted = 0;
    ctx->stop_mode_active = 0;
    const u16 pc0 = ctx->pc;

    // The sequence takes 20 cycles in all, 11 + 1 + 3 + 1 + 3 + 1, split so that each push and
    // each sample of IE and IF falls at its own point in time.
    guest_tick(ctx, 11);
    ctx->sp = static_cast<u16>(ctx->sp - 1);
    mem_write8(ctx, ctx->sp, static_cast<u8>(pc0 >> 8));
    guest_tick(ctx, 1);
    // The high byte may have landed in IE (sp 0x0000): sample IE after it.
    const u8 ie2 = ctx->io[kIoIE];
    guest_tick(ctx, 3);
    ctx->sp = static_cast<u16>(ctx->sp - 1);
    u8 if2 = ctx->io[0x0F];
    mem_write8(ctx, ctx->sp, static_cast<u8>(pc0));
    // If the low byte was pushed onto IF itself, the value read before the write decides, so the
    // pushed byte cannot choose the interrupt.
    if (ctx->sp != 0xFF0F) if2 = ctx->io[0x0F];
    guest_tick(ctx, 1);

    // Can be empty if the first push changed IE. With sp = 0x0000, pc = 0x0150 and only the timer
    // pending, IE becomes 0x01, nothing matches 0x04, and control goes to 0x0000 with the request
    // left set.
    const u8 chosen = ie2 & if2 & 0x1F;
    u16 vector = 0x0000;
    u8 bit = 0;
    const char* name = "CANCELLED";
    for (const InterruptSource& s : kSources) {
        if (chosen & s.bit) {
            vector = s.vector;
            bit = s.bit;
            name = s.name;
            break;
        }
    }
    if (ctx->ppu_trace_file && ppu_trace_path && ppu_trace_active(ctx)) {
        std::fprintf(ctx->ppu_trace_file,
                     "[IRQ-SVC] frame=%" PRIu64 " cyc=%u pc=%04X bank=%u sp=%04X vec=%04X name=%s bit=%02X "
                     "if_before=%02X ie=%02X\n",
                     ctx->completed_frames + 1, ctx->frame_cycles, pc0, rom_bank_for_address(ctx, pc0),
                     static_cast<u16>(ctx->sp + 2), vector, name, bit, if_before, ie_before);
    }
    // IF is read again here, so that requests raised since it was sampled survive; only the served
    // bit is cleared.
    if (bit) ctx->io[0x0F] = static_cast<u8>(ctx->io[0x0F] & ~bit);
    guest_tick(ctx, 3);
    ctx->pc = vector;
    guest_tick(ctx, 1);
    ctx->stopped = 1;
}

const u32* guest_framebuffer(GuestContext* ctx) { return ctx && ctx->ppu ? ppu_rgb_frame(ctx->ppu) : nullptr; }

void lcd_transition_note(GuestContext* ctx, bool on, u8 old_lcdc, u8 new_lcdc, u8 ly, u8 mode) {
    if (!ctx) return;
    ctx->lcd_transitions += 1;
    ctx->lcd_transition_count += 1;
    const bool log = log_lcd_transitions == 1;
    if (!on) {
        // While this flag is set, ticks add to the LCD-off cycle counters. guest_begin_frame
        // leaves it alone, so an off span can cross frames.
        ctx->lcd_off = 1;
        ctx->lcd_off_start_cycles = ctx->cycles;
        ctx->lcd_off_start_frame_cycles = ctx->frame_cycles;
        if (log)
            std::fprintf(stderr, "[LCD] OFF cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X transition=%" PRIu64 "\n",
                         ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc,
                         ctx->lcd_transition_count);
        return;
    }
    if (ctx->lcd_off) {
        // An unsigned difference, so it stays right when the cycle counter wraps.
        const u32 span = ctx->cycles - ctx->lcd_off_start_cycles;
        ctx->lcd_off = 0;
        ctx->last_lcd_off_span = span;
        ctx->lcd_spans += 1;
        ctx->lcd_span_index += 1;
        if (log)
            std::fprintf(stderr,
                         "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=%u "
                         "span_frame_cycles=%u frame_lcd_off_cycles=%u span_index=%" PRIu64 "\n",
                         ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc, span,
                         ctx->frame_cycles - ctx->lcd_off_start_frame_cycles, ctx->lcd_off_cycles,
                         ctx->lcd_span_index);
        return;
    }
    // Turned on with no off span open: the transition counts, but no span does, and the log shows
    // zero lengths.
    if (log)
        std::fprintf(stderr,
                     "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=0 "
                     "span_frame_cycles=0 frame_lcd_off_cycles=%u span_index=%" PRIu64 "\n",
                     ctx->cycles, ctx->frame_cycles, ly, mode_name(mode), old_lcdc, new_lcdc, ctx->lcd_off_cycles,
                     ctx->lcd_span_index);
}
