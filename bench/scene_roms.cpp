// Writes small DMG images that idle the way games do, for the frames-per-
// second benchmark: each runs forever with the LCD on.
//   poll.gb  waits for V-blank by reading LY in a loop, then scrolls
//   flag.gb  waits in a loop on a work-RAM flag that the V-blank handler sets
//   wave.gb  halts; a STAT H-blank interrupt sets SCX from LY on every line
//
//   scene_roms <dir>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "tests/support/rom_builder.h"

namespace {

struct Vector {
    u16 at;
    std::initializer_list<u8> code;
};

RomBuilder image(const char* title, std::initializer_list<u8> start, std::initializer_list<u8> loop,
                 std::initializer_list<Vector> vectors) {
    RomBuilder rom;
    rom.title(title).at(0x100, {0x00, 0xC3, 0x50, 0x01}).at(0x150, start).at(0x150 + start.size(), loop);
    for (const Vector& v : vectors) rom.at(v.at, v.code);
    return rom;
}

bool write(const std::string& path, const RomBuilder& rom) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // DI; LCD on.
    const auto start = {u8{0xF3}, u8{0x3E}, u8{0x91}, u8{0xE0}, u8{0x40}};
    // loop: LY == 144?  SCX++;  LY != 144?  JR loop
    const RomBuilder poll = image("POLL", start,
                                  {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, 0xF0, 0x43, 0x3C, 0xE0, 0x43, 0xF0, 0x44,
                                   0xFE, 0x90, 0x28, 0xFA, 0x18, 0xED},
                                  {});
    // IE = V-blank, EI; loop: (C100) set?  cleared, SCX++, JR loop
    const RomBuilder flag = image("FLAG", start,
                                  {0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0xFA, 0x00, 0xC1, 0xA7, 0x28,
                                   0xFA, 0xAF, 0xEA, 0x00, 0xC1, 0xF0, 0x43, 0x3C, 0xE0, 0x43, 0x18, 0xEF},
                                  {{0x40, {0xF5, 0x3E, 0x01, 0xEA, 0x00, 0xC1, 0xF1, 0xD9}}});
    // STAT = H-blank source, IE = V-blank and STAT, EI; HALT loop. V-blank
    // scrolls down a line, each H-blank sets SCX from LY.
    const RomBuilder wave = image("WAVE", start,
                                  {0x3E, 0x08, 0xE0, 0x41, 0x3E, 0x03, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0x76,
                                   0x00, 0x18, 0xFC},
                                  {{0x40, {0xF5, 0xF0, 0x42, 0x3C, 0xE0, 0x42, 0xF1, 0xD9}},
                                   {0x48, {0xF5, 0xF0, 0x44, 0xE0, 0x43, 0xF1, 0xD9}}});
    const bool ok = write(dir + "/poll.gb", poll) && write(dir + "/flag.gb", flag) && write(dir + "/wave.gb", wave);
    if (!ok) {
        std::fprintf(stderr, "cannot write the images to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
