// config.ini: defaults on first start, the lenient reader's rules, long
// lines, and a save that either replaces the whole file or reports failure
// and leaves the old file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/cli_runner.h"
#include "frontend/settings/settings.h"

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fresh_folder(std::string("settings_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        path_ = (dir_ / "config.ini").string();
        config_set_path(path_.c_str());
    }
    // The path is shared by the process, so it is put back or a later load or save would go to
    // this test's folder.
    void TearDown() override { config_set_path("config.ini"); }

    // The text is passed on byte for byte, which matters to the cases with \r\n line ends or no
    // final newline.
    void write(const std::string& text) { write_bytes(path_, std::vector<u8>(text.begin(), text.end())); }
    std::string read() const { return read_text(path_); }
    // Tests compare this record with memcmp, so every byte counts, including those after the end
    // of a text value.
    static Settings defaults() {
        Settings d;
        config_fill_defaults(&d);
        return d;
    }

    fs::path dir_;
    std::string path_;
};

// Counts the lines that pred accepts. A last line without a newline counts, but a final newline
// adds no empty line: "a\nb" and "a\nb\n" both have two. pred is a plain function pointer, so only
// lambdas that capture nothing can be passed.
int count_lines(const std::string& text, bool (*pred)(const std::string&)) {
    int n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (pred(text.substr(start, end - start))) ++n;
        start = end + 1;
    }
    return n;
}

TEST_F(SettingsFile, MissingFileGetsDefaultsWrittenAndReadsBackTheSame) {
    // The filler makes any field the load fails to set show up in the comparison with the
    // defaults.
    std::memset(&settings, 0x5A, sizeof settings);
    testing::internal::CaptureStdout();
    // A null path means the one given to config_set_path. Missing is returned even though the
    // defaults have been written by then, so the second load below returns Read.
    EXPECT_EQ(config_load_file(nullptr), ConfigLoadResult::Missing);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Config] Saved configuration to '" + path_ + "'"), std::string::npos) << out;
    const Settings d = defaults();
    EXPECT_EQ(std::memcmp(&settings, &d, sizeof d), 0);

    const std::string text = read();
    // rfind with position 0 can match only at the start of the text, so this checks how the file
    // begins.
    EXPECT_EQ(text.rfind("# Vesperhollow - Recompilation Settings\n\n[Display]\nwidescreen_mode=0\nscaling_mode=1\n", 0),
              0u)
        << text;
    EXPECT_EQ(count_lines(text, [](const std::string& l) { return !l.empty() && l[0] == '['; }), 9);
    // One line for each key. A new setting changes this count, and needs a value in the round-trip
    // test below as well.
    EXPECT_EQ(count_lines(text, [](const std::string& l) { return l.find('=') != std::string::npos; }), 48);
    EXPECT_NE(text.find("\n\n[MusicPack]\nenable_music_pack=0\nmusic_pack_path=music_pack\nvolume=85\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n\n[Audio]\nenabled=1\nmuted=0\nvolume=100\ndevice_name=\nlatency_ms=80\n"), std::string::npos);
    const std::string tail = "\n\n[General]\nlast_rom_path=\nauto_save_state_on_exit=0\nspeed_percent=100\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);  // no blank line after the last section

    std::memset(&settings, 0x5A, sizeof settings);
    EXPECT_EQ(config_load_file(nullptr), ConfigLoadResult::Read);
    EXPECT_EQ(std::memcmp(&settings, &d, sizeof d), 0);
}

