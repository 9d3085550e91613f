// Live settings: what platform start-up copies out of config.ini (and how it
// limits it), the folders it prepares, the rewrite at every start, and what
// save_runtime_prefs copies back.
#include <cstring>

#include "frontend/settings/live_settings.h"
#include "persistence/snapshot.h"
#include "platform_fixture.h"

namespace fs = std::filesystem;

namespace {

using LiveSettings = PlatformTest;

// Counts matches of a text. The search resumes one character after each match, so overlapping ones
// count too: "aa" occurs twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(LiveSettings, FirstStartWritesDefaultsTwiceAndPreparesFolders) {
    platform_set_headless(true);
    // Capturing must begin before start-up, which prints the messages that are counted; fetching
    // the text also ends the capture.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(platform_init(5));
    const std::string out = testing::internal::GetCapturedStdout();
    // The first save creates the missing file and the second is the rewrite done at every start.
    EXPECT_EQ(count_of(out, "[Config] Saved configuration to 'config.ini'"), 2) << out;
    EXPECT_EQ(std::string(config_get_path()), "config.ini");
    EXPECT_TRUE(fs::is_directory(dir_ / "snapshots"));
    EXPECT_STREQ(snapshot_folder(), "snapshots");
    EXPECT_STREQ(frontend.capture_root, "asset_dump");
    EXPECT_FALSE(fs::exists(dir_ / "asset_dump"));  // made by the first capture, not here
    EXPECT_EQ(frontend.scaling_mode, 1);
    EXPECT_EQ(frontend.vsync, 1);
    EXPECT_EQ(frontend.volume_percent.load(), 100);
    EXPECT_EQ(frontend.flashlight_intensity, 85);
    EXPECT_STREQ(frontend.hd_pack_path, "hd_pack");
    EXPECT_STREQ(frontend.music_pack_path, "music_pack");
    // Without an orientation lock, all four orientations are offered.
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "LandscapeLeft LandscapeRight Portrait PortraitUpsideDown");
}

TEST_F(LiveSettings, LiveValuesAreLimitedWhereTheyAreUsed) {
    // Most values are in range and should arrive unchanged. Three are not: window_scale 12, volume
    // 350 and speed_percent 0 show the separate ways in which a value is limited or refused.
    write_file("config.ini",
               "[Display]\nscaling_mode=3\nfilter_mode=1\nvsync=0\npalette_idx=2\nwindow_scale=12\n"
               "orientation_lock=2\n[Lighting]\nflashlight_enabled=1\nambient_darkness=77\n"
               "[Atmosphere]\ncolor_grade_mode=3\n[MusicPack]\nenable_music_pack=1\nvolume=9\nduck_percent=33\n"
               "loop=0\n[Audio]\nenabled=0\nmuted=1\nvolume=350\ndevice_name=Headset\nlatency_ms=40\n"
               "[General]\nspeed_percent=0\n");
    // Gives the refused speed a known value to fall back on: the file's 0 must leave this 100 in
    // place.
    frontend.speed_percent = 100;
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));
    EXPECT_EQ(frontend.scaling_mode, 3);
    EXPECT_EQ(frontend.filter_mode, 1);
    EXPECT_EQ(frontend.vsync, 0);
    EXPECT_EQ(frontend.palette_idx, 2);
    // The live scale stops at 8, although the file asks for 12.
    EXPECT_EQ(frontend.window_scale, 8);
    EXPECT_EQ(settings.window_scale, 12);  // the record keeps the file's value...
    EXPECT_NE(read_text(dir_ / "config.ini").find("\nwindow_scale=12\n"), std::string::npos);  // ...and so does the file
    EXPECT_EQ(frontend.speed_percent, 100);  // 0 is not taken
    EXPECT_EQ(frontend.audio_enabled, 0);
    EXPECT_EQ(frontend.muted.load(), 1);
    EXPECT_EQ(frontend.volume_percent.load(), 200);  // clamped to the menu range
    EXPECT_STREQ(frontend.audio_device_name, "Headset");
    EXPECT_EQ(frontend.latency_ms, 40);
    EXPECT_EQ(frontend.flashlight_enabled, 1);
    EXPECT_EQ(frontend.ambient_darkness, 77);
    EXPECT_EQ(frontend.color_grade_mode, 3);
    EXPECT_EQ(frontend.enable_music_pack.load(), 1);
    EXPECT_EQ(frontend.music_volume.load(), 9);
    EXPECT_EQ(frontend.duck_percent.load(), 33);
    EXPECT_EQ(frontend.music_loop.load(), 0);
    // A lock value of 2 leaves just the two portrait orientations.
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "Portrait PortraitUpsideDown");
    // Ends the first run so that the next platform_init reads the new file, which tests the lower
    // volume limit and a speed that is accepted.
    platform_shutdown();

    write_file("config.ini", "[Audio]\nvolume=-5\n[General]\nspeed_percent=250\n");
    ASSERT_TRUE(platform_init(5));
    // The lower end of the volume range: -5 becomes 0, as 350 became 200 above.
    EXPECT_EQ(frontend.volume_percent.load(), 0);
    EXPECT_EQ(frontend.speed_percent, 250);
    EXPECT_EQ(frontend.audio_device_name[0], 0);  // an empty name keeps the default
}

