/*
 * Loads a patch file for the cartridge image and serves image reads through it. Activation drops
 * the current mod, opens the file, checks header and entries against the ROM in the context, and
 * hands the finished record to the context, which owns it until data_mod_release. The image itself
 * is not modified: rom_read_patched picks the replacement byte at read time. Its binary search
 * relies on the loader having accepted only sorted patches that do not overlap.
 */
#include "frontend/entry/data_mod.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/guest_context.h"
#include "frontend/entry/sha256.h"
#include "persistence/file_access.h"

namespace {

// Each byte is widened before its shift, so the top byte cannot spill into the sign of an int.
// Bytes 78 56 34 12 give 0x12345678 on any host.
u32 le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }
u64 le64(const u8* p) { return u64{le32(p)} | u64{le32(p + 4)} << 32; }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Works through the file strictly in order: header, then per entry its offset, length, expected
// bytes and replacement bytes. On failure rec may be half filled, and the caller discards it.
DataModStatus read_mod(const GuestContext* ctx, std::FILE* f, u64 file_size, DataModRecord& rec) {
    u8 head[kDataModHeaderSize];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) return DATA_MOD_INVALID_ARTIFACT;
    if (std::memcmp(head, "GBDMOD1\0", 8) != 0) return DATA_MOD_INVALID_ARTIFACT;
    if (le32(head + 8) != 1) return DATA_MOD_ABI_MISMATCH;
    if (le32(head + 12) != kDataModHeaderSize) return DATA_MOD_INVALID_ARTIFACT;
    // The size is compared first, which avoids hashing the whole image when it already differs.
    if (le64(head + 16) != ctx->rom_size) return DATA_MOD_ROM_MISMATCH;
    u8 digest[32];
    sha256(ctx->rom, ctx->rom_size, digest);
    if (std::memcmp(digest, head + 24, 32) != 0) return DATA_MOD_ROM_MISMATCH;
    const u32 count = le32(head + 88);
    // Refusing 0 also guarantees the first patch that front() needs below.
    if (count == 0 || count > kDataModMaxEntries) return DATA_MOD_INVALID_ARTIFACT;

    std::memcpy(rec.identifier, head + 56, 32);
    rec.patches.reserve(count);
    u64 position = kDataModHeaderSize;
    u64 total = 0;
    u64 previous_end = 0;
    std::vector<u8> expected;
    for (u32 i = 0; i < count; ++i) {
        u8 entry[8];
        if (std::fread(entry, 1, sizeof entry, f) != sizeof entry) return DATA_MOD_INVALID_ARTIFACT;
        position += sizeof entry;
        const u64 offset = le32(entry);
        const u64 length = le32(entry + 4);
        if (length == 0) return DATA_MOD_INVALID_ARTIFACT;
        // The first test keeps the subtraction from wrapping, and subtracting instead of adding
        // avoids an overflowing offset + length.
        if (offset > ctx->rom_size || ctx->rom_size - offset < length) return DATA_MOD_INVALID_ARTIFACT;
        // Enforces rising order without overlap, though patches may touch: after one at 0x100 of
        // length 0x10, the next may start at 0x110 but not at 0x10F.
        if (i > 0 && offset < previous_end) return DATA_MOD_INVALID_ARTIFACT;
        // total never exceeds the limit, so the difference cannot wrap.
        if (length > kDataModMaxBytes - total) return DATA_MOD_INVALID_ARTIFACT;
        // The file must hold both byte runs before anything is allocated for them.
        if (position > file_size || file_size - position < 2 * length) return DATA_MOD_INVALID_ARTIFACT;
        total += length;
        previous_end = offset + length;

        DataModPatch patch{offset, length, {}};
        expected.resize(length);
        patch.replacement.resize(length);
        if (std::fread(expected.data(), 1, length, f) != length ||
            std::fread(patch.replacement.data(), 1, length, f) != length) {
            return DATA_MOD_INVALID_ARTIFACT;
        }
        position += 2 * length;
        // The image must hold the bytes the patch expects to replace, even though the digest has
        // already matched.
        if (std::memcmp(expected.data(), ctx->rom + offset, length) != 0) return DATA_MOD_SOURCE_MISMATCH;
        rec.patches.push_back(std::move(patch));
        rec.entry_count = rec.patches.size();
    }
    u8 extra;
    // The file has to end right after the last entry; an extra byte and a read error are both
    // refused.
    if (std::fread(&extra, 1, 1, f) != 0 || !std::feof(f) || std::ferror(f)) return DATA_MOD_INVALID_ARTIFACT;
    rec.first_offset = rec.patches.front().offset;
    // Patches are sorted, so the last one's end bounds them all.
    rec.end_offset = previous_end;
    return DATA_MOD_OK;
}

}  // namespace

