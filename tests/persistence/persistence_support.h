/*
 * Gives the persistence tests a temporary save folder, contexts that destroy themselves and byte
 * vectors that stand for a whole machine. A usual test fills a context with scribble, saves it,
 * loads the file into the same or another context and passes two machine_image results to
 * first_difference, where an empty string means equal. The save folder is set by a call that takes
 * no context, so the process shares it and SetUp and TearDown have to stay a pair.
 */
#pragma once
// Shared pieces of the persistence tests: a scratch folder, contexts built
// from small images, and a byte image of everything a save state covers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "audio/apu.h"
#include "core/guest_context.h"
#include "persistence/battery.h"
#include "persistence/save_identity.h"
#include "persistence/savestate.h"
#include "support/rom_builder.h"
#include "video/ppu.h"

namespace persist_test {

struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

// A file that cannot be opened gives an empty vector and no error, so a missing file looks like an
// empty one.
inline std::vector<u8> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are handed over before the caller opens the same path
// again.
inline void write_file(const std::filesystem::path& p, const std::vector<u8>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder per test, removed afterwards; also the save folder.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array.
        char templ[] = "/tmp/vesper-persist-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_TRUE(set_save_directory(dir.c_str()));
    }
    void TearDown() override {
        // The save folder is unset before it is deleted, and the error_code overload keeps a
        // failed removal from throwing.
        set_save_directory(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path file(const std::string& name) const { return dir / name; }

    std::filesystem::path dir;
};

inline RuntimeOptions cgb_options() {
    RuntimeOptions o{};
    o.model = 1;
    o.audio_enabled = 1;
    o.serial_enabled = 1;
    return o;
}

// The result of the load is dropped and a failed creation comes back as null, so callers check
// what they depend on.
inline CtxPtr make_context(const RomBuilder& rom, const RuntimeOptions* options = nullptr) {
    RuntimeOptions o = options ? *options : cgb_options();
    CtxPtr ctx(guest_context_create(&o));
    if (ctx) guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    return ctx;
}

inline HostCallbacks file_callbacks() {
    HostCallbacks h{};
    h.battery_load = battery_load_file;
    h.battery_save = battery_save_file;
    h.rtc_load = rtc_load_file;
    h.rtc_save = rtc_save_file;
    return h;
}

// Everything a save state restores, as bytes, for "unchanged" checks.
inline std::vector<u8> machine_image(const GuestContext* ctx) {
    std::vector<u8> out;
    auto add = [&](const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        out.insert(out.end(), b, b + n);
    };
    // The block starts uninitialised, so comparisons count on core_state_pack writing the reserved
    // bytes too.
    CoreStateBlock block;
    core_state_pack(ctx, &block);
    add(block.bytes, sizeof(block.bytes));
    add(ctx->save_title, sizeof(ctx->save_title));
    // Absent parts are left out, so machines of different shape show up as a size mismatch.
    if (ctx->eram) add(ctx->eram, ctx->eram_size);
    add(ctx->wram, kWramSize);
    add(ctx->vram, kVramSize);
    add(ctx->oam, kOamSize);
    add(ctx->hram, kHramSize);
    add(ctx->io, kIoSize);
    if (ctx->ppu) add(ctx->ppu, sizeof(PpuState));
    if (ctx->apu) {
        std::vector<u8> apu(apu_state_size());
        apu_save_state(ctx->apu, apu.data(), apu.size());
        out.insert(out.end(), apu.begin(), apu.end());
    }
    return out;
}

// "" when equal, else where the two images first differ (readable failures).
inline std::string first_difference(const std::vector<u8>& a, const std::vector<u8>& b) {
    // Sizes come first so that one index serves both vectors below; {1, 2} against {1, 3} gives
    // "byte 1: 2 vs 3".
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
    return "";
}

// Puts recognisable values everywhere a save state reaches.
inline void scribble(GuestContext* ctx, u8 seed) {
    // The formulas differ so that a section restored into the wrong memory shows: at index 1 with
    // seed 1, wram gets 8, vram 4 and eram 6.
    for (u32 i = 0; i < kWramSize; ++i) ctx->wram[i] = static_cast<u8>(i * 7 + seed);
    for (u32 i = 0; i < kVramSize; ++i) ctx->vram[i] = static_cast<u8>(i * 3 + seed);
    for (u32 i = 0; i < kOamSize; ++i) ctx->oam[i] = static_cast<u8>(i + seed);
    for (u32 i = 0; i < kHramSize; ++i) ctx->hram[i] = static_cast<u8>(0x80 + i + seed);
    for (u32 i = 0; i < kIoSize; ++i) ctx->io[i] = static_cast<u8>(i ^ seed);
    for (u64 i = 0; i < ctx->eram_size; ++i) ctx->eram[i] = static_cast<u8>(i * 5 + seed);
    // A load clamps some fields, so the values from here on must be ones it accepts as they are,
    // or a round trip would not compare equal. Bank 1, for one, needs an image of at least two
    // banks.
    ctx->af = static_cast<u16>(0x1230 + seed);
    ctx->pc = static_cast<u16>(0x4000 + seed);
    ctx->sp = 0xDFF0;
    ctx->f_c = 1;
    ctx->wram_bank = 3;
    ctx->rom_bank = 1;
    ctx->total_cycles = 123456789ull + seed;
    ctx->completed_frames = 42 + seed;
    ctx->div_counter = static_cast<u16>(0xBEEF + seed);
    ctx->rtc.s = 12;
    ctx->rtc.last_time = 0x1234;
    ctx->hotspots[3].used = 1;
    ctx->hotspots[3].pc = 0xC123;
    ctx->hotspots[3].cycles = 99;
    ctx->hotspots_in_order = 0;
    if (ctx->ppu) {
        PpuState& p = *ctx->ppu;
        // Stays within 17 to 116, below the last line, 153; seed 77 gives 94.
        p.ly = static_cast<u8>(17 + seed % 100);
        p.rgb_framebuffer[100] = 0xFF00FF00u + seed;
        // The I/O bytes that mirror the unit's latches hold what it holds,
        // as every register store leaves them in a real machine.
        for (auto [io, field] : {std::pair{0x40, &p.lcdc}, {0x42, &p.scy}, {0x43, &p.scx}, {0x45, &p.lyc},
                                 {0x47, &p.bgp}, {0x48, &p.obp0}, {0x49, &p.obp1}, {0x4A, &p.wy}, {0x4B, &p.wx}})
            ctx->io[io] = *field;
    }
}

}  // namespace persist_test
