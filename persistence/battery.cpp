/*
 * Moves cartridge RAM and clock state between a guest context and the host's storage callbacks.
 * Loading asks the callbacks for the context's save title and, where allowed, then for the title
 * in the cartridge header; saving uses the first name only. The file-backed callbacks at the end
 * turn such a name into a path and, when loading, accept only a file of the exact expected length.
 * The steps share persistence_rejected: a load that finds unusable data sets it, and
 * save_battery_ram then refuses to write.
 */
#include "persistence/battery.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "persistence/file_access.h"
#include "persistence/save_identity.h"
#include "persistence/staged_replace.h"

namespace {

bool is_clock_type(u8 type) { return type == 0x0F || type == 0x10; }

// Callers must have checked that the image is present and at least 0x148 bytes long, since nothing
// is tested here.
u8 cart_type(const GuestContext* ctx) { return ctx->rom[0x147]; }

struct Names {
    char primary[64];
    // Sixteen header bytes and a terminator.
    char legacy[17];
    // Set only when a save title exists and differs from the header title; otherwise a second
    // attempt would just repeat the first name.
    bool may_fall_back;
};

Names persistence_names(const GuestContext* ctx) {
    Names n{};
    read_cartridge_title(ctx, n.legacy);
    // A title restored from elsewhere may lack its terminator.
    const size_t title_len = strnlen(ctx->save_title, sizeof(ctx->save_title) - 1);
    if (title_len) {
        // The copy leaves out the terminator, which the zeroed Names already supplies.
        std::memcpy(n.primary, ctx->save_title, title_len);
        n.may_fall_back = cartridge_title_differs(ctx, n.primary);
    } else {
        std::memcpy(n.primary, n.legacy, sizeof(n.legacy));
    }
    return n;
}

// Records carry no alignment promise, so values go through memcpy. Both directions use the host's
// byte order.
u32 get32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u64 get64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
void put64(u8* p, u64 v) { std::memcpy(p, &v, 8); }

// Reads into a temporary first, so the caller's buffer changes only when the whole file is
// accepted. A missing file is a plain false; a file that is present but unusable also sets
// persistence_rejected.
bool load_file_exact(GuestContext* ctx, const char* name, u8* buffer, size_t size, const char* suffix,
                     const char* what) {
    if (!buffer) return false;
    char path[kPersistencePathCapacity];
    if (!persistence_path(path, name, suffix)) return false;
    // A stage a killed save left behind is of no use: the target is whole.
    remove_stale_stage(std::string(path) + ".tmp-v1");
    std::string reason;
    // No size limit is needed here, because the read below never takes more than size + 1 bytes.
    std::FILE* f = open_regular_read(path, u64{~0ull}, &reason);
    if (!f) {
        if (path_kind(path) == PathKind::Missing) return false;
        // There is something under the name that is not ours to replace.
        if (ctx) ctx->persistence_rejected = 1;
        std::fprintf(stderr, "[ZEPH] Rejected %s '%s': %s; automatic persistence overwrite suppressed\n", what,
                     path, reason.c_str());
        return false;
    }
    std::vector<u8> temp(size, 0);
    const size_t got = size ? std::fread(temp.data(), 1, size, f) : 0;
    u8 extra;
    // One more read exposes a longer file: with size 8192, a file of 8193 bytes fills the buffer
    // but fails here. feof tells a true end from a read error.
    const bool at_end = std::fread(&extra, 1, 1, f) == 0 && std::feof(f);
    std::fclose(f);
    if (got == size && at_end) {
        if (size) std::memcpy(buffer, temp.data(), size);
        return true;
    }
    if (ctx) ctx->persistence_rejected = 1;
    std::fprintf(stderr,
                 "[ZEPH] Rejected %s '%s': expected exactly %zu bytes; automatic persistence overwrite "
                 "suppressed\n",
                 what, path, size);
    return false;
}

bool save_file(const char* name, const u8* bytes, size_t size, const char* suffix, PersistKind kind) {
    char path[kPersistencePathCapacity];
    if (!persistence_path(path, name, suffix)) return false;
    return persist_transaction_v1(path, bytes, size, kind);
}

}  // namespace

u64 rtc_wall_clock_now(const GuestContext* ctx) {
    if (ctx && ctx->config.rtc_override == 1) return ctx->config.rtc_unix_time;
    const std::time_t now = std::time(nullptr);
    // A failed time() returns -1 and becomes 0, which load_rtc takes as "time unknown".
    return now > 0 ? static_cast<u64>(now) : 0;
}

