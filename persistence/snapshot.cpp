/*
 * Writes a running guest's memories as a numbered pair: a binary dump and a readable text beside
 * it. One shared record keeps the folder, the last number used and the count for this run.
 * snapshot_write picks a number above both the folder's files and its own last one, creates the
 * binary first and lets it alone decide success. Until a folder is set, and again after a reset,
 * files go to the current directory.
 */
#include "persistence/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio/apu.h"
#include "core/guest_context.h"

namespace {

// folder is empty for the current directory, else a NUL-terminated name of at most 511 characters.
// last_number moves only when a binary file was written, so a failed number can be tried again.
struct SnapshotWriter {
    char folder[512];
    u32 last_number;
    u32 captured;  // this run's snapshots, for the menu
};
SnapshotWriter g_writer{};

constexpr char kMagic[20] = "MORVANTE-SNAPSHOT-1";

void set_message(char* message, size_t capacity, const char* text) {
    if (message && capacity) std::snprintf(message, capacity, "%s", text);
}

// False when the path does not fit: a cut path would name another file.
bool snapshot_path(char* out, size_t capacity, u32 n, const char* ext) {
    // snprintf returns the length it needed, so a result equal to capacity is already cut by one
    // character. %02u is only a minimum width: 7 gives state_07.bin, 123 gives state_123.bin.
    const int len = g_writer.folder[0] ? std::snprintf(out, capacity, "%s/state_%02u.%s", g_writer.folder, n, ext)
                                       : std::snprintf(out, capacity, "state_%02u.%s", n, ext);
    return len >= 0 && static_cast<size_t>(len) < capacity;
}

// The highest n of a "state_<n>.bin", or of a "state_<n>.txt" that is a
// file, in the folder, so a later run continues the numbering rather than
// replacing earlier files.
u32 highest_present(const char* folder) {
    DIR* d = ::opendir(folder[0] ? folder : ".");
    if (!d) return 0;
    u32 highest = 0;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, "state_", 6) != 0) continue;
        const char* digits = name + 6;
        size_t n = 0;
        while (digits[n] >= '0' && digits[n] <= '9') ++n;
        // At most 9 digits are taken, so the largest, 999,999,999, fits u32 with room for the + 1
        // in snapshot_write.
        if (n == 0 || n > 9) continue;
        const bool text = std::strcmp(digits + n, ".txt") == 0;
        if (!text && std::strcmp(digits + n, ".bin") != 0) continue;
        // A .bin counts whatever kind of entry it is, because its name would make the exclusive
        // create fail. A .txt that is a link or a folder is passed over and cannot push the
        // numbering up.
        if (text) {
            struct stat info {};
            if (::fstatat(::dirfd(d), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        }
        const u32 v = static_cast<u32>(std::strtoul(digits, nullptr, 10));
        if (v > highest) highest = v;
    }
    ::closedir(d);
    return highest;
}

// Asks the open stream rather than the path, so it must be called before fclose. snapshot_write
// uses it to remove a failed file only when it is a regular one.
bool is_regular(std::FILE* f) {
    struct stat info {};
    return ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
}

u8 sound_register(GuestContext* ctx, u16 address) { return ctx->apu ? apu_read(ctx, address) : 0xFF; }

void write_text(std::FILE* t, GuestContext* ctx, u32 n, const char* label) {
    const u8* io = ctx->io;
    std::fprintf(t, "# Vesperhollow - guest state snapshot %02u\n", n);
    std::fprintf(t, "label=%s\n", (label && *label) ? label : "(none)");
    std::fprintf(t, "rom_bank=%u\n", static_cast<unsigned>(ctx->rom_bank));
    std::fprintf(t, "wram_bank=%u\n", static_cast<unsigned>(ctx->wram_bank));
    std::fprintf(t, "pc=%04X sp=%04X\n", static_cast<unsigned>(ctx->pc), static_cast<unsigned>(ctx->sp));
    std::fprintf(t, "\n[LCD]\n");
    std::fprintf(t, "LCDC(FF40)=%02X STAT(FF41)=%02X\n", io[0x40], io[0x41]);
    std::fprintf(t, "SCY(FF42)=%02X SCX(FF43)=%02X LY(FF44)=%02X\n", io[0x42], io[0x43], io[0x44]);
    std::fprintf(t, "WY(FF4A)=%02X WX(FF4B)=%02X\n", io[0x4A], io[0x4B]);
    std::fprintf(t, "window_enabled=%d sprites_enabled=%d bg_enabled=%d\n", (io[0x40] >> 5) & 1, (io[0x40] >> 1) & 1,
                 io[0x40] & 1);
    std::fprintf(t, "\n[APU registers FF10-FF26]\n");
    // i starts at 1 so that a line break follows every eighth value. The 23 registers make rows of
    // 8, 8 and 7; the newline that opens the next heading ends the last row.
    for (u16 a = 0xFF10, i = 1; a <= 0xFF26; ++a, ++i)
        std::fprintf(t, "FF%02X=%02X%s", a & 0xFF, sound_register(ctx, a), i % 8 == 0 ? "\n" : " ");
    std::fprintf(t, "\n[Wave RAM FF30-FF3F]\n");
    for (u16 a = 0xFF30; a <= 0xFF3F; ++a) std::fprintf(t, "%02X%s", sound_register(ctx, a), a == 0xFF3F ? "\n" : " ");
    for (u32 start : {0x0800u, 0x0900u}) {
        std::fprintf(t, "\n[WRAM $C%03X-$C%03X]\n", start, start + 0x4F);
        for (u32 i = 0; i < 80; ++i) std::fprintf(t, "%02X%s", ctx->wram[start + i], (i + 1) % 16 == 0 ? "\n" : " ");
    }
    std::fprintf(t, "\n[Active sprites]\n");
    int count = 0;
    for (int i = 0; i < 40; ++i) {
        const u8* e = ctx->oam + i * 4;
        // Only the y byte decides; a sprite with x off the screen is listed too.
        if (e[0] < 16 || e[0] > 160) continue;
        std::fprintf(t, "obj%02d y=%3u x=%3u tile=%02X flags=%02X\n", i, e[0], e[1], e[2], e[3]);
        ++count;
    }
    std::fprintf(t, "active_sprite_count=%d\n", count);
}

}  // namespace

