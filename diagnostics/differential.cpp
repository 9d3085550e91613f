/*
 * Runs two machines in lockstep, the second forced through the interpreter, and compares them
 * after each step until they differ or a step or frame limit is reached. An optional input script
 * is parsed into timed button entries and applied to both machines before each step, so they see
 * the same presses. A comparison goes from registers and counters to the picture unit, the sound
 * output and then memory, and stops at the first difference, which becomes the report text. During
 * a run the global instruction counter and limit and both joypad overrides are borrowed, and they
 * are put back before it returns.
 */
#include "diagnostics/differential.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "audio/apu.h"
#include "core/bus.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "video/ppu.h"

namespace {

// Null text or size 0 means no message is wanted. Output is cut to 256 bytes with its terminator,
// even when the buffer is larger.
void put(char* text, size_t size, const char* format, ...) {
    if (!text || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, size < 256 ? size : 256, format, args);
    va_end(args);
}

// Guest memory as the bus maps it, without the side effects of register
// reads (a picture-unit catch-up would change the state being compared).
u8 peek(GuestContext* ctx, u16 address) {
    // Tested before the register range, which would otherwise catch these addresses, since they
    // too lie above 0xFF00.
    if (address >= 0xFF80 && address <= 0xFFFE) return ctx->hram[address - 0xFF80];
    if (address == 0xFFFF) return ctx->io[kIoIE];
    if (address >= 0xFF00) return ctx->io[address - 0xFF00];
    if (address >= 0xFE00) return address < 0xFEA0 ? ctx->oam[address - 0xFE00] : 0xFF;
    return dma_source_read(ctx, address);
}

// Accepts decimal digits alone, with optional white space around them. strtoull by itself would
// take a sign and turn -1 into a huge value, so the digits are checked first. On failure *out is
// left as it was.
bool trim_parse_u64(std::string s, u64* out) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    if (s.empty()) return false;
    for (char ch : s)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// A token reads when:buttons:duration. "C1000:AR:200" gives anchor 1 (cycles), start 1000,
// duration 200, buttons 0xFE and directions 0xFE; with F or no letter the start counts frames. The
// buttons part may be empty, which makes an entry that presses nothing. A third colon lands in the
// duration and fails its digit check.
bool parse_token(const std::string& raw, DiffScriptEntry* e) {
    const std::string token = trim(raw);
    if (token.empty()) return false;
    const size_t c1 = token.find(':');
    if (c1 == std::string::npos) return false;
    const size_t c2 = token.find(':', c1 + 1);
    if (c2 == std::string::npos) return false;
    std::string when = trim(token.substr(0, c1));
    const std::string buttons = trim(token.substr(c1 + 1, c2 - c1 - 1));
    const std::string duration = trim(token.substr(c2 + 1));
    if (when.empty() || duration.empty()) return false;
    e->anchor = 0;
    if (when[0] == 'C' || when[0] == 'c') {
        e->anchor = 1;
        when.erase(0, 1);
    } else if (when[0] == 'F' || when[0] == 'f') {
        when.erase(0, 1);
    }
    while (!when.empty() && std::isspace(static_cast<unsigned char>(when.front()))) when.erase(0, 1);
    if (!trim_parse_u64(when, &e->start)) return false;
    if (!trim_parse_u64(duration, &e->duration) || e->duration == 0) return false;
    // Masks are active low like the joypad register: a 0 bit is a pressed key, so 0xFF presses
    // nothing.
    e->directions = 0xFF;
    e->buttons = 0xFF;
    // Only the first 31 characters are searched. Letters must be upper case, their order and
    // repeats do not matter, and unknown ones are ignored.
    const std::string look = buttons.substr(0, 31);
    auto has = [&](char ch) { return look.find(ch) != std::string::npos; };
    if (has('U')) e->directions &= static_cast<u8>(~0x04);
    if (has('D')) e->directions &= static_cast<u8>(~0x08);
    if (has('L')) e->directions &= static_cast<u8>(~0x02);
    if (has('R')) e->directions &= static_cast<u8>(~0x01);
    if (has('A')) e->buttons &= static_cast<u8>(~0x01);
    if (has('B')) e->buttons &= static_cast<u8>(~0x02);
    // T is Select and S is Start, following the bit order of the joypad register.
    if (has('T')) e->buttons &= static_cast<u8>(~0x04);
    if (has('S')) e->buttons &= static_cast<u8>(~0x08);
    return true;
}

// What one step can have changed in the picture unit's framebuffers: the
// rows it drew (the LY values at its start and end, unless it ran a whole
// line or more) and the ARGB frame when it completed a frame. The rest is
// equal because it was equal after the step before and nothing else writes
// there, so comparing only this gives the same verdict and the same first
// difference as comparing everything.
struct StepWindow {
    // first_row above last_row means no row at all; a step that stays in V-blank gives 144..143.
    u32 first_row, last_row;  // rows first_row..last_row, kScreenHeight-1 at most
    bool second_range;        // also rows 0..wrap_last_row (a frame's wrap)
    u32 wrap_last_row;
    bool argb;
};

// Expects a, b, text and size in the enclosing function and returns false from it at the first
// difference. The comparison uses the full width of the field, but the message prints both values
// as unsigned.
#define CMP(field, name)                                                                              \
    if (a->field != b->field) {                                                                       \
        put(text, size, "%s mismatch: %u != %u", name, static_cast<unsigned>(a->field),               \
            static_cast<unsigned>(b->field));                                                         \
        return false;                                                                                 \
    }

}  // namespace