// A config.ini that exists but cannot be read must not be replaced with the
// defaults by the rewrite at start.
TEST_F(LiveSettings, UnreadableConfigSurvivesStart) {
    // A folder under the config's name exists but cannot be read as a file. Unlike removed
    // permissions, this also works when the tests run as root.
    fs::create_directory(dir_ / "config.ini");
    platform_set_headless(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(platform_init(5));
    // Neither of the two saves of a first start may happen here, since the defaults in memory do
    // not reflect what is stored.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Saved configuration"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "config.ini"));
    EXPECT_EQ(frontend.scaling_mode, 1);  // defaults in force
}

TEST_F(LiveSettings, SaveRuntimePrefsCopiesLiveValuesBack) {
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));
    frontend.scaling_mode = 2;
    frontend.window_scale = 3;
    frontend.muted.store(3);  // only the lowest bit is a flag
    frontend.volume_percent.store(150);
    // A name longer than the record can hold: 127 characters and the terminator must remain, cut
    // off cleanly instead of overrunning the field.
    std::snprintf(frontend.audio_device_name, sizeof frontend.audio_device_name, "%s", std::string(200, 'd').c_str());
    frontend.vignette_intensity = 61;
    frontend.enable_hd_pack = 1;
    std::snprintf(frontend.hd_pack_path, sizeof frontend.hd_pack_path, "%s", "packs/hd");
    frontend.speed_percent = 300;  // not a setting save_runtime_prefs writes
    // One call does both steps, copying the live values into the settings record and writing the
    // file, so both are checked below.
    save_runtime_prefs();
    EXPECT_EQ(settings.scaling_mode, 2);
    EXPECT_EQ(settings.window_scale, 3);
    EXPECT_EQ(settings.muted, 1);
    EXPECT_EQ(settings.audio_volume, 150);
    EXPECT_EQ(std::string(settings.device_name), std::string(127, 'd'));
    // The live 300 reaches neither the record nor the file, so a speed changed while running is
    // not kept by this call.
    EXPECT_EQ(settings.speed_percent, 100);
    const std::string text = read_text(dir_ / "config.ini");
    // The hd_pack entry spans two lines, so it also fixes their order and requires the path to
    // follow its switch directly. The speed entry confirms that the file still has the recorded
    // 100.
    for (const char* line : {"\nscaling_mode=2\n", "\nwindow_scale=3\n", "\nmuted=1\n", "\nvignette_intensity=61\n",
                             "\nenable_hd_pack=1\nhd_pack_path=packs/hd\n", "\nspeed_percent=100\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

}  // namespace
