#pragma once
// Runs each test in a scratch working folder with XDG_DATA_HOME inside it
// (platform start-up writes config.ini there and the preferences under
// XDG_DATA_HOME) and SDL on its dummy video and audio drivers. The platform
// is shut down after every test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/cli_runner.h"
#include "frontend/platform/platform.h"
#include "frontend/settings/settings.h"

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fresh_folder(name);
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::unsetenv("PLINTHOS_BENCHMARK");
        platform_set_headless(false);
        config_set_path("config.ini");
    }
    void TearDown() override {
        platform_shutdown();
        std::filesystem::current_path(old_cwd_);
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_VIDEODRIVER");
    }
    void write_file(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        write_bytes(dir_ / name, std::vector<u8>(text.begin(), text.end()));
    }

    std::filesystem::path dir_;
    std::filesystem::path old_cwd_;
};