bool diff_compare_bytes(const char* name, const u8* first, const u8* second, size_t length, char* text,
                        size_t size) {
    // Two missing buffers count as equal, and one missing buffer is a difference of its own. This
    // must come before memcmp, which may not be given null.
    if (!first && !second) return true;
    if (!first || !second) {
        put(text, size, "%s presence mismatch", name);
        return false;
    }
    // Equal blocks, by far the common case, are settled by one memcmp; the
    // byte walk only finds the first difference to report.
    if (std::memcmp(first, second, length) == 0) return true;
    for (size_t i = 0; i < length; ++i) {
        if (first[i] != second[i]) {
            put(text, size, "%s mismatch at offset 0x%zX: %02X != %02X", name, i, first[i], second[i]);
            return false;
        }
    }
    return true;
}

namespace {

// Rows r0..r1 of a framebuffer of `unit`-byte pixels, reported as offsets
// into the whole buffer.
bool compare_rows(const char* name, const u8* first, const u8* second, size_t unit, u32 r0, u32 r1, char* text,
                  size_t size) {
    // Colour pixels take 2 bytes, so a row of 160 is 320 bytes and rows 2..3 are the 640 bytes
    // from offset 640. The walk below keeps offsets from the start of the buffer, so a message
    // reads the same as one from a full comparison.
    const size_t row = kScreenWidth * unit;
    const size_t start = r0 * row, length = (r1 - r0 + 1) * row;
    if (std::memcmp(first + start, second + start, length) == 0) return true;
    for (size_t i = start; i < start + length; ++i) {
        if (first[i] != second[i]) {
            put(text, size, "%s mismatch at offset 0x%zX: %02X != %02X", name, i, first[i], second[i]);
            return false;
        }
    }
    return true;
}

bool compare_frame_buffer(const char* name, const u8* first, const u8* second, size_t unit, const StepWindow* w,
                          char* text, size_t size) {
    // Without a window there is no earlier equal step to rely on, so the whole buffer is compared.
    if (!w) return diff_compare_bytes(name, first, second, kScreenPixels * unit, text, size);
    // The wrapped rows go first because they lie lowest in the buffer: the difference reported is
    // then the one at the smallest offset, as in a full walk.
    if (w->second_range && !compare_rows(name, first, second, unit, 0, w->wrap_last_row, text, size)) return false;
    // An empty range passes without touching the buffers.
    return w->first_row > w->last_row || compare_rows(name, first, second, unit, w->first_row, w->last_row, text, size);
}

bool compare_ppu(const PpuState* a, const PpuState* b, bool compare_memory, const StepWindow* w, char* text,
                 size_t size) {
    if (!a && !b) return true;
    if (!a || !b) {
        put(text, size, "PPU presence mismatch");
        return false;
    }
// The same contract as CMP, with the field's own name in the message.
#define PCMP(field)                                                                                   \
    if (a->field != b->field) {                                                                       \
        put(text, size, "PPU field %s mismatch: %u != %u", #field, static_cast<unsigned>(a->field),    \
            static_cast<unsigned>(b->field));                                                         \
        return false;                                                                                 \
    }
    PCMP(lcdc) PCMP(stat) PCMP(scy) PCMP(scx) PCMP(ly) PCMP(lyc) PCMP(dma) PCMP(bgp) PCMP(obp0) PCMP(obp1)
    PCMP(wy) PCMP(wx) PCMP(bgpi) PCMP(obpi) PCMP(opri) PCMP(stat_irq_state) PCMP(mode) PCMP(mode_cycles)
    PCMP(window_line) PCMP(window_triggered) PCMP(frame_ready)
#undef PCMP
    if (!compare_memory) return true;
    // The && chain stops at the first failing buffer, so text keeps that message. The window
    // narrows only the three framebuffers; palette RAM is compared whole at every step because
    // drawn rows say nothing about changes there.
    return compare_frame_buffer("PPU framebuffer", a->framebuffer, b->framebuffer, 1, w, text, size) &&
           compare_frame_buffer("PPU color framebuffer", reinterpret_cast<const u8*>(a->color_framebuffer),
                                reinterpret_cast<const u8*>(b->color_framebuffer), 2, w, text, size) &&
           diff_compare_bytes("PPU BG palette RAM", a->bg_palette_ram, b->bg_palette_ram, 64, text, size) &&
           diff_compare_bytes("PPU OBJ palette RAM", a->obj_palette_ram, b->obj_palette_ram, 64, text, size) &&
           ((w && !w->argb) ||
            diff_compare_bytes("PPU RGB framebuffer", reinterpret_cast<const u8*>(a->rgb_framebuffer),
                               reinterpret_cast<const u8*>(b->rgb_framebuffer), sizeof a->rgb_framebuffer, text,
                               size));
}

// State that is not listed here cannot cause a mismatch, so a new machine field needs its own
// line. The cheap scalar fields come before the memory blocks; w is null for a full comparison and
// otherwise limits only the framebuffers.
bool compare_machines(const GuestContext* a, const GuestContext* b, bool compare_memory, const StepWindow* w,
                      char* text, size_t size) {
    CMP(a, "a") CMP(b, "b") CMP(c, "c") CMP(d, "d") CMP(e, "e") CMP(h, "h") CMP(l, "l") CMP(sp, "sp") CMP(pc, "pc")
    CMP(f_z, "f_z") CMP(f_n, "f_n") CMP(f_h, "f_h") CMP(f_c, "f_c") CMP(ime, "ime") CMP(ime_pending, "ime_pending")
    CMP(halted, "halted") CMP(stopped, "stopped") CMP(stop_mode_active, "stop_mode_active")
    CMP(halt_bug, "halt_bug") CMP(cgb_double_speed, "cgb_double_speed")
    CMP(cgb_system_cycle_remainder, "cgb_system_cycle_remainder")
    CMP(rom_bank, "rom_bank") CMP(ram_bank, "ram_bank") CMP(wram_bank, "wram_bank") CMP(vram_bank, "vram_bank")
    CMP(config.model, "config.model") CMP(config.cgb_compatibility_mode, "config.cgb_compatibility_mode")
    CMP(mbc_type, "mbc_type") CMP(ram_enabled, "ram_enabled") CMP(mbc_mode, "mbc_mode")
    CMP(rom_bank_upper, "rom_bank_upper") CMP(rtc_mode, "rtc_mode") CMP(rtc_reg, "rtc_reg")
    CMP(cycles, "cycles") CMP(frame_cycles, "frame_cycles") CMP(last_sync_cycles, "last_sync_cycles")
    CMP(frame_done, "frame_done") CMP(div_counter, "div_counter") CMP(last_joypad, "last_joypad")
    CMP(dma.active, "dma.active") CMP(dma.source_high, "dma.source_high")
    CMP(dma.active_source_high, "dma.active_source_high") CMP(dma.progress, "dma.progress")
    CMP(dma.cycles_remaining, "dma.cycles_remaining")
    CMP(hdma.source, "hdma.source") CMP(hdma.dest, "hdma.dest") CMP(hdma.blocks_remaining, "hdma.blocks_remaining")
    CMP(hdma.active, "hdma.active") CMP(hdma.hblank_mode, "hdma.hblank_mode")
    CMP(rtc.s, "rtc.s") CMP(rtc.m, "rtc.m") CMP(rtc.h, "rtc.h") CMP(rtc.dl, "rtc.dl") CMP(rtc.dh, "rtc.dh")
    CMP(rtc.latched_s, "rtc.latched_s") CMP(rtc.latched_m, "rtc.latched_m") CMP(rtc.latched_h, "rtc.latched_h")
    CMP(rtc.latched_dl, "rtc.latched_dl") CMP(rtc.latched_dh, "rtc.latched_dh")
    CMP(rtc.latch_state, "rtc.latch_state")
    if (a->rtc.last_time != b->rtc.last_time) {
        // Written out instead of using CMP, whose cast to unsigned would cut a value wider than 32
        // bits in the message.
        put(text, size, "%s mismatch: %llu != %llu", "rtc.last_time",
            static_cast<unsigned long long>(a->rtc.last_time), static_cast<unsigned long long>(b->rtc.last_time));
        return false;
    }
    CMP(rtc.active, "rtc.active")
    if (!compare_ppu(a->ppu, b->ppu, compare_memory, w, text, size)) return false;
    if (a->apu && b->apu) {
        // Sound is judged by the latest stereo sample alone; the channels' inner state is not
        // looked at.
        i16 al = 0, ar = 0, bl = 0, br = 0;
        apu_last_sample(a->apu, &al, &ar);
        apu_last_sample(b->apu, &bl, &br);
        if (al != bl || ar != br) {
            put(text, size, "audio sample mismatch: (%d,%d) != (%d,%d)", al, ar, bl, br);
            return false;
        }
    } else if (a->apu || b->apu) {
        put(text, size, "APU presence mismatch");
        return false;
    }
    if (!compare_memory) return true;
    // The sizes must agree before the last comparison below, which uses the first machine's size
    // for both buffers.
    if (a->eram_size != b->eram_size) {
        put(text, size, "eram_size mismatch: %zu != %zu", static_cast<size_t>(a->eram_size),
            static_cast<size_t>(b->eram_size));
        return false;
    }
    return diff_compare_bytes("WRAM", a->wram, b->wram, kWramSize, text, size) &&
           diff_compare_bytes("VRAM", a->vram, b->vram, kVramSize, text, size) &&
           diff_compare_bytes("OAM", a->oam, b->oam, kOamSize, text, size) &&
           diff_compare_bytes("HRAM", a->hram, b->hram, kHramSize, text, size) &&
           diff_compare_bytes("IO", a->io, b->io, kIoSize, text, size) &&
           (a->eram_size == 0 || diff_compare_bytes("ERAM", a->eram, b->eram, a->eram_size, text, size));
}

// The rows a step from LY `before` to LY `after` over `elapsed` cycles may
// have drawn.
StepWindow step_window(u8 before, u8 after, u32 elapsed, bool completed_frame) {
    // Starts as every row with no second range. The ARGB flag is set here and holds for all the
    // cases below.
    StepWindow w{0, kScreenHeight - 1, false, 0, completed_frame};
    // After a whole line the two LY values no longer bound what was drawn: LY could even be back
    // at its old value after a full frame.
    if (elapsed >= 456) return w;  // a line or more: every row
    const u32 last = kScreenHeight - 1;
    if (after >= before) {
        w.first_row = std::min<u32>(before, last);
        w.last_row = std::min<u32>(after, last);
        if (before > last) w.first_row = w.last_row + 1;  // V-blank only: no row
    } else {
        // Through line 153 into line 0.
        w.first_row = std::min<u32>(before, last + 1);
        // LY 153 to 0 gives the empty range 144..143 here and rows 0..0 as the second range. A
        // drop from 100 to 0 gives 100..143 and 0..0.
        w.last_row = last;
        w.second_range = true;
        w.wrap_last_row = std::min<u32>(after, last);
    }
    return w;
}

}  // namespace

