// Frame dump lists and the PPM writer with its hash line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/frame_dumps.h"
#include "frontend/cli_runner.h"
#include "frontend/saves/screenshot.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Feeds text to the setters of the frame lists and of the screenshot prefix, then saves small
// frames as PPM and compares the file bytes and the printed lines with exact expectations. The
// lists and the prefix sit in the global frame_dump_lists, which outlives each test, so tests that
// change it put the empty lists and the default prefix back at their end. The PPM tests go through
// save(), which returns the writer's result together with what it printed.
std::vector<i32> frames(const FrameList& l) { return std::vector<i32>(l.frames, l.frames + l.count); }

TEST(FrameDumpLists, ListsReadNumbersAsTheCLibraryDoes) {
    using V = std::vector<i32>;
    // Pieces between commas are read in base 10 with an optional sign, up to the first character
    // that is no digit; empty pieces are skipped, but a piece without digits counts as 0. Values
    // are 32-bit unsigned before they turn signed: 4294967296 is clamped to 4294967295 and becomes
    // -1, while -4294967295 wraps round to 1.
    const struct {
        const char* text;
        V want;
    } cases[] = {
        {"10,20,30", {10, 20, 30}},
        {"10,,20", {10, 20}},
        {",,5,", {5}},
        {"1x,abc", {1, 0}},
        {" 7, +8,\t-5", {7, 8, -5}},
        {"- 3,-,+", {0, 0, 0}},
        {"4294967295,4294967296,99999999999999999999", {-1, -1, -1}},
        {"-4294967295,-4294967296", {1, -1}},
        {"2147483648", {INT32_MIN}},
        {"0010", {10}},
        {"", {}},
    };
    for (const auto& c : cases) {
        dump_frames_set(c.text);
        EXPECT_EQ(frames(frame_dump_lists.dump_frames), c.want) << c.text;
    }
    std::string many;
    // The list starts at 1, so slot 99 holds 100 when the first hundred numbers are kept and the
    // other fifty dropped.
    for (int i = 1; i <= 150; ++i) many += std::to_string(i) + ",";
    snapshot_frames_set(many.c_str());
    ASSERT_EQ(frame_dump_lists.snapshot_frames.count, 100);
    EXPECT_EQ(frame_dump_lists.snapshot_frames.frames[99], 100);

    // Each setter fills its own list; a later occurrence replaces the list;
    // null changes nothing.
    composed_frames_set("3,4");
    dump_present_frames_set("9");
    composed_frames_set("6");
    composed_frames_set(nullptr);
    EXPECT_EQ(frames(frame_dump_lists.composed_frames), V{6});
    EXPECT_EQ(frames(frame_dump_lists.dump_present_frames), V{9});
    EXPECT_TRUE(frame_list_contains(frame_dump_lists.dump_present_frames, 9));
    // The list holds one number, so a search has to stop at count and not look at the slots behind
    // it.
    EXPECT_FALSE(frame_list_contains(frame_dump_lists.dump_present_frames, 0));
    // An empty text clears a list, where null would leave it as it is.
    for (auto* set : {dump_frames_set, composed_frames_set, snapshot_frames_set, dump_present_frames_set}) set("");
}

TEST(FrameDumpLists, ScreenshotPrefix) {
    EXPECT_STREQ(frame_dump_lists.screenshot_prefix, "screenshot");
    screenshot_prefix_set("dumps/run");
    EXPECT_STREQ(frame_dump_lists.screenshot_prefix, "dumps/run");
    screenshot_prefix_set(nullptr);
    EXPECT_STREQ(frame_dump_lists.screenshot_prefix, "dumps/run");
    // Cutting it would name other files: refused, the old prefix stays.
    const std::string longer(600, 'p');
    // Capturing has to start before the call, or the message goes to the real stderr and the
    // captured text stays empty.
    CaptureStderr();
    screenshot_prefix_set(longer.c_str());
    EXPECT_EQ(GetCapturedStderr(), "[AUTO] Screenshot prefix longer than 511 characters ignored: " + longer + "\n");
    EXPECT_STREQ(frame_dump_lists.screenshot_prefix, "dumps/run");
    // The first check of this test expects the default, so a repeated run in the same process
    // needs it back.
    screenshot_prefix_set("screenshot");
}

