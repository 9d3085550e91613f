/*
 * Tests the text side of the music pack: loop times, printed times, track IDs from file names,
 * titles and INI sections. These are mostly plain functions checked against tables of input and
 * expected result. The INI reader builds on the time rules, since its values accept the same forms
 * and end up as frame counts at 44,100 Hz. Bad input leads to 0, -1 or unchanged data, and values
 * that are too large stop at the largest one that fits.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "presentation/packs/music_ini.h"
#include "presentation/packs/music_library.h"
#include "presentation/packs/music_pack.h"
#include "presentation/packs/music_time.h"

namespace {

TEST(MusicTime, ParseForms) {
    struct Case {
        const char* text;
        int rate;
        // Wide enough to hold 4,294,967,295 as a positive number.
        i64 frames;
    };
    // A colon, a point or an 's' makes the text a time in seconds; a bare number is a sample count
    // at the given rate, converted to 44,100 Hz and cut down. So 44100 at 22,050 Hz doubles to
    // 88,200, and at 48,000 Hz it is 44100 * 44100 / 48000 = 40,516. Zero, negative and unreadable
    // values all give 0, which callers cannot tell apart.
    const Case cases[] = {
        {nullptr, 44100, 0},
        {"", 44100, 0},
        {"1:02.5", 44100, 2756250},  // 62.5 s
        {"1:02.5", 8000, 2756250},   // times ignore the rate
        {"0:30", 44100, 1323000},
        {"2.5", 44100, 110250},
        {"2.5s", 44100, 110250},
        {"2s", 44100, 88200},
        {"2 samples", 44100, 88200},  // holds an 's': seconds
        {"1000", 44100, 1000},
        {"44100", 22050, 88200},
        {"44100", 48000, 40516},  // 40,516.875
        {"100", 0, 100},          // rate 0 counts as 44,100
        {"100", -5, 100},
        {" \t=:1000", 44100, 1000},
        {"1000 frames", 44100, 44100000},  // "frames" holds an 's' too
        {"-5", 44100, 0},
        {"-2.5", 44100, 0},
        {"-1:30", 44100, 0},
        {"0", 44100, 0},
        {"abc", 44100, 0},
        // Non-finite values are refused; overflowing ones saturate at the
        // largest count a caller can store.
        {"inf", 44100, 0},
        {"nan", 44100, 0},
        {"infs", 44100, 0},
        {"nan.", 44100, 0},
        {"1:inf", 44100, 0},
        {"nan:5", 44100, 0},
        {"1e300s", 44100, 0xFFFFFFFF},
        {"1e400s", 44100, 0},  // strtod gives infinity
        {"99999999:00", 44100, 0xFFFFFFFF},
        {"99999999999999999999999", 44100, 0xFFFFFFFF},
        {"4294967295", 44100, 0xFFFFFFFF},
        {"4294967296", 44100, 0xFFFFFFFF},
        {"3000000000", 22050, 0xFFFFFFFF},
        {"100", 1, 4410000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(music_pack_parse_time(c.text, c.rate), c.frames) << (c.text ? c.text : "(null)") << " @" << c.rate;
    }
}

TEST(MusicTime, FormatForms) {
    struct Case {
        u32 frames;
        const char* text;
    };
    // Milliseconds are cut, not rounded: 44,099 frames are 999.98 ms and print as .999. Minutes
    // have at least two digits and no hours follow, so one hundred minutes (2,646,000 frames each)
    // print as 100:00.
    const Case cases[] = {
        {0, "00:00.000"},       {44100, "00:01.000"},           {44099, "00:00.999"},
        {2756250, "01:02.500"}, {2646000 * 100u, "100:00.000"}, {0xFFFFFFFFu, "1623:11.548"},
    };
    for (const Case& c : cases) {
        char out[32];
        music_pack_format_time(c.frames, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.frames;
    }
    // Four bytes hold three characters and the terminator, so the text is cut but still ends
    // properly.
    char tiny[4] = "xyz";
    music_pack_format_time(44100, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "00:");
    // A null buffer or a size of 0 writes nothing, so the earlier text is still there afterwards.
    music_pack_format_time(44100, nullptr, 10);
    music_pack_format_time(44100, tiny, 0);
    EXPECT_STREQ(tiny, "00:");
}

TEST(MusicTime, SaturatingHelpers) {
    EXPECT_EQ(music_add_saturating(10, 5), 15u);
    // A 32-bit sum would wrap to 0x10 here.
    EXPECT_EQ(music_add_saturating(0xFFFFFFF0u, 0x20), 0xFFFFFFFFu);
    // This sum overflows even 64 bits and would wrap to 0, so widening alone is not enough.
    EXPECT_EQ(music_add_saturating(1, ~0ull), 0xFFFFFFFFu);
    EXPECT_EQ(music_saturate_u32(1e30), 0xFFFFFFFFu);
    EXPECT_EQ(music_saturate_u32(-1.0), 0u);
    EXPECT_EQ(music_saturate_u32(2.9), 2u);
}

TEST(MusicTrackId, FromNames) {
    struct Case {
        const char* name;
        i32 id;
    };
    // The marker has to be all lower or all upper case. The lower-case one is taken wherever it
    // stands, and if no digit follows there is no second try with the other. Reading stops at the
    // first non-digit, so 3b gives 3, and a number too large for the ID stops at 2,147,483,647.
    const Case cases[] = {
        {"track_10.ogg", 10},        {"TRACK_10.WAV", 10}, {"intro_track_10.ogg", 10},
        {"Track_10.ogg", -1},        {"track_x.ogg", -1},  {"track_.ogg", -1},
        {"track_x_TRACK_5.ogg", -1},  // the lower-case marker is found first
        {"TRACK_5_track_6.ogg", 6},  {"track_007.ogg", 7}, {"track_99999999999.ogg", 2147483647},
        {"track_-3.ogg", -1},        {"song.ogg", -1},     {"track_3b.wav", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(music_track_id_from_name(c.name), c.id) << c.name;
    EXPECT_EQ(music_track_id_from_name(nullptr), -1);
}

TEST(MusicTitles, TableAndUnknown) {
    EXPECT_STREQ(music_track_title(10), "Title Screen");
    // 27 has a title and 28 has none, which pins the upper edge of the table.
    EXPECT_STRNE(music_track_title(27), "Unknown");
    EXPECT_STREQ(music_track_title(28), "Unknown");
    EXPECT_STREQ(music_track_title(0xFFFFFFFFu), "Unknown");
}

// Runs the reader on text held in a temporary file. The two names are the headers to accept, and
// start holds the loop data known before reading, which the reader changes in place.
MusicLoop ini(const std::string& text, const char* a, const char* b, MusicLoop start = {}) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    // The same stream is written and then read, so it must go back to the beginning or the reader
    // would find nothing.
    std::rewind(f);
    music_ini_read(f, a, b, &start);
    std::fclose(f);
    return start;
}

TEST(MusicIni, SectionsKeysAndValues) {
    // Keys outside a matching section change nothing, in a per-track file too.
    MusicLoop l = ini("loop_start=1000\n", "[track_4]", "[track_4.ogg]");
    EXPECT_EQ(l.has_loop, 0);
    l = ini("[track_4]\nloop_start=1000\n", "[track_4]", "[track_4.ogg]");
    EXPECT_EQ(l.has_loop, 1);
    EXPECT_EQ(l.start, 1000u);

    // The length counts from the start known when it is read.
    l = ini("[Track_4.OGG]\nloop_length = 5s\nloop_start = 1s\n", "[track_4]", "[track_4.ogg]");
    EXPECT_EQ(l.start, 44100u);
    EXPECT_EQ(l.end, 5u * 44100);
    // The spellings without an underscore work in either case. Here the start comes first, so the
    // end is 1 s + 2 s.
    l = ini("[track_4]\nloopstart=1s\nLOOPLENGTH=2s\n", "[track_4]", nullptr);
    EXPECT_EQ(l.end, 3u * 44100);

    const std::string file =
        "# comment\n"
        "; other comment\n"
        "   \t\n"
        "[track_3]\n"
        "loop_start=5\n"
        "[track_4] trailing text\n"
        "  LoopStart \t=\t 0:02 \t\r\n"
        "loop_end=  3.0s  \r\n"
        "unknown=7\n"
        "no equals sign\n"
        "[broken header\n"
        "loop_start=9\n"
        "[track_4]\n"
        "loop_end=2500\n";
    // The start of 5 belongs to track_3 and is skipped. Text after a closing bracket does no harm,
    // so 0:02 gives 88,200. The unclosed header ends the section, which is why loop_start=9 has no
    // effect, and the last section replaces the 3.0s end with 2500, though that lies before the
    // start.
    l = ini(file, "[track_4]", "[x.ogg]");
    EXPECT_EQ(l.has_loop, 1);
    EXPECT_EQ(l.start, 2u * 44100);
    EXPECT_EQ(l.end, 2500u);  // the second matching section wins

    // A header must match a whole name, brackets included.
    EXPECT_EQ(ini("[track_40]\nloop_start=5\n", "[track_4]", nullptr).has_loop, 0);
    EXPECT_EQ(ini("[track_4\nloop_start=5\n", "[track_4]", nullptr).has_loop, 0);
    // Without a name to look for, no section matches.
    EXPECT_EQ(ini("[track_4]\nloop_start=5\n", nullptr, nullptr).has_loop, 0);

    // Values saturate instead of wrapping.
    l = ini("[a]\nloop_start=4294967000\nloop_length=99999999999\n", "[a]", nullptr);
    EXPECT_EQ(l.start, 4294967000u);
    // The start fits but start plus length does not, so the end stops at the largest 32-bit value.
    EXPECT_EQ(l.end, 0xFFFFFFFFu);

    // Lines over 255 characters are read in pieces.
    l = ini("[a]\n" + std::string(300, 'x') + "\nloop_start=7\n", "[a]", nullptr);
    EXPECT_EQ(l.start, 7u);
    // The 255 blanks fill the first piece, so the key begins the second one and is read like a
    // line of its own.
    l = ini("[a]\n" + std::string(255, ' ') + "loop_start=8\n", "[a]", nullptr);
    EXPECT_EQ(l.start, 8u);

    // What the file already gave stays unless a key replaces it.
    l = ini("[a]\nloop_end=10\n", "[a]", nullptr, MusicLoop{1, 3, 4});
    EXPECT_EQ(l.has_loop, 1);
    EXPECT_EQ(l.start, 3u);
    EXPECT_EQ(l.end, 10u);
}

}  // namespace
