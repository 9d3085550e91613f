#pragma once
// The whole state of one emulated Game Boy Color and its life cycle.
// Every subsystem reads and writes this record directly; translated code
// touches the registers, flag bytes, run-state bytes and memory pointers
// without going through functions, so keep them plain fields.
#include <cstddef>
#include <cstdio>

#include "core/runtime_options.h"
#include "core/types.h"

struct GuestContext;
struct PpuState;
struct ApuState;
struct DataModRecord;
struct ModuleHostRecord;

// The eight host slots, in this order. Every caller tests its slot.
struct HostCallbacks {
    void (*reserved0)(GuestContext* ctx);
    void (*audio_sample)(GuestContext* ctx, i16 left, i16 right);
    void (*reserved2)(GuestContext* ctx);
    void (*serial_out)(GuestContext* ctx, u8 byte);
    bool (*battery_load)(GuestContext* ctx, const char* name, u8* data, size_t size);
    bool (*battery_save)(GuestContext* ctx, const char* name, const u8* data, size_t size);
    bool (*rtc_load)(GuestContext* ctx, const char* name, u8* record, size_t size);
    bool (*rtc_save)(GuestContext* ctx, const char* name, const u8* record, size_t size);
};

struct OamDmaState {
    u8 active;
    u8 start_pending;
    u8 source_high;
    u8 active_source_high;
    u8 progress;  // bytes copied, 0-160
    u16 cycles_remaining;
    u8 start_delay;
};

struct HdmaState {
    u16 source;
    u16 dest;
    u8 blocks_remaining;
    u8 active;
    u8 hblank_mode;
};

// MBC3 clock. Saved whole in save states.
struct RtcState {
    u8 s, m, h, dl, dh;  // dh: bit 0 day bit 8, bit 6 halt, bit 7 day carry
    u8 latched_s, latched_m, latched_h, latched_dl, latched_dh;
    u8 latch_state;
    u64 last_time;  // normal-speed cycles toward the next second, 0..0x3FFFFF
    u8 active;
};

enum FallbackReason : u32 {
    FALLBACK_ADDRESS_NOT_COMPILED = 1,
    FALLBACK_BANK_NOT_COMPILED = 2,
    FALLBACK_PAGE_NOT_COMPILED = 3,
    FALLBACK_WRITABLE_HRAM = 4,
};

struct FallbackSite {
    u8 used;
    u32 reason;
    u16 bank;
    u16 pc;
    u16 compiled_bank_variants;
    u64 entries;
    u64 instructions;
    u64 cycles;
    u64 first_frame;
    u64 last_frame;
};

struct InterpHotspot {
    u8 used;
    u16 bank;
    u16 pc;
    u64 entries;
    u64 instructions;
    u64 cycles;
    u64 last_frame;
};

// The ROM windows the controller maps at 0000-3FFF and 4000-7FFF, with
// everything they were computed from. Current only while every input is
// unchanged (rom_map_current); whoever finds it stale recomputes it, so
// whatever changes the controller or the image needs no notice.
struct RomMap {
    const u8* rom;
    u64 rom_size;
    const DataModRecord* data_mod;
    u64 controller_bytes;
    u16 rom_bank;
    u16 bank[2];
    // The 16 KiB of the image behind each window, or null where reads need
    // the bus's own path (the bank runs past the image, a data mod patches
    // reads, no image).
    const u8* window[2];
};

struct DirtyRange {
    u8 space;
    u16 bank;
    u16 address;
    u32 width;
};

struct SemanticTransaction {
    u64 sequence;
    u32 outcome;
    u8 dirty_range_count;
    DirtyRange dirty_ranges[16];
};

