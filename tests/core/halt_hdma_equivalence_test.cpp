// Small programs whose outcome hangs on when things happen while the CPU
// idles: an H-blank DMA block armed a few cycles before a line's drawing
// ends, and HALT woken by every source. The whole saved machine after
// fixed frames is the same with the deferred paths of guest time as with
// the exact reference paths (every unit stepped with every tick), on both
// models; the H-blank rows also check what the program read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core_fixture.h"
#include "persistence/persistence_support.h"
#include "support/state_bytes.h"

namespace {

constexpr u16 kStart = 0x0150;

// Code bytes with backward jumps by label.
struct Code {
    std::vector<u8> b;
    u16 here() const { return static_cast<u16>(kStart + b.size()); }
    Code& op(std::initializer_list<u8> bytes) {
        for (const u8 x : bytes) b.push_back(x);
        return *this;
    }
    Code& ldh_write(u8 reg, u8 value) { return op({0x3E, value, 0xE0, reg}); }
    // JR NZ / JR back to `target`.
    Code& jr_nz(u16 target) { return op({0x20, static_cast<u8>(target - (here() + 2))}); }
    Code& jr(u16 target) { return op({0x18, static_cast<u8>(target - (here() + 2))}); }
    Code& wait_ly(u8 ly) {
        const u16 top = here();
        op({0xF0, 0x44, 0xFE, ly});
        return jr_nz(top);
    }
    // KEY1 bit 0 and STOP: a CGB switches to double speed.
    Code& double_speed() { return ldh_write(0x4D, 0x01).op({0x10, 0x00}); }
};

RomBuilder image(const Code& code) {
    RomBuilder rom;
    rom.cgb_flag(0x80);
    rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
    // Each vector counts its interrupts at FF98 + (vector - 40) / 8.
    for (u8 v = 0; v < 5; ++v) {
        const u8 counter = static_cast<u8>(0x98 + v);
        rom.at(0x40 + v * 8u, {0xF5, 0xF0, counter, 0x3C, 0xE0, counter, 0xF1, 0xD9});
    }
    for (size_t i = 0; i < code.b.size(); ++i) rom.bytes[kStart + i] = code.b[i];
    rom.fix_checksum();
    return rom;
}

CtxPtr machine(Machine m, const RomBuilder& rom) {
    switches_reset();
    RuntimeOptions o{};
    o.model = m == Machine::Dmg ? 0 : 1;
    o.rom_supports_cgb = 1;
    o.audio_enabled = 1;
    o.serial_enabled = 1;
    CtxPtr ctx(guest_context_create(&o));
    if (!ctx || !ctx->apu) return nullptr;
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    ctx->mbc_type = 0;
    guest_context_reset(ctx.get());
    return ctx;
}

void run_frame(GuestContext* ctx) {
    guest_begin_frame(ctx);
    ctx->stopped = 0;
    guest_run(ctx, kFrameCycles);
}

constexpr int kCheckFrames[] = {1, 2, 3, 4, 6, 9};

// Runs the program on both paths; fails at the first frame whose saved
// machines differ. The fast machine is left for the caller to inspect.
void expect_same_states(Machine m, const RomBuilder& rom, CtxPtr* fast_out = nullptr) {
    CtxPtr fast = machine(m, rom);
    CtxPtr exact = machine(m, rom);
    ASSERT_TRUE(fast && exact);
    exact->ppu_trace_file = state_bytes::exact_trace_file();
    ASSERT_NE(exact->ppu_trace_file, nullptr);
    int frame = 0;
    for (const int check : kCheckFrames) {
        for (; frame < check; ++frame) {
            run_frame(fast.get());
            const state_bytes::ExactPaths reference;
            run_frame(exact.get());
        }
        const std::vector<u8> a = state_bytes::of(fast.get());
        std::vector<u8> b;
        {
            const state_bytes::ExactPaths reference;
            b = state_bytes::of(exact.get());
        }
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(persist_test::first_difference(a, b), "") << "after frame " << frame;
    }
    std::fclose(exact->ppu_trace_file);
    exact->ppu_trace_file = nullptr;
    if (fast_out) *fast_out = std::move(fast);
}

const char* machine_name(Machine m) { return m == Machine::Dmg ? "DMG" : "CGB"; }

// ---- H-blank DMA armed just before a line's drawing ends ----

struct HblankCase {
    u32 nops;
    bool halt;  // HALT after the NOPs, woken by the timer with IME off
};

// In V-blank with the LCD off, STAT, IE and IF cleared: sixteen 0x11 bytes at
// C000, HDMA C000 -> 8000. LCD on, at LY 2 the timer started (16 cycles) and
// one H-blank block armed; N NOPs (and HALT, NOP); HDMA5 and TIMA read to
// FF80/FF81; 0x22 stored to C000; at LY 144 video RAM 8000 read to FF82.
Code hblank_program(const HblankCase& c, bool fast_cpu) {
    Code k;
    k.op({0xF3});
    if (fast_cpu) k.double_speed();
    k.wait_ly(144);
    k.op({0xAF, 0xE0, 0x40, 0xE0, 0x41, 0xE0, 0xFF, 0xE0, 0x0F});
    k.op({0x21, 0x00, 0xC0, 0x06, 0x10, 0x3E, 0x11});
    const u16 fill = k.here();
    k.op({0x22, 0x05});
    k.jr_nz(fill);
    k.ldh_write(0x51, 0xC0).op({0xAF, 0xE0, 0x52, 0xE0, 0x53, 0xE0, 0x54});
    k.ldh_write(0x40, 0x91);
    k.wait_ly(2);
    k.ldh_write(0x07, 0x05).ldh_write(0x05, c.halt ? 0xF0 : 0x00).op({0xE0, 0x04});
    if (c.halt) k.ldh_write(0xFF, 0x04);
    k.ldh_write(0x55, 0x80);
    for (u32 i = 0; i < c.nops; ++i) k.op({0x00});
    // The NOP takes the HALT bug's repeated fetch when the timer is already due.
    if (c.halt) k.op({0x76, 0x00});
    k.op({0xF0, 0x55, 0xE0, 0x80, 0xF0, 0x05, 0xE0, 0x81});
    k.op({0x3E, 0x22, 0xEA, 0x00, 0xC0});
    k.wait_ly(144);
    k.op({0xFA, 0x00, 0x80, 0xE0, 0x82});
    k.jr(k.here());
    return k;
}

constexpr HblankCase kHblankCases[] = {
    {20, false}, {28, false}, {34, false}, {100, false}, {0, false},  {8, false},
    {24, true},  {26, true},  {27, true},  {28, true},   {29, true},  {30, true},
    {32, true},  {34, true},  {40, true},  {50, true},   {64, true},  {100, true}, {0, true},
};

TEST(HaltHdmaEquivalence, HblankBlockArmedBeforeDrawingEnds) {
    for (const Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (const bool fast_cpu : {false, true}) {
            if (fast_cpu && m == Machine::Dmg) continue;
            for (const HblankCase& c : kHblankCases) {
                SCOPED_TRACE(testing::Message() << machine_name(m) << " N " << c.nops << (c.halt ? " HALT" : "")
                                                << (fast_cpu ? " double speed" : ""));
                CtxPtr fast;
                expect_same_states(m, image(hblank_program(c, fast_cpu)), &fast);
                if (!fast || m != Machine::Cgb) continue;
                // The program finished; with time to spare the block ran before the store.
                const u8 hdma5 = fast->hram[0x00];
                EXPECT_TRUE(hdma5 == 0xFF || hdma5 == 0x00) << "HDMA5 read " << int(hdma5);
                if (c.nops >= 100 && !fast_cpu) {
                    EXPECT_EQ(hdma5, 0xFF);
                    EXPECT_EQ(fast->hram[0x02], 0x11) << "the block copied the source after the store";
                }
            }
        }
    }
}

// ---- HALT woken by each source ----

struct HaltCase {
    const char* name;
    std::vector<std::pair<u8, u8>> setup;  // I/O register writes, in order
    u8 ie;
    bool serial;  // start a transfer again after each wake
};

const std::vector<HaltCase>& halt_cases() {
    static const std::vector<HaltCase> cases = {
        {"timer 64", {{0x06, 0x00}, {0x05, 0x00}, {0x07, 0x06}}, 0x04, false},
        {"timer 1024 reload", {{0x06, 0xF8}, {0x05, 0x00}, {0x07, 0x04}}, 0x04, false},
        {"STAT hblank", {{0x41, 0x08}}, 0x02, false},
        {"STAT oam", {{0x41, 0x20}}, 0x02, false},
        {"STAT vblank", {{0x41, 0x10}}, 0x02, false},
        {"LY=LYC", {{0x45, 0x40}, {0x41, 0x40}}, 0x02, false},
        {"LY=LYC 153", {{0x45, 0x99}, {0x41, 0x40}}, 0x02, false},
        {"serial", {{0x01, 0x55}, {0x02, 0x81}}, 0x08, true},
        {"vblank", {}, 0x01, false},
        {"vblank with STAT sources", {{0x41, 0x68}}, 0x01, false},
        {"vblank with the timer", {{0x07, 0x05}}, 0x01, false},
        {"all", {{0x41, 0x28}, {0x07, 0x07}, {0x01, 0x12}, {0x02, 0x81}}, 0x0F, true},
        {"H-blank DMA armed", {{0x51, 0xC0}, {0x52, 0x00}, {0x53, 0x01}, {0x54, 0x00}, {0x55, 0xFF}, {0x07, 0x05}},
         0x05, false},
        {"H-blank DMA with LY=LYC",
         {{0x51, 0xC0}, {0x52, 0x00}, {0x53, 0x01}, {0x54, 0x00}, {0x45, 0x30}, {0x41, 0x40}, {0x55, 0xFF}}, 0x03,
         false},
    };
    return cases;
}

enum class Wake { ImeOn, ImeOff, HaltBug };

// Counters at FF90 (wakes) and FF98+ (interrupts taken). With IME off IF is
// cleared after each wake, except for the HALT bug, where it stays pending
// and every later HALT repeats the next byte.
Code halt_program(const HaltCase& c, Wake wake, bool fast_cpu) {
    Code k;
    k.op({0xF3});
    if (fast_cpu) k.double_speed();
    k.op({0xAF, 0xE0, 0x90, 0xE0, 0x0F});
    for (const auto& [reg, value] : c.setup) k.ldh_write(reg, value);
    k.ldh_write(0xFF, c.ie).op({0xAF, 0xE0, 0x0F});
    if (wake == Wake::ImeOn) k.op({0xFB});
    const u16 loop = k.here();
    k.op({0x76, 0x00, 0xF0, 0x90, 0x3C, 0xE0, 0x90});
    if (wake == Wake::ImeOff) k.op({0xAF, 0xE0, 0x0F});
    if (c.serial) k.ldh_write(0x02, 0x81);
    k.jr(loop);
    return k;
}

TEST(HaltHdmaEquivalence, HaltWokenByEachSource) {
    for (const Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (const bool fast_cpu : {false, true}) {
            if (fast_cpu && m == Machine::Dmg) continue;
            for (const HaltCase& c : halt_cases()) {
                for (const Wake wake : {Wake::ImeOn, Wake::ImeOff, Wake::HaltBug}) {
                    SCOPED_TRACE(testing::Message() << machine_name(m) << " " << c.name << " wake "
                                                    << static_cast<int>(wake) << (fast_cpu ? " double speed" : ""));
                    CtxPtr fast;
                    expect_same_states(m, image(halt_program(c, wake, fast_cpu)), &fast);
                    if (!fast) continue;
                    EXPECT_GT(fast->hram[0x10], 1) << "the HALT loop was not woken";
                }
            }
        }
    }
}

// ---- STAT sources enabled, the STAT interrupt not in IE ----

struct MaskedStatCase {
    u8 stat;
    u32 nops;
    bool blind_clear;  // IF cleared each pass without reading it first
};

// V-blank interrupts on (they count frames at FF98); STAT sources on but
// STAT not in IE. Each pass: N NOPs, maybe IF cleared blind and N NOPs
// more, IF read to FF90 and, with the STAT bit set, counted at FF91 and
// cleared. From the fourth V-blank IE takes the STAT interrupt too (taken
// ones count at FF99).
Code masked_stat_program(const MaskedStatCase& c, bool fast_cpu) {
    Code k;
    k.op({0xF3});
    if (fast_cpu) k.double_speed();
    k.ldh_write(0x45, 0x30).ldh_write(0x41, c.stat).ldh_write(0xFF, 0x01).op({0xAF, 0xE0, 0x0F, 0xFB});
    const u16 loop = k.here();
    for (u32 i = 0; i < c.nops; ++i) k.op({0x00});
    if (c.blind_clear) {
        k.op({0xAF, 0xE0, 0x0F});
        for (u32 i = 0; i < c.nops; ++i) k.op({0x00});
    }
    k.op({0xF0, 0x0F, 0xE0, 0x90, 0xCB, 0x4F, 0x28, 0x08});  // IF to FF90; BIT 1; JR Z past the count
    k.op({0xF0, 0x91, 0x3C, 0xE0, 0x91, 0xAF, 0xE0, 0x0F});
    // JP NZ / JP back: the loop can be longer than a relative jump reaches.
    const u8 lo = static_cast<u8>(loop), hi = static_cast<u8>(loop >> 8);
    k.op({0xF0, 0x98, 0xFE, 0x04, 0xC2, lo, hi});
    k.ldh_write(0xFF, 0x03).op({0xC3, lo, hi});
    return k;
}

TEST(HaltHdmaEquivalence, StatSourcesWithoutTheStatInterrupt) {
    std::vector<MaskedStatCase> cases;
    for (const u8 stat : {0x08, 0x20, 0x40, 0x48, 0x78})
        for (const u32 nops : {0u, 5u, 37u, 114u})
            for (const bool blind : {false, true}) cases.push_back({stat, nops, blind});
    for (const Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (const bool fast_cpu : {false, true}) {
            if (fast_cpu && m == Machine::Dmg) continue;
            for (const MaskedStatCase& c : cases) {
                SCOPED_TRACE(testing::Message() << machine_name(m) << " STAT " << int(c.stat) << " N " << c.nops
                                                << (c.blind_clear ? " blind clear" : "")
                                                << (fast_cpu ? " double speed" : ""));
                CtxPtr fast;
                expect_same_states(m, image(masked_stat_program(c, fast_cpu)), &fast);
                if (!fast) continue;
                // A blind clear may drop every request before the read.
                if (!c.blind_clear) {
                    EXPECT_GT(fast->hram[0x11], 0) << "no STAT request was seen in IF";
                }
                EXPECT_GT(fast->hram[0x19], 0) << "no STAT interrupt was taken once IE had it";
            }
        }
    }
}

// ---- LY=LYC splits with the STAT interrupt on ----

struct LycSplitCase {
    u8 stat;      // sources: LY=LYC, V-blank, H-blank
    u8 lyc;       // the first LYC
    u8 step;      // added to LYC (mod 154) by each STAT interrupt; 0 keeps it
    u8 idle;      // 0 HALT, 1 NOPs only, 2 NOPs reading LY
};

// STAT and V-blank interrupts on, as a game splits its screen: each STAT
// interrupt reads LY to FF91, moves LYC on by `step` (mod 154) and counts at
// FF9A; the main loop idles as `idle` says, counting passes at FF90. The
// handler's address goes to *handler, for the STAT vector.
Code lyc_split_program(const LycSplitCase& c, bool fast_cpu, u16* handler) {
    Code k;
    k.op({0xF3});
    if (fast_cpu) k.double_speed();
    const u16 over_handler = k.here();
    k.op({0x18, 0x00});  // JR over the handler, patched below
    *handler = k.here();
    k.op({0xF5, 0xF0, 0x44, 0xE0, 0x91, 0xF0, 0x45, 0xC6, c.step, 0xFE, 0x9A, 0x38, 0x02, 0xD6, 0x9A, 0xE0, 0x45});
    k.op({0xF0, 0x9A, 0x3C, 0xE0, 0x9A, 0xF1, 0xD9});
    k.b[over_handler - kStart + 1] = static_cast<u8>(k.here() - (over_handler + 2));
    k.ldh_write(0x45, c.lyc).ldh_write(0x41, c.stat).ldh_write(0xFF, 0x03).op({0xAF, 0xE0, 0x0F, 0xFB});
    const u16 loop = k.here();
    if (c.idle == 0) k.op({0x76, 0x00});
    for (int i = 0; c.idle != 0 && i < 23; ++i) k.op({0x00});
    if (c.idle == 2) k.op({0xF0, 0x44, 0xE0, 0x92});
    k.op({0xF0, 0x90, 0x3C, 0xE0, 0x90});
    k.jr(loop);
    return k;
}

TEST(HaltHdmaEquivalence, LycSplitsWithTheStatInterrupt) {
    std::vector<LycSplitCase> cases;
    for (const u8 lyc : {0, 1, 2, 15, 47, 143, 144, 152, 153, 200})
        for (const u8 idle : {0, 1, 2}) cases.push_back({0x40, lyc, 0, idle});
    for (const u8 step : {1, 16, 37, 100, 153})
        for (const u8 idle : {0, 1, 2}) cases.push_back({0x40, 15, step, idle});
    for (const u8 idle : {0, 1}) {
        cases.push_back({0x50, 47, 32, idle});
        cases.push_back({0x50, 0, 0, idle});
        cases.push_back({0x10, 0, 0, idle});
        cases.push_back({0x48, 47, 32, idle});
        cases.push_back({0x18, 0, 0, idle});
    }
    for (const u8 idle : {0, 1, 2}) cases.push_back({0x08, 0, 0, idle});
    for (const Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (const bool fast_cpu : {false, true}) {
            if (fast_cpu && m == Machine::Dmg) continue;
            for (const LycSplitCase& c : cases) {
                SCOPED_TRACE(testing::Message() << machine_name(m) << " STAT " << int(c.stat) << " LYC " << int(c.lyc)
                                                << " step " << int(c.step) << " idle " << int(c.idle)
                                                << (fast_cpu ? " double speed" : ""));
                u16 handler = 0;
                RomBuilder rom = image(lyc_split_program(c, fast_cpu, &handler));
                rom.at(0x48, {0xC3, static_cast<u8>(handler), static_cast<u8>(handler >> 8)});
                rom.fix_checksum();
                CtxPtr fast;
                expect_same_states(m, rom, &fast);
                if (!fast) continue;
                EXPECT_GT(fast->hram[0x10], 1) << "the main loop did not run";
                if (c.lyc <= 153 && (c.stat & 0x40)) {
                    EXPECT_GT(fast->hram[0x1A], 0) << "no LY=LYC interrupt was taken";
                }
            }
        }
    }
}

// ---- LY and STAT read at every phase of the line ----

struct LyReadCase {
    u8 stat, ie;
    u32 first, second;  // NOPs after each of the two reads
};

// A loop reading LY and STAT with N and M NOPs after the reads, folding
// every value into B (kept at FF90), so that one wrong read changes all that
// follows; with STAT sources and IE the interrupts move the phases too.
Code ly_read_program(const LyReadCase& c, bool fast_cpu) {
    Code k;
    k.op({0xF3});
    if (fast_cpu) k.double_speed();
    k.op({0x06, 0x00}).ldh_write(0x45, 0x50).ldh_write(0x41, c.stat).ldh_write(0xFF, c.ie).op({0xAF, 0xE0, 0x0F});
    if (c.ie != 0) k.op({0xFB});
    const u16 loop = k.here();
    k.op({0xF0, 0x44, 0x80, 0x07, 0x47});  // LDH A,(LY); ADD A,B; RLCA; LD B,A
    for (u32 i = 0; i < c.first; ++i) k.op({0x00});
    k.op({0xF0, 0x41, 0xA8, 0x47});  // LDH A,(STAT); XOR B; LD B,A
    for (u32 i = 0; i < c.second; ++i) k.op({0x00});
    k.op({0x78, 0xE0, 0x90});
    const u8 lo = static_cast<u8>(loop), hi = static_cast<u8>(loop >> 8);
    k.op({0xC3, lo, hi});
    return k;
}

TEST(HaltHdmaEquivalence, LyAndStatReadAtEveryPhaseOfTheLine) {
    std::vector<LyReadCase> cases;
    for (const auto& [n, m] : {std::pair<u32, u32>{0, 0}, {0, 1}, {2, 0}, {1, 2}, {1, 3}, {5, 7}, {13, 2}, {57, 101}, {110, 0}})
        for (const auto& [stat, ie] : {std::pair<u8, u8>{0x00, 0x00}, {0x08, 0x02}, {0x40, 0x03}, {0x20, 0x01}})
            cases.push_back({stat, ie, n, m});
    for (const Machine m : {Machine::Dmg, Machine::Cgb}) {
        for (const bool fast_cpu : {false, true}) {
            if (fast_cpu && m == Machine::Dmg) continue;
            for (const LyReadCase& c : cases) {
                SCOPED_TRACE(testing::Message() << machine_name(m) << " STAT " << int(c.stat) << " IE " << int(c.ie)
                                                << " N " << c.first << " M " << c.second
                                                << (fast_cpu ? " double speed" : ""));
                expect_same_states(m, image(ly_read_program(c, fast_cpu)));
            }
        }
    }
}

}  // namespace
