#pragma once
// Shared pieces of the sound output tests: a ring of the test's own, the
// frontend's sound settings at their defaults, and the real device on SDL's
// disk driver writing into a scratch folder.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/host_hooks.h"
#include "frontend/frontend_state.h"
#include "frontend/platform/audio_output.h"
#include "frontend/platform/audio_stats.h"
#include "frontend/platform/frame_pacing.h"

namespace audio_test {

inline std::unique_ptr<AudioRing> empty_ring() { return std::make_unique<AudioRing>(); }

// Sound on, in the foreground at 100 %, unity volume, default device.
inline void sound_defaults() {
    frontend.audio_enabled = 1;
    frontend.headless = 0;
    frontend.focus_paused = 0;
    frontend.max_speed = 0;
    frontend.fast_forward_held = 0;
    frontend.dash_active = 0;
    frontend.speed_percent = 100;
    frontend.muted.store(0);
    frontend.volume_percent.store(100);
    frontend.latency_ms = 80;
    frontend.audio_device_name[0] = 0;
}

inline std::vector<u8> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The audio subsystem on the disk driver, writing to out.raw in a fresh
// folder. Each callback of 2,048 frames is followed by a 2 ms pause.
class DiskAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/vesper-audio-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        output = dir / "out.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "2", 1);
        sound_defaults();
        audio_stats_reset();
        frame_pacer = FramePacer{};
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override {
        audio_shutdown();
        audio_reset_stream(false);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        frame_pacer = FramePacer{};
        ::unsetenv("SDL_DISKAUDIODELAY");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_AUDIODRIVER");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Polls until the condition holds, for at most about ten seconds.
    template <typename F>
    static bool eventually(F condition) {
        for (int i = 0; i < 2000; ++i) {
            if (condition()) return true;
            SDL_Delay(5);
        }
        return condition();
    }

    static SDL_AudioStatus device_status() { return SDL_GetAudioDeviceStatus(audio_output_state().device); }

    std::filesystem::path dir;
    std::filesystem::path output;
};

}  // namespace audio_test
