// Context life cycle: create, attach an image, reset to the post-boot state,
// destroy with the automatic battery save.
#include "core/guest_context.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/apu.h"
#include "core/battery_store.h"
#include "core/entry_trace_hook.h"
#include "core/host_hooks.h"
#include "core/rom_view.h"
#include "core/switches.h"
#include "video/ppu.h"

namespace {

// Makes the environment lookup happen once per process: later contexts reuse the path and frame
// range found by the first guest_context_create, and later changes to the variables are ignored.
bool g_trace_env_read = false;

// Unsigned decimal from the start of the text: leading blanks skipped,
// stops at the first non-digit, no digits gives 0.
u64 parse_leading_decimal(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    u64 value = 0;
    // Digits accumulate in base 10, so "120-" gives 1, 12, then 120 and stops at the dash. There
    // is no overflow check; a number too large for 64 bits wraps.
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<u64>(*text - '0');
        ++text;
    }
    return value;
}

void read_ppu_trace_environment() {
    if (g_trace_env_read) return;
    g_trace_env_read = true;
    const char* path = std::getenv("ZEPH_PPU_TRACE");
    // The text getenv returns can be changed by later environment calls, so the path is copied.
    // The copy stays in the global for every later context.
    if (path && *path) ppu_trace_path = strdup(path);
    const char* frames = std::getenv("ZEPH_PPU_TRACE_FRAMES");
    if (frames && *frames) {
        // "100-200" traces frames 100 to 200 and "5" traces frame 5 alone. A missing side parses
        // as 0, so "-20" means 0 to 20. With the variable unset or empty the existing limits stay.
        const char* dash = std::strchr(frames, '-');
        if (dash) {
            std::string first(frames, static_cast<size_t>(dash - frames));
            ppu_trace_first_frame = parse_leading_decimal(first.c_str());
            ppu_trace_last_frame = parse_leading_decimal(dash + 1);
        } else {
            ppu_trace_first_frame = ppu_trace_last_frame = parse_leading_decimal(frames);
        }
    }
}

// The 48 logo bytes every valid header holds at 0x0104-0x0133.
constexpr u8 kHeaderLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
    0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
    0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
    0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

// Sums the 16 title bytes modulo 256 for the post-boot registers in compatibility mode. The result
// is 0 without an image, with one too short to hold 0x014B, or when the licensee test fails.
// Licensee byte 0x33 defers to the two-character code at 0x0144, which must then be "01".
u8 title_checksum(const GuestContext* ctx) {
    if (!ctx->rom || ctx->rom_size < 0x014C) return 0;
    const u8* r = ctx->rom;
    bool licensed = r[0x014B] == 0x01 || (r[0x014B] == 0x33 && r[0x0144] == '0' && r[0x0145] == '1');
    if (!licensed) return 0;
    u8 sum = 0;
    for (u32 i = 0x0134; i <= 0x0143; ++i) sum = static_cast<u8>(sum + r[i]);
    return sum;
}

// Frees the five fixed blocks that guest_context_create allocates. External RAM is sized by the
// cartridge header and is freed separately. free accepts null, so a partly built context can pass
// through here.
void free_memories(GuestContext* ctx) {
    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    ctx->wram = ctx->vram = ctx->oam = ctx->hram = ctx->io = nullptr;
}

}  // namespace

