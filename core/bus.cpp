// The guest memory bus: routing, the I/O register table and the cartridge
// bank controllers.
#include "core/bus.h"

#include <cstdio>

#include "audio/apu.h"
#include "core/dma.h"
#include "core/guest_context.h"
#include "core/guest_time.h"
#include "core/joypad_lines.h"
#include "core/oam_bug.h"
#include "core/rom_view.h"
#include "core/switches.h"
#include "core/timer.h"
#include "video/ppu.h"

namespace {

// Sends each guest access to the memory or device behind its address and applies whatever blocks
// it. mem_read8_ex and mem_write8_ex first look for a conflict with a running OAM DMA, then
// route_read and route_write split the map by range. The picture and sound units may lag behind
// the CPU, so handlers catch them up before using state they share, and writes that may move an
// event zero tick_budget. mbc_write stores bank, enable and latch state that later cartridge
// accesses depend on.
enum class Mbc { None, Mbc1, Mbc2, Mbc3, Mbc5, Simple };

// Takes the cartridge type byte: 0x13 gives Mbc3, 0x1B gives Mbc5. Plain RAM cartridges (0x08,
// 0x09) count as None. Unlisted types become Simple, which mbc_write handles the same way as None.
Mbc controller_kind(u8 type) {
    if (type >= 0x01 && type <= 0x03) return Mbc::Mbc1;
    if (type == 0x05 || type == 0x06) return Mbc::Mbc2;
    if (type >= 0x0F && type <= 0x13) return Mbc::Mbc3;
    if (type >= 0x19 && type <= 0x1E) return Mbc::Mbc5;
    if (type == 0x00 || type == 0x08 || type == 0x09) return Mbc::None;
    return Mbc::Simple;
}

// Only the low nibble counts: 0x0A and 0xFA enable the RAM, 0x00 disables it.
inline bool ram_enable_value(u8 value) { return (value & 0x0F) == 0x0A; }

// What a CPU read returns while OAM DMA holds the bus. On DMG it is the byte the transfer moved
// last: with source high byte 0xC1 and progress 5, the one at 0xC104. Before the first byte, and
// on the CGB model, it is 0xFF.
u8 dma_conflict_value(GuestContext* ctx, u16 address) {
    const OamDmaState& d = ctx->dma;
    if (ctx_is_cgb_model(ctx)) return 0xFF;
    if (!d.active || d.progress == 0 || address >= 0xFE00) return 0xFF;
    u16 source = static_cast<u16>((d.active_source_high << 8) + d.progress - 1);
    // Clearing bit 13 folds sources from 0xE000 up into work RAM: 0xFE04 becomes 0xDE04.
    if (source >= 0xE000) source &= 0xDFFF;
    return dma_source_read(ctx, source);
}

u8 rom_read(GuestContext* ctx, u16 address) {
    if (!rom_map_current(ctx)) rom_map_refresh(ctx);
    // The top address bits pick the map's lower or upper 16 KiB slot. Bank 5 at 0x4123 gives 5 *
    // 0x4000 + 0x123 = 0x14123. Offsets past the image read as 0xFF.
    const u64 offset = static_cast<u64>(ctx->rom_map.bank[address >> 14]) * 0x4000 + (address & 0x3FFF);
    if (offset >= ctx->rom_size) return 0xFF;
    return rom_read_patched(ctx, offset, false);
}

inline u32 vram_index(const GuestContext* ctx, u16 address) {
    return (ctx->vram_bank & 1) * 0x2000u + (address - 0x8000u);
}

// 0xC000-0xCFFF is fixed to bank 0 and the upper half follows wram_bank: bank 3 at 0xD010 gives
// 0x3010. Echo addresses must be lowered by 0x2000 before they come here.
inline u32 wram_index(const GuestContext* ctx, u16 address) {
    if (address < 0xD000) return address - 0xC000u;
    return (ctx->wram_bank & 7) * 0x1000u + (address - 0xD000u);
}

// The unit's internal mode and the one it shows can differ for a while; a read is refused if
// either is 3. Without a unit the STAT mode bits decide.
inline bool ppu_drawing_for_read(const GuestContext* ctx) {
    if (ctx->ppu) return ctx->ppu->mode == 3 || ctx->ppu->visible_mode == 3;
    return (ctx->io[0x41] & 3) == 3;
}

// Bit 1 of STAT is set in modes 2 and 3, so the fallback without a unit tests both at once.
inline bool oam_read_blocked(const GuestContext* ctx) {
    if (ctx->ppu) return ctx->ppu->mode == 2 || ctx->ppu->visible_mode == 2 || ctx->ppu->visible_mode == 3;
    return (ctx->io[0x41] & 2) != 0;
}

// Writes are blocked less often than reads: mode 2 counts only when both modes agree. With mode 2
// and visible mode 0, a read gives 0xFF but a write lands.
inline bool oam_blocked_by_ppu(const GuestContext* ctx) {
    if (ctx->ppu) return ctx->ppu->visible_mode == 3 || (ctx->ppu->visible_mode == 2 && ctx->ppu->mode == 2);
    return (ctx->io[0x41] & 2) != 0;
}

// Reads ask for the latched copy while cart_ram_write changes the live fields, so the guest sees a
// written value only after the next latch. An unknown selector gives null, which callers must
// check.
u8* rtc_register(GuestContext* ctx, bool latched) {
    RtcState& r = ctx->rtc;
    switch (ctx->rtc_reg) {
    case 0x08: return latched ? &r.latched_s : &r.s;
    case 0x09: return latched ? &r.latched_m : &r.m;
    case 0x0A: return latched ? &r.latched_h : &r.h;
    case 0x0B: return latched ? &r.latched_dl : &r.dl;
    case 0x0C: return latched ? &r.latched_dh : &r.dh;
    default: return nullptr;
    }
}

u8 cart_ram_read(GuestContext* ctx, u16 address) {
    if (!ctx->ram_enabled) return 0xFF;
    if (ctx->rtc_mode) {
        const u8* reg = rtc_register(ctx, true);
        return reg ? *reg : 0xFF;
    }
    if (controller_kind(ctx->mbc_type) == Mbc::Mbc2) {
        if (!ctx->eram || ctx->eram_size == 0) return 0xFF;
        // Mbc2 RAM is 512 half-bytes repeated over the whole area. The upper nibble reads as ones,
        // so a stored 0x05 reads as 0xF5. The size was checked above because the modulo needs it
        // non-zero.
        return static_cast<u8>(ctx->eram[(address & 0x1FF) % ctx->eram_size] | 0xF0);
    }
    if (!ctx->eram) return 0xFF;
    // Bank 2 at 0xA010 gives 0x4010. An index beyond the RAM reads 0xFF instead of wrapping.
    const u64 index = static_cast<u64>(ctx->ram_bank) * 0x2000 + (address - 0xA000u);
    return index < ctx->eram_size ? ctx->eram[index] : 0xFF;
}

void cart_ram_write(GuestContext* ctx, u16 address, u8 value) {
    if (!ctx->ram_enabled) return;
    if (ctx->rtc_mode) {
        ctx->tick_budget = 0;  // the clock may start or stop
        RtcState& r = ctx->rtc;
        switch (ctx->rtc_reg) {
        // The modulo keeps the live clock in range: writing 75 seconds stores 15.
        case 0x08: r.s = value % 60; break;
        case 0x09: r.m = value % 60; break;
        case 0x0A: r.h = value % 24; break;
        case 0x0B: r.dl = value; break;
        case 0x0C:
            r.dh = value;
            // Bit 6 is the clock's halt bit, so active is its inverse.
            r.active = (value & 0x40) ? 0 : 1;
            break;
        default: break;
        }
        return;
    }
    if (controller_kind(ctx->mbc_type) == Mbc::Mbc2) {
        if (ctx->eram && ctx->eram_size) ctx->eram[(address & 0x1FF) % ctx->eram_size] = value & 0x0F;
        return;
    }
    if (!ctx->eram) return;
    const u64 index = static_cast<u64>(ctx->ram_bank) * 0x2000 + (address - 0xA000u);
    if (index < ctx->eram_size) ctx->eram[index] = value;
}

u8 vram_read(GuestContext* ctx, u16 address) {
    // The catch-up must come first, or the mode test would use the picture state of an earlier
    // cycle.
    guest_sync_ppu(ctx);
    if (ppu_drawing_for_read(ctx)) return 0xFF;
    return ctx->vram[vram_index(ctx, address)];
}

void vram_write(GuestContext* ctx, u16 address, u8 value) {
    guest_sync_ppu(ctx);
    // Writes go by the STAT mode bits alone, whereas reads look at the unit's own modes. A refused
    // write is still passed to the trace.
    const bool accepted = (ctx->io[0x41] & 3) != 3;
    if (accepted) ctx->vram[vram_index(ctx, address)] = value;
    trace_vram_write(ctx, address, value, accepted, accepted ? "cpu" : "mode-blocked");
}

u8 oam_area_read(GuestContext* ctx, u16 address, bool oam_hook) {
    guest_sync_ppu(ctx);
    // The hook runs before the range and mode tests, so accesses that return 0xFF still reach it.
    if (oam_hook) oam_bug_read(ctx, address);
    // OAM holds 160 bytes; addresses from 0xFEA0 up must leave before the array is indexed.
    if (address >= 0xFEA0) return 0xFF;
    if (oam_read_blocked(ctx)) return 0xFF;
    return ctx->oam[address - 0xFE00u];
}

void oam_area_write(GuestContext* ctx, u16 address, u8 value, bool oam_hook) {
    guest_sync_ppu(ctx);
    if (oam_hook) oam_bug_write(ctx, address);
    // Writes above OAM are dropped without a trace line, though the hook has already seen them.
    if (address >= 0xFEA0) return;
    const bool accepted = !oam_blocked_by_ppu(ctx);
    if (accepted) ctx->oam[address - 0xFE00u] = value;
    trace_oam_write(ctx, address, value, accepted, accepted ? "cpu" : "mode-blocked");
}

// 0xFF46 is left out because writing it starts a DMA, which io_read and io_write handle in their
// own cases.
inline bool is_ppu_register(u16 address) {
    return (address >= 0xFF40 && address <= 0xFF4B && address != 0xFF46) || (address >= 0xFF68 && address <= 0xFF6B);
}

u8 io_read(GuestContext* ctx, u16 address) {
    u8* io = ctx->io;
    const u8 index = static_cast<u8>(address - 0xFF00);
    const bool cgb_mode = ctx_is_cgb_mode(ctx);
    const bool cgb_model = ctx_is_cgb_model(ctx);
    if (address >= 0xFF10 && address <= 0xFF3F) {
        // Sound cycles still owed are played first, so the register shows the present state.
        apu_flush_pending(ctx);
        return apu_read(ctx, address);
    }
    if (is_ppu_register(address)) {
        // A loop polling LY or STAT reads it thousands of times a frame:
        // while the unit's lag cannot have moved the register, it need not
        // be caught up (owed stall cycles are run by a catch-up, so they
        // make it one).
        if ((address == 0xFF41 || address == 0xFF44) && ctx->ppu && ctx->stall_cycles == 0 &&
            ctx->cycles - ctx->last_sync_cycles < ppu_steady_dots(ctx->ppu, address == 0xFF41))
            return ppu_read_register(ctx->ppu, address);
        guest_sync_ppu(ctx);
        return ctx->ppu ? ppu_read_register(ctx->ppu, address) : io[index];
    }
    switch (address) {
    case 0xFF00: return joypad_read(ctx);
    // DIV is the upper byte of the 16-bit counter: 0x1234 reads as 0x12.
    case 0xFF04: return static_cast<u8>(ctx->div_counter >> 8);
    case 0xFF0F:
        // A STAT request the picture unit has not caught up to may be due.
        guest_sync_deferred(ctx);
        // The three unused bits read as ones: a lone V-blank request, 0x01, reads as 0xE1.
        return io[index] | 0xE0;
    case 0xFF46:
        guest_sync_ppu(ctx);
        return ctx->ppu ? ctx->ppu->dma : io[index];
    case 0xFF4D:
        if (!cgb_mode) return 0xFF;
        // Bit 7 shows the current speed and bit 0 the armed switch: normal speed with a switch
        // armed reads 0x7F.
        return static_cast<u8>((ctx->cgb_double_speed ? 0xFE : 0x7E) | (io[index] & 1));
    case 0xFF4F: return cgb_mode ? static_cast<u8>((ctx->vram_bank & 1) | 0xFE) : 0xFF;
    case 0xFF51: case 0xFF52: case 0xFF53: case 0xFF54: return cgb_mode ? io[index] : 0xFF;
    case 0xFF55: return hdma5_read(ctx);
    case 0xFF56: return (cgb_model && ctx->config.cgb_compatibility_mode == 0) ? 0x3E : 0xFF;
    case 0xFF6C:
        if (!cgb_mode) return 0xFF;
        return static_cast<u8>((ctx->ppu ? (ctx->ppu->opri & 1) : (io[index] & 1)) | 0xFE);
    case 0xFF70: return cgb_mode ? io[index] : 0xFF;
    case 0xFF72: case 0xFF73: return cgb_model ? io[index] : 0xFF;
    case 0xFF74: return cgb_mode ? io[index] : 0xFF;
    case 0xFF75: return cgb_model ? static_cast<u8>(io[index] | 0x8F) : 0xFF;
    case 0xFF76: case 0xFF77:
        if (!cgb_model) return 0xFF;
        if (!ctx->apu) return 0x00;
        apu_flush_pending(ctx);
        return address == 0xFF76 ? apu_read_pcm12(ctx->apu) : apu_read_pcm34(ctx->apu);
    default: return io[index];
    }
}

// Bank selects, HDMA addresses and the plain CGB registers: writing them
// moves no unit's next event, so the tick budget stands. Games switch work
// RAM banks hundreds of times a frame.
inline bool moves_no_event(u16 address) {
    switch (address) {
    case 0xFF4D: case 0xFF4F: case 0xFF51: case 0xFF52: case 0xFF53: case 0xFF54: case 0xFF56: case 0xFF70:
    case 0xFF72: case 0xFF73: case 0xFF74: case 0xFF75: return true;
    default: return false;
    }
}

void io_write(GuestContext* ctx, u16 address, u8 value) {
    if (!moves_no_event(address)) ctx->tick_budget = 0;  // the register may move a unit's next event
    u8* io = ctx->io;
    const u8 index = static_cast<u8>(address - 0xFF00);
    const bool cgb_mode = ctx_is_cgb_mode(ctx);
    const bool cgb_model = ctx_is_cgb_model(ctx);
    if (address >= 0xFF10 && address <= 0xFF3F) {
        // Owed cycles must be played with the old register values before the new one takes effect.
        apu_flush_pending(ctx);
        apu_write(ctx, address, value);
        return;
    }
    if (is_ppu_register(address)) {
        guest_sync_deferred(ctx);
        if (ctx->ppu)
            ppu_write_register(ctx->ppu, ctx, address, value);
        else
            io[index] = value;
        // The write may bring the unit's next event nearer, so its remembered quiet time is
        // dropped.
        ctx->ppu_quiet = 0;
        return;
    }
    switch (address) {
    case 0xFF02: serial_control_write(ctx, value); return;
    case 0xFF04: div_write(ctx); return;
    case 0xFF05: tima_write(ctx, value); return;
    case 0xFF06: tma_write(ctx, value); return;
    case 0xFF07: tac_write(ctx, value); return;
    case 0xFF0F:
        guest_sync_deferred(ctx);  // requests due before the write are overwritten
        io[index] = value & 0x1F;
        return;
    case 0xFF46: oam_dma_start(ctx, value); return;
    case 0xFF4D:
        if (cgb_mode) io[index] = value & 0x01;
        return;
    case 0xFF4F:
        if (cgb_mode) {
            ctx->vram_bank = value & 1;
            io[index] = value | 0xFE;
        }
        return;
    case 0xFF51:
        if (cgb_mode) {
            io[index] = value;
            // Each half of the address is replaced on its own, so the guest may write them in
            // either order. 0x12 here and 0x34 to 0xFF52 give 0x1230, since the low four bits are
            // dropped.
            ctx->hdma.source = static_cast<u16>((value << 8) | (ctx->hdma.source & 0xFF));
        }
        return;
    case 0xFF52:
        if (cgb_mode) {
            io[index] = value & 0xF0;
            ctx->hdma.source = static_cast<u16>((ctx->hdma.source & 0xFF00) | (value & 0xF0));
        }
        return;
    case 0xFF53:
        if (cgb_mode) {
            io[index] = value & 0x1F;
            // The mask confines the destination to video RAM: 0xFF here and 0x45 to 0xFF54 give
            // 0x9F40.
            ctx->hdma.dest = static_cast<u16>(0x8000 + ((value & 0x1F) << 8) + (ctx->hdma.dest & 0xF0));
        }
        return;
    case 0xFF54:
        if (cgb_mode) {
            io[index] = value & 0xF0;
            ctx->hdma.dest = static_cast<u16>(0x8000 + (ctx->hdma.dest & 0x1F00) + (value & 0xF0));
        }
        return;
    case 0xFF55:
        guest_sync_ppu(ctx);
        hdma5_write(ctx, value);
        return;
    case 0xFF56:
        if (cgb_mode) io[index] = value | 0x3E;
        return;
    case 0xFF6C:
        if (cgb_mode && ctx->ppu) {
            guest_sync_deferred(ctx);
            ctx->ppu->opri = value & 1;
            io[index] = static_cast<u8>((value & 1) | 0xFE);
        }
        return;
    case 0xFF70:
        if (cgb_mode) {
            u8 bank = value & 7;
            // Bank 0 cannot be selected for the upper half: writing 0 picks bank 1 and reads back
            // as 0xF9.
            if (bank == 0) bank = 1;
            ctx->wram_bank = bank;
            io[index] = bank | 0xF8;
        }
        return;
    case 0xFF72: case 0xFF73:
        if (cgb_model) io[index] = value;
        return;
    case 0xFF74:
        if (cgb_mode) io[index] = value;
        return;
    case 0xFF75:
        // Bits 4 to 6 alone are kept and io_read sets the others, so writing 0x25 reads back as
        // 0xAF.
        if (cgb_model) io[index] = value & 0x70;
        return;
    case 0xFF76: case 0xFF77: return;
    default: io[index] = value; return;
    }
}

// The tests run in ascending address order, so each needs just its upper bound; reordering them
// would break the routing.
u8 route_read(GuestContext* ctx, u16 address, bool oam_hook) {
    if (address < 0x8000) return rom_read(ctx, address);
    if (address < 0xA000) return vram_read(ctx, address);
    if (address < 0xC000) return cart_ram_read(ctx, address);
    if (address < 0xE000) return ctx->wram[wram_index(ctx, address)];
    if (address < 0xFE00) {
        const u16 reduced = static_cast<u16>(address - 0x2000);
        // The echo area is tested again under its work-RAM address, since the caller checked the
        // original one: 0xE123 is treated as 0xC123.
        if (oam_dma_blocks_access(ctx, reduced)) return dma_conflict_value(ctx, reduced);
        return ctx->wram[wram_index(ctx, reduced)];
    }
    if (address < 0xFF00) return oam_area_read(ctx, address, oam_hook);
    if (address < 0xFF80) return io_read(ctx, address);
    if (address < 0xFFFF) return ctx->hram[address - 0xFF80u];
    return ctx->io[kIoIE];
}

void route_write(GuestContext* ctx, u16 address, u8 value, bool oam_hook) {
    if (address < 0x8000) {
        mbc_write(ctx, address, value);
    } else if (address < 0xA000) {
        vram_write(ctx, address, value);
    } else if (address < 0xC000) {
        cart_ram_write(ctx, address, value);
    } else if (address < 0xE000) {
        ctx->wram[wram_index(ctx, address)] = value;
    } else if (address < 0xFE00) {
        const u16 reduced = static_cast<u16>(address - 0x2000);
        // As in reads, a DMA that holds the underlying work RAM also makes an echo write
        // disappear.
        if (!oam_dma_blocks_access(ctx, reduced)) ctx->wram[wram_index(ctx, reduced)] = value;
    } else if (address < 0xFF00) {
        oam_area_write(ctx, address, value, oam_hook);
    } else if (address < 0xFF80) {
        io_write(ctx, address, value);
    } else if (address < 0xFFFF) {
        ctx->hram[address - 0xFF80u] = value;
    } else {
        // The picture unit's quiet time depends on IE: catch it up to the
        // write and have it recounted.
        guest_sync_deferred(ctx);
        ctx->io[kIoIE] = value;
        ctx->ppu_quiet = 0;
        ctx->tick_budget = 0;
    }
}

}  // namespace