void load_battery_ram(GuestContext* ctx) {
    if (!ctx || !ctx->rom || ctx->rom_size < 0x14A || !ctx->eram || ctx->eram_size == 0 || !ctx->host.battery_load ||
        !is_battery_type(cart_type(ctx)))
        return;
    const Names n = persistence_names(ctx);
    if (ctx->host.battery_load(ctx, n.primary, ctx->eram, ctx->eram_size)) {
        std::printf("[ZEPH] Loaded battery RAM for '%s'\n", n.primary);
        return;
    }
    // The callback's false does not say whether the first file was missing or rejected, so the
    // legacy name is tried in both cases.
    if (n.may_fall_back && ctx->host.battery_load(ctx, n.legacy, ctx->eram, ctx->eram_size))
        std::printf("[ZEPH] Loaded battery RAM for '%s' via legacy title fallback\n", n.legacy);
}

void load_rtc(GuestContext* ctx) {
    if (!ctx || !ctx->rom || ctx->rom_size < 0x14A || !ctx->host.rtc_load || !is_clock_type(cart_type(ctx))) return;
    if (ctx->config.ignore_rtc_persistence == 1) {
        std::printf("[ZEPH] RTC persistence load explicitly ignored\n");
        return;
    }
    const Names n = persistence_names(ctx);
    u8 record[kRtcRecordSize] = {};
    const char* used = n.primary;
    bool legacy = false;
    if (!ctx->host.rtc_load(ctx, n.primary, record, sizeof(record))) {
        if (!n.may_fall_back || !ctx->host.rtc_load(ctx, n.legacy, record, sizeof(record))) return;
        used = n.legacy;
        legacy = true;
    }
    // Versions 1 and 2 are read with the same layout: magic at 0, version at 4, save time at 8,
    // last_time at 16, ten registers from 24 and the latch state at 34.
    const u32 magic = get32(record);
    const u32 version = get32(record + 4);
    if (magic != kRtcMagic || (version != 1 && version != 2)) {
        ctx->persistence_rejected = 1;
        std::fprintf(stderr,
                     "[ZEPH] Rejected RTC data for '%s': unsupported magic or version; automatic persistence "
                     "overwrite suppressed\n",
                     used);
        return;
    }
    RtcState& r = ctx->rtc;
    const u8* regs = record + 24;
    r.s = regs[0];
    r.m = regs[1];
    r.h = regs[2];
    r.dl = regs[3];
    r.dh = regs[4];
    r.latched_s = regs[5];
    r.latched_m = regs[6];
    r.latched_h = regs[7];
    r.latched_dl = regs[8];
    r.latched_dh = regs[9];
    r.latch_state = record[34];
    // The mask keeps a value from the file within 0x3FFFFF, whatever the upper bits hold.
    r.last_time = get64(record + 16) & 0x3FFFFF;
    // The running flag is not stored in the record; it follows from the halt bit, 0x40, of dh.
    r.active = (r.dh & 0x40) ? 0 : 1;

    const u64 saved = get64(record + 8);
    const u64 now = rtc_wall_clock_now(ctx);
    // Catches up on the time spent switched off: saved at 1000 and loaded at 1090, the clock moves
    // 90 seconds. A halted clock stays put, and the now > saved test keeps the unsigned difference
    // from wrapping when the wall clock was set back. The registers must be filled in before this
    // call, which works on them in place.
    if (saved != 0 && r.active && now != 0 && now > saved) rtc_advance_seconds(ctx, now - saved);

    if (legacy)
        std::printf("[ZEPH] Loaded RTC data for '%s' via legacy title fallback\n", used);
    else
        std::printf("[ZEPH] Loaded RTC data for '%s' (serialization v%u)\n", used, version);
}

bool save_battery_ram(GuestContext* ctx, const u8* bytes, size_t size) {
    // The size must match exactly, because the file loader later rejects a save of another length.
    if (!ctx || !ctx->eram || ctx->eram_size == 0 || size != ctx->eram_size || !bytes || !ctx->host.battery_save)
        return false;
    if (ctx->persistence_rejected == 1) {
        std::fprintf(stderr, "[ZEPH] Refusing to overwrite persistence after a rejected load\n");
        return false;
    }
    const Names n = persistence_names(ctx);
    // Data that was loaded through the legacy title is written under the primary name from here
    // on.
    const bool ok = ctx->host.battery_save(ctx, n.primary, bytes, size);
    if (ok)
        std::printf("[ZEPH] Saved battery RAM for '%s'\n", n.primary);
    else
        std::printf("[ZEPH] Failed to save battery RAM for '%s'\n", n.primary);
    return ok;
}

