// The overlay's lines as text from a record of figures, the overlay drawn
// only while the menu is closed, and the port-UI display list drawn into the
// foreground and read back from the renderer.
#include "core/switches.h"
#include "frontend/platform/audio_stats.h"
#include "frontend/platform/frame_pacing.h"
#include "menu_harness.h"
#include "presentation/menu/stats_overlay.h"

using namespace menu_test;

namespace {

// Copies just the first out.count entries, so a test that compares the whole vector also checks
// how many lines there are. The optional separator receives the index of the line the separator
// goes before, or -1 when there is none.
std::vector<std::string> lines_of(const OverlayFigures& f, int* separator = nullptr) {
    OverlayLines out;
    stats_overlay_lines(f, &out);
    if (separator) *separator = out.separator_before;
    return std::vector<std::string>(out.text, out.text + out.count);
}

OverlayFigures paced_figures() {
    OverlayFigures f{};
    f.fps = 59.94f;
    f.viewport_width = 800;
    f.viewport_height = 720;
    f.scaling_mode = 1;
    f.paced_frames = 4;
    f.render_ms_total = 10.0;
    f.wait_total_ms = 50.0;
    f.timings.upload_ms = 0.125;
    f.timings.compose_ms = 1.5;
    f.timings.present_ms = 2.0;
    f.ring_fill = 3528;
    f.underruns = 12;
    f.smooth_lcd = true;
    f.audio_text =
        "Audio: 44100 Hz | Buf: 80 ms | Fill: 3528/16384 | OK\n"
        "Dropped: 0 | Underruns: 12 | Drop Rate: 0.00%";
    return f;
}

TEST(StatsOverlayLines, BeforeTheFirstPacedFrameOnlyTheFirstFour) {
    OverlayFigures f = paced_figures();
    // With no paced frames there is nothing to divide the totals by. This gate comes before the
    // interpreter section too: the context and the five fallbacks set below must not add a line.
    f.paced_frames = 0;
    f.has_context = true;
    f.dispatch_fallbacks = 5;
    EXPECT_EQ(lines_of(f), (std::vector<std::string>{"FPS: 59.9", "Press ESC for Menu",
                                                     "Use F1 or a shortcut binding for Overlay",
                                                     "Viewport: 800 x 720 (Aspect Fit)"}));
}

TEST(StatsOverlayLines, PacedFramesAddTimingsAudioAndSmoothing) {
    int separator = 0;
    const std::vector<std::string> lines = lines_of(paced_figures(), &separator);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "Render: 2.5ms, VSync: 12.5ms");
    EXPECT_EQ(lines[5], "Upload: 0.12 Compose: 1.50 Present: 2.00");
    EXPECT_EQ(lines[6], "AudioBuf: 3528/16384, Underruns:12");
    EXPECT_EQ(lines[7], "Smooth Slow Frames: On");
    // The audio text holds a line break but counts as one entry, which is why the total is 9 and
    // not 10.
    EXPECT_EQ(lines[8], paced_figures().audio_text) << "shown as it is, percent signs included";
    EXPECT_EQ(separator, -1);

    OverlayFigures f = paced_figures();
    f.smooth_lcd = false;
    // Cutting this value to 32 bits would give 5, so the expected maximum tells a clamp from a
    // plain narrowing.
    f.underruns = 0x1'0000'0005ull;  // capped at 4,294,967,295
    const std::vector<std::string> more = lines_of(f);
    EXPECT_EQ(more[6], "AudioBuf: 3528/16384, Underruns:4294967295");
    EXPECT_EQ(more[7], "Smooth Slow Frames: Off");
}

