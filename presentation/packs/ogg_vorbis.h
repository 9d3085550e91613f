#pragma once
// Ogg Vorbis files of the music pack, read from memory: the loop comments and
// the decoded samples. The container and the identification and comment
// headers are checked here before stb_vorbis sees them, since its own header
// parser trusts the lengths it reads.
#include <cstddef>

#include "core/types.h"
#include "presentation/packs/music_time.h"

struct StereoFrame;

// What the stream held.
struct OggInfo {
    int rate;
    int channels;
    u64 source_frames;
};

// False with a reason in message when the first pages don't hold a
// well-formed Vorbis identification and comment header.
bool ogg_check_headers(const u8* data, size_t size, char* message, size_t message_size);

// The LOOPSTART / LOOPEND / LOOPLENGTH comments (also with an underscore, any
// letter case), converted from the file's rate. False when the file can't be
// opened; loop is then untouched.
bool ogg_read_loop_points(const u8* data, size_t size, MusicLoop* loop);

// Decodes packet by packet and resamples each packet's first two channels
// (mono to both sides) to 44,100 Hz stereo as it goes. Fails as soon as the
// source frames decoded so far would give more than max_frames, so a long or
// crafted stream never grows the buffer past that. The result is malloc'd
// (free with std::free), *frames at least 1.
StereoFrame* ogg_decode(const u8* data, size_t size, u64 max_frames, u32* frames, OggInfo* info = nullptr);
