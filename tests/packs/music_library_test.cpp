/*
 * Runs the music pack library against real files in a scratch folder. A test writes files, has
 * them listed with rescan(), asks for track IDs with play(), and then checks the global
 * music_playback, the current ID and the captured log text. The scan must come after the files are
 * written, because playing picks from the list it built. Settings travel through the global
 * frontend, so the fixture sets them before each test and resets the library afterwards. Without
 * an audio device nothing consumes the track, so most tests move the playback state by hand; the
 * last one opens a dummy device and mixes on its callback.
 */
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_state.h"
#include "pack_fixtures.h"
#include "presentation/packs/music_library.h"
#include "presentation/packs/music_mix.h"
#include "presentation/packs/music_pack.h"

namespace packs_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The library keeps its list, playback and device in process-wide state, so whatever a test leaves
// behind would be seen by the next one. Volume 85 and duck 25 are not checked by the tests here;
// they just give the mixer valid values.
class MusicLibraryTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        music = dir / "music";
        fs::create_directories(music);
        std::snprintf(frontend.music_pack_path, sizeof frontend.music_pack_path, "%s", music.c_str());
        frontend.enable_music_pack = 1;
        frontend.music_loop = 1;
        frontend.music_volume = 85;
        frontend.duck_percent = 25;
    }
    void TearDown() override {
        // Device 0 is SDL's invalid ID, so this detaches the library from a device that a failed
        // test may have left registered, before the shutdown drops the track.
        music_pack_set_audio_device(0);
        music_pack_shutdown();
        frontend.enable_music_pack = 0;
        frontend.music_pack_path[0] = '\0';
        ScratchTest::TearDown();
    }
    // A WAV of `seconds` at 44,100 Hz stereo, optionally with a sampler loop.
    void put_wav(const std::string& name, double seconds, const WavLoop* loop = nullptr, u32 rate = 44100) {
        WavSpec s;
        s.rate = rate;
        // The frame count is seconds times rate, cut to a whole number: 0.25 s at 44,100 Hz gives
        // 11,025 frames.
        s.samples = ramp_samples(static_cast<u32>(seconds * rate), 2);
        if (loop) {
            s.with_smpl = true;
            s.loop = *loop;
        }
        write_bytes(music / name, wav_bytes(s));
    }
    std::string rescan() {
        testing::internal::CaptureStdout();
        music_pack_rescan();
        return testing::internal::GetCapturedStdout();
    }
    // Returns what the call printed. An empty string therefore means that no track was started and
    // no failure was reported.
    std::string play(int id) {
        testing::internal::CaptureStdout();
        music_pack_play_track(id);
        return testing::internal::GetCapturedStdout();
    }
    static bool has_buffer() { return music_playback.buffer != nullptr && music_playback.frames != 0; }

    fs::path music;
};