TEST(StatsOverlayLines, InterpreterLinesOnlyWhenSomethingFellBack) {
    OverlayFigures f = paced_figures();
    f.has_context = true;
    // A context alone is not enough to open the section: its counts are all still zero here.
    EXPECT_EQ(lines_of(f).size(), 9u) << "nothing fell back";
    f.frame_fallbacks = 3;
    // Larger than 32 bits can hold, so the total must be carried and printed at 64-bit width.
    f.dispatch_fallbacks = 1234567890123ull;
    f.interpreter_entries = 77;
    int separator = 0;
    std::vector<std::string> lines = lines_of(f, &separator);
    ASSERT_EQ(lines.size(), 10u);
    // Index 9 is the Interp line itself: the separator falls between the audio text at index 8 and
    // the interpreter section.
    EXPECT_EQ(separator, 9);
    EXPECT_EQ(lines[9], "Interp: frame 3 total 1234567890123 entries 77");
    f.hotspot_used = 1;
    // The bank is printed as three hex digits and the address as four, so 0x1D becomes 01D.
    f.hotspot_bank = 0x1D;
    f.hotspot_pc = 0xC0DE;
    f.hotspot_entries = 0;
    EXPECT_EQ(lines_of(f).size(), 10u) << "a hotspot without entries is not shown";
    f.hotspot_entries = 99;
    lines = lines_of(f);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[10], "Hotspot: 01D:C0DE (99 hits)");
    // The coverage-gap flag alone opens the section; no context, no section.
    OverlayFigures gap = paced_figures();
    gap.has_context = true;
    gap.coverage_gap = 1;
    EXPECT_EQ(lines_of(gap).size(), 10u);
    // The counts and the hotspot in f are still set, so a missing context alone must take both
    // lines away, from 11 back to 9.
    f.has_context = false;
    EXPECT_EQ(lines_of(f).size(), 9u);

    // Without fallback recording the two fallback counts are 0 whatever ran:
    // the line does not show them as figures.
    OverlayFigures off = paced_figures();
    off.has_context = true;
    off.fallbacks_uncounted = true;
    // Both fallback counts are zero in this record, yet the section must open, and its line gives
    // the entries without printing those zeros as if they had been measured.
    off.interpreter_entries = 4352265;
    lines = lines_of(off);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[9], "Interp: entries 4352265 (fallbacks not counted in this run)");
}

// The fault mended: a scaling mode outside 0..3 (config.ini is read
// unchecked) is named after what the viewport does with it, never read past
// the name table.
TEST(StatsOverlayLines, ScalingModeNamesFollowTheViewport) {
    const struct {
        i32 mode;
        const char* name;
    } cases[] = {{0, "Pixel Perfect"}, {1, "Aspect Fit"}, {2, "Aspect Fill"}, {3, "Stretch"},
                 {4, "Stretch"},       {-1, "Stretch"},   {1 << 30, "Stretch"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(scaling_mode_name(c.mode), c.name) << c.mode;
        OverlayFigures f{};
        f.viewport_width = 160;
        f.viewport_height = 144;
        f.scaling_mode = c.mode;
        // paced_frames is 0 in this record. The viewport line belongs to the first four, so index
        // 3 exists all the same.
        EXPECT_EQ(lines_of(f)[3], std::string("Viewport: 160 x 144 (") + c.name + ")");
    }
}

class OverlayDraw : public MenuTest {};

TEST_F(OverlayDraw, FiguresComeFromTheRunningSystem) {
    open(640, 480);  // the frame rate is ImGui's
    frame_pacer = FramePacer{};
    // Three waits make the averages come out whole: 30.0 / 3 = 10.0 ms of waiting and 12.0 / 3 =
    // 4.0 ms of rendering, as the text lines further down expect.
    frame_pacer.wait_count = 3;
    frame_pacer.wait_total_ms = 30.0;
    presenter.render_ms_total = 12.0;
    frontend.viewport_width = 1024;
    frontend.viewport_height = 576;
    frontend.scaling_mode = 2;
    smooth_lcd_set(false);
    // Gives timings.vsync_ms a value of 4.0, different from the average wait of 10.0. The VSync
    // text below must show 10.0, which proves it comes from the pacer's total and not from this
    // timing.
    frame_timing_set_pacing(4.0, 70224);
    RuntimeOptions o{};
    o.model = 1;
    GuestContext* ctx = guest_context_create(&o);
    ASSERT_NE(ctx, nullptr);
    ctx->frame_fallbacks = 2;
    ctx->dispatch_fallbacks = 9;
    ctx->interpreter_entries = 4;
    // The first four values are the used flag, the bank, the address and the entry count, as the
    // checks on the figures read them back.
    ctx->hotspots[0] = InterpHotspot{1, 0x0C, 0x4321, 6, 0, 0, 0};
    frontend.ctx = ctx;
    const OverlayFigures f = stats_overlay_figures();
    EXPECT_EQ(f.paced_frames, 3u);
    EXPECT_EQ(f.wait_total_ms, 30.0);
    EXPECT_EQ(f.render_ms_total, 12.0);
    EXPECT_EQ(f.timings.vsync_ms, 4.0);
    EXPECT_EQ(f.viewport_width, 1024);
    EXPECT_EQ(f.viewport_height, 576);
    EXPECT_EQ(f.scaling_mode, 2);
    EXPECT_FALSE(f.smooth_lcd);
    EXPECT_STREQ(f.audio_text, audio_stats_overlay_text());
    EXPECT_TRUE(f.has_context);
    EXPECT_EQ(f.frame_fallbacks, 2u);
    EXPECT_EQ(f.dispatch_fallbacks, 9u);
    EXPECT_EQ(f.interpreter_entries, 4u);
    EXPECT_EQ(f.hotspot_used, 1);
    EXPECT_EQ(f.hotspot_bank, 0x0C);
    EXPECT_EQ(f.hotspot_pc, 0x4321);
    EXPECT_EQ(f.hotspot_entries, 6u);
    const std::vector<std::string> lines = lines_of(f);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[3], "Viewport: 1024 x 576 (Aspect Fill)");
    EXPECT_EQ(lines[4], "Render: 4.0ms, VSync: 10.0ms");
    EXPECT_EQ(lines[10], "Hotspot: 00C:4321 (6 hits)");
    EXPECT_TRUE(f.fallbacks_uncounted) << "this process records no fallbacks";
    EXPECT_EQ(lines[9], "Interp: entries 4 (fallbacks not counted in this run)");
    // The flag is read when the figures are taken, so a new record is needed: f was filled while
    // recording was off and keeps saying so.
    fallback_recording = 1;
    EXPECT_EQ(lines_of(stats_overlay_figures())[9], "Interp: frame 2 total 9 entries 4");
    fallback_recording = 0;
    // The frontend must let go of the context before it is destroyed, or it would keep a dangling
    // pointer. The other globals are put back because later tests in this process share them.
    frontend.ctx = nullptr;
    guest_context_destroy(ctx);
    smooth_lcd_set(true);
    frame_pacer = FramePacer{};
    presenter.render_ms_total = 0;
}

