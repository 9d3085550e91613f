// Writes the synthetic image and its seed file for the translated-code tests.
#include <cstdio>
#include <fstream>

#include "synthetic_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_synthetic_image <image> <seeds>\n");
        return 2;
    }
    const RomBuilder rom = synthetic::build();
    std::ofstream image(argv[1], std::ios::binary);
    image.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    std::ofstream seeds(argv[2]);
    seeds << synthetic::seeds();
    return image && seeds ? 0 : 1;
}
