/*
 * Turns a running guest into one file and back. Saving settles deferred work, packs the scalar
 * fields into a block with fixed offsets, then writes header, block, memories, picture unit and
 * sound unit in one order with no markers between them. Loading reads that same order into
 * temporary buffers and changes the context only once the checks have passed. Unpacking takes
 * values from the file without range checks, so the sanitizer must run after it, and the sound
 * unit's pending counters are rebuilt last from the corrected fields.
 */
#include "persistence/savestate.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "persistence/file_access.h"
#include "persistence/staged_replace.h"
#include "video/ppu.h"

namespace {

constexpr u32 kPpuStateSize = sizeof(PpuState);
static_assert(kPpuStateSize == 161520, "the picture unit record is part of the file format");

// The options are copied whole to 0x020 of the core block; 256 bytes from there end exactly at
// 0x120, where the save title begins. A larger struct would run into the title.
static_assert(sizeof(RuntimeOptions) == 256);

// The picture unit's register latches and the I/O bytes that mirror them
// are written together by every register store, so a real state never has
// them differ. A state that does (LCDC off in the unit, FF40 on) would leave
// the unit stopped while the guest waits for frames that never come.
bool ppu_mirrors_agree(const u8* ppu, const u8* io, const char* path) {
    // Each pair is a byte offset into the raw record and the low byte of an FFxx address, which is
    // also the index into io. STAT (41) and LY (44) are not listed, so a difference there does not
    // refuse a state.
    static const struct {
        size_t field;
        u8 io;
    } kMirrors[] = {
        {offsetof(PpuState, lcdc), 0x40}, {offsetof(PpuState, scy), 0x42},  {offsetof(PpuState, scx), 0x43},
        {offsetof(PpuState, lyc), 0x45},  {offsetof(PpuState, bgp), 0x47},  {offsetof(PpuState, obp0), 0x48},
        {offsetof(PpuState, obp1), 0x49}, {offsetof(PpuState, wy), 0x4A},   {offsetof(PpuState, wx), 0x4B},
    };
    for (const auto& m : kMirrors) {
        if (ppu[m.field] == io[m.io]) continue;
        std::fprintf(stderr,
                     "[ZEPH] Savestate is inconsistent: the picture unit holds %02X for FF%02X, the I/O byte %02X: "
                     "%s\n",
                     ppu[m.field], m.io, io[m.io], path);
        return false;
    }
    return true;
}

// A real state is a few hundred KiB; anything far larger is not one.
constexpr u64 kSavestateMaxBytes = 64u << 20;

// One visitor lists every field of the core block with its offset, so packing
// and unpacking cannot drift apart.
template <class Ctx, class F>
void visit_core_fields(Ctx* c, F&& f) {
    // Ctx is const when packing and mutable when unpacking. A field takes the size of its own type
    // at its offset, so changing a type or an offset changes the file format even though the code
    // still compiles.
    f(0x000, c->af);
    f(0x002, c->bc);
    f(0x004, c->de);
    f(0x006, c->hl);
    f(0x008, c->sp);
    f(0x00A, c->pc);
    f(0x00C, c->f_z);
    f(0x00D, c->f_n);
    f(0x00E, c->f_h);
    f(0x00F, c->f_c);
    f(0x010, c->ime);
    f(0x011, c->ime_pending);
    f(0x012, c->halted);
    f(0x013, c->stopped);
    f(0x014, c->stop_mode_active);
    f(0x015, c->halt_bug);
    f(0x016, c->single_step);
    f(0x017, c->cgb_double_speed);
    f(0x018, c->cgb_system_cycle_remainder);
    f(0x020, c->config);
    // save_title (0x120) is handled apart: it is validated before use.
    f(0x160, c->rom_bank);
    f(0x162, c->ram_bank);
    f(0x163, c->wram_bank);
    f(0x164, c->vram_bank);
    f(0x165, c->mbc_type);
    f(0x166, c->ram_enabled);
    f(0x167, c->mbc_mode);
    f(0x168, c->rom_bank_reg);
    f(0x169, c->rom_bank_upper);
    f(0x16A, c->mbc1_multicart);
    f(0x16B, c->rtc_mode);
    f(0x16C, c->rtc_reg);
    f(0x16D, c->last_joypad);
    f(0x16E, c->fallback_in_step);
    f(0x170, c->last_fallback_bank);
    f(0x172, c->coverage_gap);
    f(0x173, c->coverage_gap_opcode);
    f(0x174, c->coverage_gap_bank);
    f(0x176, c->frame_first_fallback_bank);
    f(0x178, c->frame_last_fallback_bank);
    f(0x17A, c->last_fallback_pc);
    f(0x17C, c->frame_first_fallback_pc);
    f(0x17E, c->frame_last_fallback_pc);
    f(0x180, c->div_counter);
    f(0x182, c->tima_reload);
    f(0x184, c->dma.active);
    f(0x185, c->dma.start_pending);
    f(0x186, c->dma.source_high);
    f(0x187, c->dma.active_source_high);
    f(0x188, c->dma.progress);
    f(0x18A, c->dma.cycles_remaining);
    f(0x18C, c->dma.start_delay);
    f(0x18E, c->hdma.source);
    f(0x190, c->hdma.dest);
    f(0x192, c->hdma.blocks_remaining);
    f(0x193, c->hdma.active);
    f(0x194, c->hdma.hblank_mode);
    f(0x196, c->stall_cycles);
    f(0x198, c->stall_guard);
    f(0x19C, c->serial_active);
    f(0x1A0, c->serial_cycles_remaining);
    f(0x1A8, c->rtc.s);
    f(0x1A9, c->rtc.m);
    f(0x1AA, c->rtc.h);
    f(0x1AB, c->rtc.dl);
    f(0x1AC, c->rtc.dh);
    f(0x1AD, c->rtc.latched_s);
    f(0x1AE, c->rtc.latched_m);
    f(0x1AF, c->rtc.latched_h);
    f(0x1B0, c->rtc.latched_dl);
    f(0x1B1, c->rtc.latched_dh);
    f(0x1B2, c->rtc.latch_state);
    f(0x1B8, c->rtc.last_time);
    f(0x1C0, c->rtc.active);
    f(0x1C8, c->cycles);
    f(0x1D0, c->total_cycles);
    f(0x1D8, c->frame_cycles);
    f(0x1DC, c->last_sync_cycles);
    f(0x1E0, c->cycle_budget);
    f(0x1E4, c->budget_start);
    f(0x1E8, c->frame_done);
    f(0x1E9, c->lcd_off);
    f(0x1EC, c->lcd_off_start_cycles);
    f(0x1F0, c->lcd_off_start_frame_cycles);
    f(0x1F4, c->lcd_off_cycles);
    f(0x1F8, c->lcd_transitions);
    f(0x1FC, c->lcd_spans);
    f(0x200, c->last_lcd_off_span);
    f(0x208, c->total_lcd_off_cycles);
    f(0x210, c->lcd_transition_count);
    f(0x218, c->lcd_span_index);
    f(0x220, c->frame_fallbacks);
    f(0x228, c->dispatch_fallbacks);
    f(0x230, c->interpreter_entries);
    f(0x238, c->interpreter_instructions);
    f(0x240, c->interpreter_cycles);
    f(0x248, c->frame_interpreter_instructions);
    f(0x250, c->frame_interpreter_cycles);
    f(0x258, c->coverage_gap_pc);
    // Records are 40 bytes apart: entry 1 starts at 0x260 + 40 = 0x288. The space up to
    // completed_frames at 0x4E0 is 640 bytes, which holds 16 of them; more would overwrite that
    // field.
    for (size_t i = 0; i < kHotspotCount; ++i) {
        auto& h = c->hotspots[i];
        const size_t base = 0x260 + i * 40;
        f(base + 0, h.used);
        f(base + 2, h.bank);
        f(base + 4, h.pc);
        f(base + 8, h.entries);
        f(base + 16, h.instructions);
        f(base + 24, h.cycles);
        f(base + 32, h.last_frame);
    }
    f(0x4E0, c->completed_frames);
}

constexpr size_t kTitleOffset = 0x120;
constexpr size_t kTitleSize = 64;

// A title from a file names files: only plain printable text without
// separators or parent references is taken.
bool title_acceptable(const char* t) {
    // The length test comes first because strcmp needs a terminator: 64 bytes without a NUL give
    // len 64 and are refused before it runs. An empty title has len 0 and is accepted.
    const size_t len = strnlen(t, kTitleSize);
    if (len >= kTitleSize) return false;
    if (std::strcmp(t, ".") == 0 || std::strcmp(t, "..") == 0) return false;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char ch = static_cast<unsigned char>(t[i]);
        // Two dots inside a longer name, as in A..B, pass: without a separator they cannot lead to
        // a parent folder.
        if (ch < 0x20 || ch > 0x7E || ch == '/' || ch == '\\' || ch == ':') return false;
    }
    return true;
}

