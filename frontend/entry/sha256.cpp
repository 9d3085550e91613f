/*
 * Computes a SHA-256 digest in one call and keeps no state between calls. The entry function holds
 * the eight-word chaining value, and compress folds one 64-byte block into it in place, so blocks
 * must go in message order. Padding makes up the last one or two blocks, after which the words are
 * written out big-endian.
 */
#include "frontend/entry/sha256.h"

#include <cstring>

namespace {

constexpr u32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, since a shift by 32 is undefined.
inline u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(u32 h[8], const u8 block[64]) {
    u32 w[64];
    for (int i = 0; i < 16; ++i) {
        // Widening to u32 first keeps a byte of 0x80 or more out of int's sign bit.
        w[i] = (u32{block[i * 4]} << 24) | (u32{block[i * 4 + 1]} << 16) | (u32{block[i * 4 + 2]} << 8) |
               u32{block[i * 4 + 3]};
    }
    for (int i = 16; i < 64; ++i) {
        const u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const u32 t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old value instead of replacing it chains this block to those before.
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

}  // namespace

// Blocks are hashed straight from the input; only the padded tail is copied,
// so no buffer the size of the message is ever needed.
void sha256(const u8* data, size_t length, u8 out[32]) {
    if (!out) return;
    // Null data is accepted for an empty message; otherwise out stays unwritten.
    if (!data && length != 0) return;
    u32 h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t done = 0;
    for (; length - done >= 64; done += 64) compress(h, data + done);

    u8 tail[128] = {};
    const size_t rest = length - done;
    if (rest) std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    // The 0x80 marker and the length field take 9 bytes: a rest of 55 fits one block, 56 needs
    // two.
    const size_t tail_len = rest + 9 <= 64 ? 64 : 128;
    const u64 bits = static_cast<u64>(length) * 8;
    // The bit count is stored big-endian at the very end: a 3-byte message puts 24 in tail[63].
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<u8>(bits >> (8 * i));
    compress(h, tail);
    if (tail_len == 128) compress(h, tail + 64);

    for (int i = 0; i < 8; ++i) {
        out[i * 4] = static_cast<u8>(h[i] >> 24);
        out[i * 4 + 1] = static_cast<u8>(h[i] >> 16);
        out[i * 4 + 2] = static_cast<u8>(h[i] >> 8);
        out[i * 4 + 3] = static_cast<u8>(h[i]);
    }
}
