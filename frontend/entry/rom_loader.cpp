/*
 * Reads a cartridge image from disk, checks its size and SHA-256 against the configured
 * description and keeps the accepted bytes in one process-wide buffer. load_guest_rom tries the
 * given path, then the fixed candidates, then the user's pick, and sends each through
 * try_load_rom_file, which swaps the held image after its checks have passed. Call
 * rom_loader_configure first, because the default description refuses every file. The header
 * functions at the end work on the bytes they are handed and do not touch the held image.
 */
#include "frontend/entry/rom_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "frontend/entry/image_description.h"
#include "frontend/entry/sha256.h"
#include "persistence/file_access.h"

namespace fs = std::filesystem;

// Owned here and allocated with malloc. A later successful load or a reset frees it, so a pointer
// kept elsewhere dangles from then on.
u8* rom_image = nullptr;
size_t rom_image_size = 0;
namespace {
// Changes together with rom_image, so the pointer from rom_image_path() must not be kept across a
// load or reset.
std::string g_rom_path;
}
const char* rom_image_path() { return g_rom_path.c_str(); }

// The first file that passes the checks wins, so order is priority. Relative entries depend on the
// working directory.
const char* const rom_candidate_paths[] = {
    "Vesperhollow (USA).gbc",
    "rom.gbc",
    "rom/Vesperhollow (USA).gbc",
    "../rom/Vesperhollow (USA).gbc",
    "../../rom/Vesperhollow (USA).gbc",
    "Vesperhollow__USA_.gbc",
    "/sdcard/ROMs/GBC/Vesperhollow (USA).gbc",
    "/sdcard/Roms/GBC/Vesperhollow (USA).gbc",
    "/sdcard/ROMs/GBC/rom.gbc",
    "/sdcard/Download/Vesperhollow (USA).gbc",
    "/sdcard/Vesperhollow (USA).gbc",
};
// Computed beside the array because the header declares it without a length.
const size_t rom_candidate_count = sizeof(rom_candidate_paths) / sizeof(rom_candidate_paths[0]);