template <size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// Written and read as raw memory. The order leaves no padding: layout covers bytes 24 to 43, and
// reserved at 52 ends the 56 bytes. reserved is written as 0 and not looked at on load.
struct Header {
    u32 magic;
    u32 version;
    u64 rom_hash;
    u32 rom_size;
    u32 eram_size;
    u32 layout[5];
    u32 ppu_size;
    u32 apu_size;
    u32 reserved;
};
static_assert(sizeof(Header) == kSavestateHeaderSize);
static_assert(offsetof(Header, rom_hash) == 8 && offsetof(Header, layout) == 24 && offsetof(Header, ppu_size) == 44);

constexpr u32 kLayout[5] = {kWramSize, kVramSize, kOamSize, kHramSize, kIoSize};

// External RAM, picture unit and sound unit are optional and so not tested here; size 0 in the
// header stands for an absent one, and its section takes no bytes.
bool context_complete(const GuestContext* ctx) {
    return ctx && ctx->rom && ctx->rom_size != 0 && ctx->wram && ctx->vram && ctx->oam && ctx->hram && ctx->io;
}

u32 expected_apu_size(const GuestContext* ctx) { return ctx->apu ? apu_state_size() : 0; }

bool read_exact(std::FILE* f, void* dst, size_t n) { return n == 0 || std::fread(dst, 1, n, f) == n; }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// 64-bit FNV-1a: the byte is xored in before the multiplication, and the product wraps at 64 bits.
// An empty image gives the start value. Files store this result, so any change to it makes
// existing states mismatch.
u64 savestate_rom_hash(const u8* image, u64 size) {
    u64 h = kRomHashStart;
    for (u64 i = 0; i < size; ++i) h = (h ^ image[i]) * 0x100000001B3ull;
    return h;
}

