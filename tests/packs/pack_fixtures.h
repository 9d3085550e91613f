#pragma once
// Fixtures of the pack tests, all made at run time: a scratch folder, PNG
// files (stb_image_write), WAV files with optional sampler chunks (a small
// writer of our own: common tools write no "smpl"), and Ogg Vorbis files
// encoded by oggenc with loop comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/types.h"

namespace packs_test {

namespace fs = std::filesystem;

std::vector<u8> read_bytes(const fs::path& p);
void write_bytes(const fs::path& p, const std::vector<u8>& bytes);
void write_text(const fs::path& p, const std::string& text);

// A w × h PNG of one RGBA colour (0xRRGGBBAA).
std::vector<u8> png_solid(int w, int h, u32 rgba);
// A PNG signature and IHDR claiming w × h, followed by a token IDAT and IEND.
std::vector<u8> png_header_only(u32 w, u32 h);
// A 1 × 1 GIF.
std::vector<u8> gif_bytes();

struct WavLoop {
    u32 start;
    u32 end;  // inclusive, as the chunk stores it
};

struct WavSpec {
    u32 rate = 44100;
    u16 channels = 2;
    u16 bits = 16;             // 8 or 16
    std::vector<i16> samples;  // interleaved; 8-bit files take the high byte
    bool with_smpl = false;
    WavLoop loop{};
    u32 smpl_loops = 1;  // the chunk's loop count
    u32 smpl_size = 60;  // the chunk's stated size (36 or more writes the header)
    bool smpl_before_fmt = false;
    std::vector<u8> extra_chunks;  // raw bytes placed first, after "WAVE"
};

std::vector<u8> wav_bytes(const WavSpec& spec);
// One chunk: identifier, size and body, padded to an even length.
std::vector<u8> riff_chunk(const char id[4], const std::vector<u8>& body, bool pad = true);

// Frames of a gentle ramp in both channels, different per channel.
std::vector<i16> ramp_samples(u32 frames, u16 channels);

// Encodes a 16-bit WAV with oggenc (vorbis-tools), adding the comments
// ("KEY=value"). Fails the test when oggenc is missing.
void make_ogg(const fs::path& out, const WavSpec& spec, const std::vector<std::string>& comments);

// A fresh folder per test, removed afterwards; the working directory is
// moved into it and back.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path dir;
    fs::path old_cwd;
};

}  // namespace packs_test
