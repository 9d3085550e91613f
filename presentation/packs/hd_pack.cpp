/*
 * Keeps a table of PNG images decoded from disk and copies some of them over the guest's picture.
 * hd_pack_init settles the root folder, creates the folders and does the first load;
 * hd_pack_reload empties the table and scans again. Pixels are kept even without a renderer, but
 * drawing needs textures, so a reload with a renderer has to come before anything appears. The
 * draw calls read the guest's registers and work RAM each time to decide which image to look up by
 * name.
 */
#include "presentation/packs/hd_pack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/guest_context.h"
#include "frontend/frontend_state.h"
#include "persistence/file_access.h"
#include "presentation/effects/widescreen.h"
#include "presentation/packs/png_decode.h"

namespace fs = std::filesystem;

namespace {

// Entries 0 to count - 1 are filled without gaps, and each owns its pixel buffer and its texture.
HdTexturePack g_pack;
// Files already reported as skipped in this run, by path, size and change
// time: a bad file is said once, not at every reload, and again when it
// changes.
std::set<std::string> g_reported;

constexpr const char* kSubfolders[] = {"backgrounds", "monsters", "portraits"};
// Tried only when the scan found nothing, as when a folder can't be listed.
constexpr const char* kFixedNames[] = {
    "backgrounds/battle.png", "backgrounds/battle_0.png", "monsters/monster.png",  "monsters/zombie_0.png",
    "portraits/quorlin.png",  "portraits/teskar.png",     "portraits/mirrane.png",
};

constexpr u8 kLcdcEnable = 0x80, kLcdcWindow = 0x20;
constexpr u32 kBattleFlag = 0x0900;  // $C900

bool is_directory(const std::string& path) {
    // The error_code overload doesn't throw, and an error counts as "not a directory".
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Whole copy or nothing: a cut path would name another file.
bool copy_fits(char* out, size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

void copy_cut(char* out, size_t size, const std::string& text) {
    // size must be at least 1, since size - 1 would wrap at zero.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool ends_with_png(const std::string& name) {
    if (name.size() < 4) return false;
    // Or-ing with 0x20 lowers an ASCII letter: 'P' (0x50) becomes 'p' (0x70), so ".PNG" matches
    // too.
    const char* tail = name.c_str() + name.size() - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'n' && (tail[3] | 0x20) == 'g';
}

// Releases what the entry owns and zeroes it, so emptying it a second time finds no old pointers.
void empty_entry(HdTexture* t) {
    if (t->texture) SDL_DestroyTexture(t->texture);
    png_free(t->pixels);
    *t = HdTexture{};
}

void empty_table() {
    for (int i = 0; i < g_pack.count; ++i) empty_entry(&g_pack.textures[i]);
    g_pack.count = 0;
    g_pack.menu_count = 0;
}

enum class ReadResult { Missing, Refused, Whole, NotWhole };

// The whole file in memory; a file too large for that is left to stb to
// stream. Only regular files are read (a FIFO would block the start).
ReadResult read_whole(const char* path, std::vector<u8>* out, std::string* reason) {
    u64 size = 0;
    const int fd = open_regular_read_fd(path, ~u64{0}, reason, &size);
    // Missing is kept apart from Refused because the caller passes over a missing file in silence
    // but reports a refused one.
    if (fd < 0) return path_kind(path) == PathKind::Missing ? ReadResult::Missing : ReadResult::Refused;
    // An empty file, one above kHdMaxFileBytes or one whose read breaks off ends as NotWhole, and
    // the caller then has the decoder open the path itself.
    bool ok = size >= 1 && size <= kHdMaxFileBytes;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        size_t done = 0;
        while (ok && done < out->size()) {
            // read may deliver less than asked, so the loop continues from done. Zero means the
            // file ended before its stated size.
            const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok ? ReadResult::Whole : ReadResult::NotWhole;
}

void report_skipped(const char* path, const char* reason) {
    struct stat info {};
    char stamp[64] = "";
    if (::stat(path, &info) == 0)
        std::snprintf(stamp, sizeof stamp, "|%lld|%lld.%ld", static_cast<long long>(info.st_size),
                      static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
    // insert reports false in second when the key was there already. If stat failed, the stamp is
    // empty and the path alone is the key.
    if (!g_reported.insert(std::string(path).append(stamp)).second) return;
    std::printf("[HD Pack] Skipped %s: %s\n", path, reason && *reason ? reason : "unreadable PNG (no reason given)");
}

void copy_texture(SDL_Renderer* renderer, const HdTexture* t, const SDL_Rect* dst) {
    if (t && t->texture) SDL_RenderCopy(renderer, t->texture, nullptr, dst);
}

}  // namespace

bool hd_pack_find_root(const char* name, const char* program_folder, char* out, size_t out_size) {
    if (!out || !out_size) return false;
    const std::string n = (name && *name) ? name : "hd_pack";
    std::vector<std::string> candidates = {n, "../" + n};
    if (program_folder && *program_folder) {
        std::string base = program_folder;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        candidates.push_back(base + "/" + n);
        candidates.push_back(base + "/../" + n);
    }
    for (const std::string& c : candidates) {
        // sizeof counts the terminator, so "/portraits" takes 11 bytes and a candidate may have at
        // most 501 characters.
        if (c.size() + sizeof "/portraits" > 512) continue;  // test paths are built in 512 bytes
        if (is_directory(c + "/portraits") && copy_fits(out, out_size, c)) return true;
    }
    // No candidate held a portraits folder, so the plain name is returned even if nothing exists
    // there; hd_pack_init then creates it.
    return copy_fits(out, out_size, n);
}

void hd_pack_init(const char* folder) {
    char* base = SDL_GetBasePath();
    char root[sizeof frontend.hd_pack_path];
    if (!hd_pack_find_root(folder, base, root, sizeof root)) copy_cut(root, sizeof root, folder ? folder : "");
    if (base) SDL_free(base);
    std::memcpy(frontend.hd_pack_path, root, sizeof root);
    // Errors from creating folders are ignored. A folder that can't be made just yields no images
    // in the scan.
    std::error_code ec;
    fs::create_directory(root, ec);
    for (const char* sub : kSubfolders) fs::create_directory(std::string(root) + "/" + sub, ec);
    hd_pack_reload(nullptr);
}

void hd_pack_reload(SDL_Renderer* renderer) {
    // A null renderer means "keep the one from before", so a later reload can pass null and still
    // make textures.
    if (renderer) g_pack.renderer = renderer;
    // This frees every entry, so HdTexture pointers handed out earlier are invalid after a reload.
    empty_table();
    for (const char* sub : kSubfolders) hd_pack_scan_folder(sub, g_pack.renderer);
    if (g_pack.count == 0) {
        for (const char* name : kFixedNames) {
            const std::string path = std::string(frontend.hd_pack_path) + "/" + name;
            hd_pack_load_texture(path.c_str(), name, g_pack.renderer);
        }
    }
    std::printf("[HD Pack] Total HD textures loaded: %d (Folder: %s)\n", g_pack.count, frontend.hd_pack_path);
}

void hd_pack_scan_folder(const char* subfolder, SDL_Renderer* renderer) {
    if (!subfolder) return;
    const std::string dir = std::string(frontend.hd_pack_path) + "/" + subfolder;
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing; an error ends the loop with
    // the names found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        std::string file = it->path().filename().string();
        if (ends_with_png(file)) names.push_back(std::move(file));
    }
    // Directory order is unspecified. Sorting fixes which files get in before the table is full
    // and which match hd_pack_find_texture returns first.
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        const std::string path = dir + "/" + file;
        if (path.size() >= 512) continue;
        hd_pack_load_texture(path.c_str(), (std::string(subfolder) + "/" + file).c_str(), renderer);
    }
}

void hd_pack_load_texture(const char* path, const char* name, SDL_Renderer* renderer) {
    if (g_pack.count >= kHdMaxTextures || !path || !name) return;
    char reason[160] = "";
    int w = 0, h = 0;
    u8* rgba = nullptr;
    std::vector<u8> file;
    std::string refusal;
    // Each case leaves either pixels in rgba or null with a reason for the report, except Missing,
    // which returns at once.
    switch (read_whole(path, &file, &refusal)) {
    case ReadResult::Missing: return;  // the fixed names are tried whether they exist or not
    case ReadResult::Refused: copy_cut(reason, sizeof reason, refusal); break;
    case ReadResult::Whole:
        rgba = png_decode_rgba_memory(file.data(), file.size(), &w, &h, reason, sizeof reason);
        break;
    case ReadResult::NotWhole: rgba = png_decode_rgba_file(path, &w, &h, reason, sizeof reason); break;
    }
    if (!rgba) {
        report_skipped(path, reason);
        return;
    }

    // The slot is taken only after decoding succeeded, so a failed file leaves no hole in the
    // table.
    HdTexture* t = &g_pack.textures[g_pack.count++];
    *t = HdTexture{};
    copy_cut(t->name, sizeof t->name, name);
    t->width = w;
    t->height = h;
    t->loaded = 1;
    // The entry takes over the decoder's buffer, and the loop below rewrites it in place;
    // empty_entry gives it back through png_free.
    t->pixels = reinterpret_cast<u32*>(rgba);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; ++i) {
        const u8* p = rgba + i * 4;
        // The bytes R, G, B, A = 11 22 33 44 (hex) become the word 0x44112233. All four are read
        // before the copy overwrites them.
        const u32 argb =
            static_cast<u32>(p[3]) << 24 | static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
        std::memcpy(rgba + i * 4, &argb, 4);
    }
    if (renderer) {
        t->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        // If the texture can't be made, the entry stays with its pixels, and copy_texture passes
        // over it.
        if (t->texture) {
            SDL_SetTextureBlendMode(t->texture, SDL_BLENDMODE_BLEND);
            SDL_UpdateTexture(t->texture, nullptr, t->pixels, w * 4);
        }
    }
    g_pack.menu_count = g_pack.count;
    std::printf("[HD Pack] Loaded HD Texture: %s (%dx%d)\n", t->name, w, h);
}

void hd_pack_shutdown() {
    // Must run while the renderer still exists, because SDL destroys a renderer's textures along
    // with it and these pointers would then be stale.
    empty_table();
    g_reported.clear();
    g_pack.renderer = nullptr;
}

int hd_pack_menu_count() { return g_pack.menu_count; }
int hd_pack_texture_count() { return g_pack.count; }

const HdTexture* hd_pack_texture_at(int index) {
    if (index < 0 || index >= g_pack.count) return nullptr;
    return &g_pack.textures[index];
}

const HdTexture* hd_pack_find_texture(const char* text) {
    if (!text) return nullptr;
    // The match is by substring: "backgrounds/battle" finds both battle.png and battle_0.png.
    // After a scan battle.png comes first, since '.' sorts before '_'.
    for (int i = 0; i < g_pack.count; ++i) {
        const HdTexture& t = g_pack.textures[i];
        if (t.loaded && std::strstr(t.name, text)) return &t;
    }
    return nullptr;
}

SDL_Rect hd_monster_rect(int x, int y, int w, int h) {
    // A square of 70% of the height, centred and then raised by a twentieth of the height. For (0,
    // 0, 160, 144) the side is 100 and the result is (30, 15, 100, 100).
    const int s = (7 * h) / 10;
    return SDL_Rect{x + (w - s) / 2, y - h / 20 + (h - s) / 2, s, s};
}

SDL_Rect hd_portrait_rect(int x, int y, int w, int h, int wy, int output_width) {
    const float sx = static_cast<float>(w) / static_cast<float>(output_width > 0 ? output_width : 160);
    const float sy = static_cast<float>(h) / 144.0f;
    // The space below the window's top line, less 4 lines above and 4 below: 144 - wy - 8. With wy
    // = 96 that is 40, cut to 32; in a 640x576 picture of width 160 the result is (16, 400, 128,
    // 128).
    const int lines = std::clamp(136 - wy, 16, 32);
    // Both sides use the vertical scale, so the portrait stays square when a wider guest picture
    // changes sx.
    const int side = static_cast<int>(sy * static_cast<float>(lines));
    return SDL_Rect{x + static_cast<int>(4.0f * sx), y + static_cast<int>(static_cast<float>(wy + 4) * sy), side, side};
}

void hd_pack_draw_overlay(GuestContext* ctx, SDL_Renderer* renderer, int x, int y, int w, int h) {
    hd_pack_draw_overlay_for_width(ctx, renderer, x, y, w, h, widescreen_output_width());
}

void hd_pack_draw_overlay_for_width(GuestContext* ctx, SDL_Renderer* renderer, int x, int y, int w, int h,
                                    int output_width) {
    if (!ctx || !renderer || !frontend.enable_hd_pack || g_pack.count == 0 || !ctx->io) return;
    // 0x40 is the Game Boy's LCDC register. With the LCD switched off nothing is drawn over the
    // picture.
    const u8 lcdc = ctx->io[0x40];
    if (!(lcdc & kLcdcEnable)) return;

    // A battle returns from inside this block, so portraits are not considered during one, even
    // with both battle images switched off. The background goes first so that the monster lies on
    // top.
    if (ctx->wram && ctx->wram[kBattleFlag] != 0) {
        if (frontend.enable_hd_backgrounds) {
            const SDL_Rect whole{x, y, w, h};
            copy_texture(renderer, hd_pack_find_texture("backgrounds/battle"), &whole);
        }
        if (frontend.enable_hd_monsters) {
            const HdTexture* m = hd_pack_find_texture("monsters/zombie");
            if (!m) m = hd_pack_find_texture("monsters/monster");
            const SDL_Rect r = hd_monster_rect(x, y, w, h);
            copy_texture(renderer, m, &r);
        }
        return;
    }

    const int wy = ctx->io[0x4A], wx = ctx->io[0x4B];
    if (!frontend.enable_hd_portraits || !(lcdc & kLcdcWindow) || wx > 166 || wy < 72 || wy > 134 ||
        (ctx->wram_bank & 7) == 2) {
        return;
    }
    const SDL_Rect r = hd_portrait_rect(x, y, w, h, wy, output_width);
    copy_texture(renderer, hd_pack_find_texture("portraits/quorlin"), &r);
}
