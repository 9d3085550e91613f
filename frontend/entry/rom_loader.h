#pragma once
// Finding, verifying and holding the cartridge image.
#include <cstddef>

#include "core/types.h"

struct ImageDescription;

constexpr u64 kGameImageSize = 2097152;
constexpr u64 kMaxRomFileSize = 33554432;  // larger files are never read
constexpr const char* kRomCacheFile = "Vesperhollow (USA).gbc";

extern u8* rom_image;
extern size_t rom_image_size;
// Path the held image was read from ("" when none is held).
const char* rom_image_path();
extern const char* const rom_candidate_paths[];
extern const size_t rom_candidate_count;

// Platform hooks of the loader; null means "not available" (headless runs).
// pick: fills path (size bytes) with the user's choice; false on cancel.
struct RomLoaderHooks {
    bool (*pick)(char* path, size_t size);
    void (*show_error)(const char* caption, const char* text);
};

// Sets the description the loader verifies against and the platform hooks.
void rom_loader_configure(const ImageDescription* description, const RomLoaderHooks* hooks);
const char* expected_rom_sha256();
// True when the configured description is the game's own program: it accepts
// only its image (size and digest verified against a digest the build has)
// and names its saves after the game.
bool rom_loader_holds_only_the_game();

bool load_guest_rom(const char* path);
bool try_load_rom_file(const char* path);
bool rom_sha256_matches(const u8* data, size_t length, const char* digest_text);

// Writes the held image to the cache file (temporary file, then rename)
// unless path already names it. False when the copy could not be made.
bool rom_cache_store(const char* chosen_path);

// Save-title and CGB flags of an image header, for programs that take them
// from the image. The title keeps letters and digits and turns every other
// character into '_'; an empty header title falls back to the file's stem,
// so test ROMs without titles do not share save files.
void rom_header_save_title(const u8* image, size_t size, const char* path, char out[64]);
u8 rom_header_supports_cgb(const u8* image, size_t size);
u8 rom_header_cgb_only(const u8* image, size_t size);

// Frees the held image (tests only).
void rom_loader_reset();
