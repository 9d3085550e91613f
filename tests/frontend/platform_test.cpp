/*
 * Checks how the benchmark variable is read and how a headless start treats SDL's driver variables
 * and the window scale. The start-up test changes the working folder and the environment, which
 * the whole process shares.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/cli_runner.h"
#include "frontend/platform/events.h"
#include "frontend/platform/platform.h"

namespace {

TEST(Platform, BenchmarkEnvironmentSpellings) {
    for (const char* on : {"1", "true", "TRUE", "yes", "YES", "on", "ON"}) EXPECT_TRUE(benchmark_env_enabled(on)) << on;
    // Only the exact spellings count: mixed case and a leading space are refused.
    for (const char* off : {"On", "0", "no", "", "True", " 1"}) EXPECT_FALSE(benchmark_env_enabled(off)) << off;
    EXPECT_FALSE(benchmark_env_enabled(nullptr));
}

TEST(Platform, HeadlessStartKeepsDriversTheUserChose) {
    // Start-up writes config.ini and the preferences: a scratch folder.
    const auto old_cwd = std::filesystem::current_path();
    const auto dir = fresh_folder("platform_headless");
    std::filesystem::current_path(dir);
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    // Must come before platform_init, which starts SDL with the drivers chosen by then.
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(12));
    EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
    // 160 x 144 pixels times 8 gives 1280 x 1152.
    EXPECT_EQ(frontend.window_width, 1280);  // start scale 12 clamped to 8
    EXPECT_EQ(frontend.window_height, 1152);
    EXPECT_TRUE(platform_poll(nullptr));
    platform_shutdown();
    EXPECT_FALSE(frontend.sdl_started);
    // A second start after shutdown must work too; scale -3 is raised to 1, hence width 160.
    ASSERT_TRUE(platform_init(-3));
    EXPECT_EQ(frontend.window_width, 160);
    platform_shutdown();
    ::unsetenv("SDL_AUDIODRIVER");
    std::filesystem::current_path(old_cwd);
}

}  // namespace
