// Writes the synthetic image and its seed file for the translated-code tests.
#include <cstdio>
#include <fstream>
#include <string>

#include "coverage_image.h"
#include "synthetic_image.h"

// Builds one of three test images, chosen by an optional third argument, and writes the ROM bytes
// to the first path and the seed text to the second. Returns 0 when both streams are good, 1 when
// either has failed and 2 for wrong arguments.
int main(int argc, char** argv) {
    const bool random = argc == 4 && std::string(argv[3]) == "random";
    const bool cover = argc == 4 && std::string(argv[3]) == "coverage";
    // A misspelt mode gives argc 4 with both flags false, so it ends here instead of falling
    // through to the default image.
    if (argc != 3 && !random && !cover) {
        std::fprintf(stderr, "usage: make_synthetic_image <image> <seeds> [random|coverage]\n");
        return 2;
    }
    if (cover) {
        // No seeds: the translation must find everything by itself.
        const RomBuilder rom = coverage::build();
        std::ofstream image(argv[1], std::ios::binary);
        image.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
        // Opening alone creates or empties the file, so seeds of an earlier run cannot linger.
        std::ofstream seeds(argv[2]);
        return image && seeds ? 0 : 1;
    }
    if (random) {
        const RomBuilder rom = synthetic::build_random();
        std::ofstream image(argv[1], std::ios::binary);
        image.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
        std::ofstream seeds(argv[2]);
        seeds << synthetic::random_seeds();
        return image && seeds ? 0 : 1;
    }
    const RomBuilder rom = synthetic::build();
    std::ofstream image(argv[1], std::ios::binary);
    image.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    std::ofstream seeds(argv[2]);
    // seeds() runs build() again to learn the two JP (HL) targets, which match the image above
    // because build() is deterministic.
    seeds << synthetic::seeds();
    return image && seeds ? 0 : 1;
}