TEST_F(OverlayDraw, DrawnOnlyWhileTheMenuIsClosed) {
    open(800, 720);
    frontend.overlay_visible = 1;
    frontend.viewport_width = 800;
    frontend.viewport_height = 720;
    frontend.scaling_mode = 0;
    // ImGui keeps a window's record after the program stops submitting it, so finding it by name
    // does not show that it was drawn. The null check covers an overlay that has never been
    // submitted.
    auto overlay_drawn = [] {
        ImGuiWindow* w = ImGui::FindWindowByName("Overlay");
        return w && w->WasActive;
    };
    frame();
    EXPECT_FALSE(overlay_drawn()) << "the menu is open";
    EXPECT_TRUE(shows("Resume (Esc)"));
    frontend.menu_open = 0;
    // WasActive describes the frame before the latest one, so a change of state needs two frames
    // before overlay_drawn() can report it.
    frames(2);
    EXPECT_TRUE(overlay_drawn());
    EXPECT_FALSE(shows("Resume (Esc)"));
    // Small, translucent, in the top-left corner.
    const std::vector<u8> rgba = read_back();
    // The read-back is tightly packed RGBA: four bytes a pixel, width_ pixels a row.
    auto pixel = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * width_ + x) * 4]; };
    EXPECT_EQ(pixel(5, 5)[0] + pixel(5, 5)[1] + pixel(5, 5)[2], 0) << "outside the overlay";
    EXPECT_GT(pixel(12, 12)[0] + pixel(12, 12)[1] + pixel(12, 12)[2], 0) << "the overlay's background";
    EXPECT_EQ(pixel(700, 600)[0] + pixel(700, 600)[1] + pixel(700, 600)[2], 0);
    frontend.overlay_visible = 0;
    frames(2);
    EXPECT_FALSE(overlay_drawn());
}

class PortUi : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        frontend.menu_open = 0;
    }
    // Drops alpha and packs the pixel as 0xRRGGBB, which equals an item's colour shifted right by
    // 8 when the item is opaque. Each call reads the whole picture back, so loops over many pixels
    // are slow.
    u32 rgb_at(int x, int y) {
        const std::vector<u8> rgba = read_back();
        const u8* p = &rgba[(static_cast<size_t>(y) * width_ + x) * 4];
        return u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
    }
    PortUiItem rect(i32 x, i32 y, i32 w, i32 h, u32 color) {
        PortUiItem item{};
        item.kind = PORT_UI_RECT;
        item.x = x;
        item.y = y;
        item.w = w;
        item.h = h;
        item.color = color;
        return item;
    }
};