namespace {

// Until a program configures the loader it verifies like a build without an
// image: every file is refused.
const ImageDescription kUnconfigured = {true, kGameImageSize, "", true, false, nullptr, false, 1, 1};
// The description is held by pointer, not copied, so the caller's object must outlive its use by
// the loader.
const ImageDescription* g_desc = &kUnconfigured;
RomLoaderHooks g_hooks = {nullptr, nullptr};

// Returns -1 for a character that is not a hex digit; the caller must test for that before
// shifting.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void print_banner() {
    const std::string rule(67, '=');
    std::printf("\n%s\n  Vesperhollow (GBC) - ROM Required\n%s\n", rule.c_str(), rule.c_str());
    std::printf("  To run this recompilation, please provide your legitimate\n");
    std::printf("  'Vesperhollow (USA).gbc' ROM image.\n\n");
    std::printf("  Expected SHA256: %s\n\n", expected_rom_sha256());
    // Without a digest no file can pass, so moving the image would not help and the advice is to
    // configure again.
    if (g_desc->sha256 && *g_desc->sha256) {
        std::printf("  Start with --rom <path to the image>, or put it at\n");
        std::printf("  'rom/Vesperhollow (USA).gbc' or beside the program.\n");
    } else {
        std::printf("  This build was configured without the image, so no file is\n");
        std::printf("  accepted. Put it at 'rom/Vesperhollow (USA).gbc' in the source\n");
        std::printf("  folder and run ./scripts/run.sh (or configure) again.\n");
    }
    std::printf("%s\n\n", rule.c_str());
    std::fflush(stdout);
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. After an
// error a partial file remains for the caller to remove.
bool write_all(int fd, const u8* data, size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Atomic replace: write, flush to disk, rename over the target, flush the folder.
bool replace_file(const fs::path& target, const u8* data, size_t size) {
    // The temporary name sits in the target's folder because rename cannot cross file systems.
    fs::path temp = target;
    temp += ".tmp";
    const int fd = open_stage_fd(temp.c_str(), 0644);
    if (fd < 0) return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on incomplete contents.
    bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
    // close() stands on the left of && so the descriptor is released even when the write has
    // failed.
    ok = (::close(fd) == 0) && ok;
    // On failure the old target is still untouched and just the temporary file is removed.
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    // A bare file name such as kRomCacheFile has an empty parent path, which open() would reject.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // The new file is already in place, so failing to open or flush the folder does not count as
    // an error.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Recognises links to one file, but needs existing paths. The canonical comparison below
    // covers a path that does not exist yet.
    if (fs::equivalent(a, b, ec)) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

}  // namespace

// A null description brings back the refusing default. The hooks are copied, so the caller's
// struct may go away after the call.
void rom_loader_configure(const ImageDescription* description, const RomLoaderHooks* hooks) {
    g_desc = description ? description : &kUnconfigured;
    g_hooks = hooks ? *hooks : RomLoaderHooks{nullptr, nullptr};
}

const char* expected_rom_sha256() {
    return g_desc->sha256 && *g_desc->sha256 ? g_desc->sha256 : "(none: this build was configured without the image)";
}

// A translated program of another image also holds only its own image, but
// names its saves after that image's header: only the game's program has a
// fixed save title.
bool rom_loader_holds_only_the_game() {
    // The fixed save title separates the game from other verified programs, and a missing digest
    // gives false because such a build accepts nothing.
    return g_desc->verify && g_desc->sha256 && *g_desc->sha256 && g_desc->save_title;
}

bool rom_sha256_matches(const u8* data, size_t length, const char* digest_text) {
    if (!digest_text || std::strlen(digest_text) != 64) return false;
    // sha256 leaves its output alone here: nothing was hashed, nothing matches.
    if (!data && length != 0) return false;
    // Two digits make one byte, high half first: "a5" gives 10 and 5, and 10 << 4 | 5 is 165. The
    // length check above keeps the highest index, 63, inside the text.
    u8 want[32];
    for (int i = 0; i < 32; ++i) {
        const int hi = hex_digit(digest_text[i * 2]);
        const int lo = hex_digit(digest_text[i * 2 + 1]);
        if (hi < 0 || lo < 0) return false;
        want[i] = static_cast<u8>(hi << 4 | lo);
    }
    u8 got[32];
    sha256(data, length, got);
    return std::memcmp(got, want, 32) == 0;
}

// On a false return the image held before, its size and its path are unchanged.
bool try_load_rom_file(const char* path) {
    if (!path || !*path) return false;
    // Candidates are tried quietly (the caller says what was refused); a
    // FIFO or device under a candidate's name is refused without blocking.
    u64 size = 0;
    const int fd = open_regular_read_fd(path, kMaxRomFileSize, nullptr, &size);
    if (fd < 0) return false;
    // An empty file gets no stream and takes the failure branch, where the descriptor is closed by
    // hand. Once fdopen succeeds, fclose closes it.
    std::FILE* f = size ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        ::close(fd);
        return false;
    }
    u8* buffer = static_cast<u8*>(std::malloc(size));
    if (!buffer) {
        std::fclose(f);
        return false;
    }
    const size_t got = std::fread(buffer, 1, size, f);
    std::fclose(f);
    // A file that shrank after its size was taken ends here instead of leaving uninitialised bytes
    // at the end of the buffer.
    if (got != size) {
        std::free(buffer);
        return false;
    }

    if (g_desc->verify) {
        if (!g_desc->sha256 || !*g_desc->sha256) {
            // A digest to compare with never existed: no file could match.
            std::fprintf(stderr,
                         "[ROM Loader] File '%s' refused: this build was configured without the game's image. Put "
                         "it at 'rom/Vesperhollow (USA).gbc' in the source folder and configure again "
                         "(./scripts/run.sh does), or configure with -DVESPER_GAME_IMAGE=<path>.\n",
                         path);
            std::free(buffer);
            return false;
        }
        // Comparing sizes first avoids hashing a file that cannot match and gives a more exact
        // message.
        if (size != g_desc->size) {
            std::fprintf(stderr, "[ROM Loader] File '%s' has incorrect size (%zu bytes, expected %" PRIu64 " bytes)\n",
                         path, static_cast<size_t>(size), g_desc->size);
            std::free(buffer);
            return false;
        }
        if (!rom_sha256_matches(buffer, size, g_desc->sha256)) {
            std::fprintf(stderr, "[ROM Loader] File '%s' SHA256 checksum mismatch!\n", path);
            std::free(buffer);
            return false;
        }
    }

    // Ownership of the buffer passes to rom_image here; every earlier exit has to free it itself.
    std::free(rom_image);
    rom_image = buffer;
    rom_image_size = size;
    g_rom_path = path;
    std::printf("[ROM Loader] Successfully verified and loaded: %s\n", path);
    std::fflush(stdout);
    return true;
}

// Writes the bytes in memory, not the chosen file, so what is cached is what was accepted.
bool rom_cache_store(const char* chosen_path) {
    if (!rom_image || !rom_image_size) return false;
    // The user picked the cache file itself, so there is nothing to copy.
    if (chosen_path && same_file(chosen_path, kRomCacheFile)) return true;
    if (!replace_file(kRomCacheFile, rom_image, rom_image_size)) {
        std::fprintf(stderr, "[ROM Loader] Failed to cache ROM locally to '%s'\n", kRomCacheFile);
        return false;
    }
    std::printf("[ROM Loader] Cached ROM locally to '%s'\n", kRomCacheFile);
    std::fflush(stdout);
    return true;
}

// A refused explicit path does not end the search: the candidates and the dialog still get their
// turn if the description allows them.
bool load_guest_rom(const char* path) {
    if (path && *path) {
        if (try_load_rom_file(path)) return true;
        std::fprintf(stderr, "[ROM Loader] Explicit path '%s' is not a valid Vesperhollow (USA) ROM.\n", path);
    }
    if (g_desc->search_candidates) {
        for (size_t i = 0; i < rom_candidate_count; ++i) {
            if (try_load_rom_file(rom_candidate_paths[i])) return true;
        }
        print_banner();
    }

    if (!g_desc->allow_dialog || !g_hooks.pick) {
        std::fprintf(stderr, "[ROM Loader] No valid ROM provided. Aborting.\n");
        return false;
    }
    // Repeats after each refused file; the ways out are an accepted image or a cancelled dialog.
    for (;;) {
        char chosen[260] = {};
        if (!g_hooks.pick(chosen, sizeof chosen)) {
            std::fprintf(stderr, "[ROM Loader] No valid ROM provided. Aborting.\n");
            return false;
        }
        // Ends the text even if the hook filled the whole buffer without a terminator.
        chosen[sizeof chosen - 1] = '\0';
        if (try_load_rom_file(chosen)) {
            // A failed copy is logged; the image is held either way.
            (void)rom_cache_store(chosen);
            return true;
        }
        if (g_hooks.show_error) {
            std::string text =
                "The selected file does not match the expected 'Vesperhollow (USA)' ROM.\n\n"
                "Expected file: Vesperhollow (USA).gbc\nExpected size: 2,097,152 bytes\nExpected SHA256: ";
            text += expected_rom_sha256();
            g_hooks.show_error("Invalid ROM Image", text.c_str());
        }
    }
}

// Clearing all 64 bytes first ends the text, since at most 63 are filled: the header gives up to
// 16 characters and the stem loop stops at 63.
void rom_header_save_title(const u8* image, size_t size, const char* path, char out[64]) {
    std::memset(out, 0, 64);
    auto keep = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    size_t n = 0;
    // The header ends at 0x14F, so a shorter image has no complete one and the path supplies the
    // title.
    if (image && size >= 0x150) {
        // CGB images use 0x143 for their flag; their title ends before it.
        const size_t end = (image[0x143] & 0x80) ? 0x143 : 0x144;
        for (size_t i = 0x134; i < end && image[i]; ++i) {
            const char c = static_cast<char>(image[i]);
            out[n++] = keep(c) ? c : '_';
        }
    }
    // With an empty header title, "tests/my rom.gb" gives "my_rom".
    if (n == 0 && path && *path) {
        const std::string stem = fs::path(path).stem().string();
        for (size_t i = 0; i < stem.size() && n < 63; ++i) out[n++] = keep(stem[i]) ? stem[i] : '_';
    }
    if (n == 0) std::strcpy(out, "untitled");
}

// Tests the top bit, so both 0x80 and 0xC0 give 1. A null or short image gives 0.
u8 rom_header_supports_cgb(const u8* image, size_t size) {
    return image && size >= 0x150 && (image[0x143] & 0x80) ? 1 : 0;
}

// Needs the exact value 0xC0; an image flagged 0x80 also runs on older models and gives 0.
u8 rom_header_cgb_only(const u8* image, size_t size) {
    return image && size >= 0x150 && image[0x143] == 0xC0 ? 1 : 0;
}

// The configured description and hooks stay in force, so a new load can follow directly.
void rom_loader_reset() {
    g_rom_path.clear();
    std::free(rom_image);
    rom_image = nullptr;
    rom_image_size = 0;
}
