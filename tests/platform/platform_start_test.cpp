// Start-up and shut-down of the real SDL platform on the dummy drivers:
// window, renderer, texture and menu context, the audio-less start, every
// failure path undoing what it had started, and SDL fully stopped after.
#include <imgui.h>

#include <cstring>

#include "frontend/imgui_compat.h"
#include "frontend/platform/window_icon.h"
#include "persistence/file_access.h"
#include "platform_fixture.h"

namespace fs = std::filesystem;

namespace {

using PlatformStart = PlatformTest;

// Nothing of SDL, the window objects or the menu context is left.
void expect_fully_stopped() {
    EXPECT_EQ(SDL_WasInit(0), 0u);
    EXPECT_EQ(frontend.window, nullptr);
    EXPECT_EQ(frontend.renderer, nullptr);
    EXPECT_EQ(frontend.texture, nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_FALSE(imgui_compat_active());
    EXPECT_FALSE(frontend.sdl_started);
}

TEST_F(PlatformStart, FullStartBuildsWindowRendererTextureAndMenu) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(platform_init(5));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[SDL] Initializing SDL...\n"), std::string::npos);
    EXPECT_NE(log.find("[SDL] Window created.\n"), std::string::npos);
    EXPECT_EQ(log.find("Windowed platform not available"), std::string::npos);

    ASSERT_NE(frontend.window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(frontend.window), "Vesperhollow Plinthos");
    int w = 0, h = 0;
    SDL_GetWindowSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 720);
    SDL_GetWindowMinimumSize(frontend.window, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    const Uint32 flags = SDL_GetWindowFlags(frontend.window);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);

    // The dummy driver has no accelerated renderer: the fallback is taken.
    ASSERT_NE(frontend.renderer, nullptr);
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(frontend.renderer, &info), 0);
    EXPECT_TRUE(info.flags & SDL_RENDERER_SOFTWARE);
    EXPECT_NE(log.find("[SDL] Hardware renderer failed, trying software fallback...\n"), std::string::npos);

    ASSERT_NE(frontend.texture, nullptr);
    Uint32 format = 0;
    int access = 0;
    ASSERT_EQ(SDL_QueryTexture(frontend.texture, &format, &access, &w, &h), 0);
    EXPECT_EQ(format, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(access, SDL_TEXTUREACCESS_STREAMING);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(frontend.viewport_width, 800);
    EXPECT_EQ(frontend.viewport_height, 720);

    ASSERT_TRUE(imgui_compat_active());
    ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    ASSERT_NE(io.IniFilename, nullptr);
    EXPECT_EQ(std::string(io.IniFilename), (dir_ / "xdg/plinthos/runtime/imgui.ini").string());

    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "config.ini"));

    platform_shutdown();
    expect_fully_stopped();
    // The menu library's layout file went to the preference folder, never
    // the working folder.
    EXPECT_FALSE(fs::exists(dir_ / "imgui.ini"));
}

// Everything a start makes is released by its shut-down (the sanitizer
// build checks the second start and the leaks).
TEST_F(PlatformStart, TwoStartsInOneProcess) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(platform_init(run == 0 ? 0 : 12)) << run;
        int w = 0, h = 0;
        SDL_GetWindowSize(frontend.window, &w, &h);
        // Scale 12 is limited to 8 (1280 x 1152), then made to fit the dummy
        // driver's 1024 x 768 display with its shape kept.
        EXPECT_EQ(w, run == 0 ? 160 : 853);
        EXPECT_EQ(h, run == 0 ? 144 : 768);
        EXPECT_EQ(frontend.window_scale, 5);  // config.ini's, for the menu; the window keeps the start scale
        ASSERT_NE(frontend.texture, nullptr);
        platform_shutdown();
        expect_fully_stopped();
    }
}

TEST_F(PlatformStart, StartsSilentlyWithoutAudioDriver) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(platform_init(5));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[SDL] Audio unavailable, running without sound: "), std::string::npos) << log;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_NE(frontend.window, nullptr);
    EXPECT_NE(frontend.texture, nullptr);
    platform_shutdown();
    expect_fully_stopped();
}

struct FaultCase {
    int fault;
    const char* message;
};

class PlatformStartFaults : public PlatformTest, public ::testing::WithParamInterface<FaultCase> {};