bool persistence_save(GuestContext* ctx) {
    if (!ctx || !ctx->eram || ctx->eram_size == 0) return false;
    const bool battery_ok = save_battery_ram(ctx, ctx->eram, ctx->eram_size);
    if (!ctx->rom || ctx->rom_size < 0x148 || !is_clock_type(cart_type(ctx))) return battery_ok;
    if (ctx->rom_size < 0x14A || !ctx->host.rtc_save) return false;

    u8 record[kRtcRecordSize] = {};
    const RtcState& r = ctx->rtc;
    put32(record, kRtcMagic);
    put32(record + 4, kRtcVersion);
    // This stamp is what load_rtc measures the elapsed time from.
    put64(record + 8, rtc_wall_clock_now(ctx));
    put64(record + 16, r.last_time);
    // The order must match the offsets load_rtc reads, regs[0] to regs[9].
    const u8 regs[10] = {r.s, r.m, r.h, r.dl, r.dh, r.latched_s, r.latched_m, r.latched_h, r.latched_dl, r.latched_dh};
    std::memcpy(record + 24, regs, sizeof(regs));
    record[34] = r.latch_state;

    const Names n = persistence_names(ctx);
    const bool rtc_ok = ctx->host.rtc_save(ctx, n.primary, record, sizeof(record));
    if (rtc_ok)
        std::printf("[ZEPH] Saved RTC data for '%s' (serialization v%u)\n", n.primary, kRtcVersion);
    else
        std::printf("[ZEPH] Failed to save RTC data for '%s'\n", n.primary);
    return battery_ok && rtc_ok;
}

// Adds n seconds, carrying through minutes, hours and a nine-bit day count. With s = 50 and n =
// 75, s_sum is 50 + 15 = 65, so s becomes 5 and the carry is 0 + 1 + 1 = 2 minutes.
void rtc_advance_seconds(GuestContext* ctx, u64 n) {
    if (!ctx || n == 0) return;
    RtcState& r = ctx->rtc;
    // The registers may hold any byte (a guest can write 63 seconds), so the
    // sums stay in 64 bits and only the results are reduced. s + n itself
    // could pass 2^64 (a negative --rtc-unix-time), so n is split first.
    const u64 s_sum = r.s % 60 + n % 60;
    u64 carry = r.s / 60 + n / 60 + s_sum / 60;
    r.s = static_cast<u8>(s_sum % 60);
    u64 total = r.m + carry;
    r.m = static_cast<u8>(total % 60);
    carry = total / 60;
    total = r.h + carry;
    r.h = static_cast<u8>(total % 24);
    carry = total / 24;
    // Bit 0 of dh is the ninth day bit. Day 511 plus a carry of 1 gives 512, which leaves dl and
    // that bit at 0 and sets the overflow bit below.
    const u64 day = static_cast<u64>(r.dh & 1) * 256 + r.dl + carry;
    r.dl = static_cast<u8>(day % 256);
    u8 dh = static_cast<u8>(((day >> 8) & 1) | (r.dh & 0x40));
    // The overflow bit is sticky: once set, it survives further advances.
    if (day >= 512 || (r.dh & 0x80)) dh |= 0x80;
    r.dh = dh;
    r.active = (r.dh & 0x40) ? 0 : 1;
    // The latched copies now equal the live registers, so latched values restored from a record
    // last only if no catch-up follows.
    r.latched_s = r.s;
    r.latched_m = r.m;
    r.latched_h = r.h;
    r.latched_dl = r.dl;
    r.latched_dh = r.dh;
}

bool battery_load_file(GuestContext* ctx, const char* name, u8* buffer, size_t size) {
    return load_file_exact(ctx, name, buffer, size, ".sav", "battery RAM");
}

bool rtc_load_file(GuestContext* ctx, const char* name, u8* buffer, size_t size) {
    return load_file_exact(ctx, name, buffer, size, ".rtc", "RTC data");
}

bool battery_save_file(GuestContext*, const char* name, const u8* bytes, size_t size) {
    return save_file(name, bytes, size, ".sav", PERSIST_BATTERY_RAM);
}

bool rtc_save_file(GuestContext*, const char* name, const u8* bytes, size_t size) {
    return save_file(name, bytes, size, ".rtc", PERSIST_RTC_DATA);
}