u8 mem_read8_ex(GuestContext* ctx, u16 address, bool oam_hook) {
    // On a conflict no handler runs, so the read has no register side effects and catches no unit
    // up.
    if (!bus_detail::dma_idle(ctx) && oam_dma_blocks_access(ctx, address)) return dma_conflict_value(ctx, address);
    return route_read(ctx, address, oam_hook);
}

void mem_write8_ex(GuestContext* ctx, u16 address, u8 value, bool oam_hook) {
    // A write that conflicts with the transfer is lost.
    if (!bus_detail::dma_idle(ctx) && oam_dma_blocks_access(ctx, address)) return;
    route_write(ctx, address, value, oam_hook);
}

u16 mem_read16(GuestContext* ctx, u16 address) {
    const u8 low = mem_read8(ctx, address);
    // The low byte is read first, and the cast wraps the second address from 0xFFFF to 0x0000.
    const u8 high = mem_read8(ctx, static_cast<u16>(address + 1));
    return static_cast<u16>((high << 8) | low);
}

void mem_write16(GuestContext* ctx, u16 address, u16 value) {
    mem_write8(ctx, address, static_cast<u8>(value));
    mem_write8(ctx, static_cast<u16>(address + 1), static_cast<u8>(value >> 8));
}

void mbc_write(GuestContext* ctx, u16 address, u8 value) {
    switch (controller_kind(ctx->mbc_type)) {
    case Mbc::Mbc1:
        if (address < 0x2000) {
            ctx->ram_enabled = ram_enable_value(value);
        } else if (address < 0x4000) {
            ctx->rom_bank_reg = value & 0x1F;
        } else if (address < 0x6000) {
            ctx->rom_bank_upper = value & 0x03;
            // In mode 1 the same two bits also choose the RAM bank; in mode 0 it stays as the last
            // mode write left it.
            if (ctx->mbc_mode == 1) ctx->ram_bank = value & 0x03;
        } else {
            ctx->mbc_mode = value & 1;
            // Changing the mode re-applies the stored upper bits, so the guest need not write them
            // again: upper bits 2 give RAM bank 2 in mode 1 and bank 0 in mode 0.
            ctx->ram_bank = ctx->mbc_mode == 1 ? ctx->rom_bank_upper : 0;
        }
        ctx->rom_bank = rom_bank_for_address(ctx, 0x4000);
        return;
    case Mbc::Mbc2:
        if (address >= 0x4000) return;
        // Address bit 8, not the range, chooses the register: 0x2100 sets the ROM bank, 0x2000 the
        // RAM enable.
        if (address & 0x100) {
            ctx->rom_bank_reg = value & 0x0F;
            ctx->rom_bank = rom_bank_for_address(ctx, 0x4000);
        } else {
            ctx->ram_enabled = ram_enable_value(value);
        }
        return;
    case Mbc::Mbc3:
        if (address < 0x2000) {
            ctx->ram_enabled = ram_enable_value(value);
        } else if (address < 0x4000) {
            ctx->rom_bank_reg = value & 0x7F;
            ctx->rom_bank = rom_bank_for_address(ctx, 0x4000);
        } else if (address < 0x6000) {
            // 0x00-0x03 picks a RAM bank and leaves clock mode; 0x08-0x0C maps a clock register
            // instead. Other values keep the current selection.
            if (value <= 0x03) {
                ctx->rtc_mode = 0;
                ctx->ram_bank = value;
            } else if (value >= 0x08 && value <= 0x0C) {
                ctx->rtc_mode = 1;
                ctx->rtc_reg = value;
            }
        } else {
            RtcState& r = ctx->rtc;
            // Latching takes a 0 and then a 1 in consecutive writes to this range. The copy
            // freezes all five fields together, so the guest reads one consistent time while the
            // live clock moves on.
            if (r.latch_state == 0 && value == 0) {
                r.latch_state = 1;
            } else {
                const bool armed = r.latch_state == 1;
                r.latch_state = 0;
                if (armed && value == 1) {
                    r.latched_s = r.s;
                    r.latched_m = r.m;
                    r.latched_h = r.h;
                    r.latched_dl = r.dl;
                    r.latched_dh = r.dh;
                }
            }
        }
        return;
    case Mbc::Mbc5:
        if (address < 0x2000) {
            ctx->ram_enabled = ram_enable_value(value);
        } else if (address < 0x3000) {
            ctx->rom_bank_reg = value;
            ctx->rom_bank = rom_bank_for_address(ctx, 0x4000);
        } else if (address < 0x4000) {
            // This is bit 8 of the bank number: a register value of 0x05 with this bit set means
            // bank 0x105.
            ctx->rom_bank_upper = value & 0x01;
            ctx->rom_bank = rom_bank_for_address(ctx, 0x4000);
        } else if (address < 0x6000) {
            ctx->ram_bank = value & 0x0F;
        }
        return;
    case Mbc::None:
    case Mbc::Simple:
        // Address bits 13 and 14 equal to 1 mean 0x2000-0x3FFF; writes to the rest of the ROM area
        // are ignored.
        if (((address >> 13) & 3) == 1) {
            ctx->rom_bank_reg = value & 0x1F;
            ctx->rom_bank = ctx->rom_bank_reg <= 1 ? 1 : ctx->rom_bank_reg;
        }
        return;
    }
}