void snapshot_set_folder(const char* folder) {
    if (!folder || !*folder) return;
    // A cut folder name would name another folder.
    const size_t len = std::strlen(folder);
    // 512 characters would leave no room for the NUL, so the limit is 511. A refused name leaves
    // the earlier folder in use.
    if (len >= sizeof(g_writer.folder)) {
        std::fprintf(stderr, "[Snapshot] Folder name too long (%zu characters, limit %zu): %s\n", len,
                     sizeof(g_writer.folder) - 1, folder);
        return;
    }
    std::memcpy(g_writer.folder, folder, len + 1);
}

u32 snapshot_session_count() { return g_writer.captured; }

const char* snapshot_folder() { return g_writer.folder[0] ? g_writer.folder : "."; }

void snapshot_reset() { g_writer = SnapshotWriter{}; }

bool snapshot_write(GuestContext* ctx, const char* label, char* message, size_t capacity) {
    if (!ctx || !ctx->wram || !ctx->hram || !ctx->io || !ctx->oam) {
        set_message(message, capacity, "Snapshot failed: guest not running");
        return false;
    }
    const u32 present = highest_present(g_writer.folder);
    // If the folder's highest is 7 but this run already wrote 9, since removed, the next is 10:
    // numbers do not go back within a run.
    const u32 n = (present > g_writer.last_number ? present : g_writer.last_number) + 1;
    char bin_path[640];
    char txt_path[640];
    if (!snapshot_path(bin_path, sizeof(bin_path), n, "bin") || !snapshot_path(txt_path, sizeof(txt_path), n, "txt")) {
        set_message(message, capacity, "Snapshot failed: path too long");
        return false;
    }

    // A short or unclosable binary file is reported as not written (and
    // removed) rather than as a saved snapshot.
    // Exclusive: a file of that name that appeared meanwhile, or a link
    // planted there, is not written through.
    std::FILE* b = std::fopen(bin_path, "wbx");
    int err = errno;
    bool written = b != nullptr;
    if (b) {
        // Four u32 sizes follow the 20 magic bytes, so the memories start at byte 36. The 128 I/O
        // bytes cover FF00 to FF7F; the IE byte stored behind them is not written.
        const u32 sizes[4] = {kWramSize, kHramSize, 128, kOamSize};
        // The chain stops at the first short write, so the errno read below belongs to that call.
        // fflush is part of it because a full disk may show only when the buffer goes out.
        written = std::fwrite(kMagic, 1, sizeof(kMagic), b) == sizeof(kMagic) &&
                  std::fwrite(sizes, 1, sizeof(sizes), b) == sizeof(sizes) &&
                  std::fwrite(ctx->wram, 1, kWramSize, b) == kWramSize &&
                  std::fwrite(ctx->hram, 1, kHramSize, b) == kHramSize &&
                  std::fwrite(ctx->io, 1, 128, b) == 128 && std::fwrite(ctx->oam, 1, kOamSize, b) == kOamSize &&
                  std::fflush(b) == 0;
        err = errno;
        const bool regular = is_regular(b);
        if (std::fclose(b) != 0) written = false;
        if (!written && regular) std::remove(bin_path);
    }
    if (!written) {
        char text[700];
        std::snprintf(text, sizeof(text), "Snapshot failed: cannot write %s", bin_path);
        set_message(message, capacity, text);
        std::fprintf(stderr, "[Snapshot] Failed to write %s: %s\n", bin_path, std::strerror(err ? err : EIO));
        return false;
    }

    // The companion text is a convenience: without it the snapshot stands,
    // but the failure is said and no cut text is left.
    std::FILE* t = std::fopen(txt_path, "wx");
    bool text_written = t != nullptr;
    err = errno;
    if (t) {
        write_text(t, ctx, n, label);
        // write_text does not check its own prints; the stream's error mark stays set, so this one
        // test covers them all.
        text_written = std::fflush(t) == 0 && !std::ferror(t);
        err = errno;
        const bool regular = is_regular(t);
        if (std::fclose(t) != 0) text_written = false;
        if (!text_written && regular) std::remove(txt_path);
    }
    if (!text_written)
        std::fprintf(stderr, "[Snapshot] Failed to write %s: %s\n", txt_path, std::strerror(err ? err : EIO));

    g_writer.last_number = n;
    g_writer.captured += 1;
    std::printf("[Snapshot] Wrote %s and %s\n", bin_path, txt_path);
    std::fflush(stdout);
    char text[700];
    std::snprintf(text, sizeof(text), "Snapshot %02u saved -> %s", n, bin_path);
    set_message(message, capacity, text);
    return true;
}
