/*
 * Pins down the save state file byte by byte and what a load does with good, cut and altered
 * files. The fixture scribbles over a context, writes one state and keeps both the file's bytes
 * and the machine image; tests then change the context or a copy of the bytes, load it and compare
 * images. The file holds the header, core block, cartridge RAM, WRAM, VRAM, OAM, HRAM, I/O, PPU
 * and APU in that order, and the offsets used here follow from it. The refusal tests hold a load
 * to one rule: if it returns false, the machine image is as it was.
 */
#include "persistence/savestate.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>

#include "audio/apu.h"
#include "core/run_loop.h"
#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

// These two offsets are fixed, while the sections after cartridge RAM move with its size and so
// are worked out in ppu_offset.
constexpr size_t kCoreOffset = kSavestateHeaderSize;
constexpr size_t kEramOffset = kCoreOffset + kCoreStateBlockSize;

RomBuilder test_rom() { return RomBuilder(0x10000, 0x1B, 0x02).title("STATETEST"); }  // MBC5, 8 KiB RAM

class Savestate : public ScratchTest {
protected:
    // The order matters: the base class makes the folder that file() points into, and the title
    // and the scribbled values must be in place before the write. saved and saved_image then
    // describe the same moment, which lets tests compare a loaded machine with saved_image.
    void SetUp() override {
        ScratchTest::SetUp();
        ctx = make_context(rom);
        ASSERT_TRUE(ctx);
        set_save_title(ctx.get(), "Vesperhollow__USA_");
        scribble(ctx.get(), 1);
        path = file("slot.state1").string();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(savestate_write(ctx.get(), path.c_str()));
        testing::internal::GetCapturedStdout();
        saved = read_file(path);
        saved_image = machine_image(ctx.get());
    }

    // Loads bytes from a file into the context; returns the load result and
    // the error text.
    bool load_bytes(const std::vector<u8>& bytes, std::string* err = nullptr) {
        // A separate name keeps slot.state1 intact for tests that load or check it later.
        const std::string p = file("probe.state").string();
        write_file(p, bytes);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const bool ok = savestate_read(ctx.get(), p.c_str());
        testing::internal::GetCapturedStdout();
        const std::string e = testing::internal::GetCapturedStderr();
        // Filled on success too, so a caller can also check that nothing was reported.
        if (err) *err = e;
        return ok;
    }

    // Adds up the sections in file order. With 8 KiB of cartridge RAM the PPU section starts 57760
    // bytes after kEramOffset: 8192 + 32768 + 16384 + 160 + 127 + 129.
    size_t ppu_offset() const { return kEramOffset + ctx->eram_size + kWramSize + kVramSize + kOamSize + kHramSize + kIoSize; }

    RomBuilder rom = test_rom();
    CtxPtr ctx;
    std::string path;
    // The good file. Tests damage copies of it, so each change stands alone.
    std::vector<u8> saved;
    std::vector<u8> saved_image;
};