u8 joypad_read(const GuestContext* ctx) {
    const u8 select = ctx->io[0x00];
    // The two sources are ordered differently: the override holds directions first, joypad_state
    // holds buttons first.
    const u8 directions = ctx->joypad_override ? ctx->joypad_override[0] : joypad_state[1];
    const u8 buttons = ctx->joypad_override ? ctx->joypad_override[1] : joypad_state[0];
    u8 low = 0x0F;
    // Selection and keys are active low, and with both groups selected their bits are ANDed. With
    // select 0x20 and directions 0x0E the result is 0xEE.
    if (!(select & 0x10)) low &= directions & 0x0F;
    if (!(select & 0x20)) low &= buttons & 0x0F;
    return static_cast<u8>(0xC0 | (select & 0x30) | low);
}

bool ppu_trace_active(const GuestContext* ctx) {
    if (!ctx || !ctx->ppu_trace_file) return false;
    // Both limits at zero mean no limit. Otherwise the range is inclusive and counts the frame in
    // progress, so the first frame is 1.
    if (ppu_trace_first_frame == 0 && ppu_trace_last_frame == 0) return true;
    const u64 frame = ctx->completed_frames + 1;
    return frame >= ppu_trace_first_frame && frame <= ppu_trace_last_frame;
}

void trace_vram_write(GuestContext* ctx, u16 address, u8 value, bool accepted, const char* reason) {
    if (!ppu_trace_active(ctx)) return;
    // A refused write is logged as mode 3, the one mode in which vram_write refuses, whatever STAT
    // holds.
    std::fprintf(ctx->ppu_trace_file,
                 "[VRAM-WRITE] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u addr=%04X val=%02X accepted=%u "
                 "reason=%s\n",
                 static_cast<unsigned long long>(ctx->completed_frames + 1), ctx->frame_cycles, ctx->pc,
                 rom_bank_for_address(ctx, ctx->pc), ctx->io[0x44], accepted ? (ctx->io[0x41] & 3u) : 3u, address,
                 value, accepted ? 1u : 0u, reason ? reason : "-");
}