// Returns a context already in the post-boot state but with no image, or null if the record or one
// of the five memories cannot be allocated. The caller owns the result and releases it with
// guest_context_destroy.
GuestContext* guest_context_create(const RuntimeOptions* options) {
    read_ppu_trace_environment();

    // Zeroed memory matters: each pointer starts null, so the failure path below can hand a
    // half-built context to guest_context_destroy, which then finds no external RAM to save.
    auto* ctx = static_cast<GuestContext*>(std::calloc(1, sizeof(GuestContext)));
    if (!ctx) return nullptr;

    if (options) {
        std::memcpy(&ctx->config, options, sizeof(RuntimeOptions));
        // Compatibility mode has meaning only on model 1, so it is cleared for other models here
        // and again at each reset.
        if (ctx->config.model != 1) ctx->config.cgb_compatibility_mode = 0;
    } else {
        ctx->config.model = 0;
        ctx->config.audio_enabled = 1;
        ctx->config.serial_enabled = 1;
        ctx->config.cgb_compatibility_mode = 0;
    }

    ctx->wram = static_cast<u8*>(std::calloc(1, kWramSize));
    ctx->vram = static_cast<u8*>(std::calloc(1, kVramSize));
    ctx->oam = static_cast<u8*>(std::calloc(1, kOamSize));
    ctx->hram = static_cast<u8*>(std::calloc(1, kHramSize));
    ctx->io = static_cast<u8*>(std::calloc(1, kIoSize));
    if (!ctx->wram || !ctx->vram || !ctx->oam || !ctx->hram || !ctx->io) {
        guest_context_destroy(ctx);
        return nullptr;
    }

    auto* ppu = static_cast<PpuState*>(std::calloc(1, sizeof(PpuState)));
    // Failing to get the picture state is not fatal: ctx->ppu stays null and guest_context_reset
    // skips it.
    if (ppu) {
        ppu_init(ppu);
        ctx->ppu = ppu;
    }

    if (ctx->config.audio_enabled == 1) {
        ctx->apu = apu_create();
        audio_stats_reset();
    }

    std::memset(&ctx->rtc, 0, sizeof(ctx->rtc));
    ctx->rtc.active = 1;

    // Runs after the picture and audio units exist so that they are reset too. No image is
    // attached yet, so title_checksum gives 0 here; in compatibility mode C reflects the title
    // only after a reset that follows guest_context_load_rom.
    guest_context_reset(ctx);

    // A trace file that cannot be opened costs only the trace; creation still succeeds.
    if (entry_trace_path) {
        ctx->entry_trace_file = std::fopen(entry_trace_path, "w");
        if (ctx->entry_trace_file) {
            ctx->entry_trace_enabled = 1;
            std::fprintf(stderr, "[ZEPH] Tracing entry points to %s\n", entry_trace_path);
        } else {
            std::fprintf(stderr, "[ZEPH] Failed to open entry trace file %s: %s; not tracing\n", entry_trace_path,
                         std::strerror(errno));
        }
    }
    if (ppu_trace_path) {
        ctx->ppu_trace_file = std::fopen(ppu_trace_path, "w");
        if (ctx->ppu_trace_file) {
            std::fprintf(stderr, "[ZEPH] Tracing PPU state to %s (frames %llu-%llu)\n", ppu_trace_path,
                         static_cast<unsigned long long>(ppu_trace_first_frame),
                         static_cast<unsigned long long>(ppu_trace_last_frame));
        } else {
            std::fprintf(stderr, "[ZEPH] Failed to open PPU trace file %s: %s; not tracing\n", ppu_trace_path,
                         std::strerror(errno));
        }
    }
    return ctx;
}

void guest_context_destroy(GuestContext* ctx) {
    if (!ctx) return;
    module_host_deactivate(ctx);
    data_mod_release(ctx);

    // The save has to come before the external RAM and the context are freed. It needs RAM, a save
    // callback and no rejected load, so data that was refused at load is not overwritten by
    // whatever the RAM holds now.
    if (ctx->eram && ctx->host.battery_save && ctx->persistence_rejected == 0) {
        (void)persistence_save(ctx);
    } else if (ctx->persistence_rejected == 1) {
        std::fprintf(stderr,
                     "[ZEPH] Automatic persistence save suppressed because persisted data was rejected "
                     "during load\n");
    }

    if (ctx->entry_trace_file) std::fclose(ctx->entry_trace_file);
    if (ctx->ppu_trace_file) std::fclose(ctx->ppu_trace_file);

    free_memories(ctx);
    std::free(ctx->eram);
    std::free(ctx->ppu);
    if (ctx->apu) apu_destroy(ctx->apu);
    std::free(ctx->rom);
    std::free(ctx);
}