struct PerfCounters {
    u64 tick_commits;
    u64 tick_cycles;
    u64 generated_safepoints;
    u64 direct_transitions;
    u64 indirect_dispatches;
    u64 generic_reads;
    u64 specialized_reads;
    u64 generic_writes;
    u64 specialized_writes;
    u64 interpreter_fallbacks;
    u64 ppu_tick_calls;
    u64 ppu_dots;
    u64 ppu_draw_dots;
    u64 ppu_rendered_pixels;
    u64 ppu_stable_spans;
    u64 ppu_stable_span_dots;
    u64 audio_samples;
};
static_assert(sizeof(PerfCounters) == 17 * 8);

constexpr int kFallbackSiteCount = 256;
constexpr int kHotspotCount = 16;
constexpr u32 kWramSize = 0x8000;
constexpr u32 kVramSize = 0x4000;
constexpr u32 kOamSize = 160;
constexpr u32 kHramSize = 127;
constexpr u32 kIoSize = 0x81;  // FF00-FF7F at 0-0x7F, IE at 0x80
constexpr u32 kIoIE = 0x80;
constexpr u32 kFrameCycles = 70224;

struct GuestContext {
    // Register pairs, each also addressable by byte (low byte first).
    union { u16 af; struct { u8 f; u8 a; }; };
    union { u16 bc; struct { u8 c; u8 b; }; };
    union { u16 de; struct { u8 e; u8 d; }; };
    union { u16 hl; struct { u8 l; u8 h; }; };
    u16 sp;
    u16 pc;
    u8 f_z, f_n, f_h, f_c;  // authoritative flags, 0 or 1 each

    u8 ime;
    u8 ime_pending;
    u8 halted;
    u8 stopped;  // request to leave guest code
    u8 stop_mode_active;
    u8 halt_bug;
    u8 single_step;
    u8 cgb_double_speed;
    u8 cgb_system_cycle_remainder;

    OamDmaState dma;
    HdmaState hdma;
    u16 stall_cycles;
    u8 stall_guard;

    u16 rom_bank;
    u8 ram_bank;
    u8 wram_bank;
    u8 vram_bank;

    RuntimeOptions config;
    char save_title[64];
    u8 persistence_rejected;
    SemanticTransaction semantic_transaction;
    ModuleHostRecord* module_host;

    u8 mbc_type;
    u8 ram_enabled;
    u8 mbc_mode;
    u8 rom_bank_reg;
    u8 rom_bank_upper;
    u8 mbc1_multicart;
    u8 rtc_mode;
    u8 rtc_reg;
    // Derived from the image and the controller, never saved; see RomMap.
    RomMap rom_map;

    u32 cycles;  // wraps; compare by wrapping difference only
    u64 total_cycles;
    u32 frame_cycles;
    u32 last_sync_cycles;
    // Dots the picture unit may fall behind ctx->cycles before it does
    // anything another part can see; 0 makes the next tick catch it up.
    // Derived: never saved, recomputed at every catch-up.
    u32 ppu_quiet;
    // CPU cycles guest_tick may still pass moving counters only (see
    // core/guest_time.h). Derived, never saved; 0 sends the next tick down
    // the full path.
    u32 tick_budget;
    u32 cycle_budget;
    u32 budget_start;
    u8 frame_done;

    u8 lcd_off;
    u32 lcd_off_start_cycles;
    u32 lcd_off_start_frame_cycles;
    u32 lcd_off_cycles;
    u32 lcd_transitions;
    u32 lcd_spans;
    u32 last_lcd_off_span;
    u64 total_lcd_off_cycles;
    u64 lcd_transition_count;
    u64 lcd_span_index;

    u16 div_counter;
    u8 tima_reload;

    u32 apu_pending_cycles;
    u32 apu_cycles_to_event;
    u16 apu_pending_div;
    u8 apu_pending_phase;
    u8 apu_pending_double_speed;

    u8 serial_active;
    u8 serial_fast_clock;
    u32 serial_cycles_remaining;

    u8* rom;
    u64 rom_size;
    DataModRecord* data_mod;
    u8* eram;
    u64 eram_size;
    u8* wram;
    u8* vram;
    u8* oam;
    u8* hram;
    u8* io;

