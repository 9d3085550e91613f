/*
 * Decides whether saves live in the program's folder or in the user's preference folder.
 * save_folder_apply gathers the facts from SDL and the file system, save_folder_choose picks the
 * folder from them, and a choice other than the program's folder is set as the save directory.
 * When the program's folder is read-only, choosing also copies its saves across.
 */
#include "frontend/saves/save_folder.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "persistence/save_identity.h"

namespace fs = std::filesystem;

namespace {

// For the base "game" these are game.sav, game.rtc and game.state1 to game.state10.
std::vector<std::string> save_names(const std::string& base) {
    std::vector<std::string> names = {base + ".sav", base + ".rtc"};
    for (int slot = 1; slot <= 10; ++slot) names.push_back(base + ".state" + std::to_string(slot));
    return names;
}

bool holds_saves(const std::string& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    for (const std::string& n : names) {
        if (fs::is_regular_file(fs::path(folder) / n, ec)) return true;
    }
    return false;
}

}  // namespace

std::string save_folder_choose(const std::string& program_folder, bool program_writable,
                               const std::string& user_folder, const std::string& base) {
    const std::vector<std::string> names = save_names(base);
    // Empty when the user folder was not needed or SDL could not supply one; the program folder
    // then stands, even if read-only.
    if (user_folder.empty()) return program_folder;
    if (program_writable) {
        // Saves made while the program's folder was read-only stay in use.
        if (!holds_saves(program_folder, names) && holds_saves(user_folder, names)) return user_folder;
        return program_folder;
    }
    std::error_code ec;
    for (const std::string& n : names) {
        const fs::path from = fs::path(program_folder) / n, to = fs::path(user_folder) / n;
        // symlink_status looks at the link itself, so even a dangling link counts as present and
        // the user's own files are never replaced.
        if (!fs::is_regular_file(from, ec) || fs::exists(fs::symlink_status(to, ec))) continue;
        // A target that appears in the meantime is skipped without an error, so neither message is
        // printed.
        if (fs::copy_file(from, to, fs::copy_options::skip_existing, ec)) {
            std::printf("[ZEPH] Copied %s from the read-only program folder to %s\n", n.c_str(), user_folder.c_str());
        } else if (ec) {
            std::fprintf(stderr, "[ZEPH] Could not copy %s to %s: %s\n", from.c_str(), user_folder.c_str(),
                         ec.message().c_str());
        }
    }
    return user_folder;
}

void save_folder_apply(const char* save_title) {
    // A save directory that is already set wins.
    if (!save_directory().empty()) return;
    char* base = SDL_GetBasePath();
    if (!base) return;  // no program folder known: the persistence default stands
    const std::string program = base;
    SDL_free(base);
    std::error_code ec;
    // Creating files in a folder takes both write and search permission.
    const bool writable = fs::is_directory(program, ec) && ::access(program.c_str(), W_OK | X_OK) == 0;
    std::string user;
    const std::string file_base = persistence_file_base(save_title);
    // The preference path is made on demand: only when it may be used.
    if (!writable || !fs::exists(fs::path(program) / (file_base + ".sav"), ec)) {
        if (char* pref = SDL_GetPrefPath("plinthos", "runtime")) {
            user = pref;
            SDL_free(pref);
        }
    }
    const std::string chosen = save_folder_choose(program, writable, user, file_base);
    // Nothing is set or printed when the program's folder stays in use.
    if (chosen == program) return;
    if (!set_save_directory(chosen.c_str())) return;
    if (writable) {
        std::printf("[ZEPH] Saves of %s are in %s; using that folder\n", file_base.c_str(), chosen.c_str());
    } else {
        std::printf("[ZEPH] Program folder %s is not writable; saving to %s\n", program.c_str(), chosen.c_str());
    }
    std::fflush(stdout);
}
