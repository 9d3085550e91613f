// The music pack through the real device: the testbench's own entry point
// runs in process, windowed on SDL's dummy video driver with its sound on
// the disk driver, so platform start-up, the presenter's music poll, the
// run loop's pacing and the audio callback are the real ones. A small guest
// program writes a music ID to work RAM at $CE8C and plays a tone on the
// left channel; the pack holds a track for that ID with sound on the right
// channel only. The file must be explained frame by frame: the guest's
// samples (the sound unit's debug capture of the same run) in order, scaled
// by the ring's rule with the master volume and, from the callback in which
// the track started, the duck, plus the track as the mixer's pure function
// mixes it (fade-in and loop included); frames the ring could not fill hold
// the track alone. Muted, the file holds nothing but silence although the
// track plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/cli_runner.h"
#include "frontend/entry/runtime_entry.h"
#include "packs/pack_fixtures.h"
#include "presentation/packs/music_mix.h"
#include "support/rom_builder.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kMusicId = 5;
constexpr i32 kMasterVolume = 150;
constexpr i32 kMusicVolume = 80;
constexpr i32 kDuck = 40;
constexpr u32 kTrackFrames = 66150;  // 1.5 s: the run loops it once
constexpr u32 kDeviceBuffer = 2048;

// Writes the music ID once, then a steady square wave on channel 2, routed
// to the left output only, and spins. (The boot sound's tail still dies away
// on the right.)
std::vector<u8> music_program() {
    RomBuilder rom(0x8000);
    rom.title("MUSIC").cgb_flag(0x80);
    rom.at(0x0100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x0150, {
                       0xF3,                          // DI
                       0x3E, kMusicId, 0xEA, 0x8C, 0xCE,  // LD ($CE8C),A
                       0x3E, 0x80, 0xE0, 0x26,        // NR52: on
                       0x3E, 0x77, 0xE0, 0x24,        // NR50: both sides at full
                       0x3E, 0x20, 0xE0, 0x25,        // NR51: channel 2 left only
                       0x3E, 0x80, 0xE0, 0x16,        // NR21: 50 % duty
                       0x3E, 0xF0, 0xE0, 0x17,        // NR22: volume 15, no envelope
                       0x3E, 0x00, 0xE0, 0x18,        // NR23
                       0x3E, 0x87, 0xE0, 0x19,        // NR24: trigger, 512 Hz
                       0x18, 0xFE,                    // JR $
                   });
    return rom.bytes;
}

std::vector<i16> track_samples() {
    std::vector<i16> s(kTrackFrames * 2);
    for (u32 i = 0; i < kTrackFrames; ++i) {
        s[2 * i] = 0;
        s[2 * i + 1] = static_cast<i16>(static_cast<i32>((i * 37u) % 24000u) - 12000);
    }
    return s;
}

