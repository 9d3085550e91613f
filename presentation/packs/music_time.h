#pragma once
// Loop-point times of the music pack: parsing the texts of INI files and Ogg
// comments, and the menu's and log's "mm:ss.mmm" form. Counts are 44,100 Hz
// frames.
#include <cstddef>

#include "core/types.h"

constexpr u32 kMusicRate = 44100;

// "m:ss.s", seconds ("2.5", "2s") or a whole count of samples at rate (44,100
// when rate <= 0). Null, empty, negative, non-finite and unreadable texts give
// 0; results beyond the u32 range saturate at 0xFFFFFFFF, the most any caller
// can store.
i64 music_pack_parse_time(const char* text, int rate);
// Does nothing when out is null or size is 0.
void music_pack_format_time(u32 frames, char* out, size_t size);

// a + b, saturating at 0xFFFFFFFF.
u32 music_add_saturating(u32 a, u64 b);
// trunc(value), with non-finite and negative values giving 0 and values over
// 0xFFFFFFFF giving 0xFFFFFFFF.
u32 music_saturate_u32(double value);

// Loop points of one track in 44,100 Hz frames; end 0 means the track's end.
struct MusicLoop {
    u8 has_loop;
    u32 start;
    u32 end;
};