// A start that fails part-way undoes everything it had started.
TEST_P(PlatformStartFaults, FailedStartLeavesNothingRunning) {
    platform_start_fault = GetParam().fault;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform_init(5));
    const std::string log = testing::internal::GetCapturedStderr();
    if (*GetParam().message) {
        EXPECT_NE(log.find(GetParam().message), std::string::npos) << log;
    }
    EXPECT_EQ(platform_start_fault, START_FAULT_NONE);
    expect_fully_stopped();
    ASSERT_TRUE(platform_init(5));  // and the next start works
    EXPECT_NE(frontend.texture, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Steps, PlatformStartFaults,
                         ::testing::Values(FaultCase{START_FAULT_WINDOW, "[SDL] SDL_CreateWindow failed: injected"},
                                           FaultCase{START_FAULT_RENDERER, "[SDL] SDL_CreateRenderer failed: injected"},
                                           FaultCase{START_FAULT_TEXTURE, ""}));

TEST_F(PlatformStart, SdlInitFailureStartsNothing) {
    ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform_init(5));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[SDL] SDL_Init failed: "), std::string::npos);
    expect_fully_stopped();
    EXPECT_FALSE(fs::exists(dir_ / "config.ini"));  // the settings were never touched
}

TEST_F(PlatformStart, FullscreenFromConfigButWindowScaleOnlyThroughTheMenu) {
    write_file("config.ini", "[Display]\nfullscreen=1\nwindow_scale=3\n");
    ASSERT_TRUE(platform_init(5));
    const Uint32 flags = SDL_GetWindowFlags(frontend.window);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(frontend.fullscreen, 1);
    EXPECT_EQ(frontend.window_scale, 3);
    EXPECT_EQ(frontend.window_width, 800);  // opened at the start scale
    EXPECT_EQ(frontend.window_height, 720);
}

TEST_F(PlatformStart, HeadlessStartMakesNoWindowAndStillStopsSdl) {
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));
    EXPECT_EQ(frontend.window, nullptr);
    EXPECT_EQ(frontend.renderer, nullptr);
    EXPECT_FALSE(imgui_compat_active());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "config.ini"));  // settings are read headless too
    platform_shutdown();
    expect_fully_stopped();
}

TEST_F(PlatformStart, BenchmarkVariableMakesTheStartHeadless) {
    ::setenv("PLINTHOS_BENCHMARK", "on", 1);
    ASSERT_TRUE(platform_init(5));
    EXPECT_EQ(frontend.headless, 1);
    EXPECT_EQ(frontend.window, nullptr);
    ::unsetenv("PLINTHOS_BENCHMARK");
}

TEST_F(PlatformStart, OrientationLockSetsTheHintAndSaves) {
    ASSERT_TRUE(platform_init(5));
    set_orientation_lock(7);
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "LandscapeLeft LandscapeRight Portrait PortraitUpsideDown");
    EXPECT_NE(read_text(dir_ / "config.ini").find("\norientation_lock=7\n"), std::string::npos);
    set_orientation_lock(1);
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "LandscapeLeft LandscapeRight");
    set_orientation_lock(2);
    EXPECT_STREQ(SDL_GetHint("SDL_IOS_ORIENTATIONS"), "Portrait PortraitUpsideDown");
}

TEST(PathNormalize, KeepsForwardSlashes) {
    EXPECT_EQ(path_normalize("a/./b/../c"), "a/c");
    EXPECT_EQ(path_normalize("a//b"), "a/b");
    EXPECT_EQ(path_normalize("a/.."), ".");
    EXPECT_EQ(path_normalize("/x/../y"), "/y");
    EXPECT_EQ(path_normalize(""), "");
    EXPECT_EQ(path_normalize(nullptr), "");
}

// The icon: hd_pack/icon.png first, app_icon.png when that does not decode.
TEST_F(PlatformStart, WindowIconFallsBackToAppIcon) {
    ASSERT_TRUE(platform_init(5));
    const fs::path png = fs::path(VESPER_ROM_DIR) / "dmg-acid2/img/reference-dmg.png";
    if (!fs::exists(png)) GTEST_SKIP() << "no PNG to use as an icon: " << png;
    EXPECT_FALSE(window_icon_apply(frontend.window));  // neither file

    fs::copy_file(png, dir_ / "app_icon.png");
    write_file("hd_pack/icon.png", "not a PNG");
    EXPECT_TRUE(window_icon_apply(frontend.window));

    int w = 0, h = 0;
    u8* pixels = window_icon_decode("app_icon.png", &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(pixels[3], 0xFF);  // RGBA, opaque
    window_icon_free(pixels);

    // A header claiming a huge picture is refused before any pixels exist.
    std::string huge = "\x89PNG\r\n\x1a\n";
    huge += std::string("\0\0\0\x0dIHDR\0\0\x30\0\0\0\x30\0\x08\x06\0\0\0", 21) + std::string(4, '\0');
    write_file("hd_pack/icon.png", huge);
    EXPECT_EQ(window_icon_decode("hd_pack/icon.png", &w, &h), nullptr);
}

}  // namespace
