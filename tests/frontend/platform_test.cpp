#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/events.h"
#include "frontend/platform.h"

namespace {

TEST(Platform, BenchmarkEnvironmentSpellings) {
    for (const char* on : {"1", "true", "TRUE", "yes", "YES", "on", "ON"}) EXPECT_TRUE(benchmark_env_enabled(on)) << on;
    for (const char* off : {"On", "0", "no", "", "True", " 1"}) EXPECT_FALSE(benchmark_env_enabled(off)) << off;
    EXPECT_FALSE(benchmark_env_enabled(nullptr));
}

TEST(Platform, HeadlessStartKeepsDriversTheUserChose) {
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(12));
    EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
    EXPECT_EQ(frontend.window_scale, 8);
    EXPECT_EQ(frontend.window_width, 1280);
    EXPECT_TRUE(platform_poll(nullptr));
    platform_shutdown();
    EXPECT_FALSE(frontend.sdl_started);
    ASSERT_TRUE(platform_init(-3));
    EXPECT_EQ(frontend.window_width, 160);
    platform_shutdown();
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