// Puts registers, controller, counters and I/O back to the state after the boot ROM. The
// assignments here leave the attached image, WRAM, external RAM, the RTC and the running cycle
// counts alone, and the host callbacks stay installed.
void guest_context_reset(GuestContext* ctx) {
    if (!ctx) return;
    if (ctx->apu) apu_reset(ctx->apu);
    if (ctx->config.model != 1) ctx->config.cgb_compatibility_mode = 0;

    std::memset(&ctx->dma, 0, sizeof(ctx->dma));
    std::memset(&ctx->hdma, 0, sizeof(ctx->hdma));
    ctx->stall_cycles = 0;
    ctx->stall_guard = 0;
    // Both allowances were worked out from the state being discarded. Zero makes the next tick do
    // the full work instead of skipping ahead on stale figures.
    ctx->ppu_quiet = 0;
    ctx->tick_budget = 0;
    ctx->ime = ctx->ime_pending = ctx->halted = ctx->stopped = 0;
    ctx->stop_mode_active = ctx->halt_bug = ctx->single_step = 0;
    ctx->cgb_double_speed = ctx->cgb_system_cycle_remainder = 0;
    ctx->apu_pending_cycles = 0;
    ctx->apu_cycles_to_event = 0;
    ctx->apu_pending_div = 0;
    ctx->apu_pending_phase = 0;
    ctx->apu_pending_double_speed = 0;
    ctx->serial_active = ctx->serial_fast_clock = 0;
    ctx->serial_cycles_remaining = 0;
    ctx->fallback_in_step = 0;
    ctx->last_fallback_bank = ctx->last_fallback_pc = 0;
    ctx->frame_fallbacks = 0;
    ctx->lcd_off = 0;
    ctx->rtc_mode = ctx->rtc_reg = 0;
    ctx->lcd_off_start_cycles = ctx->lcd_off_start_frame_cycles = ctx->lcd_off_cycles = 0;
    ctx->lcd_transitions = ctx->lcd_spans = ctx->last_lcd_off_span = 0;
    ctx->total_lcd_off_cycles = ctx->lcd_transition_count = ctx->lcd_span_index = 0;
    ctx->dispatch_fallbacks = 0;
    ctx->frame_first_fallback_bank = ctx->frame_first_fallback_pc = 0;
    ctx->frame_last_fallback_bank = ctx->frame_last_fallback_pc = 0;
    ctx->interpreter_entries = ctx->interpreter_instructions = ctx->interpreter_cycles = 0;
    ctx->frame_interpreter_instructions = ctx->frame_interpreter_cycles = 0;
    ctx->coverage_gap = ctx->coverage_gap_opcode = 0;
    ctx->coverage_gap_bank = ctx->coverage_gap_pc = 0;
    std::memset(ctx->hotspots, 0, sizeof(ctx->hotspots));
    ctx->hotspots_in_order = 0;
    std::memset(ctx->fallback_sites, 0, sizeof(ctx->fallback_sites));
    ctx->fallback_site_count = 0;
    ctx->fallback_sites_dropped = 0;
    ctx->completed_frames = 0;
    std::memset(&ctx->perf, 0, sizeof(ctx->perf));
    // Joypad lines are active low, so all bits set means nothing is pressed.
    ctx->last_joypad = 0xFF;

    ctx->ram_enabled = 0;
    ctx->mbc_mode = 0;
    // The switchable window starts at bank 1. The ROM map needs no refresh here, because
    // rom_map_current compares these registers and notices the change.
    ctx->rom_bank_reg = 1;
    ctx->rom_bank_upper = 0;
    ctx->rom_bank = 1;
    ctx->ram_bank = 0;
    ctx->wram_bank = 1;
    ctx->vram_bank = 0;

    std::memset(ctx->io, 0, kIoSize);

    const bool cgb_model = ctx->config.model == 1;
    const u8 compat = ctx->config.cgb_compatibility_mode;
    ctx->sp = 0xFFFE;
    ctx->pc = 0x0100;
    if (cgb_model && compat == 0) {
        ctx->af = 0x1180;
        ctx->bc = 0x0000;
        ctx->de = 0xFF56;
        ctx->hl = 0x000D;
        ctx->div_counter = 0x0000;
    } else if (cgb_model && compat == 1) {
        const u8 sum = title_checksum(ctx);
        ctx->af = 0x1180;
        ctx->b = 0x00;
        ctx->c = sum;
        ctx->de = 0x0008;
        // Two title checksums get their own HL value; the rest share 0x007C.
        ctx->hl = (sum == 0x43 || sum == 0x58) ? 0x991A : 0x007C;
        ctx->div_counter = 0x0000;
    } else {
        ctx->af = 0x01B0;
        ctx->bc = 0x0013;
        ctx->de = 0x00D8;
        ctx->hl = 0x014D;
        ctx->div_counter = 0xABCC;
    }
    // Translated code reads the flag bytes, not F, so they must agree with the AF set above. Z is
    // bit 7 and is set in both 0x80 and 0xB0. H and C come from bits 5 and 4: 0xB0 gives 1 and 1,
    // 0x80 gives 0 and 0.
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = (ctx->f >> 5) & 1;
    ctx->f_c = (ctx->f >> 4) & 1;

    u8* io = ctx->io;
    io[0x00] = 0xCF;
    io[0x01] = 0x00;
    io[0x02] = cgb_model ? 0x7F : 0x7E;
    // DIV is the high byte of the 16-bit divider, so 0xABCC reads as 0xAB. The divider must
    // therefore be set before this line.
    io[0x04] = static_cast<u8>(ctx->div_counter >> 8);
    io[0x05] = 0x00;
    io[0x06] = 0x00;
    io[0x07] = 0xF8;
    io[0x0F] = 0xE1;
    io[0x10] = 0x80;
    io[0x11] = 0xBF;
    io[0x12] = 0xF3;
    io[0x13] = 0xFF;
    io[0x14] = 0xBF;
    io[0x16] = 0x3F;
    io[0x17] = 0x00;
    io[0x18] = 0xFF;
    io[0x19] = 0xBF;
    io[0x1A] = 0x7F;
    io[0x1B] = 0xFF;
    io[0x1C] = 0x9F;
    io[0x1D] = 0xFF;
    io[0x1E] = 0xBF;
    io[0x20] = 0xFF;
    io[0x21] = 0x00;
    io[0x22] = 0x00;
    io[0x23] = 0xBF;
    io[0x24] = 0x77;
    io[0x25] = 0xF3;
    io[0x26] = 0xF1;
    io[0x46] = cgb_model ? 0x00 : 0xFF;
    io[kIoIE] = 0x00;
    if (cgb_model) {
        io[0x4D] = 0x7E;
        io[0x4F] = 0xFE;
        for (u32 i = 0x51; i <= 0x55; ++i) io[i] = 0xFF;
        io[0x56] = 0x3E;
        io[0x68] = 0xC0;
        io[0x6A] = 0xC0;
        io[0x70] = 0xF8;
    }

    if (ctx->ppu) ppu_reset(ctx->ppu, ctx);
}

