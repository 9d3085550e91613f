#pragma once
// WAV files of the music pack: the sampler chunk's loop, and the samples
// converted by SDL to 44,100 Hz stereo 16-bit.
#include <SDL.h>

#include "core/types.h"
#include "presentation/packs/music_resample.h"
#include "presentation/packs/music_time.h"

// Walks the RIFF chunks for "fmt " (the rate) and "smpl" (the first loop,
// its inclusive end made exclusive, both converted to 44,100 Hz frames).
// Offsets are 64-bit and the walk ends at the first chunk whose successor
// would not lie further on inside the file. False when the file is not
// RIFF/WAVE; loop is changed only by a loop record. Leaves rw open.
bool wav_read_loop_points(SDL_RWops* rw, MusicLoop* loop);

// Loads and converts the whole file (rw is closed). Null when SDL can't load
// or convert it, or when the converted track would pass max_frames. The
// result is malloc'd (free with std::free), *frames at least 1.
StereoFrame* wav_decode(SDL_RWops* rw, u64 max_frames, u32* frames);
