/*
 * Writes the guest's state as one JSON object, in a fixed member order. write_state_json sends
 * each piece through a Writer, which remembers the first failed print, so success is checked once
 * after the last member. Text from the host configuration passes through json_string first. The
 * file is then flushed and closed, and both results count towards the return value.
 */
#include "persistence/state_json.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/guest_context.h"
#include "video/ppu.h"

namespace {

// Texts restored from files may hold anything; quote and escape them and
// never read past their array.
std::string json_string(const char* text, size_t capacity) {
    std::string out = "\"";
    const size_t len = strnlen(text, capacity);
    for (size_t i = 0; i < len; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", ch);
            out += esc;
        } else {
            out += static_cast<char>(ch);
        }
    }
    out += '"';
    return out;
}

const char* outcome_text(u32 outcome) {
    switch (outcome) {
    case 1: return "committed";
    case 2: return "aborted";
    case 3: return "validation_failed";
    case 4: return "commit_failed";
    default: return "none";
    }
}

// The error is sticky: after one failed print, raw does nothing more, and callers need not test
// each call. The FILE is borrowed; the Writer does not close it.
class Writer {
public:
    explicit Writer(std::FILE* f) : f_(f) {}
    bool ok() const { return ok_; }

    // The format attribute counts the hidden this pointer as argument 1, hence 2 and 3.
    __attribute__((format(printf, 2, 3))) void raw(const char* format, ...) {
        if (!ok_) return;
        va_list args;
        va_start(args, format);
        if (std::vfprintf(f_, format, args) < 0) ok_ = false;
        va_end(args);
    }
    void member(const char* key, u64 value, bool last = false) {
        raw("  \"%s\": %" PRIu64 "%s\n", key, value, last ? "" : ",");
    }
    // A comma always follows the bracket, so an array cannot be the last member. With n of 0 it
    // prints [] and does not touch bytes, which may then be null.
    void array(const char* key, const u8* bytes, size_t n) {
        raw("  \"%s\": [", key);
        for (size_t i = 0; i < n; ++i) raw("%s%u", i ? ", " : "", static_cast<unsigned>(bytes[i]));
        raw("],\n");
    }

private:
    std::FILE* f_;
    bool ok_ = true;
};

}  // namespace

bool write_state_json(const GuestContext* ctx, const char* path) {
    // hram and wram are read without further checks below. A null ppu or eram is allowed and gives
    // zeros or an empty array.
    if (!ctx || !path || !*path || !ctx->hram || !ctx->wram) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;

    Writer w(f);
    // Packs the separate flags as the F register holds them, Z in bit 7 down to C in bit 4. Z and
    // C set give 0x90, printed as 144.
    const u8 flags = static_cast<u8>((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) |
                                     (ctx->f_c ? 0x10 : 0));
    w.raw("{\n");
    w.member("a", ctx->a);
    w.member("f", flags);
    w.member("b", ctx->b);
    w.member("c", ctx->c);
    w.member("d", ctx->d);
    w.member("e", ctx->e);
    w.member("h", ctx->h);
    w.member("l", ctx->l);
    w.member("sp", ctx->sp);
    w.member("pc", ctx->pc);
    w.member("cycles", ctx->cycles);
    w.member("total_cycles", ctx->total_cycles);
    w.member("completed_frames", ctx->completed_frames);
    w.member("ly", ctx->ppu ? ctx->ppu->ly : 0);
    w.member("ppu_mode", ctx->ppu ? ctx->ppu->mode : 0);
    const RtcState& r = ctx->rtc;
    w.raw("  \"rtc\": {\"seconds\": %u, \"minutes\": %u, \"hours\": %u, \"day_low\": %u, \"day_high\": %u, "
          "\"cycle_remainder\": %" PRIu64 ", \"active\": %s},\n",
          r.s, r.m, r.h, r.dl, r.dh, r.last_time, r.active ? "true" : "false");
    w.array("hram_ff80_ff90", ctx->hram, 17);
    w.array("hram_ff80_fffe", ctx->hram, kHramSize);
    w.array("wram_bank_0_c000_cfff", ctx->wram, 0x1000);
    // The offset is fixed, so this is bank 1 even while another bank is mapped at $D000.
    w.array("wram_bank_1_d000_dfff", ctx->wram + 0x1000, 0x1000);
    const size_t eram_n = ctx->eram ? static_cast<size_t>(ctx->eram_size < 256 ? ctx->eram_size : 256) : 0;
    w.array("eram_a000_a0ff", ctx->eram, eram_n);

    const HostConfiguration& hc = ctx->config.host_configuration;
    // The fallback already contains its quotes, because the format below prints both texts with a
    // bare %s.
    const std::string policy = hc.present ? json_string(hc.policy_id, sizeof(hc.policy_id)) : "\"\"";
    const std::string sha = hc.present ? json_string(hc.sha256, sizeof(hc.sha256)) : "\"\"";
    w.raw("  \"host_configuration\": {\"present\": %s, \"applied\": %s, \"enabled\": %s, \"policy_id\": %s, "
          "\"sha256\": %s},\n",
          hc.present ? "true" : "false", hc.applied ? "true" : "false", hc.enabled ? "true" : "false",
          policy.c_str(), sha.c_str());

    const SemanticTransaction& st = ctx->semantic_transaction;
    w.raw("  \"semantic_transaction\": {\"sequence\": %" PRIu64 ", \"outcome\": \"%s\", \"dirty_ranges\": [",
          st.sequence, outcome_text(st.outcome));
    // Capped at 16 before the count is used as an index limit.
    const size_t ranges = st.dirty_range_count < 16 ? st.dirty_range_count : 16;
    for (size_t i = 0; i < ranges; ++i) {
        const DirtyRange& d = st.dirty_ranges[i];
        w.raw("%s{\"space\": %u, \"bank\": %u, \"address\": %u, \"width\": %u}", i ? ", " : "",
              static_cast<unsigned>(d.space), static_cast<unsigned>(d.bank), static_cast<unsigned>(d.address),
              static_cast<unsigned>(d.width));
    }
    w.raw("]},\n");
    w.member("dispatch_fallbacks", ctx->dispatch_fallbacks, true);
    w.raw("}\n");

    bool ok = w.ok();
    // Output may sit in the stdio buffer until now, so a full disk can show up first at this
    // flush.
    if (ok && (std::fflush(f) != 0 || std::ferror(f))) ok = false;
    // Only a regular file is ours to delete: a failed write to a device or
    // a pipe (/dev/full, /dev/stdout) must not remove the node itself.
    struct stat info {};
    // Must run before fclose, which ends the descriptor that fstat needs.
    const bool regular = ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
    if (std::fclose(f) != 0) return false;
    if (!ok) {
        if (regular) std::remove(path);
        return false;
    }
    return true;
}