TEST_F(MusicLibraryTest, RescanListsMusicFilesWithTheirLoopPoints) {
    // Sampler loops name their last frame inclusively, so 44,099 is listed as an end of 44,100.
    // The file has just 22,050 frames, yet the listing keeps the larger end: the scan does not
    // limit loop points to the track length.
    const WavLoop whole{0, 44099};
    put_wav("track_3.wav", 0.5, &whole);
    put_wav("TRACK_10.WAV", 0.5);
    put_wav("song.wav", 0.1);
    put_wav("a.wav", 0.1);  // five characters: a track without a number
    // The next three entries must stay out of the count of five: a wrong extension, a name that is
    // nothing but an extension, and a folder named like a track.
    write_text(music / "notes.txt", "x");
    write_text(music / ".ogg", "x");
    fs::create_directories(music / "track_9.wav");
    WavSpec ogg;
    ogg.rate = 22050;
    ogg.channels = 1;
    ogg.samples = ramp_samples(4000, 1);
    // Comment tags count in the file's own rate and are scaled to 44,100 Hz, here by two. Start
    // 44,100 becomes 88,200, length 88,200 becomes 176,400, and the end is their sum, 264,600.
    make_ogg(music / "intro_track_12.ogg", ogg, {"LOOPSTART=44100", "LOOPLENGTH=88200"});
    // Section names match without regard to case, by track name or by file name. The bare 2 is a
    // sample count, so song.wav ends up with an end before its start, and the list reports both
    // values as written.
    write_text(music / "music_pack.ini", "[track_10]\nloop_start=1s\n[SONG.WAV]\nloop_start=0:00.5\nloop_end=2\n");

    const std::string log = rescan();
    ASSERT_EQ(music_pack_track_count(), 5);
    EXPECT_EQ(music_pack_found_count(), 5);
    // The list is sorted by byte value, so the capital T comes before the small a. The indices
    // used below depend on this order.
    const char* names[] = {"TRACK_10.WAV", "a.wav", "intro_track_12.ogg", "song.wav", "track_3.wav"};
    const int ids[] = {10, -1, 12, -1, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(music_pack_track_file_name(i), names[i]);
        EXPECT_EQ(music_pack_track_id(i), ids[i]) << names[i];
    }
    EXPECT_EQ(music_pack_track_has_loop(0), 1);  // from the INI
    EXPECT_EQ(music_pack_track_loop_start(0), 44100u);
    EXPECT_EQ(music_pack_track_loop_end(0), 0u);
    EXPECT_EQ(music_pack_track_has_loop(1), 0);
    EXPECT_EQ(music_pack_track_loop_start(2), 88200u);  // Ogg comments at 22,050 Hz
    EXPECT_EQ(music_pack_track_loop_end(2), 264600u);
    EXPECT_EQ(music_pack_track_loop_start(3), 22050u);  // by file name, any case
    EXPECT_EQ(music_pack_track_loop_end(3), 2u);
    EXPECT_EQ(music_pack_track_loop_start(4), 0u);  // sampler chunk, end made exclusive
    EXPECT_EQ(music_pack_track_loop_end(4), 44100u);

    EXPECT_THAT(
        log, HasSubstr("[Music Pack] Track 'track_3.wav' loop points: 00:00.000 -> 00:01.000 (samples 0 -> 44100)\n"));
    // With an end of 0, meaning no end given, the log line names just the start.
    EXPECT_THAT(log, HasSubstr("[Music Pack] Track 'TRACK_10.WAV' loop point start: 00:01.000 (sample 44100)\n"));
    EXPECT_THAT(log, HasSubstr("[Music Pack] 5 track(s) found in '" + music.string() + "'\n"));

    // An index outside the list is answered with a neutral value: an empty name, ID -1, or 0 for
    // the loop data.
    EXPECT_STREQ(music_pack_track_file_name(5), "");
    EXPECT_STREQ(music_pack_track_file_name(-1), "");
    EXPECT_EQ(music_pack_track_id(5), -1);
    EXPECT_EQ(music_pack_track_has_loop(-1), 0);
    EXPECT_EQ(music_pack_track_loop_start(99), 0u);
    EXPECT_EQ(music_pack_track_loop_end(99), 0u);
}

TEST_F(MusicLibraryTest, PerTrackIniOnlyWithoutTheSharedOneAndOnlyInsideItsSection) {
    put_wav("track_4.wav", 0.1);
    // The key stands before any section header, so it is ignored even though the file belongs to
    // this one track.
    write_text(music / "track_4.ini", "loop_start=1000\n");
    rescan();
    EXPECT_EQ(music_pack_track_has_loop(0), 0);
    write_text(music / "track_4.ini", "[track_4]\nloop_start=1000\n");
    rescan();
    EXPECT_EQ(music_pack_track_loop_start(0), 1000u);
    // The shared file has no section for track_4, but its mere presence is enough to switch the
    // per-track file off.
    write_text(music / "music_pack.ini", "[other]\nloop_start=5\n");
    rescan();
    EXPECT_EQ(music_pack_track_has_loop(0), 0);  // the shared file exists: the per-track one is not read
}