void core_state_pack(const GuestContext* ctx, CoreStateBlock* block) {
    // Clearing first makes the gaps between fields, such as 0x019 to 0x01F, zero instead of
    // leftover memory.
    std::memset(block->bytes, 0, sizeof(block->bytes));
    visit_core_fields(ctx, [&](size_t off, const auto& field) {
        std::memcpy(block->bytes + off, &field, sizeof(field));
    });
    std::memcpy(block->bytes + kTitleOffset, ctx->save_title, kTitleSize);
}

void core_state_unpack(GuestContext* ctx, const CoreStateBlock* block) {
    visit_core_fields(ctx, [&](size_t off, auto& field) { std::memcpy(&field, block->bytes + off, sizeof(field)); });
    ctx->hotspots_in_order = 0;  // a state from outside may hold them in any order
    char title[kTitleSize];
    std::memcpy(title, block->bytes + kTitleOffset, kTitleSize);
    // A refused title leaves the context's present one in place, and the load itself still
    // succeeds.
    if (title_acceptable(title)) std::memcpy(ctx->save_title, title, kTitleSize);
    terminate(ctx->save_title);
    // These texts came in with the whole config copy and may fill their arrays without a NUL;
    // forcing the last byte makes later string calls stop inside them.
    terminate(ctx->config.host_configuration.policy_id);
    terminate(ctx->config.host_configuration.sha256);
}