// The public forms pass no window, so they are valid for any two states, not just for ones that
// were equal a step ago.
bool diff_compare_ppu(const PpuState* a, const PpuState* b, bool compare_memory, char* text, size_t size) {
    return compare_ppu(a, b, compare_memory, nullptr, text, size);
}

bool diff_compare_machines(const GuestContext* a, const GuestContext* b, bool compare_memory, char* text,
                           size_t size) {
    return compare_machines(a, b, compare_memory, nullptr, text, size);
}

void diff_dump_registers(std::FILE* s, const char* label, const GuestContext* c) {
    // The flags are kept as separate fields, so F is put together here: Z and C set give 0x90.
    const unsigned f = (c->f_z ? 0x80 : 0) | (c->f_n ? 0x40 : 0) | (c->f_h ? 0x20 : 0) | (c->f_c ? 0x10 : 0);
    std::fprintf(s,
                 "[DIFF] %s PC=%03X:%04X SP=%04X A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X F=%02X IME=%u "
                 "IME_PENDING=%u HALT=%u STOP=%u STOP_MODE=%u HALT_BUG=%u DS=%u DS_REM=%u ROM=%03X RAM=%02X WRAM=%u "
                 "VRAM=%u DMA=%u/%u HDMA=%04X->%04X/%u CYC=%u FRAME=%u DIV=%04X\n",
                 label, rom_bank_for_address(c, c->pc), c->pc, c->sp, c->a, c->b, c->c, c->d, c->e, c->h, c->l, f,
                 c->ime, c->ime_pending, c->halted, c->stopped, c->stop_mode_active, c->halt_bug, c->cgb_double_speed,
                 c->cgb_system_cycle_remainder, c->rom_bank, c->ram_bank, c->wram_bank, c->vram_bank, c->dma.progress,
                 c->dma.cycles_remaining, c->hdma.source, c->hdma.dest, c->hdma.blocks_remaining, c->cycles,
                 c->frame_cycles, c->div_counter);
}