DataModStatus data_mod_activate(GuestContext* ctx, const char* path) {
    if (!ctx) return DATA_MOD_INVALID_ARGUMENT;
    // The old mod goes before the new one is checked, so a failed activation leaves none active.
    data_mod_release(ctx);
    if (!path || !*path || !ctx->rom || !ctx->rom_size) return DATA_MOD_INVALID_ARGUMENT;

    // Far above the largest mod the limits allow; the reader checks the
    // exact sizes itself.
    constexpr u64 kMaxFileBytes = 64u << 20;
    std::string reason;
    u64 file_size = 0;
    const int fd = open_regular_read_fd(path, kMaxFileBytes, &reason, &file_size);
    if (fd < 0) {
        std::fprintf(stderr, "[DataMod] Cannot read '%s': %s\n", path, reason.c_str());
        return DATA_MOD_IO_ERROR;
    }
    // From here the stream owns the descriptor and closes it on every return. If fdopen fails, the
    // descriptor is still ours and is closed by hand.
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
    if (!f) {
        ::close(fd);
        return DATA_MOD_IO_ERROR;
    }

    // Built aside and installed only when complete, so no reader ever sees
    // half a data mod.
    try {
        auto rec = std::make_unique<DataModRecord>();
        const DataModStatus status = read_mod(ctx, f.get(), file_size, *rec);
        // The unfinished record is freed by its unique_ptr on this return, and also when an
        // allocation throws.
        if (status != DATA_MOD_OK) return status;
        ctx->data_mod = rec.release();
    } catch (const std::bad_alloc&) {
        return DATA_MOD_OUT_OF_MEMORY;
    }
    return DATA_MOD_OK;
}

void data_mod_release(GuestContext* ctx) {
    if (!ctx || !ctx->data_mod) return;
    delete ctx->data_mod;
    ctx->data_mod = nullptr;
}

u64 data_mod_entry_count(const GuestContext* ctx) {
    return ctx && ctx->data_mod ? ctx->data_mod->entry_count : 0;
}

const char* data_mod_status_name(u32 status) {
    // Takes a plain u32, so values outside the enumeration arrive here too and give "unknown".
    switch (status) {
    case DATA_MOD_OK: return "ok";
    case DATA_MOD_INVALID_ARGUMENT: return "invalid argument";
    case DATA_MOD_IO_ERROR: return "I/O error";
    case DATA_MOD_INVALID_ARTIFACT: return "invalid artifact";
    case DATA_MOD_ABI_MISMATCH: return "ABI mismatch";
    case DATA_MOD_ROM_MISMATCH: return "ROM mismatch";
    case DATA_MOD_SOURCE_MISMATCH: return "source byte mismatch";
    case DATA_MOD_OUT_OF_MEMORY: return "out of memory";
    default: return "unknown";
    }
}

u8 rom_read_patched(const GuestContext* ctx, u64 offset, bool raw) {
    if (!ctx || !ctx->rom || offset >= ctx->rom_size) return 0xFF;
    const DataModRecord* mod = ctx->data_mod;
    // Most offsets can skip the search by lying outside the span from the first patch to the end
    // of the last; raw asks for the image byte regardless of patches.
    if (raw || !mod || offset < mod->first_offset || offset >= mod->end_offset) return ctx->rom[offset];
    // Binary search: the last patch starting at or below the offset.
    auto it = std::upper_bound(mod->patches.begin(), mod->patches.end(), offset,
                               [](u64 o, const DataModPatch& p) { return o < p.offset; });
    if (it != mod->patches.begin()) {
        const DataModPatch& p = *(it - 1);
        // The patch found may end before the offset. With patches at 0x100 of length 4 and at
        // 0x200, offset 0x102 gives replacement[2], but 0x150 is 0x50 past the start and falls
        // through to the image.
        if (offset - p.offset < p.length) return p.replacement[offset - p.offset];
    }
    return ctx->rom[offset];
}