TEST_F(MusicLibraryTest, AtMostSixtyFourTracks) {
    for (int i = 0; i < 70; ++i) {
        char name[32];
        // The two-digit prefix makes name order equal number order. Index 63 holding t63 therefore
        // shows that the first 64 sorted names are kept and the last six dropped.
        std::snprintf(name, sizeof name, "t%02d_track_%d.wav", i, i);
        // The content cannot be decoded, yet the files are listed: a broken file does not show up
        // until it is played.
        write_text(music / name, "not really a wav");
    }
    rescan();
    EXPECT_EQ(music_pack_track_count(), 64);
    EXPECT_STREQ(music_pack_track_file_name(63), "t63_track_63.wav");
}

TEST_F(MusicLibraryTest, InitTakesTheFolderCreatesItAndScans) {
    // The pack folder is given as a relative name, so the working directory has to be the scratch
    // folder for it to be created there.
    fs::current_path(dir);
    testing::internal::CaptureStdout();
    music_pack_init("new_music");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(frontend.music_pack_path, "new_music");
    EXPECT_TRUE(fs::is_directory(dir / "new_music"));
    EXPECT_THAT(log, HasSubstr("[Music Pack] 0 track(s) found in 'new_music'"));
    // An empty argument leaves the configured folder as it is.
    music_pack_init("");
    EXPECT_STREQ(frontend.music_pack_path, "new_music");
}

TEST_F(MusicLibraryTest, PlayingSwitchesAndFollowsTheMissingTrackRule) {
    put_wav("track_3.wav", 1.0);
    put_wav("track_11.wav", 0.5);
    rescan();
    EXPECT_EQ(music_pack_current_track_id(), -1);

    std::string log = play(3);
    EXPECT_EQ(log, "[Music Pack] Track 3 -> track_3.wav (1.0s)\n");
    ASSERT_TRUE(has_buffer());
    EXPECT_EQ(music_playback.frames, 44100u);
    // The fade counter starts full and is counted down by the mixer; nothing mixes here, so the
    // full value is still there.
    EXPECT_EQ(music_playback.fade, kMusicFadeFrames);
    EXPECT_EQ(music_playback.position, 0u);
    // A track without loop points gets its own length as the end, so here the end equals the
    // 44,100 frames.
    EXPECT_EQ(music_playback.loop_end, 44100u);
    EXPECT_EQ(music_pack_current_track_id(), 3);
    EXPECT_TRUE(music_pack_is_playing());

    // The same ID changes nothing, not even the position.
    music_playback.position = 500;
    // A restart would set the position back to 0, so the surviving 500 shows that the request was
    // ignored.
    play(3);
    EXPECT_EQ(music_playback.position, 500u);

    // An ID of the same group without a file: track 3 plays on.
    EXPECT_EQ(play(5), "");
    // The reported ID is that of the track still heard, not the 5 that was asked for. IDs 3 and 5
    // share the group 2..7.
    EXPECT_EQ(music_pack_current_track_id(), 3);
    EXPECT_TRUE(has_buffer());
    // Another group: the music stops and the ID is kept.
    play(12);
    // ID 12 lies in 11..17 while track 3 lies in 2..7, so the old music may not carry over.
    EXPECT_EQ(music_pack_current_track_id(), 12);
    EXPECT_FALSE(has_buffer());
    EXPECT_FALSE(music_pack_is_playing());

    play(11);
    EXPECT_EQ(music_pack_current_track_id(), 11);
    EXPECT_TRUE(has_buffer());
    play(0);  // the game's silence
    EXPECT_EQ(music_pack_current_track_id(), 0);
    EXPECT_FALSE(has_buffer());
    play(3);
    play(-1);  // no work RAM
    EXPECT_EQ(music_pack_current_track_id(), -1);
    EXPECT_FALSE(has_buffer());

    // With Loop Tracks off a finished track no longer holds its group.
    play(3);
    frontend.music_loop = 0;
    // The mixer sets this flag at the end of a track. No callback runs in this test, so it is set
    // by hand.
    SDL_AtomicSet(&music_playback.finished, 1);
    EXPECT_FALSE(music_pack_is_playing());
    play(5);
    // ID 5 is in the group of track 3, and would have kept it playing had it not finished.
    EXPECT_EQ(music_pack_current_track_id(), 5);
    EXPECT_FALSE(has_buffer());
    frontend.music_loop = 1;

    // Switching the pack off: the menu asks for -1 and the playback goes.
    play(3);
    frontend.enable_music_pack = 0;
    play(-1);
    EXPECT_EQ(music_pack_current_track_id(), -1);
    EXPECT_FALSE(has_buffer());
    // While the pack is off a request is not remembered: the current ID stays -1 although
    // track_3.wav is in the list.
    play(3);
    EXPECT_EQ(music_pack_current_track_id(), -1);
}