std::vector<StereoFrame> frames_of(const std::vector<u8>& bytes) {
    std::vector<StereoFrame> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

// The ring's rule for one sample at gain product c = volume x duck.
i16 ring_scaled(i16 s, i64 c) {
    if (c < 100) return 0;
    if (c >= 10000 && c <= 10099) return s;
    const i64 v = (c / 100) * s / 100;
    return static_cast<i16>(std::clamp<i64>(v, -32768, 32767));
}

struct DeviceRun {
    int status = -1;
    std::string out;
    std::vector<StereoFrame> device;  // what the disk driver wrote
    std::vector<StereoFrame> guest;   // what the sound unit generated
};

struct Explained {
    size_t played = 0;  // guest frames found in order
    size_t ducked = 0;  // of them, non-silent ones after the track started
    size_t empty = 0;   // frames the ring did not fill
};

// Whether the device's output is the guest's samples in order (ring rule,
// master volume, duck while the track plays) plus the track from `start`,
// with frames the ring could not fill holding the track alone.
bool explain(const DeviceRun& r, const std::vector<i16>& music, size_t start, Explained* e) {
    *e = Explained{};
    size_t next = 0;
    for (size_t k = 0; k < r.device.size(); ++k) {
        const bool playing = k >= start;
        const i32 ml = playing ? music[2 * (k - start)] : 0, mr = playing ? music[2 * (k - start) + 1] : 0;
        const i64 c = static_cast<i64>(kMasterVolume) * (playing ? kDuck : 100);
        const StereoFrame have = r.device[k];
        if (next < r.guest.size()) {
            const StereoFrame g = r.guest[next];
            if (have.left == std::clamp<i32>(ring_scaled(g.left, c) + ml, -32768, 32767) &&
                have.right == std::clamp<i32>(ring_scaled(g.right, c) + mr, -32768, 32767)) {
                if (playing && have.left != 0) ++e->ducked;
                ++next;
                continue;
            }
        }
        if (have.left != ml || have.right != mr) return false;
        ++e->empty;
    }
    e->played = next;
    return true;
}

class MusicPackDevice : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fresh_folder(std::string("music_device_") + info->name());
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", (dir_ / "device.raw").c_str(), 1);
        ::unsetenv("PLINTHOS_BENCHMARK");
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_VIDEODRIVER");
    }

    DeviceRun play(const std::string& audio_section) {
        write_bytes(dir_ / "music.gb", music_program());
        packs_test::write_text(dir_ / "config.ini",
                               "[MusicPack]\nenable_music_pack=1\nmusic_pack_path=music_pack\nvolume=" +
                                   std::to_string(kMusicVolume) + "\nduck_percent=" + std::to_string(kDuck) +
                                   "\nloop=1\n[Audio]\nvolume=" + std::to_string(kMasterVolume) + "\n" +
                                   audio_section);
        fs::create_directories(dir_ / "music_pack");
        packs_test::WavSpec wav;
        wav.samples = track_samples();
        packs_test::write_bytes(dir_ / "music_pack" / ("track_" + std::to_string(kMusicId) + ".wav"),
                                packs_test::wav_bytes(wav));

        std::vector<std::string> args = {"vesperhollow-testbench", "--rom", "music.gb", "--limit-frames", "150",
                                         "--debug-audio"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        DeviceRun r;
        CaptureStdout();
        r.status = runtime_main(static_cast<int>(args.size()), argv.data());
        r.out = GetCapturedStdout();
        r.device = frames_of(packs_test::read_bytes(dir_ / "device.raw"));
        r.guest = frames_of(packs_test::read_bytes(dir_ / "debug_audio.raw"));
        return r;
    }

    fs::path dir_, old_cwd_;
};

TEST_F(MusicPackDevice, TrackPlaysMixedWithTheGuestSoundAsVolumeAndDuckSay) {
    const DeviceRun r = play("");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[Music Pack] 1 track(s) found in 'music_pack'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[Music Pack] Track 5 -> track_5.wav (1.5s)"), std::string::npos) << r.out;
    ASSERT_GT(r.guest.size(), 44100u) << "the sound unit's capture";
    ASSERT_EQ(r.device.size() % kDeviceBuffer, 0u) << "the device writes whole buffers";

    // The mixer's pure function over silence, from the track's start.
    const std::vector<i16> track = track_samples();
    MusicPlayback pb{};
    pb.buffer = const_cast<StereoFrame*>(reinterpret_cast<const StereoFrame*>(track.data()));
    pb.frames = kTrackFrames;
    pb.loop_end = kTrackFrames;
    pb.fade = kMusicFadeFrames;
    const MusicMixSettings mix{true, kMusicVolume, kDuck, true};
    std::vector<i16> music(r.device.size() * 2, 0);
    music_mix_into(&pb, mix, music.data(), static_cast<int>(r.device.size()));

    // The callback at whose first frame the track starts is the one from
    // which the file is explained frame by frame.
    Explained e;
    size_t start = 0;
    for (; start < r.device.size(); start += kDeviceBuffer) {
        if (explain(r, music, start, &e)) break;
    }
    ASSERT_LT(start, r.device.size()) << "no start of the track explains the file";
    std::printf("[MUSIC] %zu device frames, track from frame %zu, %zu guest frames played (%zu ducked), %zu empty\n",
                r.device.size(), start, e.played, e.ducked, e.empty);
    EXPECT_GT(r.device.size() - start, size_t{kTrackFrames}) << "the run should pass the loop point";
    EXPECT_GT(e.ducked, 22050u) << "half a second of ducked guest sound";
    // What was still in the ring at shut-down is at most its capacity.
    EXPECT_GE(e.played + 16384, r.guest.size());
}

TEST_F(MusicPackDevice, MutingSilencesGuestAndTrack) {
    const DeviceRun r = play("muted=1\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[Music Pack] Track 5 -> track_5.wav"), std::string::npos) << "the track plays, unheard";
    ASSERT_GT(r.guest.size(), 44100u);
    size_t loud = 0;
    for (const StereoFrame& s : r.guest) loud += s.left != 0;
    ASSERT_GT(loud, 1000u) << "the guest made sound";
    ASSERT_GE(r.device.size(), size_t{4} * kDeviceBuffer) << "the device ran";
    size_t heard = 0;
    for (const StereoFrame& s : r.device) heard += s.left != 0 || s.right != 0;
    EXPECT_EQ(heard, 0u);
}

}  // namespace