void diff_dump_bytes(std::FILE* s, const char* label, GuestContext* ctx, u16 address) {
    std::fprintf(s, "[DIFF] %s bytes at %03X:%04X:", label, rom_bank_for_address(ctx, address), address);
    // The cast wraps the address past 0xFFFF to 0, and peek keeps the dump from disturbing the
    // machine.
    for (int i = 0; i < 8; ++i) std::fprintf(s, " %02X", peek(ctx, static_cast<u16>(address + i)));
    std::fprintf(s, "\n");
}

// Null or empty text is a valid script without entries. On failure the entries read so far stay in
// the script, so a caller must drop it when the result is false.
bool diff_parse_script(const char* text, DiffScript* script, char* message, size_t size) {
    script->count = 0;
    script->frame_counter = 0;
    if (!text || !*text) return true;
    const std::string all(text);
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        const std::string token = all.substr(start, comma - start);
        start = comma + 1;
        // Empty tokens are skipped, so doubled and trailing commas do no harm. A token of spaces
        // alone is not empty and is rejected by parse_token.
        if (token.empty()) {
            if (comma >= all.size()) break;
            continue;
        }
        DiffScriptEntry e{};
        if (!parse_token(token, &e)) {
            put(message, size, "invalid input script token: %s", trim(token).c_str());
            return false;
        }
        // Checked before the store, so the entries array cannot be overrun.
        if (script->count >= kDiffScriptMaxEntries) {
            put(message, size, "input script exceeds %u entries", kDiffScriptMaxEntries);
            return false;
        }
        script->entries[script->count++] = e;
        if (comma >= all.size()) break;
    }
    return true;
}

