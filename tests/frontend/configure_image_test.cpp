// The configure step's image lookup, as the README's way uses it: a build
// folder first configured without the image, then the image put at
// rom/Vesperhollow (USA).gbc and the folder configured again (run.sh
// configures every time). The real frontend/programs.cmake runs in a small
// project of its own with stand-in libraries, so no program is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_runner.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(ConfigureImage, AnImagePutAtRomLaterIsFoundByTheNextConfigure) {
    const fs::path dir = fresh_folder("configure_image");
    const fs::path src = dir / "src", build = dir / "build";
    fs::create_directories(src / "frontend");
    fs::copy_file(fs::path(VESPER_SOURCE_DIR) / "frontend" / "programs.cmake", src / "frontend" / "programs.cmake");
    put(src / "frontend" / "vesperhollow_main.cpp", "");
    put(src / "frontend" / "testbench_main.cpp", "");
    put(src / "frontend" / "CMakeLists.txt", "include(${CMAKE_CURRENT_SOURCE_DIR}/programs.cmake)\n");
    put(src / "CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.16)\nproject(probe CXX)\n"
        "add_library(vesper_system INTERFACE)\nadd_library(vesper_translation_none INTERFACE)\n"
        "add_subdirectory(frontend)\n");
    const std::string configure = std::string("\"") + CMAKE_PROGRAM + "\" -S \"" + src.string() + "\" -B \"" +
                                  build.string() + "\" > \"" + (dir / "log.txt").string() + "\" 2>&1";
    const fs::path header = build / "generated" / "game_image.h";

    ASSERT_EQ(std::system(configure.c_str()), 0) << slurp(dir / "log.txt");
    EXPECT_NE(slurp(header).find("_CONFIGURED 0"), std::string::npos);
    EXPECT_NE(slurp(dir / "log.txt").find("rom/Vesperhollow (USA).gbc and configure again"), std::string::npos)
        << "the configure step says where the image goes";

    fs::create_directories(src / "rom");
    put(src / "rom" / "Vesperhollow (USA).gbc", std::string(2097152, '\0'));
    ASSERT_EQ(std::system(configure.c_str()), 0) << slurp(dir / "log.txt");
    const std::string text = slurp(header);
    EXPECT_NE(text.find("_CONFIGURED 1"), std::string::npos) << text;
    // SHA-256 of 2 MiB of zeros.
    EXPECT_NE(text.find("5647f05ec18958947d32874eeb788fa396a05d0bab7c1b71f112ceb7e9b31eee"), std::string::npos) << text;

    // Configured with an image, a folder keeps it.
    ASSERT_EQ(std::system(configure.c_str()), 0) << slurp(dir / "log.txt");
    EXPECT_NE(slurp(header).find("_CONFIGURED 1"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
