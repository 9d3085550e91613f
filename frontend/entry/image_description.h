#pragma once
// What a program knows about the cartridge image it was built for. Each
// program defines program_image_description() in its *_main.cpp: the game's
// program with the size and digest computed at build time, the testbench for
// any image named by --rom.
#include "core/types.h"

struct ImageDescription {
    bool verify;              // size and digest must match (false: any readable file)
    u64 size;                 // expected size when verifying
    const char* sha256;       // expected digest text; "" when the build has none
    bool search_candidates;   // try the fixed candidate paths after --rom
    bool allow_dialog;        // may ask the user (windowed runs only)
    const char* save_title;   // null: derived from the image header
    bool cgb_flags_from_header;
    u8 rom_supports_cgb;      // used unless taken from the header
    u8 rom_cgb_only;
};

const ImageDescription& program_image_description();