// word holds this machine's key state from the previous call: word[0] directions, word[1] buttons.
// A repeated call with nothing changed finds no new press, so it can be made as often as needed.
void diff_apply_script(const DiffScript* script, GuestContext* ctx, u8* word) {
    u8 directions = 0xFF, buttons = 0xFF;
    for (u64 i = 0; i < script->count; ++i) {
        const DiffScriptEntry& e = script->entries[i];
        // Cycle entries follow this machine's own clock, while frame entries follow the counter
        // that run_differential advances.
        const u64 time = e.anchor == 1 ? ctx->total_cycles : script->frame_counter;
        // Subtracting instead of adding start and duration avoids overflow for large values. Start
        // 10 with duration 3 is active at 10, 11 and 12.
        if (time >= e.start && time - e.start < e.duration) {
            // AND merges overlapping entries, so a key is down while at least one of them presses
            // it.
            directions &= e.directions;
            buttons &= e.buttons;
        }
    }
    const u8 select = ctx->io[0x00];
    u8 pressed = 0;
    // A new press is a bit that was 1 in word and is 0 now: 0xFF to 0xFE gives 1. It counts only
    // when the game has selected that half of the keys, which a 0 in select bit 4 or 5 means.
    if (!(select & 0x10)) pressed |= static_cast<u8>(word[0] & ~directions & 0x0F);
    if (!(select & 0x20)) pressed |= static_cast<u8>(word[1] & ~buttons & 0x0F);
    if (pressed) {
        // Requests the joypad interrupt and ends HALT. Releasing a key does neither.
        ctx->io[0x0F] |= 0x10;
        ctx->halted = 0;
    }
    // Stored only after the press test above, which needs the old state.
    word[0] = directions;
    word[1] = buttons;
    ctx->last_joypad = static_cast<u8>(directions & buttons);
}