void savestate_sanitize(GuestContext* ctx) {
    auto flag = [](u8& v) { v = v ? 1 : 0; };
    for (u8* f : {&ctx->f_z, &ctx->f_n, &ctx->f_h, &ctx->f_c, &ctx->ime, &ctx->ime_pending, &ctx->halted,
                  &ctx->stopped, &ctx->stop_mode_active, &ctx->halt_bug, &ctx->single_step, &ctx->cgb_double_speed,
                  &ctx->cgb_system_cycle_remainder, &ctx->ram_enabled, &ctx->mbc_mode, &ctx->mbc1_multicart,
                  &ctx->rtc_mode, &ctx->frame_done, &ctx->lcd_off, &ctx->dma.active, &ctx->dma.start_pending,
                  &ctx->hdma.active, &ctx->hdma.hblank_mode, &ctx->serial_active, &ctx->rtc.active})
        flag(*f);
    if (ctx->config.model != 1) ctx->config.cgb_compatibility_mode = 0;

    // Banks index fixed arrays; translated code uses wram_bank unmasked.
    ctx->wram_bank &= 7;
    // The zero test must follow the mask: 8 becomes 0 and then 1, while 0x0F becomes 7. On this
    // hardware, selecting bank 0 for the switchable window gives bank 1.
    if (ctx->wram_bank == 0) ctx->wram_bank = 1;
    ctx->vram_bank &= 1;
    ctx->ram_bank &= 0x0F;
    const u64 rom_banks = ctx->rom_size / 0x4000;
    // Banks are 16 KiB: a 512 KiB image has 32, so bank 40 becomes 8. An image below 16 KiB has
    // rom_banks 0, which the first test keeps out of the division.
    if (rom_banks && ctx->rom_bank >= rom_banks) ctx->rom_bank = static_cast<u16>(ctx->rom_bank % rom_banks);
    // The cartridge type comes from the running image's own header byte, not from the file, so a
    // state cannot switch the guest to another bank controller. An image too short to have that
    // byte leaves the file's value.
    if (ctx->rom && ctx->rom_size > 0x147) ctx->mbc_type = ctx->rom[0x147];

    // OAM DMA indexes OAM by progress; HDMA copies at most 0x80 blocks into
    // the 8 KiB video RAM window.
    if (ctx->dma.progress > kOamSize) ctx->dma.progress = kOamSize;
    if (ctx->dma.cycles_remaining > 640) ctx->dma.cycles_remaining = 640;
    if (ctx->dma.start_delay > 8) ctx->dma.start_delay = 8;
    // (The block copy masks its destination into video RAM itself.)
    if (ctx->hdma.blocks_remaining > 0x80) ctx->hdma.blocks_remaining = 0x80;
    ctx->stall_guard = 0;

    // The picture unit catches up by cycles - last_sync_cycles dots; a
    // forged gap would stall for billions of dots. Real states sit within a
    // frame of each other.
    if (ctx->cycles - ctx->last_sync_cycles > 2 * kFrameCycles) ctx->last_sync_cycles = ctx->cycles;

    ctx->rtc.last_time &= 0x3FFFFF;
    ctx->rtc.latch_state &= 1;

    // The picture unit's invariants; its drawing indexes the framebuffers,
    // OAM and palette RAM with these.
    if (ctx->ppu) {
        PpuState& p = *ctx->ppu;
        // A bad mode falls back to horizontal blank, while the three bytes below are masked
        // instead: 5 becomes 1.
        if (p.mode > 3) p.mode = PPU_MODE_HBLANK;
        for (u8* m : {&p.visible_mode, &p.irq_mode, &p.startup}) *m &= 3;
        if (p.line > 153) p.line = 153;
        if (p.ly > 153) p.ly = 153;
        if (p.mode_cycles > 456) p.mode_cycles = 456;
        if (p.hblank_dots > 376) p.hblank_dots = 376;
        if (p.pixel_x > 160) p.pixel_x = 160;
        if (p.sprites > kLineSprites) p.sprites = kLineSprites;
        // OAM's 160 bytes hold 40 sprites of 4 bytes, so an index of 45 becomes 5.
        for (u8& index : p.line_sprite_index) index = static_cast<u8>(index % 40);
        if (p.sprite_height > 16) p.sprite_height = 16;
        flag(p.stat_irq_state);
        flag(p.frame_ready);
    }
}

