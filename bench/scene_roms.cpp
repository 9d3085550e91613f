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
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The boot check's logo; the header checksums are filled in.
constexpr unsigned char kLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

struct Vector {
    unsigned at;
    Bytes code;
};

Bytes image(const char* title, const Bytes& main, std::initializer_list<Vector> vectors) {
    Bytes rom(0x8000, 0x00);
    const unsigned char entry[] = {0x00, 0xC3, 0x50, 0x01};
    for (unsigned i = 0; i < 4; ++i) rom[0x100 + i] = entry[i];
    for (unsigned i = 0; i < 48; ++i) rom[0x104 + i] = kLogo[i];
    for (unsigned i = 0; title[i] && i < 11; ++i) rom[0x134 + i] = static_cast<unsigned char>(title[i]);
    for (const Vector& v : vectors)
        for (size_t i = 0; i < v.code.size(); ++i) rom[v.at + i] = v.code[i];
    for (size_t i = 0; i < main.size(); ++i) rom[0x150 + i] = main[i];
    unsigned char h = 0;
    for (unsigned i = 0x134; i < 0x14D; ++i) h = static_cast<unsigned char>(h - rom[i] - 1);
    rom[0x14D] = h;
    unsigned sum = 0;
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F) sum += rom[i];
    rom[0x14E] = static_cast<unsigned char>(sum >> 8);
    rom[0x14F] = static_cast<unsigned char>(sum);
    return rom;
}

bool write(const std::string& path, const Bytes& rom) {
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
    const Bytes start = {0xF3, 0x3E, 0x91, 0xE0, 0x40};
    Bytes poll = start;
    // loop: LY == 144?  SCX++;  LY != 144?  JR loop
    poll.insert(poll.end(), {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, 0xF0, 0x43, 0x3C, 0xE0, 0x43,
                             0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA, 0x18, 0xED});
    Bytes flag = start;
    // IE = V-blank, EI; loop: (C100) set?  cleared, SCX++, JR loop
    flag.insert(flag.end(), {0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0xFA, 0x00, 0xC1, 0xA7, 0x28,
                             0xFA, 0xAF, 0xEA, 0x00, 0xC1, 0xF0, 0x43, 0x3C, 0xE0, 0x43, 0x18, 0xEF});
    const Vector set_flag = {0x40, {0xF5, 0x3E, 0x01, 0xEA, 0x00, 0xC1, 0xF1, 0xD9}};
    Bytes wave = start;
    // STAT = H-blank source, IE = V-blank and STAT, EI; HALT loop
    wave.insert(wave.end(), {0x3E, 0x08, 0xE0, 0x41, 0x3E, 0x03, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0x76, 0x00,
                             0x18, 0xFC});
    const Vector scroll_y = {0x40, {0xF5, 0xF0, 0x42, 0x3C, 0xE0, 0x42, 0xF1, 0xD9}};
    const Vector scx_from_ly = {0x48, {0xF5, 0xF0, 0x44, 0xE0, 0x43, 0xF1, 0xD9}};
    const bool ok = write(dir + "/poll.gb", image("POLL", poll, {})) &&
                    write(dir + "/flag.gb", image("FLAG", flag, {set_flag})) &&
                    write(dir + "/wave.gb", image("WAVE", wave, {scroll_y, scx_from_ly}));
    if (!ok) {
        std::fprintf(stderr, "cannot write the images to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