    RtcState rtc;
    PpuState* ppu;
    ApuState* apu;
    u8* joypad_override;  // [0] directions, [1] buttons; differential tester only
    u8 last_joypad;

    u8 fallback_in_step;
    u16 last_fallback_bank;
    u16 last_fallback_pc;
    u32 frame_fallbacks;
    u64 dispatch_fallbacks;
    u16 frame_first_fallback_bank;
    u16 frame_first_fallback_pc;
    u16 frame_last_fallback_bank;
    u16 frame_last_fallback_pc;
    u64 interpreter_entries;
    u64 interpreter_instructions;
    u64 interpreter_cycles;
    u64 frame_interpreter_instructions;
    u64 frame_interpreter_cycles;
    u8 coverage_gap;
    u8 coverage_gap_opcode;
    u16 coverage_gap_bank;
    u16 coverage_gap_pc;
    InterpHotspot hotspots[kHotspotCount];
    // interp_record_execution left `hotspots` in order and nothing has
    // written it since; whatever else writes the table clears this.
    u8 hotspots_in_order;
    FallbackSite fallback_sites[kFallbackSiteCount];
    u16 fallback_site_count;
    u64 fallback_sites_dropped;
    u64 completed_frames;
    PerfCounters perf;

    HostCallbacks host;
    std::FILE* entry_trace_file;
    u8 entry_trace_enabled;
    std::FILE* ppu_trace_file;
};

// Life cycle. See the contracts in core/guest_context.cpp.
GuestContext* guest_context_create(const RuntimeOptions* options);
void guest_context_destroy(GuestContext* ctx);
void guest_context_reset(GuestContext* ctx);
bool guest_context_load_rom(GuestContext* ctx, const u8* image, size_t length);
void guest_set_host_callbacks(GuestContext* ctx, const HostCallbacks* table);
// Cartridge types whose RAM (and clock) is kept by a battery.
bool is_battery_type(u8 type);
// ROM bank the controller maps at the address (0 from 0x8000 up).
u16 rom_bank_for_address(const GuestContext* ctx, u16 address);
// Recomputes ctx->rom_map from the image and the controller.
void rom_map_refresh(GuestContext* ctx);
// The eight controller bytes as one word, the ROM map's key (the compiler
// merges the loads).
inline u64 controller_bytes(const GuestContext* ctx) {
    return static_cast<u64>(ctx->mbc_type) | static_cast<u64>(ctx->ram_enabled) << 8 |
           static_cast<u64>(ctx->mbc_mode) << 16 | static_cast<u64>(ctx->rom_bank_reg) << 24 |
           static_cast<u64>(ctx->rom_bank_upper) << 32 | static_cast<u64>(ctx->mbc1_multicart) << 40 |
           static_cast<u64>(ctx->rtc_mode) << 48 | static_cast<u64>(ctx->rtc_reg) << 56;
}
inline bool rom_map_current(const GuestContext* ctx) {
    const RomMap& m = ctx->rom_map;
    return m.controller_bytes == controller_bytes(ctx) && m.rom_bank == ctx->rom_bank && m.rom == ctx->rom &&
           m.rom_size == ctx->rom_size && m.data_mod == ctx->data_mod;
}
// rom_bank_for_address through the map, brought up to date first.
inline u16 rom_bank_mapped(GuestContext* ctx, u16 address) {
    if (address >= 0x8000) return 0;
    if (!rom_map_current(ctx)) rom_map_refresh(ctx);
    return ctx->rom_map.bank[address >> 14];
}

// Hardware personalities.
inline bool ctx_is_cgb_model(const GuestContext* ctx) { return ctx->config.model == 1; }
inline bool ctx_is_cgb_mode(const GuestContext* ctx) {
    return ctx->config.model == 1 && ctx->config.cgb_compatibility_mode == 0;
}