bool savestate_write(GuestContext* ctx, const char* path) {
    if (!context_complete(ctx) || !path || !*path) return false;
    // Both calls must come before anything is packed. Loading sets the pending sound cycles to 0,
    // so cycles still owed at this point would be missing from the saved state.
    guest_sync_deferred(ctx);
    apu_flush_pending(ctx);

    // A device or pipe (/dev/null) is written straight: it holds no previous
    // state to keep, and renaming a stage over it would replace the node.
    struct stat info {};
    // stat follows links, so a link to a device counts as the device. A path that does not exist
    // yet makes stat fail and goes the staged way, as a regular file does.
    const bool direct = ::stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    StagedFile staged;
    if (direct) staged.file = std::fopen(path, "wb");
    if (direct ? !staged.file : !staged_open(staged, path)) {
        std::fprintf(stderr, "[ZEPH] Failed to open savestate for writing: %s\n", path);
        return false;
    }

    Header h{};
    h.magic = kSavestateMagic;
    h.version = kSavestateVersion;
    h.rom_hash = savestate_rom_hash(ctx->rom, ctx->rom_size);
    h.rom_size = static_cast<u32>(ctx->rom_size);
    h.eram_size = static_cast<u32>(ctx->eram_size);
    std::memcpy(h.layout, kLayout, sizeof(kLayout));
    h.ppu_size = ctx->ppu ? kPpuStateSize : 0;
    h.apu_size = expected_apu_size(ctx);

    auto block = std::make_unique<CoreStateBlock>();
    core_state_pack(ctx, block.get());

    bool ok = true;
    std::vector<u8> apu_bytes;
    if (h.apu_size) {
        apu_bytes.resize(h.apu_size);
        if (!apu_save_state(ctx->apu, apu_bytes.data(), apu_bytes.size())) {
            std::fprintf(stderr, "[ZEPH] Failed to serialize APU state for savestate: %s\n", path);
            ok = false;
        }
    }

    // The first failure makes every later call do nothing, so the sections below need no check of
    // their own. An absent section has n 0 and counts as success.
    auto put = [&](const void* data, size_t n) {
        if (!ok || n == 0) return;
        if (!data || std::fwrite(data, 1, n, staged.file) != n) ok = false;
    };
    put(&h, sizeof(h));
    put(block->bytes, sizeof(block->bytes));
    if (h.eram_size) {
        if (!ctx->eram) ok = false;
        put(ctx->eram, h.eram_size);
    }
    put(ctx->wram, kWramSize);
    put(ctx->vram, kVramSize);
    put(ctx->oam, kOamSize);
    put(ctx->hram, kHramSize);
    put(ctx->io, kIoSize);
    if (h.ppu_size) put(ctx->ppu, h.ppu_size);
    if (h.apu_size) put(apu_bytes.data(), apu_bytes.size());

    if (direct) {
        // fflush brings out errors of bytes still in the buffer. The stream is closed even after a
        // failure and then cleared, because staged_discard would otherwise be handed a closed
        // stream.
        if (ok) ok = std::fflush(staged.file) == 0 && !std::ferror(staged.file);
        if (std::fclose(staged.file) != 0) ok = false;
        staged.file = nullptr;
    } else {
        // Commit runs only after a successful close, so a state cut short by a full disk does not
        // take the place of the previous file.
        if (ok) ok = staged_close(staged);
        if (ok) ok = staged_commit(staged);
    }
    if (!ok) {
        std::fprintf(stderr, "[ZEPH] Failed to write savestate: %s\n", path);
        staged_discard(staged);
        return false;
    }
    std::printf("[ZEPH] Saved state to %s\n", path);
    return true;
}