// Writes in host byte order at any alignment. Callers name T to fix the width, and offset plus
// that width must lie inside the vector, which is not checked here.
template <class T>
void put(std::vector<u8>& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

TEST_F(Savestate, FileLayout) {
    // A context without a sound unit contributes no APU bytes, and the header then has to say 0.
    const u32 apu_size = ctx->apu ? apu_state_size() : 0;
    EXPECT_EQ(saved.size(), ppu_offset() + sizeof(PpuState) + apu_size);
    EXPECT_EQ(std::memcmp(saved.data(), "GBSV", 4), 0);
    u32 v[12];
    std::memcpy(v, saved.data() + 4, 4);
    EXPECT_EQ(v[0], 9u);
    // Ten 32-bit words from byte 16, so v[k] sits at 16 + 4k; v[8], the APU size, is at 48, the
    // offset that the refusal test overwrites. Bytes 8 to 15, ahead of these words, belong to the
    // ROM hash.
    std::memcpy(v, saved.data() + 16, 40);
    EXPECT_EQ(v[0], rom.size());
    EXPECT_EQ(v[1], 8192u);
    EXPECT_EQ(v[2], 0x8000u);
    EXPECT_EQ(v[3], 0x4000u);
    EXPECT_EQ(v[4], 0xA0u);
    EXPECT_EQ(v[5], 0x7Fu);
    // The I/O section is one byte longer than the 0x80 registers, and that extra byte, io[0x80],
    // is the last one before the PPU section.
    EXPECT_EQ(v[6], 0x81u);
    EXPECT_EQ(v[7], sizeof(PpuState));
    EXPECT_EQ(v[8], apu_size);
    // Landmarks of the core block and the memory sections.
    u16 pc;
    std::memcpy(&pc, &saved[kCoreOffset + 0x0A], 2);
    EXPECT_EQ(pc, ctx->pc);
    EXPECT_STREQ(reinterpret_cast<const char*>(&saved[kCoreOffset + 0x120]), "Vesperhollow__USA_");
    u64 frames;
    std::memcpy(&frames, &saved[kCoreOffset + 0x4E0], 8);
    EXPECT_EQ(frames, ctx->completed_frames);
    u16 hotspot_pc;
    // Entry 3 of the hotspot table, the one scribble fills: 0x260 + 3 * 40 + 4 = 0x2DC.
    std::memcpy(&hotspot_pc, &saved[kCoreOffset + 0x260 + 3 * 40 + 4], 2);
    EXPECT_EQ(hotspot_pc, 0xC123);
    EXPECT_EQ(saved[kEramOffset + 1], ctx->eram[1]);
    // An index in the flat array, past the first 8 KiB, so this also shows that the banks are
    // stored one after another and not just the part mapped at the time.
    EXPECT_EQ(saved[kEramOffset + 8192 + 0x3123], ctx->wram[0x3123]);
    EXPECT_EQ(saved[ppu_offset() - 1], ctx->io[0x80]);
}

// Every field of the core block at its place and width, every other byte
// reserved and 0. Each field gets a value whose bytes name its offset, so a
// field moved, widened or overlapped shows at once.
TEST_F(Savestate, CoreBlockLayout) {
    struct Field {
        size_t offset;
        size_t size;
        void* field;
    };
    GuestContext& c = *ctx;
    // Gaps between entries are deliberate: 0x018 is one byte wide and the next field starts at
    // 0x020, so 0x019 to 0x01F must be packed as 0. A new saved field needs a row here, or its
    // bytes count as reserved and the comparison fails.
    std::vector<Field> fields = {
        {0x000, 2, &c.af}, {0x002, 2, &c.bc}, {0x004, 2, &c.de}, {0x006, 2, &c.hl}, {0x008, 2, &c.sp},
        {0x00A, 2, &c.pc}, {0x00C, 1, &c.f_z}, {0x00D, 1, &c.f_n}, {0x00E, 1, &c.f_h}, {0x00F, 1, &c.f_c},
        {0x010, 1, &c.ime}, {0x011, 1, &c.ime_pending}, {0x012, 1, &c.halted}, {0x013, 1, &c.stopped},
        {0x014, 1, &c.stop_mode_active}, {0x015, 1, &c.halt_bug}, {0x016, 1, &c.single_step},
        {0x017, 1, &c.cgb_double_speed}, {0x018, 1, &c.cgb_system_cycle_remainder}, {0x020, 256, &c.config},
        {0x120, 64, &c.save_title}, {0x160, 2, &c.rom_bank}, {0x162, 1, &c.ram_bank}, {0x163, 1, &c.wram_bank},
        {0x164, 1, &c.vram_bank}, {0x165, 1, &c.mbc_type}, {0x166, 1, &c.ram_enabled}, {0x167, 1, &c.mbc_mode},
        {0x168, 1, &c.rom_bank_reg}, {0x169, 1, &c.rom_bank_upper}, {0x16A, 1, &c.mbc1_multicart},
        {0x16B, 1, &c.rtc_mode}, {0x16C, 1, &c.rtc_reg}, {0x16D, 1, &c.last_joypad}, {0x16E, 1, &c.fallback_in_step},
        {0x170, 2, &c.last_fallback_bank}, {0x172, 1, &c.coverage_gap}, {0x173, 1, &c.coverage_gap_opcode},
        {0x174, 2, &c.coverage_gap_bank}, {0x176, 2, &c.frame_first_fallback_bank},
        {0x178, 2, &c.frame_last_fallback_bank}, {0x17A, 2, &c.last_fallback_pc},
        {0x17C, 2, &c.frame_first_fallback_pc}, {0x17E, 2, &c.frame_last_fallback_pc}, {0x180, 2, &c.div_counter},
        {0x182, 1, &c.tima_reload}, {0x184, 1, &c.dma.active}, {0x185, 1, &c.dma.start_pending},
        {0x186, 1, &c.dma.source_high}, {0x187, 1, &c.dma.active_source_high}, {0x188, 1, &c.dma.progress},
        {0x18A, 2, &c.dma.cycles_remaining}, {0x18C, 1, &c.dma.start_delay}, {0x18E, 2, &c.hdma.source},
        {0x190, 2, &c.hdma.dest}, {0x192, 1, &c.hdma.blocks_remaining}, {0x193, 1, &c.hdma.active},
        {0x194, 1, &c.hdma.hblank_mode}, {0x196, 2, &c.stall_cycles}, {0x198, 1, &c.stall_guard},
        {0x19C, 1, &c.serial_active}, {0x1A0, 4, &c.serial_cycles_remaining}, {0x1A8, 1, &c.rtc.s},
        {0x1A9, 1, &c.rtc.m}, {0x1AA, 1, &c.rtc.h}, {0x1AB, 1, &c.rtc.dl}, {0x1AC, 1, &c.rtc.dh},
        {0x1AD, 1, &c.rtc.latched_s}, {0x1AE, 1, &c.rtc.latched_m}, {0x1AF, 1, &c.rtc.latched_h},
        {0x1B0, 1, &c.rtc.latched_dl}, {0x1B1, 1, &c.rtc.latched_dh}, {0x1B2, 1, &c.rtc.latch_state},
        {0x1B8, 8, &c.rtc.last_time}, {0x1C0, 1, &c.rtc.active}, {0x1C8, 4, &c.cycles}, {0x1D0, 8, &c.total_cycles},
        {0x1D8, 4, &c.frame_cycles}, {0x1DC, 4, &c.last_sync_cycles}, {0x1E0, 4, &c.cycle_budget},
        {0x1E4, 4, &c.budget_start}, {0x1E8, 1, &c.frame_done}, {0x1E9, 1, &c.lcd_off},
        {0x1EC, 4, &c.lcd_off_start_cycles}, {0x1F0, 4, &c.lcd_off_start_frame_cycles}, {0x1F4, 4, &c.lcd_off_cycles},
        {0x1F8, 4, &c.lcd_transitions}, {0x1FC, 4, &c.lcd_spans}, {0x200, 4, &c.last_lcd_off_span},
        {0x208, 8, &c.total_lcd_off_cycles}, {0x210, 8, &c.lcd_transition_count}, {0x218, 8, &c.lcd_span_index},
        {0x220, 4, &c.frame_fallbacks}, {0x228, 8, &c.dispatch_fallbacks}, {0x230, 8, &c.interpreter_entries},
        {0x238, 8, &c.interpreter_instructions}, {0x240, 8, &c.interpreter_cycles},
        {0x248, 8, &c.frame_interpreter_instructions}, {0x250, 8, &c.frame_interpreter_cycles},
        {0x258, 2, &c.coverage_gap_pc}, {0x4E0, 8, &c.completed_frames},
    };
    // Entries are 40 bytes apart, and the 640 bytes from 0x260 up to completed_frames at 0x4E0
    // have room for 16 of them; one more would trip the overlap check.
    for (size_t i = 0; i < kHotspotCount; ++i) {
        InterpHotspot& h = c.hotspots[i];
        const size_t base = 0x260 + i * 40;
        for (Field f : {Field{0, 1, &h.used}, Field{2, 2, &h.bank}, Field{4, 2, &h.pc}, Field{8, 8, &h.entries},
                        Field{16, 8, &h.instructions}, Field{24, 8, &h.cycles}, Field{32, 8, &h.last_frame}})
            fields.push_back({base + f.offset, f.size, f.field});
    }
    // Zero means "not claimed yet" while the fields are laid out, and "reserved" once they are.
    std::vector<u8> expected(kCoreStateBlockSize, 0);
    for (const Field& f : fields) {
        ASSERT_LE(f.offset + f.size, kCoreStateBlockSize);
        for (size_t i = 0; i < f.size; ++i) {
            ASSERT_EQ(expected[f.offset + i], 0) << "fields overlap at " << f.offset + i;
            // The set top bit keeps each pattern byte from being 0, which the overlap check relies
            // on. Offset 10 gives 370 % 127 = 116, so 0xF4, and offset 11 gives 407 % 127 = 26, so
            // 0x9A; swapped or shifted bytes therefore differ from their neighbours.
            expected[f.offset + i] = static_cast<u8>(0x80 | ((f.offset + i) * 37 % 127));
        }
        std::memcpy(f.field, &expected[f.offset], f.size);
    }
    CoreStateBlock block;
    // Many of these values are out of range for a real machine, so packing has to copy them as
    // they are, without correcting any.
    core_state_pack(ctx.get(), &block);
    for (size_t i = 0; i < kCoreStateBlockSize; ++i) ASSERT_EQ(block.bytes[i], expected[i]) << "block offset " << i;

    // Unpacking writes every field back (the title only when acceptable,
    // which this one is not: it has no terminator).
    for (const Field& f : fields) std::memset(f.field, 0, f.size);
    // The fields were zeroed first, so one that unpacking skips stays 0 and is caught. Flags and
    // indices are expected back unclamped, which means that the clamping a full load does is not
    // the work of this call.
    core_state_unpack(ctx.get(), &block);
    for (const Field& f : fields) {
        if (f.offset == 0x120) continue;
        if (f.offset == 0x020) continue;  // its two texts get terminators
        EXPECT_EQ(std::memcmp(f.field, &expected[f.offset], f.size), 0) << "field at " << f.offset;
    }
}

TEST_F(Savestate, RoundTripRestoresEverything) {
    // Taken before the changes below, because a load must bring back the saved options as well as
    // the memory.
    RuntimeOptions o = ctx->config;
    // A seed other than the fixture's 1 changes the memories, so a section that was not restored
    // cannot match by chance.
    scribble(ctx.get(), 77);
    ctx->config.rtc_override = 1;
    ctx->config.rtc_unix_time = 999;
    set_save_title(ctx.get(), "Other");
    std::string err;
    ASSERT_TRUE(load_bytes(saved, &err)) << err;
    EXPECT_EQ(first_difference(machine_image(ctx.get()), saved_image), "");
    EXPECT_STREQ(ctx->save_title, "Vesperhollow__USA_");
    EXPECT_EQ(std::memcmp(&ctx->config, &o, sizeof(o)), 0);
    // These two have no place in the core block. The load has to derive them: the divider copy
    // from the restored div_counter, the pending cycles as 0, so that nothing counted before the
    // load carries over into the sound unit.
    EXPECT_EQ(ctx->apu_pending_div, ctx->div_counter);
    EXPECT_EQ(ctx->apu_pending_cycles, 0u);

    // Into a fresh context of the same shape, too.
    CtxPtr other = make_context(rom);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(savestate_read(other.get(), path.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZEPH] Loaded state from " + path), std::string::npos);
    EXPECT_EQ(first_difference(machine_image(other.get()), saved_image), "");
}

TEST_F(Savestate, ExtraBytesAfterTheLastSectionAreIgnored) {
    std::vector<u8> longer = saved;
    // The loader has to go by the section sizes and must not insist on reaching the end of the
    // file.
    longer.resize(saved.size() + 100, 0xEE);
    scribble(ctx.get(), 9);
    ASSERT_TRUE(load_bytes(longer));
    EXPECT_EQ(first_difference(machine_image(ctx.get()), saved_image), "");
}

TEST_F(Savestate, RefusalsLeaveTheContextUnchanged) {
    // Each case overwrites one 32-bit header word in a good file, so just that check can refuse
    // it. The path replaces %s in the message or, where there is none, is appended to it.
    struct Case {
        const char* what;
        size_t offset;
        u32 value;
        std::string message;
    } cases[] = {
        {"magic", 0, 0x56534248, "[ZEPH] Savestate has invalid magic: "},
        {"version 8", 4, 8, "[ZEPH] Savestate version mismatch for %s (got 8, expected 9)"},
        {"rom hash", 8, 0x1234, "[ZEPH] Savestate ROM mismatch for "},
        {"rom size", 16, 0x8000, "[ZEPH] Savestate ROM mismatch for "},
        {"eram size", 20, 0x2000 * 4, "[ZEPH] Savestate memory layout mismatch for "},
        {"wram layout", 24, 0x4000, "[ZEPH] Savestate memory layout mismatch for "},
        {"io layout", 40, 0x80, "[ZEPH] Savestate memory layout mismatch for "},
        {"ppu size", 44, 0, "[ZEPH] Savestate PPU layout mismatch for "},
        {"apu size", 48, 191, "[ZEPH] Savestate APU layout mismatch for "},
    };
    // The context must differ from the saved state, or a load that wrongly went through would look
    // like no change.
    scribble(ctx.get(), 50);
    // Taken once for the whole loop: a case that altered the context would make the later ones
    // fail as well.
    const std::vector<u8> before = machine_image(ctx.get());
    // Must be the name load_bytes uses, since the messages quote the path.
    const std::string probe = file("probe.state").string();
    for (const Case& c : cases) {
        std::vector<u8> bad = saved;
        put<u32>(bad, c.offset, c.value);
        std::string err;
        EXPECT_FALSE(load_bytes(bad, &err)) << c.what;
        std::string expected = c.message;
        const size_t at = expected.find("%s");
        if (at != std::string::npos) expected.replace(at, 2, probe);
        else expected += probe;
        EXPECT_NE(err.find(expected), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(first_difference(machine_image(ctx.get()), before), "") << c.what;
    }

    std::string err;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(savestate_read(ctx.get(), file("missing").c_str()));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZEPH] Failed to open savestate for reading: "), std::string::npos);
}

TEST_F(Savestate, StateOfAnotherImageRefused) {
    RomBuilder changed = rom;
    // One flipped bit outside the header leaves size and cartridge type the same, so only the hash
    // in the state can tell the two images apart.
    changed.bytes[0x5000] ^= 1;
    CtxPtr other = make_context(changed);
    scribble(other.get(), 3);
    const std::vector<u8> before = machine_image(other.get());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(savestate_read(other.get(), path.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZEPH] Savestate ROM mismatch for " + path), std::string::npos) << err;
    EXPECT_EQ(first_difference(machine_image(other.get()), before), "");
}

TEST_F(Savestate, SoundUnitPresenceMustMatch) {
    // With a size of 0 both machines would agree and the refusal below would test nothing.
    ASSERT_GT(apu_state_size(), 0u);
    RuntimeOptions quiet = cgb_options();
    quiet.audio_enabled = 0;
    CtxPtr other = make_context(rom, &quiet);
    // Confirms that switching audio off really leaves the unit out, which makes the expected APU
    // size 0 against the size in the file.
    ASSERT_EQ(other->apu, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(savestate_read(other.get(), path.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZEPH] Savestate APU layout mismatch for "), std::string::npos) << err;
}

TEST_F(Savestate, CutAnywhereFailsAndChangesNothing) {
    scribble(ctx.get(), 60);
    const std::vector<u8> before = machine_image(ctx.get());
    std::vector<size_t> cuts;
    // Covers each length inside the header, the bare header, and one or two bytes of the core
    // block.
    for (size_t n = 0; n <= kSavestateHeaderSize + 2; ++n) cuts.push_back(n);
    // Cuts just before the end of a section are where an off-by-one in a length check would show;
    // the smallest loss tried is the last byte of the file.
    for (size_t boundary : {kEramOffset, kEramOffset + 8192, ppu_offset(), ppu_offset() + sizeof(PpuState), saved.size()})
        for (size_t d : {1u, 2u}) cuts.push_back(boundary - d);
    // The fixed seed gives the same cuts on each run, so a failure can be repeated. The remainder
    // is below saved.size(), so the complete file is not among them.
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) cuts.push_back(rng() % saved.size());
    for (size_t n : cuts) {
        std::vector<u8> cut(saved.begin(), saved.begin() + static_cast<long>(n));
        std::string err;
        ASSERT_FALSE(load_bytes(cut, &err)) << n;
        // The report depends on where the file ends: inside the header it names the header, inside
        // the core block the load fails without a message, and from the cartridge RAM on it names
        // the data.
        if (n < kSavestateHeaderSize)
            EXPECT_NE(err.find("[ZEPH] Failed to read savestate header: "), std::string::npos) << n;
        else if (n < kEramOffset)
            EXPECT_EQ(err, "") << n;
        else
            EXPECT_NE(err.find("[ZEPH] Failed to load savestate data: "), std::string::npos) << n << err;
        // A cut in the last section comes after the others were read in full, so a load cannot
        // write sections into the context as they arrive unless it can undo them.
        ASSERT_EQ(first_difference(machine_image(ctx.get()), before), "") << "cut at " << n;
    }
}

TEST_F(Savestate, CraftedTitleIsIgnored) {
    struct Case {
        const char* what;
        std::string title;
        bool taken;
    } cases[] = {
        {"plain", "Another_Game", true},
        {"parent path", "../../outside", false},
        {"separator", "a/b", false},
        {"backslash", "a\\b", false},
        {"dot dot", "..", false},
        {"control", "bad\ntitle", false},
        {"no terminator", std::string(64, 'T'), false},
    };
    for (const Case& c : cases) {
        // Set again in each round because the accepted case replaces it.
        set_save_title(ctx.get(), "Current");
        std::vector<u8> bad = saved;
        // Clearing the whole field first ends shorter titles with a zero. The 64-character case
        // fills it up to 0x160, where rom_bank begins, and so has no terminator.
        std::memset(&bad[kCoreOffset + 0x120], 0, 64);
        std::memcpy(&bad[kCoreOffset + 0x120], c.title.data(), c.title.size());
        // A refused title does not fail the load: the rest is restored and the context keeps the
        // title it had.
        ASSERT_TRUE(load_bytes(bad)) << c.what;
        EXPECT_STREQ(ctx->save_title, c.taken ? c.title.c_str() : "Current") << c.what;
    }
}

TEST_F(Savestate, RestoredTextsAndIndicesClamped) {
    std::vector<u8> bad = saved;
    // Stays valid through the put calls below, because they write in place and do not resize the
    // vector.
    u8* core = &bad[kCoreOffset];
    // config starts at 0x020 and is 256 bytes long; policy_id takes its bytes 112 to 187 and
    // sha256 the rest, 188 to 255.
    std::memset(core + 0x020 + 112, 'P', 76);  // policy_id without terminator
    std::memset(core + 0x020 + 188, 'S', 68);  // sha256 without terminator
    core[0x163] = 0;     // wram_bank
    core[0x164] = 0xFF;  // vram_bank
    core[0x162] = 0xFF;  // ram_bank
    core[0x188] = 250;   // dma.progress
    core[0x192] = 0xFF;  // hdma.blocks_remaining
    core[0x00C] = 7;     // f_z
    put<u16>(bad, kCoreOffset + 0x160, 0x1FF);  // rom_bank beyond the image
    // The counters are unsigned, so 1000 - 1001 wraps to 4294967295. The load is expected to pull
    // last_sync_cycles back to cycles, which makes the difference 0.
    put<u32>(bad, kCoreOffset + 0x1C8, 1000);  // cycles
    put<u32>(bad, kCoreOffset + 0x1DC, 1001);  // last_sync_cycles ahead: a 4-billion-dot catch-up
    // The PPU section is the struct's own memory, so offsetof finds a field in the file.
    bad[ppu_offset() + offsetof(PpuState, ly)] = 250;
    bad[ppu_offset() + offsetof(PpuState, sprites)] = 200;
    bad[ppu_offset() + offsetof(PpuState, line_sprite_index) + 3] = 99;
    put<u32>(bad, ppu_offset() + offsetof(PpuState, mode), 9);
    ASSERT_TRUE(load_bytes(bad));
    // The last byte of each array gives way to a terminator: 76 bytes keep 75 characters, 68 keep
    // 67.
    EXPECT_EQ(strnlen(ctx->config.host_configuration.policy_id, 76), 75u);
    EXPECT_EQ(strnlen(ctx->config.host_configuration.sha256, 68), 67u);
    // Bank 0 is not a valid choice for the switchable WRAM area, so it becomes 1.
    EXPECT_EQ(ctx->wram_bank, 1);
    EXPECT_EQ(ctx->vram_bank, 1);
    // Where a check gives a bound and not a value, the test fixes only that the index stays inside
    // what it selects: 160 is the length of OAM, 40 its number of sprites and 153 the last line.
    EXPECT_LE(ctx->ram_bank, 0x0F);
    EXPECT_LE(ctx->dma.progress, 160);
    EXPECT_LE(ctx->hdma.blocks_remaining, 0x80);
    EXPECT_EQ(ctx->f_z, 1);
    // 0x1FF is 511, but an image of 0x10000 bytes has just four banks, 0 to 3.
    EXPECT_LT(ctx->rom_bank, rom.size() / 0x4000);
    EXPECT_EQ(ctx->last_sync_cycles, ctx->cycles);
    EXPECT_LE(ctx->ppu->ly, 153);
    EXPECT_LE(ctx->ppu->sprites, kLineSprites);
    EXPECT_LT(ctx->ppu->line_sprite_index[3], 40);
    EXPECT_LE(ctx->ppu->mode, 3u);
}

TEST_F(Savestate, FailedSaveKeepsThePreviousFile) {
    // The new contents differ from the file on disk, so an overwrite could not go unnoticed.
    scribble(ctx.get(), 99);
    // A file-size limit makes the writes fail part-way, as a full disk would.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal would kill the child at the limit; ignored, the write returns an
        // error that the save has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The state is over 57000 bytes long, so 4096 lets the save begin and then stops it
        // part-way.
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::fclose(stderr);
        std::fclose(stdout);
        // _exit leaves without running the exit handlers inherited from the test program. The code
        // is turned round: 0 means that the save reported failure.
        _exit(savestate_write(ctx.get(), path.c_str()) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code worth reading, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report failure";
    EXPECT_EQ(read_file(path), saved);
    // The stage file must be gone as well, so that failed saves do not pile up beside the good
    // one.
    EXPECT_FALSE(fs::exists(path + ".tmp-v1"));

    testing::internal::CaptureStderr();
    // The parent folder is missing, and a save is expected to report that and not create it.
    EXPECT_FALSE(savestate_write(ctx.get(), file("none/x.state").c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZEPH] Failed to open savestate for writing: " + file("none/x.state").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(file("none")));
}

// A state written to a device (as /dev/null) goes straight to it: a stage
// renamed over the node would replace the device with a plain file. A
// private node in the scratch folder stands in for the system's.
TEST_F(Savestate, SaveToADeviceKeepsTheNode) {
    const fs::path node = file("null");
    // Device 1, 3 is the null device on Linux. Making a node usually needs privilege, and a file
    // system mounted without device support lets it be made but not opened, hence the two separate
    // skips.
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    std::FILE* probe = std::fopen(node.c_str(), "wb");
    if (!probe) GTEST_SKIP() << "device nodes cannot be opened in the scratch folder";
    std::fclose(probe);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(savestate_write(ctx.get(), node.c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::is_character_file(node));
    EXPECT_FALSE(fs::exists(node.string() + ".tmp-v1"));
}

TEST_F(Savestate, IncompleteContextRefusedSilently) {
    // This context exists but has no ROM loaded, which is enough for both directions to refuse it.
    CtxPtr bare(guest_context_create(nullptr));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(savestate_write(bare.get(), file("a").c_str()));
    EXPECT_FALSE(savestate_read(bare.get(), path.c_str()));
    EXPECT_FALSE(savestate_write(nullptr, file("a").c_str()));
    // Here the context is complete and only the path is empty, so the refusal comes from the path
    // alone.
    EXPECT_FALSE(savestate_write(ctx.get(), ""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The refusals have to come before any file is created.
    EXPECT_FALSE(fs::exists(file("a")));
}

}  // namespace