// Returns true when all steps run matched. Both machines must start in the same state, since the
// first comparison covers everything requested. report may be null, in which case the results go
// to a local copy.
bool run_differential(GuestContext* first, GuestContext* second, const DiffOptions* options, DiffReport* report) {
    DiffReport local{};
    DiffReport* r = report ? report : &local;
    std::memset(r, 0, sizeof *r);
    DiffOptions o{10000, 0, 1000, 1, 0, 0, 0, nullptr};
    if (options) o = *options;
    u64 limit = o.max_steps;
    // With neither a step nor a frame limit the loop would have no end. When only frames are
    // given, limit stays 0 and the frame count ends the run.
    if (limit == 0 && o.frames == 0) limit = 10000;

    auto script = std::make_unique<DiffScript>();
    char message[256] = {0};
    if (!diff_parse_script(o.input_script, script.get(), message, sizeof message)) {
        std::fprintf(stderr, "[DIFF] %s\n", message);
        std::snprintf(r->message, sizeof r->message, "%s", message);
        return false;
    }
    const bool scripted = o.input_script && *o.input_script;

    // These two are shared by the whole process. A limit of 0 means none, so stepping two machines
    // neither ends the process nor uses up the caller's count.
    const u64 saved_counter = instruction_counter, saved_limit = instruction_limit;
    u8* const saved_override[2] = {first->joypad_override, second->joypad_override};
    instruction_counter = 0;
    instruction_limit = 0;
    // One pair for each machine, so each detects its own presses. Starting from 0xFF lets a key
    // held from time 0 count as newly pressed.
    u8 words[2][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}};
    if (scripted) {
        first->joypad_override = words[0];
        second->joypad_override = words[1];
        diff_apply_script(script.get(), first, words[0]);
        diff_apply_script(script.get(), second, words[1]);
    }
    // Must run before each return from here on: the overrides point into words, which ends with
    // this function.
    auto restore = [&] {
        first->joypad_override = saved_override[0];
        second->joypad_override = saved_override[1];
        instruction_counter = saved_counter;
        instruction_limit = saved_limit;
    };
    // After a match the machines agree on pc and bank, so the first one stands for both.
    auto matched = [&](u64 step) {
        r->matched = 1;
        r->steps = step;
        r->failing_step = 0;
        r->pc = first->pc;
        r->bank = rom_bank_for_address(first, first->pc);
        std::snprintf(r->message, sizeof r->message, "matched");
        std::fprintf(stderr, "[DIFF] Matched generated and interpreter execution for %" PRIu64 " steps / %" PRIu64
                             " frames\n", step, r->frames);
        restore();
        return true;
    };

    bool logged = false;
    u16 logged_bank = 0, logged_pc = 0;
    for (u64 step = 1;; ++step) {
        // Applied at each step, because an entry timed in cycles can begin or end inside a frame.
        if (scripted) {
            diff_apply_script(script.get(), first, words[0]);
            diff_apply_script(script.get(), second, words[1]);
        }
        // Address and opcode are taken before the step, which may move pc or overwrite the code. A
        // mismatch is then reported at the instruction that caused it.
        const u16 pc = first->pc;
        const u16 bank = rom_bank_for_address(first, pc);
        const u8 op[3] = {peek(first, pc), peek(first, static_cast<u16>(pc + 1)), peek(first, static_cast<u16>(pc + 2))};
        const u8 ly_before = first->ppu ? first->ppu->ly : 0;
        const u32 cycles_before = first->cycles;
        guest_step(first, false);
        guest_step(second, true);
        // Steps count from 1, so 0 injects nothing. Flipping the lowest bit of A lets a test
        // confirm that a mismatch is caught.
        if (step == o.inject_mismatch_step) {
            second->a ^= 1;
            std::fprintf(stderr, "[DIFF] Injected mismatch at step %" PRIu64 "\n", step);
        }
        if (first->fallback_in_step) {
            const u16 fb = first->last_fallback_bank, fp = first->last_fallback_pc;
            // Only a change of place is logged, so a loop that falls back at one address prints
            // one line, while two alternating places print each time.
            if (o.log_fallbacks && (!logged || fb != logged_bank || fp != logged_pc)) {
                std::fprintf(stderr, "[DIFF] Generated fallback to interpreter at %03X:%04X\n", fb, fp);
                if (fp >= 0x8000) diff_dump_bytes(stderr, "Generated fallback", first, fp);
                logged = true;
                logged_bank = fb;
                logged_pc = fp;
            }
            // Decided before the comparison, so a step that both falls back and differs is
            // reported as a fallback.
            if (o.fail_on_fallback) {
                std::snprintf(r->message, sizeof r->message, "generated fallback to interpreter at %03X:%04X", fb, fp);
                std::fprintf(stderr, "[DIFF] %s\n", r->message);
                r->matched = 0;
                // steps counts the steps that matched before this one: failing at step 5 gives
                // steps 4 and failing_step 5.
                r->steps = step - 1;
                r->failing_step = step;
                r->pc = fp;
                r->bank = fb;
                restore();
                return false;
            }
        }
        char text[256];
        // Measured on the first machine alone. That is enough because cycles, frame_done and ly
        // are compared before the framebuffers, so the machines already agree on them when the
        // window is used.
        const StepWindow window = step_window(ly_before, first->ppu ? first->ppu->ly : 0,
                                              first->cycles - cycles_before, first->frame_done != 0);
        // The first step has no equal step before it: everything is compared.
        if (!compare_machines(first, second, o.compare_memory != 0, step == 1 ? nullptr : &window, text,
                              sizeof text)) {
            std::fprintf(stderr, "[DIFF] Mismatch at step %" PRIu64 " before %03X:%04X opcode=%02X %02X %02X\n", step,
                         bank, pc, op[0], op[1], op[2]);
            std::fprintf(stderr, "[DIFF] %s\n", text);
            diff_dump_registers(stderr, "Generated", first);
            diff_dump_registers(stderr, "Interpreter", second);
            // From 0x8000 up the code is not in cartridge ROM, and its bytes can differ between
            // the machines, so both are shown.
            if (pc >= 0x8000) {
                diff_dump_bytes(stderr, "Generated", first, pc);
                diff_dump_bytes(stderr, "Interpreter", second, pc);
            }
            r->matched = 0;
            r->steps = step - 1;
            r->failing_step = step;
            r->pc = pc;
            r->bank = bank;
            std::snprintf(r->message, sizeof r->message, "%s", text);
            restore();
            return false;
        }
        // The comparison above has already required equal frame_done values, so both machines
        // enter the next frame together.
        if (first->frame_done && second->frame_done) {
            guest_begin_frame(first);
            guest_begin_frame(second);
            if (scripted) {
                // Counted once for the pair, then applied to both, so entries timed in frames take
                // effect at the start of the new frame.
                script->frame_counter += 1;
                diff_apply_script(script.get(), first, words[0]);
                diff_apply_script(script.get(), second, words[1]);
            }
            r->frames += 1;
            // The frame limit is tested before the step limit, so whichever is reached first ends
            // the run as a match.
            if (o.frames != 0 && r->frames >= o.frames) return matched(step);
        }
        // An interval of 0 turns progress lines off and also keeps the remainder from dividing by
        // zero.
        if (o.progress_interval != 0 && step % o.progress_interval == 0) {
            if (limit != 0)
                std::fprintf(stderr, "[DIFF] Matched %" PRIu64 "/%" PRIu64 " steps at %03X:%04X (frames=%" PRIu64 ")\n",
                             step, limit, rom_bank_for_address(first, first->pc), first->pc, r->frames);
            else
                std::fprintf(stderr, "[DIFF] Matched %" PRIu64 " steps at %03X:%04X (frames=%" PRIu64 ")\n", step,
                             rom_bank_for_address(first, first->pc), first->pc, r->frames);
        }
        if (limit != 0 && step >= limit) return matched(step);
    }
}
