// Cost of the core's hottest paths: a 4-cycle tick (normal and benchmark
// mode, timer off and on), the timer's span form against its cycle steps,
// a work-RAM read through the bus, and a frame of a halted CPU that nothing
// wakes (LCD on, with and without STAT sources, CGB and double speed).
//   core_bench [millions of iterations]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "core/timer.h"

namespace {

// Times core operations by calling each one in a plain loop and dividing elapsed steady-clock time
// by the call count, so loop overhead is part of each figure. main builds a new context per case
// through fresh, resets the process-wide switches where a case depends on them, and adds a counter
// from each run to sink. The exit code depends on sink, which keeps the measured work from being
// optimised away.
template <typename F>
double ns_per_call(u64 calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (u64 i = 0; i < calls; ++i) f(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

GuestContext* fresh(u8 tac) {
    RuntimeOptions o{};
    o.model = 1;
    o.audio_enabled = 0;
    o.serial_enabled = 1;
    GuestContext* ctx = guest_context_create(&o);
    if (!ctx) {
        std::fprintf(stderr, "core_bench: context creation failed\n");
        std::exit(1);
    }
    // TAC goes straight into the register array, so the bus write path is not run. 0x05 enables
    // the timer at one TIMA step per 16 cycles; 0x00 leaves it stopped.
    ctx->io[0x07] = tac;
    return ctx;
}

}  // namespace

int main(int argc, char** argv) {
    const long millions = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
    if (millions <= 0) {
        std::fprintf(stderr, "usage: core_bench [millions of iterations > 0]\n");
        return 2;
    }
    const u64 n = static_cast<u64>(millions) * 1000000u;
    u64 sink = 0;

    for (u8 bench : {0, 1}) {
        for (u8 tac : {0x00, 0x05}) {
            switches_reset();
            benchmark_mode = bench;
            GuestContext* ctx = fresh(tac);
            const double t = ns_per_call(n, [&](u64) { tick(ctx, 4); });
            std::printf("tick(4)  benchmark_mode=%u TAC=%02X: %6.2f ns\n", bench, tac, t);
            sink += ctx->cycles;
            guest_context_destroy(ctx);
        }
    }
    switches_reset();

    for (u32 span : {4u, 456u, 70224u}) {
        GuestContext* a = fresh(0x05);
        GuestContext* b = fresh(0x05);
        // Longer spans get fewer calls, to keep the emulated cycles near 4 * n: with n = 1000000,
        // a span of 70224 gives 1000000 / 17556 = 56 calls.
        const u64 calls = n / (span / 4);
        const double fast = ns_per_call(calls, [&](u64) { timer_advance(a, span); });
        // The stepping form gets an eighth of the calls; the + 1 keeps the divisor above zero.
        const double slow = ns_per_call(calls / 8 + 1, [&](u64) { timer_step_cycles(b, span); });
        std::printf("timer span %5u cycles: timer_advance %9.2f ns, timer_step_cycles %10.2f ns\n", span, fast, slow);
        sink += a->div_counter + b->div_counter;
        guest_context_destroy(a);
        guest_context_destroy(b);
    }

    for (const u8 stat : {0x00, 0x28}) {
        for (const u8 ds : {0, 1}) {
            switches_reset();
            GuestContext* h = fresh(0x00);
            mem_write8(h, 0xFF40, 0x91);
            mem_write8(h, 0xFF41, stat);
            h->cgb_double_speed = ds;
            // With IE at zero no interrupt can end the halt, so the frame is spent halted.
            h->io[kIoIE] = 0;
            h->halted = 1;
            const u64 frames = n / 20000 + 1;
            const double t = ns_per_call(frames, [&](u64) {
                guest_begin_frame(h);
                h->stopped = 0;
                // At double speed the CPU runs twice the cycles in one picture frame.
                guest_run(h, ds ? 2 * kFrameCycles : kFrameCycles);
            });
            std::printf("halted frame STAT=%02X double speed=%u: %9.0f ns\n", stat, ds, t);
            sink += h->cycles;
            guest_context_destroy(h);
        }
    }

    GuestContext* ctx = fresh(0x00);
    const double rd = ns_per_call(n, [&](u64 i) { sink += mem_read8(ctx, static_cast<u16>(0xC000 + (i & 0x1FFF))); });
    std::printf("mem_read8 work RAM: %6.2f ns\n", rd);
    guest_context_destroy(ctx);
    return sink == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
