#pragma once
// Loop points from the music pack's INI files (music_pack.ini or
// track_<n>.ini): lines of a section named "[track_<n>]" or "[<file name>]",
// keys loop_start, loop_end and loop_length, values in music_pack_parse_time's
// forms with plain numbers counted at 44,100 Hz.
#include <cstdio>

#include "presentation/packs/music_time.h"

// Applies the matching sections of the file to loop. A null section name is
// never matched.
void music_ini_read(std::FILE* file, const char* section_a, const char* section_b, MusicLoop* loop);
