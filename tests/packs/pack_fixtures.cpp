/*
 * Builds image and sound files in memory and puts them on disk. The byte helpers append to a
 * growing vector, and chunk sizes come from finished bodies, so inner parts are built before the
 * chunk that holds them. WAV data goes from a spec through the chunk builder, and the Ogg path
 * writes that same WAV to disk and hands it to an external encoder. The fixture class moves the
 * whole process into a temporary folder, so relative paths in a test resolve there between set-up
 * and tear-down.
 */
#include "pack_fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace packs_test {

namespace {

void put16(std::vector<u8>& b, u32 v) {
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
}
// Low half first, so 0x12345678 becomes 78 56 34 12, the byte order of RIFF fields.
void put32(std::vector<u8>& b, u32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// PNG stores its lengths and dimensions with the high byte first, unlike RIFF.
void put_be32(std::vector<u8>& b, u32 v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<u8>(v >> s));
}

// Callback for the image writer: context is the output vector, and appending keeps the result
// right however the data is split across calls.
void append_to(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<u8>*>(context);
    const u8* p = static_cast<const u8*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::vector<u8>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A fatal assertion leaves only this function; the caller carries on unless it checks for
    // failure itself.
    ASSERT_TRUE(out.good()) << p;
}

void write_text(const fs::path& p, const std::string& text) {
    write_bytes(p, std::vector<u8>(text.begin(), text.end()));
}

std::vector<u8> png_solid(int w, int h, u32 rgba) {
    std::vector<u8> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<u8>(rgba >> 24);
        pixels[i + 1] = static_cast<u8>(rgba >> 16);
        pixels[i + 2] = static_cast<u8>(rgba >> 8);
        pixels[i + 3] = static_cast<u8>(rgba);
    }
    std::vector<u8> out;
    // EXPECT is used because ASSERT needs a function returning void. The last argument is the row
    // stride in bytes, with no padding between rows.
    EXPECT_NE(stbi_write_png_to_func(append_to, &out, w, h, 4, pixels.data(), w * 4), 0);
    return out;
}

std::vector<u8> png_header_only(u32 w, u32 h) {
    std::vector<u8> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_be32(b, 13);
    for (char c : std::string("IHDR")) b.push_back(static_cast<u8>(c));
    put_be32(b, w);
    put_be32(b, h);
    b.insert(b.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
    put_be32(b, 0);                      // CRC: stb doesn't check it
    put_be32(b, 2);
    for (char c : std::string("IDAT")) b.push_back(static_cast<u8>(c));
    b.insert(b.end(), {0x78, 0x9C});
    put_be32(b, 0);
    put_be32(b, 0);
    for (char c : std::string("IEND")) b.push_back(static_cast<u8>(c));
    put_be32(b, 0);
    return b;
}

std::vector<u8> gif_bytes() {
    return {'G',  'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 0xFF, 0xFF,
            0xFF, 0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
}

// The size field holds the length without padding: a 3-byte body states 3 but takes 12 bytes in
// all. Passing pad as false leaves an odd chunk unpadded. Exactly four bytes of id are read, so it
// needs no terminator.
std::vector<u8> riff_chunk(const char id[4], const std::vector<u8>& body, bool pad) {
    std::vector<u8> b(id, id + 4);
    put32(b, static_cast<u32>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) b.push_back(0);
    return b;
}

std::vector<u8> wav_bytes(const WavSpec& spec) {
    std::vector<u8> fmt;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate below is
    // 176400.
    const u32 block = spec.channels * (spec.bits / 8);
    put16(fmt, 1);
    put16(fmt, spec.channels);
    put32(fmt, spec.rate);
    put32(fmt, spec.rate * block);
    put16(fmt, block);
    put16(fmt, spec.bits);

    std::vector<u8> smpl;
    if (spec.with_smpl) {
        // The third of the seven leading fields is the sample period in nanoseconds, 22675 at
        // 44100 Hz. A rate of 0 divides by 1 instead, so a spec may ask for a zero rate.
        for (int i = 0; i < 7; ++i) put32(smpl, i == 2 ? 1000000000u / (spec.rate ? spec.rate : 1) : 0);
        put32(smpl, spec.smpl_loops);
        put32(smpl, 0);
        put32(smpl, 0);  // cue id
        put32(smpl, 0);  // forward loop
        put32(smpl, spec.loop.start);
        put32(smpl, spec.loop.end);
        put32(smpl, 0);
        put32(smpl, 0);
        // Can only shorten the 60 bytes built above. At 36 the header stays and still announces
        // its loops, but the loop record is gone.
        smpl.resize(std::min<size_t>(smpl.size(), spec.smpl_size));
    }

    std::vector<u8> data;
    for (i16 s : spec.samples) {
        if (spec.bits == 8) {
            // 8-bit WAV samples are unsigned: -32768 becomes 0, 0 becomes 128 and 32767 becomes
            // 255.
            data.push_back(static_cast<u8>((s >> 8) + 128));
        } else {
            put16(data, static_cast<u16>(s));
        }
    }

    std::vector<u8> body = {'W', 'A', 'V', 'E'};
    auto add = [&](const std::vector<u8>& c) { body.insert(body.end(), c.begin(), c.end()); };
    // These bytes go in as they are, so the caller supplies complete chunks with their own
    // headers.
    add(spec.extra_chunks);
    if (spec.with_smpl && spec.smpl_before_fmt) add(riff_chunk("smpl", smpl));
    add(riff_chunk("fmt ", fmt));
    if (spec.with_smpl && !spec.smpl_before_fmt) add(riff_chunk("smpl", smpl));
    add(riff_chunk("data", data));
    return riff_chunk("RIFF", body);
}

std::vector<i16> ramp_samples(u32 frames, u16 channels) {
    std::vector<i16> s(static_cast<size_t>(frames) * channels);
    for (u32 f = 0; f < frames; ++f) {
        for (u16 c = 0; c < channels; ++c) {
            // A slow triangle, well inside the range so lossy coding stays close.
            const int phase = static_cast<int>((f * (c + 1) * 37) % 2000);
            // Values run from -4000 to 4000. Frame 10 has phase 370 in channel 0, giving -1040,
            // and phase 740 in channel 1, giving 1920.
            s[static_cast<size_t>(f) * channels + c] =
                static_cast<i16>((phase < 1000 ? phase : 2000 - phase) * 8 - 4000);
        }
    }
    return s;
}

void make_ogg(const fs::path& out, const WavSpec& spec, const std::vector<std::string>& comments) {
    ASSERT_EQ(std::system("command -v oggenc >/dev/null 2>&1"), 0)
        << "oggenc not found: run scripts/install-deps.sh (vorbis-tools)";
    // For "a.ogg" this is "a.src.wav" in the same folder.
    const fs::path wav = fs::path(out).replace_extension(".src.wav");
    write_bytes(wav, wav_bytes(spec));
    std::string cmd = "oggenc -Q -q 4";
    // Single quotes keep spaces in a comment together in the shell, so comments and paths must
    // hold no single quote themselves.
    for (const std::string& c : comments) cmd += " -c '" + c + "'";
    cmd += " -o '" + out.string() + "' '" + wav.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::remove(wav);
}

void ScratchTest::SetUp() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char templ[] = "/tmp/vesper-packs-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    old_cwd = fs::current_path();
    fs::current_path(dir);
}

void ScratchTest::TearDown() {
    std::error_code ec;
    // Leaves the folder before deleting it. The error_code overloads report failure without
    // throwing out of the tear-down.
    fs::current_path(old_cwd, ec);
    fs::remove_all(dir, ec);
}

}  // namespace packs_test