TEST_F(SettingsFile, EveryFieldRoundTrips) {
    Settings s = defaults();
    // Distinct non-default values in every key.
    s.widescreen_mode = 2, s.scaling_mode = 3, s.filter_mode = 1, s.fullscreen = 1, s.window_scale = -7, s.vsync = 0;
    s.palette_idx = 9, s.orientation_lock = 2, s.flashlight_enabled = 1, s.flashlight_intensity = 11;
    s.ambient_darkness = 12, s.flashlight_flicker = 0, s.vignette_enabled = 1, s.vignette_intensity = 13;
    s.film_grain_enabled = 1, s.grain_intensity = 14, s.scanlines_enabled = 1, s.scanline_intensity = 15;
    s.crt_mask_enabled = 1, s.crt_mask_intensity = 16, s.color_grade_mode = 4, s.enable_hd_pack = 1;
    std::strcpy(s.hd_pack_path, "packs/hd one");
    s.enable_hd_backgrounds = 0, s.enable_hd_monsters = 0, s.enable_hd_portraits = 0, s.enable_music_pack = 1;
    // As long as the default music_pack, ten characters, so strcpy leaves no old bytes behind the
    // terminator. A shorter text would leave some, and the memcmp at the end would see them.
    std::strcpy(s.music_pack_path, "/abs/music");
    s.music_volume = 17, s.duck_percent = 18, s.loop = 0, s.audio_enabled = 0, s.muted = 1, s.audio_volume = 2147483647;
    // The value holds an equals sign and a hash. Only the first equals sign on a line may split
    // it, and a hash inside a value must not start a comment.
    std::strcpy(s.device_name, "Speakers (USB) = #2");
    // The lowest int is written as a subtraction because 2147483648 does not fit an int. With the
    // highest one in audio_volume, both ends of the range go through the file.
    s.latency_ms = -2147483647 - 1, s.infinite_health = 1, s.infinite_ammo = 1, s.one_hit_kill = 1;
    s.freeze_reticle = 1, s.all_weapons = 1, s.infinite_items = 1, s.dash_mode = 2, s.dash_speed_percent = 250;
    s.dash_button_b = 0;
    // 511 characters and the terminator fill the 512-byte field exactly.
    std::string rom(511, 'r');
    rom[0] = '/';
    std::memcpy(s.last_rom_path, rom.c_str(), 512);
    s.auto_save_state_on_exit = 1, s.speed_percent = 300;

    settings = s;
    ASSERT_TRUE(config_save(nullptr));
    // Cleared after the save, so the values compared below can only have come from the file.
    std::memset(&settings, 0, sizeof settings);
    ASSERT_TRUE(config_load(nullptr));
    EXPECT_EQ(std::memcmp(&settings, &s, sizeof s), 0);
    EXPECT_EQ(std::string(settings.last_rom_path), rom);  // 525-character line, read whole
}

struct LineCase {
    // Becomes the end of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    const char* file;
    bool (*check)(const Settings&);
};

// clang-format off
const LineCase kLineCases[] = {
    {"spaces_and_true", "[Display]\n   fullscreen   =   true   \n", [](const Settings& s) { return s.fullscreen == 1; }},
    {"TRUE_is_false", "[Display]\nfullscreen=TRUE\n", [](const Settings& s) { return s.fullscreen == 0; }},
    {"yes_is_false", "[Display]\nfullscreen=yes\n", [](const Settings& s) { return s.fullscreen == 0; }},
    {"two_is_true", "[Display]\nfullscreen=2\n", [](const Settings& s) { return s.fullscreen == 1; }},
    {"unclamped", "[Display]\nwindow_scale=12\n", [](const Settings& s) { return s.window_scale == 12; }},
    {"atoi_prefix", "[Display]\nscaling_mode= -3xyz\n", [](const Settings& s) { return s.scaling_mode == -3; }},
    {"atoi_none", "[Display]\nscaling_mode=abc\n", [](const Settings& s) { return s.scaling_mode == 0; }},
    {"atoi_saturates", "[General]\nspeed_percent=99999999999\n", [](const Settings& s) { return s.speed_percent == 2147483647; }},
    {"atoi_saturates_low", "[General]\nspeed_percent=-99999999999\n", [](const Settings& s) { return s.speed_percent == -2147483647 - 1; }},
    {"two_volumes", "[MusicPack]\nvolume=7\n[Audio]\nvolume=150\n",
     [](const Settings& s) { return s.music_volume == 7 && s.audio_volume == 150; }},
    {"unclosed_bracket", "[Display]\n[Audio\nfullscreen=1\n", [](const Settings& s) { return s.fullscreen == 1; }},
    {"no_equals_empty_key", "[Display]\nfullscreen\n=1\n = 1\n", [](const Settings& s) { return s.fullscreen == 0; }},
    {"before_first_section", "fullscreen=1\nspeed_percent=7\n[Display]\n",
     [](const Settings& s) { return s.fullscreen == 0 && s.speed_percent == 100; }},
    {"wrong_section", "[Audio]\nfullscreen=1\n", [](const Settings& s) { return s.fullscreen == 0; }},
    {"case_sensitive", "[display]\nfullscreen=1\n[Display]\nFullscreen=1\n", [](const Settings& s) { return s.fullscreen == 0; }},
    {"comments", "[Display]\n# fullscreen=1\n  ; fullscreen=1\nvsync=0\n",
     [](const Settings& s) { return s.fullscreen == 0 && s.vsync == 0; }},
    {"last_wins", "[Display]\npalette_idx=1\npalette_idx=2\n", [](const Settings& s) { return s.palette_idx == 2; }},
    {"empty_text", "[HDPack]\nhd_pack_path=\n", [](const Settings& s) { return s.hd_pack_path[0] == 0; }},
    {"text_trimmed", "[Audio]\ndevice_name =  My Device  \r\n",
     [](const Settings& s) { return std::strcmp(s.device_name, "My Device") == 0; }},
    {"crlf", "[Display]\r\nfullscreen=1\r\n", [](const Settings& s) { return s.fullscreen == 1; }},
    {"no_final_newline", "[Display]\nfullscreen=1", [](const Settings& s) { return s.fullscreen == 1; }},
};
// clang-format on

