// Pacing while a game switches its sound unit off and on, as a puzzle game
// does between screens: a small program powers NR52 for 60 frames, off for
// 120, on again, and so on, and runs as the run loop runs it in a real window
// (SDL's dummy video driver) with its sound played on the disk audio driver,
// which drains at the real rate. While the unit is off it makes no samples;
// the run must still be paced at the guest's frame rate, and when sound
// comes back no frame may wait for time gained earlier. Real time is
// measured, so the bounds are loose: they tell an unpaced run (hundreds of
// frames per second) or a freeze (a second or more) from pacing, nothing
// finer. Runs alone (RUN_SERIAL).
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/apu.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "frontend/entry/run_modes.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/events.h"
#include "frontend/platform/frame_pacing.h"
#include "platform/platform_fixture.h"
#include "presentation/presenter.h"
#include "support/rom_builder.h"

namespace {

// NR52 on for 60 frames, off for 120, for ever; frames counted at LY 144.
std::vector<u8> sound_toggle_program() {
    RomBuilder rom(0x8000);
    rom.title("SOUNDTOGGLE").cgb_flag(0x80);
    rom.at(0x0100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x0150, {
                       0x3E, 0x80,        // 0150 LD A,$80
                       0xE0, 0x26,        // 0152 LDH ($26),A   sound on
                       0x3E, 0x77,        // 0154 LD A,$77
                       0xE0, 0x24,        // 0156 LDH ($24),A   NR50
                       0x06, 60,          // 0158 LD B,60
                       0xCD, 0x70, 0x01,  // 015A CALL wait
                       0xAF,              // 015D XOR A
                       0xE0, 0x26,        // 015E LDH ($26),A   sound off
                       0x06, 120,         // 0160 LD B,120
                       0xCD, 0x70, 0x01,  // 0162 CALL wait
                       0x18, 0xE9,        // 0165 JR $0150
                   });
    rom.at(0x0170, {
                       0xF0, 0x44,  // 0170 LDH A,($44)
                       0xFE, 0x90,  // 0172 CP 144
                       0x20, 0xFA,  // 0174 JR NZ,$0170
                       0xF0, 0x44,  // 0176 LDH A,($44)
                       0xFE, 0x90,  // 0178 CP 144
                       0x28, 0xFA,  // 017A JR Z,$0176
                       0x05,        // 017C DEC B
                       0x20, 0xF1,  // 017D JR NZ,$0170
                       0xC9,        // 017F RET
                   });
    return rom.bytes;
}

class SoundOffPacing : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str(), 1);
    }
    void TearDown() override {
        if (ctx_) {
            frontend.ctx = nullptr;
            guest_context_destroy(ctx_);
        }
        PlatformTest::TearDown();
        ::unsetenv("SDL_DISKAUDIOFILE");
    }

    // One frame as the run loop runs it: slices, presents, pacing.
    void run_frame() {
        guest_begin_frame(ctx_);
        ctx_->stopped = 0;
        u32 paced = 0;
        while (!ctx_->frame_done) {
            const u32 start = ctx_->frame_cycles;
            guest_run(ctx_, kSliceCycles);
            ASSERT_TRUE(platform_poll(ctx_));
            const u32 slice = ctx_->frame_cycles - start;
            if (!ctx_->frame_done && slice >= kSliceCycles) {
                present_repeat(guest_framebuffer(ctx_));
                frame_pace(slice);
                paced += slice;
            }
        }
        present_new_frame(guest_framebuffer(ctx_));
        if (ctx_->frame_cycles > paced) frame_pace(ctx_->frame_cycles - paced);
    }

    GuestContext* ctx_ = nullptr;
};

struct Stretch {
    bool sound_on;
    int frames;
    double seconds;
};

TEST_F(SoundOffPacing, FramesStayPacedWhileTheSoundUnitIsOffAndNoFrameFreezesWhenItComesBack) {
    ASSERT_TRUE(platform_init(2));
    ASSERT_NE(audio_output_state().device, 0u) << "the disk audio device did not open";

    const std::vector<u8> image = sound_toggle_program();
    RuntimeOptions opts{};
    opts.model = 1;
    opts.rom_supports_cgb = 1;
    opts.audio_enabled = 1;
    ctx_ = guest_context_create(&opts);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_NE(ctx_->apu, nullptr);
    install_host_callbacks(ctx_);
    ASSERT_TRUE(guest_context_load_rom(ctx_, image.data(), image.size()));
    guest_context_reset(ctx_);

    // Two whole cycles of on and off and the start of a third: about 6.3 s.
    const u64 f = SDL_GetPerformanceFrequency();
    std::vector<Stretch> stretches;
    double longest = 0.0;
    int longest_at = -1;
    u64 before = SDL_GetPerformanceCounter();
    const u64 start = before;
    for (int frame = 0; frame < 380; ++frame) {
        ASSERT_NO_FATAL_FAILURE(run_frame());
        const u64 after = SDL_GetPerformanceCounter();
        const double s = static_cast<double>(after - before) / static_cast<double>(f);
        before = after;
        const bool on = (ctx_->apu->nr52 & 0x80) != 0;
        if (stretches.empty() || stretches.back().sound_on != on) stretches.push_back({on, 0, 0.0});
        stretches.back().frames += 1;
        stretches.back().seconds += s;
        if (frame >= 5 && s > longest) {  // the window's first frames may be slow to set up
            longest = s;
            longest_at = frame;
        }
    }
    const double total = static_cast<double>(SDL_GetPerformanceCounter() - start) / static_cast<double>(f);
    std::printf("[PACING] 380 frames in %.3f s = %.1f frames/s; longest frame %.1f ms (frame %d)\n", total,
                380 / total, longest * 1000.0, longest_at);
    int off_stretches = 0;
    for (const Stretch& st : stretches) {
        std::printf("[PACING] sound %-3s %3d frames in %.3f s = %.1f frames/s\n", st.sound_on ? "on" : "off",
                    st.frames, st.seconds, st.frames / st.seconds);
        if (!st.sound_on) ++off_stretches;
        if (st.frames < 30) continue;  // the last, cut short
        const double rate = st.frames / st.seconds;
        EXPECT_GT(rate, 30.0) << "sound " << (st.sound_on ? "on" : "off");
        EXPECT_LT(rate, 90.0) << "sound " << (st.sound_on ? "on" : "off") << ": the run was not paced";
    }
    EXPECT_GE(off_stretches, 2) << "the program did not switch its sound unit off";
    EXPECT_LT(longest, 0.5) << "frame " << longest_at << " waited far longer than a frame";
    EXPECT_GT(audio_ring_state().primed, 0) << "sound never played";
}

}  // namespace
