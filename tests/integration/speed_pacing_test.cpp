// Emulation speed in guest frames per real second, through the real pacing
// code: a guest runs whole frames and frame_pace paces each, on a started
// platform, at each base speed, with fast-forward held, at maximum speed and
// while dashing (keys arrive as SDL events through the event poll; the
// dash's game-state gate is met by work-RAM bytes). The measured rates are
// printed, never asserted: they depend on the machine's load. What is
// asserted is exact: the speed in force, the pacer's tick arithmetic for it
// at the machine's counter frequency, and the pacer's counters.
#include <SDL.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "frontend/entry/run_modes.h"
#include "frontend/input/hotkeys.h"
#include "frontend/platform/events.h"
#include "frontend/platform/frame_pacing.h"
#include "frontend/settings/settings.h"
#include "platform/platform_fixture.h"
#include "presentation/presenter.h"
#include "support/rom_builder.h"

namespace {

void push_key(SDL_Scancode sc, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
}

// Ticks that n steps of `cycles` last at speed s, the remainder carried:
// the whole product divided once, in 128 bits.
u64 expected_ticks(u64 total_cycles, u64 frequency, u64 s) {
    const unsigned __int128 n = static_cast<unsigned __int128>(total_cycles) * frequency * 100u;
    return static_cast<u64>(n / (static_cast<unsigned __int128>(s) * kGuestClockHz));
}

struct SpeedCase {
    const char* name;
    i32 base;
    std::function<void(GuestContext*)> hold;     // events pushed (and state set) before the run
    std::function<void(GuestContext*)> release;  // and after it
    i32 expect;
};

class SpeedPacing : public PlatformTest {};

TEST_F(SpeedPacing, GuestFramesPerRealSecondAtEachEffectiveSpeed) {
    // dash_speed_percent comes from the file: 150 lies in 125..250.
    write_file("config.ini", "[Gameplay]\ndash_mode=1\ndash_speed_percent=150\ndash_button_b=1\n");
    ASSERT_TRUE(platform_init(5));
    ASSERT_EQ(settings.dash_mode, 1);
    ASSERT_EQ(settings.dash_speed_percent, 150);

    // A guest that spins: frames cost little, so the pacer decides the rate.
    RomBuilder rom(0x8000);
    rom.title("SPIN").cgb_flag(0x80);
    rom.at(0x0100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x0150, {0x18, 0xFE});  // JR $
    RuntimeOptions opts{};
    opts.model = 1;
    GuestContext* ctx = guest_context_create(&opts);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(guest_context_load_rom(ctx, rom.data(), rom.size()));
    guest_context_reset(ctx);
    frontend.ctx = ctx;

    auto hold_dash = [](GuestContext* c) {
        c->wram[0x03B9] = 1;  // $C3B9: the gate's "in the field" byte
        push_key(SDL_SCANCODE_LSHIFT, true);
        push_key(SDL_SCANCODE_RIGHT, true);
    };
    auto release_dash = [](GuestContext* c) {
        push_key(SDL_SCANCODE_LSHIFT, false);
        push_key(SDL_SCANCODE_RIGHT, false);
        c->wram[0x03B9] = 0;
    };
    auto nothing = [](GuestContext*) {};
    const std::vector<SpeedCase> cases = {
        {"base 50 %", 50, nothing, nothing, 50},
        {"base 100 %", 100, nothing, nothing, 100},
        {"base 200 %", 200, nothing, nothing, 200},
        {"base 300 %", 300, nothing, nothing, 300},
        {"fast-forward at 100 %", 100, [](GuestContext*) { push_key(SDL_SCANCODE_TAB, true); },
         [](GuestContext*) { push_key(SDL_SCANCODE_TAB, false); }, 250},
        {"fast-forward at 300 %", 300, [](GuestContext*) { push_key(SDL_SCANCODE_TAB, true); },
         [](GuestContext*) { push_key(SDL_SCANCODE_TAB, false); }, 300},
        {"maximum speed", 50,
         [](GuestContext*) {
             push_key(SDL_SCANCODE_GRAVE, true);
             push_key(SDL_SCANCODE_GRAVE, false);
         },
         [](GuestContext*) {
             push_key(SDL_SCANCODE_GRAVE, true);
             push_key(SDL_SCANCODE_GRAVE, false);
         },
         500},
        {"dashing at 100 %", 100, hold_dash, release_dash, 150},
        {"dashing at 200 %", 200, hold_dash, release_dash, 200},
        {"dash refused: gate bytes all zero", 100,
         [](GuestContext*) {
             push_key(SDL_SCANCODE_LSHIFT, true);
             push_key(SDL_SCANCODE_RIGHT, true);
         },
         [](GuestContext*) {
             push_key(SDL_SCANCODE_LSHIFT, false);
             push_key(SDL_SCANCODE_RIGHT, false);
         },
         100},
    };

    const u64 f = SDL_GetPerformanceFrequency();
    ASSERT_GT(f, 0u);
    std::printf("[SPEED] counter frequency %llu Hz; 100 %% is %.2f guest frames per second\n",
                static_cast<unsigned long long>(f), kGuestClockHz / 70224.0);
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        frontend.speed_percent = c.base;
        c.hold(ctx);
        ASSERT_TRUE(platform_poll(ctx));
        ASSERT_EQ(effective_speed_percent(), c.expect);

        // About 0.3 s of real time at the expected rate.
        const int frames = std::max(6, static_cast<int>(0.3 * kGuestClockHz / 70224.0 * c.expect / 100.0));
        frame_pacer = FramePacer{};
        FramePacer arithmetic{};
        u64 cycles_total = 0, ticks_total = 0;
        const u64 start = SDL_GetPerformanceCounter();
        for (int i = 0; i < frames; ++i) {
            guest_begin_frame(ctx);
            ctx->stopped = 0;
            while (!ctx->frame_done) guest_run(ctx, kSliceCycles);
            ASSERT_TRUE(platform_poll(ctx));
            const u32 cycles = ctx->frame_cycles;
            frame_pace(cycles);
            FrameTimings t{};
            frame_timing_get(&t);
            EXPECT_EQ(t.paced_cycles, cycles);
            cycles_total += cycles;
            ticks_total += pace_step_ticks(&arithmetic, cycles, f, effective_speed_percent());
        }
        const double seconds = static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(f);
        EXPECT_EQ(frame_pacer.wait_count, static_cast<u32>(frames));
        EXPECT_EQ(ticks_total, expected_ticks(cycles_total, f, static_cast<u64>(c.expect)))
            << "the steps' ticks add up to the whole span's";
        std::printf("[SPEED] %-36s speed %3d %%: %3d frames in %.3f s = %6.1f guest frames/s (exact %6.1f), mean wait %.3f ms\n",
                    c.name, c.expect, frames, seconds, frames / seconds,
                    static_cast<double>(frames) * f / static_cast<double>(ticks_total),
                    frame_pacer.wait_total_ms / frame_pacer.wait_count);

        c.release(ctx);
        ASSERT_TRUE(platform_poll(ctx));
        frontend.speed_percent = 100;
        ASSERT_EQ(effective_speed_percent(), 100) << "released";
    }
    frontend.ctx = nullptr;
    guest_context_destroy(ctx);
}

}  // namespace