class SettingsLines : public SettingsFile, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SettingsLines, ReadAsTheLenientRulesSay) {
    write(GetParam().file);
    // settings still holds what the previous case read. The load fills in the defaults before the
    // file's values, and cases such as before_first_section, which expects a speed of 100, depend
    // on that.
    ASSERT_TRUE(config_load(nullptr));
    EXPECT_TRUE(GetParam().check(settings)) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLines, ::testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST_F(SettingsFile, TextValuesAreCutToTheirFields) {
    // Each text is cut to one character less than its field, leaving room for the terminator: 300
    // becomes 255 and 200 becomes 127. The 70-character section name is closed by its bracket, so
    // it ends Display, unlike the unclosed bracket in the table, which leaves the section as it
    // was.
    write("[HDPack]\nhd_pack_path=" + std::string(300, 'h') + "\n[Audio]\ndevice_name=" + std::string(200, 'd') +
          "\n[Display]\n[" + std::string(70, 's') + "]\nfullscreen=1\n");
    ASSERT_TRUE(config_load(nullptr));
    EXPECT_EQ(std::string(settings.hd_pack_path), std::string(255, 'h'));
    EXPECT_EQ(std::string(settings.device_name), std::string(127, 'd'));
    EXPECT_EQ(settings.fullscreen, 0);  // the long section name is not Display
}

// A line longer than the reader keeps is one line: its tail is never read as
// a line of its own.
TEST_F(SettingsFile, OverlongLineTailIsNotALine) {
    // The tail starts exactly where the reader's 4,095-character piece ends.
    const std::string head = "widescreen_mode=" + std::string(4095 - 16, 'x');
    // The first long line runs 12 characters past one piece. The second holds two full pieces and
    // then the same tail, so the reader must go on skipping until the newline and not just drop
    // one piece.
    write("[Display]\n" + head + "fullscreen=1\nvsync=0\n" + head + head + "fullscreen=1\n");
    ASSERT_TRUE(config_load(nullptr));
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_EQ(settings.vsync, 0);  // the next line is still read
    EXPECT_EQ(settings.widescreen_mode, 0);
}

TEST_F(SettingsFile, SetPathKeepsAtMost511Characters) {
    // Null and empty paths are ignored, and the path from SetUp stays in force.
    config_set_path(nullptr);
    config_set_path("");
    EXPECT_EQ(std::string(config_get_path()), path_);
    const std::string longer(600, 'p');
    config_set_path(longer.c_str());
    EXPECT_EQ(std::string(config_get_path()), std::string(511, 'p'));
}

TEST_F(SettingsFile, FailedSaveReportsAndKeepsTheOldFile) {
    config_fill_defaults(&settings);
    settings.palette_idx = 1;
    ASSERT_TRUE(config_save(nullptr));
    const std::string before = read();

    // The stage cannot be created: the old file must stay whole.
    fs::create_directory(path_ + ".tmp-v1");
    // The new value differs from the saved one, so any write that reached the old file would
    // change its text.
    settings.palette_idx = 2;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config_save(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Config] Failed to open '" + path_ + "' for writing"),
              std::string::npos);
    EXPECT_EQ(read(), before);
    EXPECT_EQ(settings.palette_idx, 2);  // the record is not touched

    // No folder to write into.
    testing::internal::CaptureStderr();
    // The save does not create missing parent folders; it reports the failed open and returns
    // false.
    EXPECT_FALSE(config_save((dir_ / "missing" / "config.ini").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open"), std::string::npos);

    // The target is a folder: the rename fails after the stage was written.
    fs::remove(path_ + ".tmp-v1");
    const fs::path folder = dir_ / "folder.ini";
    fs::create_directory(folder);
    testing::internal::CaptureStderr();
    // The message tells the two failures apart: "Failed to open" when the stage cannot be made,
    // "Failed to write" when a later step fails. In the second case the stage exists by then and
    // has to be removed.
    EXPECT_FALSE(config_save(folder.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Config] Failed to write"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder.string() + ".tmp-v1"));  // no stage left behind
}

// A file that is there but cannot be read is not replaced by the defaults.
TEST_F(SettingsFile, UnreadableFileIsNotOverwritten) {
    fs::create_directory(path_);  // opens, but every read fails
    // A value other than the default, so the 0 found after the load shows that the record was
    // refilled.
    settings.palette_idx = 2;
    testing::internal::CaptureStderr();
    // Unreadable is kept apart from Missing because Missing makes the loader write a new file.
    // Here the path must stay as it is, and no stage file may appear beside it.
    EXPECT_EQ(config_load_file(nullptr), ConfigLoadResult::Unreadable);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Config] Failed to read '" + path_ + "'"), std::string::npos);
    EXPECT_EQ(settings.palette_idx, 0);  // defaults in the record
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_FALSE(fs::exists(path_ + ".tmp-v1"));
}

}  // namespace