TEST_F(MusicLibraryTest, GroupsAreThreeRangesOfIds) {
    // Groups 2..7, 11..17, 20..27: each pair in one group keeps the music.
    for (const char* f : {"track_2.wav", "track_11.wav", "track_20.wav", "track_8.wav"}) put_wav(f, 0.2);
    rescan();
    struct Case {
        int playing, missing;
        bool keeps;
    };
    // The missing ID must have no file, which is why 2 is paired with 8 + 1: track_8.wav exists.
    // IDs such as 8, 9 and 10 lie between the groups and keep nothing, not even their neighbour,
    // so 8 then 9 stops the music.
    const Case cases[] = {
        {2, 7, true},    {2, 1, false},   {2, 8 + 1, false}, {11, 17, true}, {11, 18, false}, {20, 27, true},
        {20, 19, false}, {20, 28, false}, {11, 7, false},    {8, 9, false},  {2, 10, false},
    };
    for (const Case& c : cases) {
        // Clears the track of the previous case. Otherwise a case could pass on music that was
        // already playing.
        play(-1);
        play(c.playing);
        ASSERT_TRUE(has_buffer()) << c.playing;
        play(c.missing);
        EXPECT_EQ(has_buffer(), c.keeps) << c.playing << " then " << c.missing;
        EXPECT_EQ(music_pack_current_track_id(), c.keeps ? c.playing : c.missing);
    }
}

TEST_F(MusicLibraryTest, OnlyTheFirstFileOfANumberIsTriedAndAFailureSticksUntilRescan) {
    // Both names give ID 3, and a_track_3.wav sorts first, so it is the one tried. The good
    // track_3.wav behind it is no fallback.
    write_text(music / "a_track_3.wav", "RIFF....WAVE but nothing else");
    put_wav("track_3.wav", 0.2);
    put_wav("track_5.wav", 0.2);
    rescan();

    std::string log = play(3);
    EXPECT_THAT(log, HasSubstr("[Music Pack] Failed to decode '" + (music / "a_track_3.wav").string() + "'\n"));
    EXPECT_FALSE(has_buffer());
    EXPECT_EQ(music_pack_current_track_id(), 3);  // missing: the music stopped with this ID

    play(5);
    ASSERT_TRUE(has_buffer());
    log = play(3);  // known broken: no new attempt, and 5 plays on in its group
    EXPECT_EQ(log, "");
    EXPECT_EQ(music_pack_current_track_id(), 5);
    EXPECT_TRUE(has_buffer());

    // A rescan stops the playback and forgets which files failed, so the next request tries to
    // decode again and logs again.
    rescan();
    EXPECT_EQ(music_pack_current_track_id(), -1);
    EXPECT_FALSE(has_buffer());
    EXPECT_THAT(play(3), HasSubstr("Failed to decode"));
}

