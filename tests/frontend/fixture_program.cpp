// The game's program built for the test fixture image: verifies size and
// digest, searches the candidates and uses the game's save title.
#include <cstdio>

#include "frontend/entry/image_description.h"
#include "frontend/entry/runtime_entry.h"
#include "frontend/entry/sha256.h"
#include "support/fixture_image.h"

const ImageDescription& program_image_description() {
    static char digest[65];
    static const ImageDescription d = [] {
        const std::vector<u8> image = fixture_game_image();
        u8 out[32];
        sha256(image.data(), image.size(), out);
        for (int i = 0; i < 32; ++i) std::snprintf(digest + i * 2, 3, "%02x", out[i]);
        return ImageDescription{true, image.size(), digest, true, false, "Vesperhollow__USA_", false, 1, 1};
    }();
    return d;
}

int main(int argc, char** argv) { return runtime_main(argc, argv); }