struct Saved {
    bool ok;
    std::string out, err;
};

// The height is not passed: pixels must hold width * 144 entries. n is the frame number that
// appears in the hash line.
Saved save(const std::string& path, const std::vector<u32>& pixels, int width, int n) {
    CaptureStdout();
    CaptureStderr();
    const bool ok = save_screenshot_ppm(path.c_str(), pixels.data(), width, n);
    return {ok, GetCapturedStdout(), GetCapturedStderr()};
}

TEST(Screenshot, FrameHash) {
    const u32 three[] = {1, 2, 3};
    EXPECT_EQ(frame_hash(three, 3), 0x00000480u);
    const std::vector<u32> black(160 * 144, 0xFF000000u);
    // 0 is a real hash, that of an opaque black frame, and cannot serve as a mark for failure.
    EXPECT_EQ(frame_hash(black.data(), black.size()), 0u);
}

TEST(Screenshot, WritesTheFrameAndSaysSoOnlyWhenWritten) {
    const fs::path dir = fresh_folder("screenshot");
    for (int width : {160, 336}) {
        std::vector<u32> px(static_cast<size_t>(width) * 144);
        // Bits 8 to 31 of the product become the colour, so neighbouring pixels differ: i = 1
        // gives 0xFF9E3779. Higher product bits land in the alpha byte, which is 0xFF already.
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u32>(0xFF000000u | (i * 2654435761u >> 8));
        std::string name = "w";
        name += std::to_string(width);
        name += ".ppm";
        const fs::path p = dir / name;
        // The path goes in with a "/./" in it, while the message below must show it without: the
        // writer prints the normalised path.
        const Saved s = save(dir.string() + "/./" + p.filename().string(), px, width, 42);
        char hash[64];
        std::snprintf(hash, sizeof hash, "[AUTO] Frame 42 hash: %08X\n", frame_hash(px.data(), px.size()));
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.out, std::string(hash) + "[AUTO] Saved screenshot: " + p.string() + "\n");
        const std::string bytes = read_text(p);
        const std::string header = "P6\n" + std::to_string(width) + " 144\n255\n";
        // The size is asserted first because the pixel loop below indexes the bytes without
        // further checks.
        ASSERT_EQ(bytes.size(), header.size() + px.size() * 3);
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        for (size_t i = 0; i < px.size(); ++i) {
            const u8* rgb = reinterpret_cast<const u8*>(bytes.data() + header.size() + i * 3);
            ASSERT_EQ(0xFF000000u | u32{rgb[0]} << 16 | u32{rgb[1]} << 8 | rgb[2], px[i]) << i;
        }
    }
    // The header "P6\n336 144\n255\n" is 15 bytes, and 336 * 144 * 3 is 145,152.
    EXPECT_EQ(fs::file_size(dir / "w336.ppm"), 15u + 145152u);

    // Both failing saves use these pixels and frame number 7, so they share one expected hash
    // line, which is printed even though no picture is saved.
    const std::vector<u32> px(160 * 144, 0xFF102030u);
    const std::string hash = "[AUTO] Frame 7 hash: " + [&] {
        char h[16];
        std::snprintf(h, sizeof h, "%08X", frame_hash(px.data(), px.size()));
        return std::string(h);
    }() + "\n";
    // A file that cannot be opened: the hash line only, nothing else.
    Saved s = save((dir / "missing" / "x.ppm").string(), px, 160, 7);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.out, hash);
    EXPECT_EQ(s.err, "");
    // A device that takes no bytes: the write fails, and it is not "Saved".
    if (fs::exists("/dev/full")) {
        // Opening this device works and the error comes with the data, so the writer must check
        // its writes and not just the open.
        s = save("/dev/full", px, 160, 7);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.out, hash);
        EXPECT_EQ(s.err, "[AUTO] Failed writing screenshot: /dev/full\n");
    }
    // Each call has one bad argument and is otherwise valid, so the refusal can come from that
    // argument alone.
    EXPECT_FALSE(save_screenshot_ppm(nullptr, px.data(), 160, 1));
    EXPECT_FALSE(save_screenshot_ppm((dir / "n.ppm").c_str(), nullptr, 160, 1));
    EXPECT_FALSE(save_screenshot_ppm((dir / "n.ppm").c_str(), px.data(), 0, 1));
}

}  // namespace
