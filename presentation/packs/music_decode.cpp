/*
 * Opens a music pack file and hands it to the Ogg or WAV code, chosen by the file name. Ogg files
 * are read into memory first, while WAV code works on the open stream. Reading loop points and
 * decoding are separate calls, and each opens the file anew.
 */
#include "presentation/packs/music_decode.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "persistence/file_access.h"
#include "presentation/packs/ogg_vorbis.h"
#include "presentation/packs/wav_file.h"

namespace {

// Pack files are read only when they are regular files: a FIFO under a
// track's name would block the start for ever.
SDL_RWops* open_pack_file(const char* path) {
    std::string reason;
    std::FILE* f = open_regular_read(path, ~u64{0}, &reason);
    if (!f) {
        // A missing file gives null without a message; other failures are printed.
        if (path_kind(path) != PathKind::Missing)
            std::fprintf(stderr, "[Music] Cannot read '%s': %s\n", path, reason.c_str());
        return nullptr;
    }
    // SDL_TRUE makes closing the stream close f as well. If no stream was made, f is still ours to
    // close.
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_TRUE);
    if (!rw) std::fclose(f);
    return rw;
}

bool read_ogg_file(const char* path, std::vector<u8>* out) {
    SDL_RWops* rw = open_pack_file(path);
    if (!rw) return false;
    const Sint64 size = SDL_RWsize(rw);
    // SDL_RWsize is negative on failure, so the lower bound is tested before the cast to unsigned.
    bool ok = size >= 1 && static_cast<u64>(size) <= kMusicMaxOggFileBytes;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = SDL_RWread(rw, out->data(), 1, out->size()) == out->size();
    }
    SDL_RWclose(rw);
    return ok;
}

}  // namespace

bool music_is_ogg_name(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    return n >= 4 && strcasecmp(name + n - 4, ".ogg") == 0;
}

void music_read_file_loop_points(const char* path, MusicLoop* loop) {
    if (!path || !loop) return;
    if (music_is_ogg_name(path)) {
        std::vector<u8> file;
        // When the file can't be read, loop keeps the values the caller put there.
        if (read_ogg_file(path, &file)) ogg_read_loop_points(file.data(), file.size(), loop);
        return;
    }
    if (SDL_RWops* rw = open_pack_file(path)) {
        wav_read_loop_points(rw, loop);
        SDL_RWclose(rw);
    }
}

StereoFrame* music_decode_file(const char* path, u32* frames) {
    if (!frames) return nullptr;
    *frames = 0;
    if (!path) return nullptr;
    if (music_is_ogg_name(path)) {
        std::vector<u8> file;
        if (!read_ogg_file(path, &file)) return nullptr;
        return ogg_decode(file.data(), file.size(), kMusicMaxTrackFrames, frames);
    }
    // The open result is passed on unchecked and isn't closed here, so wav_decode has to cope with
    // null and close the stream.
    return wav_decode(open_pack_file(path), kMusicMaxTrackFrames, frames);
}
