/*
 * Gets a loop and samples out of WAV data behind an SDL stream. The loop reader walks the chunks
 * itself and rescales the loop to the output rate, while the decoder leaves parsing and conversion
 * to SDL and enforces the caller's frame limit. They share no state, but the order matters when
 * one stream serves both: the loop reader leaves it open at a moved position, so it must run first
 * and be followed by a rewind, and the decoder closes it.
 */
#include "presentation/packs/wav_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

u32 le32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

bool read_at(SDL_RWops* rw, u64 offset, void* out, size_t n) {
    // SDL seeks with a signed offset, so larger values are refused before the cast.
    if (offset > static_cast<u64>(INT64_MAX)) return false;
    if (SDL_RWseek(rw, static_cast<Sint64>(offset), RW_SEEK_SET) < 0) return false;
    return SDL_RWread(rw, out, 1, n) == n;
}

// The product is formed in double, so it can't overflow 32 bits. Frame 1000 at 22,050 Hz becomes
// 2000. The rate must not be zero.
u32 to_output_rate(double frames, u32 rate) { return music_saturate_u32(frames * kMusicRate / rate); }

}  // namespace

bool wav_read_loop_points(SDL_RWops* rw, MusicLoop* loop) {
    if (!rw || !loop) return false;
    u8 riff[12];
    if (!read_at(rw, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return false;
    }
    const Sint64 file_size = SDL_RWsize(rw);
    const u64 end = file_size < 0 ? static_cast<u64>(INT64_MAX) : static_cast<u64>(file_size);
    // Stays in force until a "fmt " chunk is met, so a "smpl" chunk ahead of it is converted as if
    // at the output rate.
    u32 rate = kMusicRate;
    u64 offset = sizeof riff;
    for (;;) {
        u8 header[8];
        if (!read_at(rw, offset, header, sizeof header)) break;
        const u32 size = le32(header + 4);
        const u64 body = offset + sizeof header;
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            u8 fmt[16];
            if (!read_at(rw, body, fmt, sizeof fmt)) break;
            rate = le32(fmt + 4);
            if (rate == 0) rate = kMusicRate;
        } else if (std::memcmp(header, "smpl", 4) == 0 && size >= 36) {
            u8 smpl[36 + 24];
            if (!read_at(rw, body, smpl, 36)) break;
            // The loop count sits at byte 28; the first 24-byte loop record follows the 36 fixed
            // bytes, hence the 60.
            if (le32(smpl + 28) != 0 && size >= 60) {
                if (!read_at(rw, body + 36, smpl + 36, 24)) break;
                const u32 start = le32(smpl + 36 + 8), last = le32(smpl + 36 + 12);
                loop->start = to_output_rate(start, rate);
                // Adding one in double keeps a last frame of 0xFFFFFFFF from wrapping to zero.
                loop->end = to_output_rate(static_cast<double>(last) + 1.0, rate);
                loop->has_loop = 1;
            }
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        const u64 next = body + size + (size & 1);
        if (next <= offset || next >= end) break;
        offset = next;
    }
    // True even when no loop was found; has_loop tells the difference.
    return true;
}

StereoFrame* wav_decode(SDL_RWops* rw, u64 max_frames, u32* frames) {
    if (!frames) {
        if (rw) SDL_RWclose(rw);
        return nullptr;
    }
    *frames = 0;
    if (!rw) return nullptr;
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &data, &length)) return nullptr;
    if (length == 0 || !data) {  // no samples: nothing to play
        SDL_FreeWAV(data);
        return nullptr;
    }

    const u64 max_bytes = max_frames * sizeof(StereoFrame);
    u8* out = nullptr;
    u64 out_bytes = 0;
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, 2, kMusicRate) >= 0) {
        if (!cvt.needed) {
            // The copy is needed because SDL's buffer must go back through SDL_FreeWAV, while the
            // caller frees the result with std::free.
            if (length <= max_bytes && (out = static_cast<u8*>(std::malloc(length)))) {
                std::memcpy(out, data, length);
                out_bytes = length;
            }
        } else {
            // SDL converts in place in a buffer of length × len_mult bytes,
            // counted in int.
            const u64 work = static_cast<u64>(length) * static_cast<u64>(cvt.len_mult > 0 ? cvt.len_mult : 1);
            const double estimate = static_cast<double>(length) * cvt.len_ratio;
            // The 16 bytes of slack allow for rounding in the estimate; the exact limit is tested
            // on the converted frames below.
            if (work <= static_cast<u64>(INT_MAX) && estimate <= static_cast<double>(max_bytes) + 16.0 &&
                (out = static_cast<u8*>(std::malloc(work)))) {
                std::memcpy(out, data, length);
                cvt.buf = out;
                cvt.len = static_cast<int>(length);
                if (SDL_ConvertAudio(&cvt) == 0 && cvt.len_cvt >= 0) {
                    out_bytes = static_cast<u64>(cvt.len_cvt);
                } else {
                    std::free(out);
                    out = nullptr;
                }
            }
        }
    }
    SDL_FreeWAV(data);
    const u64 n = out_bytes / sizeof(StereoFrame);
    if (!out || n == 0 || n > max_frames) {
        std::free(out);
        return nullptr;
    }
    // If shrinking fails, the old block is still valid and is returned as it is.
    if (void* shrunk = std::realloc(out, n * sizeof(StereoFrame))) out = static_cast<u8*>(shrunk);
    *frames = static_cast<u32>(n);
    return reinterpret_cast<StereoFrame*>(out);
}
