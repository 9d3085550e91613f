/*
 * Settles the name a game's data is kept under and the folder it goes into. The title functions
 * take text from the context or the cartridge header; persistence_path reduces a name to a single
 * file component and joins it to the set folder, or to the default one when none is set. The
 * folder choice is process-wide state, held in the variables below without a lock.
 */
#include "persistence/save_identity.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/guest_context.h"

namespace fs = std::filesystem;

namespace {

std::string g_save_directory;
// A flag of its own is needed because an empty default folder is a valid result.
bool g_default_folder_known = false;
std::string g_default_folder;
bool g_fallback_logged = false;

constexpr const char* kUnknownTitle = "UNKNOWN_GAME";

std::string normal_text(const fs::path& p) {
    std::string s = p.lexically_normal().generic_string();
    // A trailing separator would give a different join.
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? std::string(".") : s;
}

bool folder_writable(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    // Creating a file in a folder takes both write and search permission on it.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Worked out at the first need and then kept, so a later change of permissions goes unnoticed.
// Without a base path the result is empty, and persistence_path yields a path relative to the
// working directory.
const std::string& default_save_folder() {
    if (!g_default_folder_known) {
        char* base = SDL_GetBasePath();
        g_default_folder = default_save_folder_for(base);
        if (base) SDL_free(base);
        g_default_folder_known = true;
    }
    return g_default_folder;
}

}  // namespace

void set_save_title(GuestContext* ctx, const char* name) {
    if (!ctx) return;
    std::memset(ctx->save_title, 0, sizeof(ctx->save_title));
    // The cleared last byte stays as the terminator; longer names are cut.
    if (name && *name) std::strncpy(ctx->save_title, name, sizeof(ctx->save_title) - 1);
}

// out must have room for 17 bytes.
void read_cartridge_title(const GuestContext* ctx, char* out) {
    std::memset(out, 0, 17);
    if (!ctx || !ctx->rom || ctx->rom_size < 0x144) {
        std::memcpy(out, kUnknownTitle, std::strlen(kUnknownTitle));
        return;
    }
    for (int i = 0; i < 16; ++i) {
        const u8 b = ctx->rom[0x134 + i];
        // An unprintable byte ends the text instead of being skipped: 'A', 'B', 0, 'C' reads as
        // "AB".
        out[i] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '\0';
    }
    // The terminator goes too: later header bytes must not extend the text.
    if (out[0] == '\0') std::memcpy(out, kUnknownTitle, std::strlen(kUnknownTitle) + 1);
}

bool cartridge_title_differs(const GuestContext* ctx, const char* name) {
    char title[17];
    read_cartridge_title(ctx, title);
    return std::strcmp(name ? name : "", title) != 0;
}

// An empty dir returns to the default folder. The folder must already exist, and on failure the
// earlier setting stays in force.
bool set_save_directory(const char* dir) {
    if (!dir || !*dir) {
        g_save_directory.clear();
        return true;
    }
    std::error_code ec;
    // Made absolute so that a later change of working directory does not move the saves.
    fs::path abs = fs::absolute(fs::path(dir), ec);
    if (ec) return false;
    const std::string normal = normal_text(abs);
    const fs::file_status st = fs::status(normal, ec);
    if (ec || !fs::is_directory(st)) return false;
    g_save_directory = normal;
    return true;
}

const std::string& save_directory() { return g_save_directory; }

// Keeps only the last component, with both kinds of slash as separators: "D:\games\Foo" loses
// "D:", then everything up to the last backslash, and leaves "Foo".
std::string persistence_file_base(const char* name) {
    if (!name || !*name) return "game";
    std::string s(name);
    // Without this, "C:Foo" would keep its drive prefix, as it has no slash to cut at.
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        s.erase(0, 2);
    const size_t cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s.erase(0, cut + 1);
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    // An empty, "." or ".." component would name the folder or its parent.
    if (s.empty() || s == "." || s == "..") return "game";
    return s;
}

std::string default_save_folder_for(const char* program_folder) {
    if (!program_folder || !*program_folder) return std::string();
    std::string folder(program_folder);
    if (folder_writable(folder)) return folder;
    char* pref = SDL_GetPrefPath("plinthos", "runtime");
    // With no preference folder either, the program folder is returned although it failed the
    // test.
    if (!pref) return folder;
    std::string chosen(pref);
    SDL_free(pref);
    if (!g_fallback_logged) {
        g_fallback_logged = true;
        std::printf("[ZEPH] Program folder %s is not writable; saving to %s\n", folder.c_str(), chosen.c_str());
    }
    return chosen;
}

// out must hold kPersistencePathCapacity bytes; it is emptied first, so a failure leaves an empty
// string.
bool persistence_path(char* out, const char* name, const char* suffix) {
    out[0] = '\0';
    std::string file = persistence_file_base(name);
    // The suffix is added, not swapped in: "Foo.gb" becomes "Foo.gb.sav".
    file += (suffix && *suffix) ? suffix : ".sav";
    const std::string& folder = g_save_directory.empty() ? default_save_folder() : g_save_directory;
    const std::string full = folder.empty() ? normal_text(fs::path(file)) : normal_text(fs::path(folder) / file);
    // A length equal to the capacity fails too, since the terminator needs a byte.
    if (full.size() >= kPersistencePathCapacity) {
        std::fprintf(stderr, "[ZEPH] Persistence path too long (%zu characters, limit %zu): %s\n", full.size(),
                     kPersistencePathCapacity - 1, full.c_str());
        return false;
    }
    std::memcpy(out, full.c_str(), full.size() + 1);
    return true;
}