TEST_F(PortUi, ItemsAreScaledToTheDisplayInTheirOwnColour) {
    open(800, 600);
    frontend.menu_open = 0;
    PortUiDisplayList& list = port_ui_display_list;
    list.shown = 1;
    list.mode = 3;
    // The scale is 800 / 400 = 2 across and 600 / 300 = 2 down, so every expected screen position
    // below is twice the item's own.
    list.logical_width = 400;  // twice as large on screen
    list.logical_height = 300;
    list.items[0] = rect(100, 100, 50, 50, 0x11AA33FFu);  // 0xRRGGBBAA
    list.items[1] = PortUiItem{PORT_UI_TEXT, 10, 10, 0, 0, 0xFFFFFFFFu, "HELLO PORT"};
    list.items[2] = rect(300, 50, 20, 20, 0xFF0000FFu);
    // Had it been drawn as a rectangle it would cover (600, 100) to (640, 140), which holds the
    // point (610, 110) tested below.
    list.items[2].kind = 7;  // an unknown kind draws nothing
    list.count = 3;
    frame();
    EXPECT_EQ(rgb_at(250, 250), 0x11AA33u) << "the rectangle from (200, 200) to (300, 300)";
    EXPECT_EQ(rgb_at(190, 250), 0u);
    EXPECT_EQ(rgb_at(310, 250), 0u);
    EXPECT_EQ(rgb_at(201, 201), 0u) << "corners are rounded";
    EXPECT_EQ(rgb_at(610, 110), 0u) << "unknown kind";
    // Counts fully white pixels alone, since smoothed glyph edges are darker. A low threshold
    // keeps the test independent of the exact glyph shapes.
    u32 lit = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 120; ++x) lit += rgb_at(x, y) == 0xFFFFFFu;
    EXPECT_GT(lit, 20u) << "the text at (20, 20)";

    // Drawn over the menu too, in every present.
    frontend.menu_open = 1;
    frame();
    EXPECT_EQ(rgb_at(250, 250), 0x11AA33u);
}

TEST_F(PortUi, NothingUnlessShownInModeThreeWithASizeAndAtMost128Items) {
    open(640, 480);
    frontend.menu_open = 0;
    PortUiDisplayList& list = port_ui_display_list;
    // Rebuilds a list that does draw, so each case below breaks one condition and nothing else can
    // explain the black pixel.
    auto prepare = [&] {
        port_ui_clear();
        list.shown = 1;
        list.mode = 3;
        list.logical_width = 640;
        list.logical_height = 480;
        list.items[0] = rect(10, 10, 100, 100, 0x00FF00FFu);
        list.count = 1;
    };
    prepare();
    frame();
    EXPECT_EQ(rgb_at(60, 60), 0x00FF00u);
    prepare();
    list.mode = 2;
    frame();
    EXPECT_EQ(rgb_at(60, 60), 0u);
    prepare();
    list.shown = 0;
    frame();
    EXPECT_EQ(rgb_at(60, 60), 0u);
    prepare();
    list.logical_height = 0;
    frame();
    EXPECT_EQ(rgb_at(60, 60), 0u);
    prepare();
    list.count = 0;
    frame();
    EXPECT_EQ(rgb_at(60, 60), 0u);
    // A count past the table draws the 128 items and nothing beyond.
    prepare();
    // The items form a row of 4-pixel strips. The last, number 127, covers x 508 to 511, and the
    // test samples its inside at 127 * 4 + 2 = 510.
    for (int i = 0; i < kPortUiMaxItems; ++i) list.items[i] = rect(i * 4, 300, 4, 40, 0x0000FFFFu);
    list.count = 1'000'000;
    frame();
    EXPECT_EQ(rgb_at(127 * 4 + 2, 320), 0x0000FFu);
    // Clearing must reset the global list that the reference names, and the next frame must lose
    // the strips.
    port_ui_clear();
    EXPECT_EQ(list.shown, 0);
    EXPECT_EQ(list.count, 0u);
    frame();
    EXPECT_EQ(rgb_at(127 * 4 + 2, 320), 0u);
}

}  // namespace
