/*
 * Checks that music in Ogg Vorbis and WAV form becomes 44,100 Hz stereo frames of the right length
 * and content, and that loop points land on the same 44,100 Hz scale. The resampler is compared
 * with a plain rendering of its rule, both in one call and fed in pieces. File tests build their
 * input in memory or through the encoder, then damage it byte by byte, cut it short or hand-craft
 * its headers to see it refused. Decoded buffers belong to the caller and go back through
 * std::free, which takes the null of a refused file as well.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack_fixtures.h"
#include "presentation/packs/music_decode.h"
#include "presentation/packs/music_resample.h"
#include "presentation/packs/ogg_vorbis.h"
#include "presentation/packs/wav_file.h"

namespace packs_test {
namespace {

// The resampling rule written out directly over the whole source.
std::vector<StereoFrame> reference_resample(const std::vector<i16>& s, u32 n, int c, int rate) {
    // Output frames per source frame: 2 for 22,050 Hz, 0.5 for 88,200 Hz. The source must hold at
    // least one frame, since n - 1 below is unsigned and would wrap at zero.
    const double q = 44100.0 / rate;
    const u64 k = std::max<u64>(1, static_cast<u64>(n * q));
    std::vector<StereoFrame> out(k);
    for (u64 l = 0; l < k; ++l) {
        // Output frame l sits at source position l / q. The whole part picks the frame before it
        // and the fraction weighs the frame after it. At 22,050 Hz, l = 3 gives 1.5: halfway
        // between frames 1 and 2.
        const double p = l / q;
        const u64 i = static_cast<u64>(p);
        const double f = p - i;
        // Past the last source frame there is no neighbour, so the last frame is used twice and
        // its value is held.
        const u64 j = std::min<u64>(i + 1, n - 1);
        auto v = [&](int ch) {
            const double a = s[i * c + ch], b = s[j * c + ch];
            // The cast drops the fraction toward zero instead of rounding, and the tests compare
            // for equality, so the resampler has to truncate in the same way.
            return static_cast<i16>(std::clamp(a + (b - a) * f, -32768.0, 32767.0));
        };
        out[l].left = v(0);
        out[l].right = c == 2 ? v(1) : out[l].left;
    }
    return out;
}

// Exact comparison with no tolerance. The sizes are compared first because b carries no length of
// its own: a wrong count fails before any frame is read.
bool same(const std::vector<StereoFrame>& a, const StereoFrame* b, u64 n) {
    if (a.size() != n) return false;
    for (u64 i = 0; i < n; ++i) {
        if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
    }
    return true;
}

// Repeatable pseudo-random samples, interleaved by channel. The unsigned seed wraps modulo 2^32 by
// definition, and the upper 16 bits are taken because the low bits of such a generator repeat
// after short periods.
std::vector<i16> noise(u32 frames, int channels, u32 seed) {
    std::vector<i16> s(static_cast<size_t>(frames) * channels);
    for (i16& v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<i16>(seed >> 16);
    }
    return s;
}

TEST(MusicResample, SmallCasesByHand) {
    std::vector<StereoFrame> out(8);
    const i16 mono[] = {0, 100, 200};
    music_resample(mono, 3, 1, 22050, out.data());
    // Twice the rate of the source, so odd outputs are midpoints. The sixth output sits at
    // position 2.5, beyond the last frame, and repeats 200.
    const i16 doubled[] = {0, 50, 100, 150, 200, 200};
    for (int l = 0; l < 6; ++l) {
        EXPECT_EQ(out[l].left, doubled[l]) << l;
        EXPECT_EQ(out[l].right, doubled[l]) << l;
    }
    const i16 stereo[] = {0, -10, 10, -20, 20, -30, 30, -40, 40, -50};
    music_resample(stereo, 5, 2, 88200, out.data());  // trunc(5 × 0.5) = 2 frames
    // Half as many frames: the outputs sit at source positions 0 and 2, so frame 2, which is (20,
    // -30), follows frame 0 with no blending.
    EXPECT_EQ(out[0].left, 0);
    EXPECT_EQ(out[0].right, -10);
    EXPECT_EQ(out[1].left, 20);
    EXPECT_EQ(out[1].right, -30);
    EXPECT_EQ(music_resampled_frames(5, 88200), 2u);
    EXPECT_EQ(music_resampled_frames(1, 96000), 1u);  // never fewer than one
    // An empty source or a rate of zero gives no frames at all; the minimum of one applies to a
    // source that has at least one frame.
    EXPECT_EQ(music_resampled_frames(0, 44100), 0u);
    EXPECT_EQ(music_resampled_frames(10, 0), 0u);
    // 30000 × 44100 / 48000 is 27562.5, and the half frame is dropped.
    EXPECT_EQ(music_resampled_frames(30000, 48000), 27562u);
}

TEST(MusicResample, MatchesTheRuleAtEveryRateAndInEveryPieceSize) {
    // Covers equal, doubling, shrinking and uneven ratios. 147,000 Hz gives 0.3, which a double
    // can't hold exactly, so rounding of positions shows up here.
    const int rates[] = {44100, 22050, 11025, 8000, 32000, 48000, 96000, 147000, 192000, 1};
    for (int channels : {1, 2}) {
        for (int rate : rates) {
            // At 1 Hz each source frame becomes 44,100 output frames, so three are enough and
            // already give 132,300.
            const u32 n = rate == 1 ? 3 : 5000;
            const std::vector<i16> src = noise(n, channels, static_cast<u32>(rate + channels));
            const std::vector<StereoFrame> want = reference_resample(src, n, channels, rate);
            std::vector<StereoFrame> whole(want.size() + 1);
            music_resample(src.data(), n, channels, rate, whole.data());
            EXPECT_TRUE(same(want, whole.data(), want.size())) << rate << " Hz, " << channels << " ch";
            if (rate == 44100) {
                EXPECT_EQ(want.size(), n);
            }

            // Fed in pieces as a decoder does: the same frames.
            for (u32 piece : {1u, 7u, 1024u, 4096u}) {
                MusicResampler r;
                music_resampler_start(&r, rate, channels);
                std::vector<StereoFrame> out(music_resampled_frames(n, rate) + 2);
                for (u32 at = 0; at < n; at += piece) {
                    const u32 len = std::min(piece, n - at);
                    // Bounds what the earlier feeds have written: at most one frame more than the
                    // source up to the end of this piece would yield. It runs before the next
                    // write, so a resampler that runs ahead stops the test early.
                    ASSERT_LE(r.out_frames, music_resampled_frames(at + len, rate) + 1);
                    // out_frames is the running total and also the place to write next, so the
                    // pieces join without gaps. The source offset counts samples, hence the factor
                    // of channels.
                    music_resampler_feed(&r, src.data() + static_cast<size_t>(at) * channels, len,
                                         out.data() + r.out_frames, ~0ull);
                }
                // A feed isn't told whether more input follows, while the tail depends on the last
                // frame being held. The total is therefore compared after this call and not
                // before.
                music_resampler_finish(&r, out.data() + r.out_frames);
                EXPECT_EQ(r.out_frames, want.size());
                EXPECT_TRUE(same(want, out.data(), r.out_frames)) << rate << " Hz, pieces of " << piece;
            }
        }
    }
}

// Ogg files encoded by oggenc. stb_vorbis gives back exactly the source
// length, so lengths and loop points are exact.
class OggFiles : public ScratchTest {
protected:
    // Encodes a ramp signal and returns the file's bytes. Every call writes the same path, so the
    // bytes are read back at once and a later call can't disturb an earlier result.
    std::vector<u8> encode(u32 rate, u16 channels, u32 frames, const std::vector<std::string>& comments) {
        WavSpec spec;
        spec.rate = rate;
        spec.channels = channels;
        spec.samples = ramp_samples(frames, channels);
        const fs::path p = dir / "t.ogg";
        make_ogg(p, spec, comments);
        return read_bytes(p);
    }
};

TEST_F(OggFiles, LengthsAreExactAtEveryRate) {
    struct Case {
        u32 rate;
        u16 channels;
        u32 frames;
    };
    for (const Case c : {Case{44100, 2, 30000}, Case{22050, 1, 12345}, Case{48000, 2, 30000}, Case{32000, 1, 7777},
                         Case{8000, 2, 4000}}) {
        const std::vector<u8> file = encode(c.rate, c.channels, c.frames, {});
        u32 frames = 0;
        OggInfo info{};
        StereoFrame* pcm = ogg_decode(file.data(), file.size(), kMusicMaxTrackFrames, &frames, &info);
        ASSERT_NE(pcm, nullptr) << c.rate;
        EXPECT_EQ(info.source_frames, c.frames) << c.rate;
        EXPECT_EQ(info.rate, static_cast<int>(c.rate));
        EXPECT_EQ(info.channels, c.channels);
        // The expected length is truncated integer division: 12345 frames at 22,050 Hz become
        // 24690, and 7777 at 32,000 Hz become 10717 (from 10717.68).
        EXPECT_EQ(frames, static_cast<u32>(static_cast<u64>(c.frames) * 44100 / c.rate)) << c.rate;
        if (c.channels == 1) {
            bool mono = true;
            for (u32 i = 0; i < frames; ++i) mono = mono && pcm[i].left == pcm[i].right;
            EXPECT_TRUE(mono);
        }
        std::free(pcm);
    }
}

TEST_F(OggFiles, DecodedSamplesFollowTheSource) {
    const std::vector<u8> file = encode(44100, 2, 20000, {});
    u32 frames = 0;
    StereoFrame* pcm = ogg_decode(file.data(), file.size(), kMusicMaxTrackFrames, &frames);
    ASSERT_NE(pcm, nullptr);
    // The same arguments as in encode() give back the signal that was encoded, so it can serve as
    // the reference.
    const std::vector<i16> src = ramp_samples(20000, 2);
    double err = 0, energy = 0;
    // Leaves out 2,000 frames at each end and sums absolute differences over the rest. Dividing by
    // the signal's own size, in effect, makes the 5% bound independent of loudness.
    for (u32 i = 2000; i < 18000; ++i) {
        err += std::abs(pcm[i].left - src[i * 2]) + std::abs(pcm[i].right - src[i * 2 + 1]);
        energy += std::abs(src[i * 2]) + std::abs(src[i * 2 + 1]);
    }
    EXPECT_LT(err, energy * 0.05);  // lossy, but the same signal
    std::free(pcm);
}

TEST_F(OggFiles, LengthLimitIsEnforcedWhileDecoding) {
    const std::vector<u8> file = encode(22050, 2, 10000, {});
    u32 frames = 0;
    StereoFrame* pcm = ogg_decode(file.data(), file.size(), 20000, &frames);
    ASSERT_NE(pcm, nullptr);
    // 10,000 frames at 22,050 Hz double to 20,000, so the limit counts output frames, and a track
    // of exactly that length is accepted. One less is refused, and the frame count is then set to
    // zero.
    EXPECT_EQ(frames, 20000u);
    std::free(pcm);
    EXPECT_EQ(ogg_decode(file.data(), file.size(), 19999, &frames), nullptr);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(ogg_decode(file.data(), file.size(), 100, &frames), nullptr);
}

TEST_F(OggFiles, LoopCommentsAtTheFileRate) {
    struct Case {
        std::vector<std::string> comments;
        MusicLoop want;
    };
    // Sample counts are in the file's 22,050 Hz and double on the way out: start 44100 with length
    // 88200 ends at 132300, reported as 264600. An explicit end beats a length (20 becomes 40,
    // where 10 + 99 would give 218). A start alone leaves the end at 0, and an end too large for
    // 32 bits stays at the maximum.
    const Case cases[] = {
        {{"LOOPSTART=44100", "LOOPLENGTH=88200"}, {1, 88200, 264600}},
        {{"loop_start=1.5", "LOOP_END=3s"}, {1, 66150, 132300}},  // seconds ignore the rate
        {{"LoopStart=10", "LOOPEND=20", "LOOPLENGTH=99"}, {1, 20, 40}},
        {{"LOOPSTART=10", "LOOPSTART=30"}, {1, 60, 0}},  // a later field replaces
        {{"LOOPEND=500", "LOOPLENGTH=99"}, {0, 0, 0}},   // no start: ignored
        {{"LOOPSTARTX=5", "LOOPSTART 5", "TITLE=x"}, {0, 0, 0}},
        {{"LOOPSTART=0:01", "LOOPLENGTH=4294967295"}, {1, 44100, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        // The audio is 3,000 frames long, far shorter than several of the loops, so the reader is
        // expected to report points as written and not trim them to the track.
        const std::vector<u8> file = encode(22050, 1, 3000, c.comments);
        MusicLoop loop{};
        ASSERT_TRUE(ogg_read_loop_points(file.data(), file.size(), &loop));
        EXPECT_EQ(loop.has_loop, c.want.has_loop) << c.comments[0];
        EXPECT_EQ(loop.start, c.want.start) << c.comments[0];
        EXPECT_EQ(loop.end, c.want.end) << c.comments[0];
    }
}

// Offset of the comment packet: it begins the second page.
size_t second_page_body(const std::vector<u8>& f) {
    // An Ogg page has 27 fixed bytes, the last of which counts the segment table entries that
    // follow. The first page then holds just the 30-byte identification packet, and skipping all
    // three parts reaches the second page.
    const size_t first = 27 + f[26] + 30;
    return first + 27 + f[first + 26];
}

// Overwrites four bytes in place, lowest first, as Vorbis stores its header lengths. The vector
// must already reach at + 4.
void put32(std::vector<u8>& f, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<u8>(v >> (8 * i));
}

TEST_F(OggFiles, HeadersThatWouldMisleadTheDecoderAreRefused) {
    const std::vector<u8> good = encode(44100, 1, 5000, {"LOOPSTART=100"});
    char why[96];
    ASSERT_TRUE(ogg_check_headers(good.data(), good.size(), why, sizeof why));
    const size_t body = second_page_body(good);
    // Type byte 3 marks the comment packet; checking it proves the offset before the cases below
    // rely on it. After the type and "vorbis" come the vendor length at +7, the vendor text at
    // +11, the comment count behind that text and the first comment's length four bytes later.
    ASSERT_EQ(good[body], 3);
    const u32 vendor = good[body + 7] | good[body + 8] << 8;

    struct Case {
        const char* what;
        size_t at;
        u32 value;
    };
    const Case cases[] = {
        {"vendor length", body + 7, 0xFFFFFFFFu},
        {"vendor length", body + 7, 0x7FFFFFFFu},
        {"comment count", body + 11 + vendor, 0x40000000u},
        {"comment count", body + 11 + vendor, 0xFFFFFFFFu},
        {"comment length", body + 15 + vendor, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        put32(bad, c.at, c.value);
        EXPECT_FALSE(ogg_check_headers(bad.data(), bad.size(), why, sizeof why)) << c.what;
        EXPECT_STREQ(why, "bad Vorbis comment header") << c.what;
        u32 frames = 7;
        EXPECT_EQ(ogg_decode(bad.data(), bad.size(), kMusicMaxTrackFrames, &frames), nullptr) << c.what;
        MusicLoop loop{};
        EXPECT_FALSE(ogg_read_loop_points(bad.data(), bad.size(), &loop)) << c.what;
    }

    std::vector<u8> bad = good;
    // 27 header bytes and one segment entry lead to the identification packet, whose byte 11 is
    // the channel count.
    bad[27 + 1 + 11] = 0;  // no channels
    EXPECT_FALSE(ogg_check_headers(bad.data(), bad.size(), why, sizeof why));
    EXPECT_STREQ(why, "bad Vorbis identification header");
    bad = good;
    bad[0] = 'X';
    EXPECT_FALSE(ogg_check_headers(bad.data(), bad.size(), why, sizeof why));
    const std::vector<u8> wav = wav_bytes(WavSpec{});
    EXPECT_FALSE(ogg_check_headers(wav.data(), wav.size(), why, sizeof why));

    // Damage anywhere in the setup header and the first audio packets:
    // refused or decoded, and nothing the decoder allocated on the way is
    // left behind (the sanitizer build checks for leaks).
    for (size_t at = body + 7; at < std::min<size_t>(good.size(), body + 4000); at += 13) {
        std::vector<u8> hurt = good;
        hurt[at] ^= 0x5A;
        u32 frames = 0;
        // Either outcome is accepted, so nothing is asserted about the result; freeing it covers
        // both.
        std::free(ogg_decode(hurt.data(), hurt.size(), kMusicMaxTrackFrames, &frames));
        MusicLoop loop{};
        ogg_read_loop_points(hurt.data(), hurt.size(), &loop);
    }

    // Every cut of the file: refused or decoded, never past the data.
    for (size_t cut = 0; cut < good.size(); cut += cut < 200 ? 1 : 97) {
        u32 frames = 0;
        StereoFrame* pcm = ogg_decode(good.data(), cut, kMusicMaxTrackFrames, &frames);
        if (pcm) {
            // The source is already at 44,100 Hz, so a shortened file can't yield more than its
            // 5,000 frames.
            EXPECT_LE(frames, 5000u);
        }
        std::free(pcm);
    }
}

// A stream made by hand: identification and comment headers, then a setup
// header holding one codebook written bit by bit.
struct BitWriter {
    std::vector<u8> bytes;
    u64 bit = 0;
    // Appends the low n bits of value, lowest first, filling each byte from its low end as Vorbis
    // does. n may be at most 32. Starting on a byte boundary, put(1, 1), put(0, 5), put(4, 3)
    // gives 01 01: the top bit of the 4 is the ninth bit and opens a new byte. Unused bits of the
    // last byte stay 0.
    BitWriter& put(u32 value, int n) {
        for (int i = 0; i < n; ++i, ++bit) {
            if ((bit & 7) == 0) bytes.push_back(0);
            bytes.back() |= static_cast<u8>((value >> i & 1) << (bit & 7));
        }
        return *this;
    }
};

std::vector<u8> ogg_page(u8 flags, const std::vector<std::vector<u8>>& packets) {
    std::vector<u8> lacing, body;
    for (const std::vector<u8>& p : packets) {
        // A packet is cut into segments of 255 bytes, and a shorter one marks its end: 600 gives
        // 255, 255, 90. A length of exactly 255 needs a closing 0, which is why the loop stops on
        // less than 255 and not on zero left.
        for (size_t left = p.size();; left -= 255) {
            lacing.push_back(static_cast<u8>(std::min<size_t>(left, 255)));
            if (left < 255) break;
        }
        body.insert(body.end(), p.begin(), p.end());
    }
    // Granule, serial, sequence and CRC stay 0: stb_vorbis checks none of them.
    std::vector<u8> page(27 + lacing.size() + body.size(), 0);
    std::memcpy(page.data(), "OggS", 4);
    page[5] = flags;
    // The count is a single byte, so the packets of one page may use at most 255 segments
    // together.
    page[26] = static_cast<u8>(lacing.size());
    std::copy(lacing.begin(), lacing.end(), page.begin() + 27);
    std::copy(body.begin(), body.end(), page.begin() + 27 + static_cast<long>(lacing.size()));
    return page;
}

std::vector<u8> ogg_with_codebook(u32 dims, u32 entries, u32 lookup) {
    std::vector<u8> id(30, 0);
    std::memcpy(id.data(), "\x01vorbis", 7);
    id[11] = 1;  // mono at 44,100 Hz
    id[12] = 0x44;
    id[13] = 0xAC;
    id[28] = 0xB8;  // blocks of 256 and 2,048
    id[29] = 1;
    // Packet type, name, an empty vendor string, zero comments, and the framing bit that has to be
    // set at the end.
    const std::vector<u8> comment = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    BitWriter w;
    // The first byte stores the number of codebooks less one, so 0 means one. The codebook's sync
    // pattern, dimensions and entry count follow.
    w.put(0, 8).put(0x564342, 24).put(dims, 16).put(entries, 24);
    int width = 0;  // the count of entries at the first length takes as many bits as the entries need
    for (u32 e = entries; e; e >>= 1) ++width;
    w.put(1, 1).put(0, 5).put(entries, width);  // ordered: every entry one bit long
    // Lookup type, then minimum and step as 32-bit floats, the value width less one (0 means one
    // bit) and the sequence flag.
    w.put(lookup, 4).put(0, 32).put(0, 32).put(0, 4).put(0, 1);
    // Zero bits for the table values that come next: with 2 dimensions, 4 entries and lookup 1
    // there are two values of one bit each.
    w.put(0, 32);
    std::vector<u8> setup = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    setup.insert(setup.end(), w.bytes.begin(), w.bytes.end());
    // Flag 2 marks the beginning of the stream. The identification packet has that page to itself;
    // comment and setup share the next one.
    std::vector<u8> file = ogg_page(2, {id});
    const std::vector<u8> second = ogg_page(0, {comment, setup});
    file.insert(file.end(), second.begin(), second.end());
    return file;
}

TEST(OggHeaders, CodebooksTheDecoderWouldMishandleAreRefused) {
    struct Case {
        const char* what;
        u32 dims, entries, lookup;
    };
    // lookup1 with 40 dimensions: (1 + 1)^40 leaves the int range in the
    // decoder's float-to-int cast; entries × dimensions overflows its int.
    const Case cases[] = {
        {"lookup1 power", 40, 1, 1},
        {"lookup2 table", 65535, 0xFFFFFF, 2},
        {"lookup1 table", 65535, 0xFFFFFF, 1},
    };
    for (const Case& c : cases) {
        const std::vector<u8> f = ogg_with_codebook(c.dims, c.entries, c.lookup);
        char why[96] = "";
        EXPECT_FALSE(ogg_check_headers(f.data(), f.size(), why, sizeof why)) << c.what;
        EXPECT_STREQ(why, "bad Vorbis setup header") << c.what;
        u32 frames = 0;
        EXPECT_EQ(ogg_decode(f.data(), f.size(), kMusicMaxTrackFrames, &frames), nullptr) << c.what;
        MusicLoop loop{};
        EXPECT_FALSE(ogg_read_loop_points(f.data(), f.size(), &loop)) << c.what;
    }
    // A small codebook passes the check; the stream has no audio to decode.
    const std::vector<u8> ok = ogg_with_codebook(2, 4, 1);
    // Also shows that the reason buffer is optional: null with size 0 is accepted.
    EXPECT_TRUE(ogg_check_headers(ok.data(), ok.size(), nullptr, 0));
    u32 frames = 0;
    EXPECT_EQ(ogg_decode(ok.data(), ok.size(), kMusicMaxTrackFrames, &frames), nullptr);
}

MusicLoop wav_loop(const std::vector<u8>& bytes, bool* riff = nullptr) {
    // The stream reads straight from the vector's memory without a copy, so bytes must outlive it;
    // it is closed before returning.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    MusicLoop loop{};
    const bool ok = wav_read_loop_points(rw, &loop);  // SDL gives no stream for 0 bytes
    if (riff) *riff = ok;
    if (rw) SDL_RWclose(rw);
    return loop;
}

TEST(WavLoops, SamplerChunkLoops) {
    struct Case {
        const char* what;
        WavSpec spec;
        MusicLoop want;
    };
    auto with = [](u32 rate, WavLoop loop) {
        WavSpec s;
        s.rate = rate;
        s.samples = ramp_samples(100, 2);
        s.with_smpl = true;
        s.loop = loop;
        return s;
    };
    // A WAV loop names its last sample, while the result's end is one past it: 2999 at 22,050 Hz
    // becomes (2999 + 1) × 2 = 6000. At the top of the range that extra one must saturate, as
    // wrapping would give an end of 0.
    std::vector<Case> cases = {
        {"44,100 Hz", with(44100, {0, 44099}), {1, 0, 44100}},
        {"22,050 Hz", with(22050, {1000, 2999}), {1, 2000, 6000}},
        {"48,000 Hz", with(48000, {48000, 95999}), {1, 44100, 88200}},
        {"end at the top", with(44100, {0, 0xFFFFFFFFu}), {1, 0, 0xFFFFFFFFu}},
        {"saturating", with(1, {0xFFFFFFFFu, 0xFFFFFFFFu}), {1, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    Case c = {"no loops counted", with(44100, {5, 9}), {0, 0, 0}};
    c.spec.smpl_loops = 0;
    cases.push_back(c);
    c = {"no loop record", with(44100, {5, 9}), {0, 0, 0}};
    // A smpl chunk has 36 fixed bytes and then 24 for each loop. 40 bytes cut the loop record
    // short, and 20 don't even complete the fixed part.
    c.spec.smpl_size = 40;
    cases.push_back(c);
    c = {"short chunk", with(44100, {5, 9}), {0, 0, 0}};
    c.spec.smpl_size = 20;
    cases.push_back(c);
    // The rate is in the fmt chunk, still unread when smpl comes first, so the points are taken as
    // 44,100 Hz and stay unscaled.
    c = {"before fmt: 44,100", with(22050, {100, 199}), {1, 100, 200}};
    c.spec.smpl_before_fmt = true;
    cases.push_back(c);
    c = {"rate 0 counts as 44,100", with(0, {100, 199}), {1, 100, 200}};
    cases.push_back(c);
    c = {"odd chunk padded", with(22050, {1, 1}), {1, 2, 4}};
    // Three bytes of data are followed by a pad byte. A walk that didn't skip it would look for
    // smpl one byte too early and miss the loop.
    c.spec.extra_chunks = riff_chunk("junk", {1, 2, 3});
    cases.push_back(c);
    for (const Case& k : cases) {
        bool riff = false;
        const MusicLoop l = wav_loop(wav_bytes(k.spec), &riff);
        // The return value says whether the data is a WAVE file; a missing loop doesn't make it
        // false.
        EXPECT_TRUE(riff) << k.what;
        EXPECT_EQ(l.has_loop, k.want.has_loop) << k.what;
        EXPECT_EQ(l.start, k.want.start) << k.what;
        EXPECT_EQ(l.end, k.want.end) << k.what;
    }
}

TEST(WavLoops, ChunkWalkEndsOnBadSizes) {
    WavSpec s;
    s.samples = ramp_samples(10, 2);
    s.with_smpl = true;
    s.loop = {3, 5};
    const std::vector<u8> good = wav_bytes(s);

    // A chunk before smpl claiming 0xFFFFFFFF bytes ends the walk: the loop
    // behind it is never reached.
    WavSpec h = s;
    h.extra_chunks = {'h', 'u', 'g', 'e', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(wav_loop(wav_bytes(h)).has_loop, 0);
    // The size here is 0x7FFFFFF0, still positive as a signed 32-bit number, so a test for
    // negative sizes wouldn't catch it.
    h.extra_chunks = {'j', 'u', 'n', 'k', 0xF0, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(wav_loop(wav_bytes(h)).has_loop, 0);

    // Cut anywhere: no read past the end, the loop only when whole.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        const std::vector<u8> part(good.begin(), good.begin() + cut);
        bool riff = false;
        const MusicLoop l = wav_loop(part, &riff);
        // "RIFF", the size and "WAVE" take 12 bytes, and from there on the file counts as
        // recognised even if the rest is gone.
        EXPECT_EQ(riff, cut >= 12) << cut;
        if (l.has_loop) {
            EXPECT_EQ(l.end, 6u);
        }
    }

    std::vector<u8> not_wave = good;
    std::memcpy(not_wave.data() + 8, "AVI ", 4);
    // Starts as true so that the false checked below has to come from the reader.
    bool riff = true;
    EXPECT_EQ(wav_loop(not_wave, &riff).has_loop, 0);
    EXPECT_FALSE(riff);
    EXPECT_FALSE(wav_read_loop_points(nullptr, nullptr));
}

// The stream uses the vector's memory directly. A temporary passed as bytes lives until the whole
// call expression ends, which covers the decoding.
StereoFrame* decode_wav(const std::vector<u8>& bytes, u64 max_frames, u32* frames) {
    return wav_decode(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), max_frames, frames);
}

TEST(WavDecode, ConvertsTo44100Stereo) {
    WavSpec s;
    s.samples = noise(1000, 2, 5);
    u32 frames = 0;
    StereoFrame* pcm = decode_wav(wav_bytes(s), kMusicMaxTrackFrames, &frames);
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(frames, 1000u);
    // 1,000 frames of two 16-bit samples are 4,000 bytes; this compares raw memory, so a
    // StereoFrame must be left then right with no padding.
    EXPECT_EQ(std::memcmp(pcm, s.samples.data(), 4000), 0);  // no conversion needed: the bytes
    std::free(pcm);

    s.rate = 22050;
    s.channels = 1;
    s.bits = 8;
    s.samples = ramp_samples(2000, 1);
    pcm = decode_wav(wav_bytes(s), kMusicMaxTrackFrames, &frames);
    ASSERT_NE(pcm, nullptr);
    // Unlike the exact Ogg lengths, converted WAV lengths are allowed to differ by a few frames.
    EXPECT_NEAR(static_cast<double>(frames), 4000.0, 8.0);
    for (u32 i = 0; i < frames; ++i) ASSERT_EQ(pcm[i].left, pcm[i].right) << i;
    std::free(pcm);
}

TEST(WavDecode, TheTrackLimitHoldsWithAndWithoutConversion) {
    WavSpec s;
    s.samples = noise(1000, 2, 9);
    u32 frames = 0;
    StereoFrame* pcm = decode_wav(wav_bytes(s), 1000, &frames);
    EXPECT_NE(pcm, nullptr);
    std::free(pcm);
    EXPECT_EQ(decode_wav(wav_bytes(s), 999, &frames), nullptr);

    s.rate = 11025;  // four times longer once converted
    pcm = decode_wav(wav_bytes(s), 5000, &frames);
    ASSERT_NE(pcm, nullptr);
    EXPECT_GE(frames, 3990u);
    std::free(pcm);
    // The 1,000 source frames would fit within 3,000, but the 4,000 or so after conversion don't:
    // the limit applies to the converted length.
    EXPECT_EQ(decode_wav(wav_bytes(s), 3000, &frames), nullptr);
    EXPECT_EQ(frames, 0u);

    EXPECT_EQ(decode_wav({'R', 'I', 'F', 'F'}, 1000, &frames), nullptr);
    EXPECT_EQ(wav_decode(nullptr, 1000, &frames), nullptr);
}

}  // namespace
}  // namespace packs_test