// Replaces the image with a private copy and rebuilds the controller type and external RAM from
// its header. It does not reset the machine. A false return for zero length or failed allocation
// comes after the old image is dropped, leaving none attached. The image argument must not point
// into ctx->rom, which is freed before the copy.
bool guest_context_load_rom(GuestContext* ctx, const u8* image, size_t length) {
    if (!ctx) return false;
    data_mod_release(ctx);

    std::free(ctx->rom);
    ctx->rom = nullptr;
    ctx->rom_size = 0;
    u8* copy = length ? static_cast<u8*>(std::malloc(length)) : nullptr;
    if (!copy) return false;
    // A null image attaches as blank bytes, never as uninitialised memory.
    if (image)
        std::memcpy(copy, image, length);
    else
        std::memset(copy, 0xFF, length);
    ctx->rom = copy;
    ctx->rom_size = length;

    std::memset(&ctx->rtc, 0, sizeof(ctx->rtc));
    ctx->rtc.active = 1;

    // Too short for a header: run as a plain ROM. Keeping the previous
    // image's controller would map banks this image does not have.
    if (length < 0x014A) {
        ctx->mbc_type = 0;
        ctx->mbc1_multicart = 0;
        std::free(ctx->eram);
        ctx->eram = nullptr;
        ctx->eram_size = 0;
        return true;
    }

    ctx->mbc_type = copy[0x0147];
    const u8 t = ctx->mbc_type;
    // A multicart carries a second header at the start of bank 16: 0x40000 + 0x0104 = 0x40104. The
    // length test covers the 48 logo bytes compared there, ending at 0x40134.
    ctx->mbc1_multicart = (t >= 0x01 && t <= 0x03 && length >= 0x40134 &&
                           std::memcmp(copy + 0x40104, kHeaderLogo, sizeof(kHeaderLogo)) == 0)
                              ? 1
                              : 0;

    size_t ram_size = 0;
    // MBC2 has its RAM inside the controller, so the header's size byte is ignored for it.
    if (t == 0x05 || t == 0x06) {
        ram_size = 512;
    } else {
        switch (copy[0x0149]) {
        case 1: ram_size = 2 * 1024; break;
        case 2: ram_size = 8 * 1024; break;
        case 3: ram_size = 32 * 1024; break;
        case 4: ram_size = 128 * 1024; break;
        case 5: ram_size = 64 * 1024; break;
        default: ram_size = 0; break;
        }
    }

    std::free(ctx->eram);
    ctx->eram = nullptr;
    ctx->eram_size = 0;
    if (ram_size) {
        ctx->eram = static_cast<u8*>(std::calloc(1, ram_size));
        // The image is still usable without external RAM, so this counts as success, with a null
        // pointer and size 0.
        if (!ctx->eram) return true;
        ctx->eram_size = ram_size;
        std::printf("[ZEPH] Allocated %zu bytes for External RAM\n", ram_size);
        if (is_battery_type(t)) {
            load_battery_ram(ctx);
            load_rtc(ctx);
        }
    }
    return true;
}

