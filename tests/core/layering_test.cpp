// The machine stands below the host: nothing in its folders may include a
// header of the frontend, the presentation, persistence or diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kMachineFolders[] = {"core", "video", "audio", "dispatch"};

// An include line naming a header of a folder above the machine. A plain
// scan: std::regex trips g++ 12's uninitialised-use warning under the
// sanitizers.
bool upward_include(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return false;
    const std::string path = line.substr(i + 1);
    for (const char* above : {"frontend/", "presentation/", "persistence/", "diagnostics/"})
        if (path.rfind(above, 0) == 0) return true;
    return false;
}

std::vector<std::string> upward_includes(const fs::path& root) {
    std::vector<std::string> found;
    for (const char* folder : kMachineFolders) {
        const fs::path dir = root / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
            std::ifstream in(entry.path());
            std::string line;
            int number = 0;
            while (std::getline(in, line)) {
                ++number;
                if (upward_include(line))
                    found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " +
                                    line);
            }
        }
    }
    return found;
}

TEST(Layering, MachineIncludesNothingAboveIt) {
    const fs::path root = VESPER_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "core")) << root;
    const auto found = upward_includes(root);
    std::string listing;
    for (const auto& line : found) listing += line + "\n";
    EXPECT_TRUE(found.empty()) << listing;
}

// The scan itself must see such a line, or the check above proves nothing.
TEST(Layering, ScanFindsAnUpwardInclude) {
    const fs::path root = fs::temp_directory_path() / ("layering_scan_" + std::to_string(::getpid()));
    fs::create_directories(root / "video");
    std::ofstream(root / "video" / "probe.cpp") << "#include \"video/ppu.h\"\n  #include \"presentation/presenter.h\"\n";
    std::ofstream(root / "video" / "probe.txt") << "#include \"frontend/platform/display.h\"\n";
    const auto found = upward_includes(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("probe.cpp:2"), std::string::npos) << found[0];
}

}  // namespace