TEST_F(MusicLibraryTest, LoopEndOutsideTheTrackPlaysToTheEnd) {
    // The inclusive end becomes 1,000,000, far beyond the 11,025 frames of the file, so playback
    // uses the track length instead. The start of 100 is kept.
    const WavLoop beyond{100, 999999};
    put_wav("track_3.wav", 0.25, &beyond);
    // An end of 0 counts as not given, and again the track length takes its place.
    write_text(music / "music_pack.ini", "[track_4]\nloop_start=50\nloop_end=0\n");
    put_wav("track_4.wav", 0.25);
    const WavLoop inside{441, 4409};
    put_wav("track_6.wav", 0.25, &inside);
    rescan();

    std::string log = play(3);
    EXPECT_EQ(music_playback.has_loop, 1);
    EXPECT_EQ(music_playback.loop_start, 100u);
    EXPECT_EQ(music_playback.loop_end, music_playback.frames);
    // Frame 100 is 2.27 ms, shown as .002, and 11,025 frames are exactly 250 ms. The length has
    // one decimal, so 0.25 s prints as 0.2s.
    EXPECT_EQ(log, "[Music Pack] Track 3 -> track_3.wav (0.2s, loop: 00:00.002 -> 00:00.250)\n");
    play(4);
    EXPECT_EQ(music_playback.loop_start, 50u);
    EXPECT_EQ(music_playback.loop_end, music_playback.frames);
    play(6);
    EXPECT_EQ(music_pack_current_has_loop(), 1);
    EXPECT_EQ(music_pack_current_loop_start(), 441u);
    EXPECT_EQ(music_pack_current_loop_end(), 4410u);
}

TEST_F(MusicLibraryTest, ShutdownEmptiesEverything) {
    put_wav("track_3.wav", 0.2);
    rescan();
    play(3);
    // Shutdown has to drop the playing track as well as the list, since the playback owns a
    // decoded buffer of its own.
    music_pack_shutdown();
    EXPECT_FALSE(has_buffer());
    EXPECT_EQ(music_pack_track_count(), 0);
    EXPECT_EQ(music_pack_found_count(), 0);
    EXPECT_EQ(music_pack_current_track_id(), -1);
}

// A real audio device (dummy driver) whose callback mixes while the main
// thread switches tracks: every switch happens under the device lock, so
// the callback never sees a freed or half-set track.
std::atomic<long> g_callbacks{0};
// Runs on SDL's audio thread. The length is in bytes: two per sample and four per stereo frame, so
// 1,024 bytes are 512 samples or 256 frames.
void mixing_callback(void*, Uint8* stream, int len) {
    // The duck percentage is read before mixing because it applies to the game sound alone. The
    // music is added afterwards at its own volume.
    const int duck = music_pack_duck_percent();
    std::memset(stream, 0, static_cast<size_t>(len));
    auto* s = reinterpret_cast<i16*>(stream);
    for (int i = 0; i < len / 2; ++i) s[i] = static_cast<i16>(s[i] * duck / 100);
    music_pack_mix(s, len / 4);
    g_callbacks.fetch_add(1);
}

TEST_F(MusicLibraryTest, SwitchesUnderTheDeviceLockWhileTheCallbackMixes) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 256;
    want.callback = mixing_callback;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    ASSERT_NE(dev, 0u) << SDL_GetError();
    // The library must know the device before the callback starts, or the first switches would run
    // without its lock. SDL opens devices paused, so the callback waits for the next call.
    music_pack_set_audio_device(dev);
    SDL_PauseAudioDevice(dev, 0);

    const WavLoop loop{10, 200};
    put_wav("track_3.wav", 0.05, &loop);
    put_wav("track_4.wav", 0.03);
    rescan();
    const long before = g_callbacks.load();
    for (int i = 0; i < 300; ++i) {
        // Cycles through a looping track, a plain one and ID 12. The last has no file and is in
        // another group, so every third request empties the playback while the callback may be
        // due.
        play(i % 3 == 0 ? 3 : i % 3 == 1 ? 4 : 12);
        // Six of the 300 rounds also rebuild the list, which drops the track just started while
        // the device runs.
        if (i % 50 == 0) rescan();
        SDL_Delay(1);
    }
    // Proves that the callback really ran during the loop; without it the test would pass on a
    // silent device.
    EXPECT_GT(g_callbacks.load(), before);
    // The ID is withdrawn before the device closes, so that later library calls do not lock a
    // closed device.
    music_pack_set_audio_device(0);
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace packs_test