// Copies the table, so the caller's need not outlive the call. Persisted data is read only when a
// load slot appears where none was, which covers an image attached before the callbacks; swapping
// one loader for another does not reload over live RAM.
void guest_set_host_callbacks(GuestContext* ctx, const HostCallbacks* table) {
    if (!ctx || !table) return;
    const bool had_load = ctx->host.battery_load != nullptr;
    ctx->host = *table;
    if (!had_load && ctx->host.battery_load) {
        load_battery_ram(ctx);
        load_rtc(ctx);
    }
}

bool is_battery_type(u8 type) {
    switch (type) {
    case 0x03: case 0x06: case 0x09: case 0x0D: case 0x0F: case 0x10:
    case 0x13: case 0x1B: case 0x1E: case 0x22: case 0xFF:
        return true;
    default:
        return false;
    }
}

namespace {

// Works out the bank from the controller registers without touching the cached map. Results are
// reduced modulo the number of whole 16 KiB banks, so a bank number past the end wraps; images
// under one bank give 0.
u16 compute_rom_bank(const GuestContext* ctx, u16 address) {
    if (ctx->rom_size < 0x4000) return 0;
    const u64 n = ctx->rom_size / 0x4000;
    if (n == 0) return 0;
    const bool low = address < 0x4000;
    const u8 t = ctx->mbc_type;
    u64 bank = 0;
    if (t >= 0x01 && t <= 0x03) {
        const bool multi = ctx->mbc1_multicart != 0;
        // The two upper bits sit above five lower bits, or above four on a multicart: upper value
        // 1 adds 32 or 16.
        const u64 upper = static_cast<u64>(ctx->rom_bank_upper & 3) << (multi ? 4 : 5);
        if (low) {
            bank = ctx->mbc_mode == 1 ? upper % n : 0;
        } else {
            u64 lower = ctx->rom_bank_reg & (multi ? 0x0F : 0x1F);
            // The zero test looks at all five bits even on a multicart, where only four select.
            // Register 0x00 with upper 1 gives bank 33 on a plain MBC1, while 0x10 on a multicart
            // keeps lower 0 and gives bank 16.
            if ((ctx->rom_bank_reg & 0x1F) == 0) lower = 1;
            bank = (lower | upper) % n;
        }
    } else if (low) {
        bank = 0;
    } else if (t == 0x05 || t == 0x06) {
        u64 b = ctx->rom_bank_reg & 0x0F;
        bank = (b < 1 ? 1 : b) % n;
    } else if (t >= 0x0F && t <= 0x13) {
        u64 b = ctx->rom_bank_reg & 0x7F;
        bank = (b < 1 ? 1 : b) % n;
    } else if (t >= 0x19 && t <= 0x1E) {
        // MBC5 has a nine-bit bank number and no zero adjustment, so bank 0 can appear in the
        // upper window. Upper 1 with register 0x05 selects 0x105, or 261, before the modulo.
        bank = ((static_cast<u64>(ctx->rom_bank_upper & 1) << 8) | ctx->rom_bank_reg) % n;
    } else if (t == 0x00 || t == 0x08 || t == 0x09) {
        bank = n >= 2 ? 1 : 0;
    } else {
        bank = ctx->rom_bank % n;
    }
    return static_cast<u16>(bank);
}

}  // namespace

u16 rom_bank_for_address(const GuestContext* ctx, u16 address) {
    if (!ctx || address >= 0x8000) return 0;
    // The context is const, so a stale map cannot be refreshed here and the bank is computed
    // directly. The shift by 14 turns 0x0000-0x3FFF into index 0 and 0x4000-0x7FFF into 1.
    if (rom_map_current(ctx)) return ctx->rom_map.bank[address >> 14];
    return compute_rom_bank(ctx, address);
}

// Stores every input that rom_map_current compares along with the results. An input added to
// compute_rom_bank or to the window test must join both places, or a stale map would pass as
// current.
void rom_map_refresh(GuestContext* ctx) {
    RomMap& m = ctx->rom_map;
    m.rom = ctx->rom;
    m.rom_size = ctx->rom_size;
    m.data_mod = ctx->data_mod;
    m.controller_bytes = controller_bytes(ctx);
    m.rom_bank = ctx->rom_bank;
    for (u32 half = 0; half < 2; ++half) {
        const u16 bank = compute_rom_bank(ctx, static_cast<u16>(half * 0x4000));
        m.bank[half] = bank;
        // For bank 1, end is 0x8000 and the window starts at rom + 0x4000. An image of 0x3000
        // bytes maps bank 0 with end 0x4000, past its size, so the window is null.
        const u64 end = (static_cast<u64>(bank) + 1) * 0x4000;
        m.window[half] = ctx->rom && !ctx->data_mod && end <= ctx->rom_size ? ctx->rom + (end - 0x4000) : nullptr;
    }
}