bool savestate_read(GuestContext* ctx, const char* path) {
    if (!context_complete(ctx) || !path || !*path) return false;

    std::string reason;
    std::unique_ptr<std::FILE, FileCloser> file(open_regular_read(path, kSavestateMaxBytes, &reason));
    if (!file) {
        std::fprintf(stderr, "[ZEPH] Failed to open savestate for reading: %s (%s)\n", path, reason.c_str());
        return false;
    }
    std::FILE* f = file.get();

    Header h{};
    if (!read_exact(f, &h, sizeof(h))) {
        std::fprintf(stderr, "[ZEPH] Failed to read savestate header: %s\n", path);
        return false;
    }
    if (h.magic != kSavestateMagic) {
        std::fprintf(stderr, "[ZEPH] Savestate has invalid magic: %s\n", path);
        return false;
    }
    if (h.version != kSavestateVersion) {
        std::fprintf(stderr, "[ZEPH] Savestate version mismatch for %s (got %u, expected %u)\n", path, h.version,
                     kSavestateVersion);
        return false;
    }
    if (h.rom_size != ctx->rom_size || h.rom_hash != savestate_rom_hash(ctx->rom, ctx->rom_size)) {
        std::fprintf(stderr, "[ZEPH] Savestate ROM mismatch for %s\n", path);
        return false;
    }
    if (h.eram_size != ctx->eram_size || (h.eram_size && !ctx->eram) ||
        std::memcmp(h.layout, kLayout, sizeof(kLayout)) != 0) {
        std::fprintf(stderr, "[ZEPH] Savestate memory layout mismatch for %s\n", path);
        return false;
    }
    if (h.ppu_size != (ctx->ppu ? kPpuStateSize : 0)) {
        std::fprintf(stderr, "[ZEPH] Savestate PPU layout mismatch for %s\n", path);
        return false;
    }
    if (h.apu_size != expected_apu_size(ctx)) {
        std::fprintf(stderr, "[ZEPH] Savestate APU layout mismatch for %s\n", path);
        return false;
    }

    auto block = std::make_unique<CoreStateBlock>();
    if (!read_exact(f, block->bytes, sizeof(block->bytes))) return false;

    // The three sizes from the header equal the context's own by this point, so the file cannot
    // choose how much is allocated. All sections are read in full before one is applied.
    std::vector<u8> eram(h.eram_size), wram(kWramSize), vram(kVramSize), oam(kOamSize), hram(kHramSize), io(kIoSize),
        ppu(h.ppu_size), apu(h.apu_size);
    for (std::vector<u8>* section : {&eram, &wram, &vram, &oam, &hram, &io, &ppu, &apu}) {
        if (!read_exact(f, section->data(), section->size())) {
            std::fprintf(stderr, "[ZEPH] Failed to load savestate data: %s\n", path);
            return false;
        }
    }
    file.reset();
    if (h.ppu_size && !ppu_mirrors_agree(ppu.data(), io.data(), path)) return false;

    // The sound unit is the only part that can still refuse: ask it first,
    // so a refusal leaves the whole context as it was.
    if (h.apu_size) {
        // The present sound state is kept so that it can be put back in case a refused load has
        // already changed part of it.
        std::vector<u8> previous(h.apu_size);
        const bool have_previous = apu_save_state(ctx->apu, previous.data(), previous.size());
        if (!apu_load_state(ctx->apu, apu.data(), apu.size())) {
            if (have_previous) apu_load_state(ctx->apu, previous.data(), previous.size());
            std::fprintf(stderr, "[ZEPH] Failed to restore APU state from savestate: %s\n", path);
            return false;
        }
    }
    // No step from here on can refuse. A new check belongs above this line, or its failure would
    // leave the context half replaced.
    if (h.eram_size) std::memcpy(ctx->eram, eram.data(), h.eram_size);
    std::memcpy(ctx->wram, wram.data(), kWramSize);
    std::memcpy(ctx->vram, vram.data(), kVramSize);
    std::memcpy(ctx->oam, oam.data(), kOamSize);
    std::memcpy(ctx->hram, hram.data(), kHramSize);
    std::memcpy(ctx->io, io.data(), kIoSize);
    if (h.ppu_size) std::memcpy(static_cast<void*>(ctx->ppu), ppu.data(), h.ppu_size);

    core_state_unpack(ctx, block.get());
    savestate_sanitize(ctx);

    // These counters are not in the file. Left alone they would carry the previous session's
    // pending cycles into the loaded state, so they restart at 0 and take divider, phase and speed
    // from the restored fields, after the sanitizer has made the flags 0 or 1.
    ctx->apu_pending_cycles = 0;
    ctx->apu_cycles_to_event = 0;
    ctx->apu_pending_div = ctx->div_counter;
    ctx->apu_pending_phase = ctx->cgb_system_cycle_remainder & 1;
    ctx->apu_pending_double_speed = ctx->cgb_double_speed ? 1 : 0;

    std::printf("[ZEPH] Loaded state from %s\n", path);
    return true;
}
