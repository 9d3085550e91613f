/*
 * Checks sha256 against fixed digests, then rom_sha256_matches, which compares the hash of some
 * bytes with a digest given as text. digest_of hashes into a 32-byte buffer and hex turns that
 * into the lower-case text of the expected values, so a failure shows two readable digests. The
 * null and text cases call the functions directly, because they need arguments digest_of cannot
 * pass.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/entry/rom_loader.h"
#include "frontend/entry/sha256.h"

namespace {

std::string hex(const u8 d[32]) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        // High half first, as digests are written: 0xBA gives "ba", and 32 bytes give 64
        // characters.
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string digest_of(const std::vector<u8>& v) {
    u8 out[32];
    sha256(v.data(), v.size(), out);
    return hex(out);
}

std::vector<u8> bytes_of(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

// FIPS 180-4 example messages and the long message of the NIST test set.
TEST(Sha256, StandardVectors) {
    EXPECT_EQ(digest_of({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_of(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest_of(bytes_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                                 "klmnopqrlmnopqrsmnopqrstnopqrstu")),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // A million bytes is exactly 15625 blocks of 64, so the padding takes a block of its own.
    EXPECT_EQ(digest_of(std::vector<u8>(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths around the padding boundaries (one or two final blocks).
TEST(Sha256, PaddingBoundaries) {
    // Padding adds at least nine bytes, a marker and an eight-byte length. So 55 bytes fill one
    // block (64), 56 need a second, 119 fill two (128) and 120 need a third.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
        {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
        {57, "2fe741af801cc238602ac0ec6a7b0c3a8a87c7fc7d7f02a3fe03d1c12eac4d8f"},
        {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
        {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
        {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
        {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
        {1000, "4e4c294b331f7a2099a379bec34b9f9fc03dc46ab465d998f4d683da53487e6d"},
    };
    for (const auto& c : cases) {
        std::vector<u8> v(c.length);
        // The digests above belong to this pattern. Its period of 251 does not line up with the
        // 64-byte blocks, so a block repeated or taken out of order would change the result.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u8>(i % 251);
        EXPECT_EQ(digest_of(v), c.digest) << "length " << c.length;
    }
}

TEST(Sha256, NullArgumentsLeaveOutputAlone) {
    u8 out[32];
    // A known fill shows whether the refused call wrote anything.
    std::memset(out, 0xAB, sizeof out);
    sha256(nullptr, 5, out);
    for (u8 b : out) EXPECT_EQ(b, 0xAB);
    // Null with length zero is the empty message, so this call does write a digest.
    sha256(nullptr, 0, out);
    EXPECT_EQ(hex(out), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha256(reinterpret_cast<const u8*>("abc"), 3, nullptr);  // must not crash
}

TEST(Sha256, DigestTextMatching) {
    const u8 abc[] = {'a', 'b', 'c'};
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string wrong_digit = lower;
    wrong_digit[10] = 'g';
    std::string other = lower;
    // Changes only the last digit, d to c, so the comparison must reach the end of the text.
    other[63] = 'c';
    EXPECT_TRUE(rom_sha256_matches(abc, 3, lower.c_str()));
    EXPECT_TRUE(rom_sha256_matches(abc, 3, upper.c_str()));
    EXPECT_FALSE(rom_sha256_matches(abc, 3, lower.substr(0, 63).c_str()));
    EXPECT_FALSE(rom_sha256_matches(abc, 3, (lower + "0").c_str()));
    EXPECT_FALSE(rom_sha256_matches(abc, 3, wrong_digit.c_str()));
    EXPECT_FALSE(rom_sha256_matches(abc, 3, other.c_str()));
    EXPECT_FALSE(rom_sha256_matches(abc, 3, nullptr));
    EXPECT_FALSE(rom_sha256_matches(abc, 3, ""));
}

// No bytes to hash matches nothing, not even the digest of the last call.
TEST(Sha256, NullDataNeverMatches) {
    const u8 abc[] = {'a', 'b', 'c'};
    const char* digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string zeros(64, '0');
    // Each null call follows a successful match, when a leftover digest could be mistaken for a
    // result. The second round also shows that null calls do not upset a later match.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(rom_sha256_matches(abc, 3, digest));
        EXPECT_FALSE(rom_sha256_matches(nullptr, 3, digest));
        EXPECT_FALSE(rom_sha256_matches(nullptr, 3, zeros.c_str()));
    }
}

}  // namespace
