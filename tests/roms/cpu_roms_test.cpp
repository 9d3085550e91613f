// CPU, timer, DMA, interrupt and bank-controller test ROMs, run headless on
// the interpreter and judged by their own verdicts.
#include <cctype>
#include <string>
#include <vector>

#include "support/rom_runner.h"
#include "roms/rom_tables.h"

namespace {

using rom_runner::Judge;
using rom_runner::Model;
using rom_runner::Verdict;

// A row can demand only a verdict the ROM itself reports, so there is no value for a ROM that
// never finishes: a timeout fails the test under either setting. The sound ROM tests have their
// own Expect with a Timeout value; the unnamed namespaces keep the two types apart.
enum class Expect { Pass, Fail };

// One ROM run on one model. Rows are filled by position, so the order of the fields is part of the
// table's format. A ROM checked on both models has two rows with the same path, and path and model
// together must be unique because they form the test's name.
struct RomCase {
    // Relative path with forward slashes, handed to the runner as it stands. It also feeds the
    // test name and the list returned by cpu_rom_table_paths, so renaming a ROM changes all three.
    const char* path;
    // Goes into the test name as a suffix, which is what tells the two rows of one ROM apart.
    Model model;
    // Where the verdict is read from. It also sets the frame limit of the run: 600 frames for
    // Registers, 3600 for the others.
    Judge judge;
    // Pass needs Verdict::Passed and Fail needs Verdict::Failed. A ROM that starts to pass while
    // its row says Fail therefore breaks the test until the row is changed.
    Expect expect;
    // Printed only when a Fail row does not get its failure; Pass rows carry an empty string.
    const char* reason;  // why a ROM is expected to fail or is waiting
};

// One-letter names keep each table row on one line. They live in the unnamed namespace, so they
// cannot clash with the same letters in the sound ROM tests.
constexpr Model D = Model::Dmg;
constexpr Model C = Model::Cgb;
// Used by the blargg cpu_instrs, instr_timing and mem_timing rows.
constexpr Judge S = Judge::Serial;
// Used by every mooneye row and no other. The test body also compares against it to choose the
// shorter frame limit.
constexpr Judge R = Judge::Registers;
constexpr Judge T = Judge::ScreenText;
// Used by the oam_bug rows, which run on the DMG model only.
constexpr Judge A = Judge::CartRam;

// The system's rules that differ from the hardware these ROMs check.
const char* const kNotDmg0 = "the DMG model boots with the DMG-ABC post-boot state, not DMG0's";
// Covers boot_regs-mgb alone. The boot_div ROM whose name covers both dmgABC and mgb passes, so
// this difference shows in the registers and not in the divider.
const char* const kNotMgb = "the DMG model boots with the DMG-ABC post-boot state, not MGB's";
// Shared by the boot ROM rows with -S, -sgb or -sgb2 in their names; all of them run on the DMG
// model.
const char* const kNotSgb = "the DMG model boots with the DMG-ABC post-boot state, not SGB's";
// Explains why ram_64kb fails on both models while ram_256kb passes. 64 Kbit is 8 KiB, a single
// bank, so banks 1 to 3 do not exist and read 0xFF instead of showing bank 0 again. 256 Kbit is 32
// KiB, four banks, so every bank number from 0 to 3 has RAM behind it.
const char* const kRamNoWrap = "cartridge RAM banks never wrap onto a smaller RAM (8 KiB RAM, bank 1-3 read 0xFF)";
// Used only in CGB rows, and each of those ROMs passes in its DMG row. A DMG failure in one of
// them is therefore a real timing fault and not this rule.
const char* const kCgbDmaConflict =
    "on the CGB model OAM (FE00 and up) never conflicts with OAM DMA; the ROM times accesses by OAM being blocked";
// Used for unused_hwio-GS and for boot_hwio-dmgABCmgb. The second is written for the boot state
// this model does have, so its failure comes from the unused bits and not from the wrong console.
const char* const kIoStorage =
    "unused I/O bits and addresses are plain storage (FF02, FF07, FF03, FF08-FF0E, FF4C-FF7F) where hardware reads 1s";
// The 4,096 cycles are 8 bits at 512 cycles each, the 8,192 Hz serial clock of a 4,194,304 Hz
// machine. Counting from the SC write means the first bit takes a full 512 cycles whatever the
// divider holds, which is what the alignment ROM detects.
const char* const kSerialUnaligned =
    "an internal-clock serial byte takes 4,096 cycles from the SC write, not aligned to the divider's serial clock";
// Covers rapid_toggle on the CGB model. The same ROM must pass on the DMG model, so the two rows
// together pin the difference between the models.
const char* const kCgbTacDisable = "on the CGB model disabling the timer through TAC never increments TIMA";

// clang-format off
const RomCase kCases[] = {
#define BLARGG_BOTH(p, j) {p, D, j, Expect::Pass, ""}, {p, C, j, Expect::Pass, ""}
    BLARGG_BOTH("blargg/cpu_instrs/individual/01-special.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/02-interrupts.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/03-op_sp_hl.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/04-op_r_imm.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/05-op_rp.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/06-ld_r_r.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/07-jr_jp_call_ret_rst.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/08-misc_instrs.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/09-op_r_r.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/10-bit_ops.gb", S),
    BLARGG_BOTH("blargg/cpu_instrs/individual/11-op_a_hl.gb", S),
    BLARGG_BOTH("blargg/instr_timing/instr_timing.gb", S),
    BLARGG_BOTH("blargg/mem_timing/individual/01-read_timing.gb", S),
    BLARGG_BOTH("blargg/mem_timing/individual/02-write_timing.gb", S),
    BLARGG_BOTH("blargg/mem_timing/individual/03-modify_timing.gb", S),
    // No cartridge RAM in its header: the verdict is only on screen.
    {"blargg/halt_bug.gb", D, T, Expect::Pass, ""},
    {"blargg/halt_bug.gb", C, T, Expect::Pass, ""},
#undef BLARGG_BOTH
    {"mooneye/acceptance/add_sp_e_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/add_sp_e_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/bits/mem_oam.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/bits/mem_oam.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/bits/reg_f.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/bits/reg_f.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/bits/unused_hwio-GS.gb", D, R, Expect::Fail, kIoStorage},
    {"mooneye/acceptance/boot_div-S.gb", D, R, Expect::Fail, kNotSgb},
    {"mooneye/acceptance/boot_div-dmg0.gb", D, R, Expect::Fail, kNotDmg0},
    {"mooneye/acceptance/boot_div-dmgABCmgb.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/boot_div2-S.gb", D, R, Expect::Fail, kNotSgb},
    {"mooneye/acceptance/boot_hwio-S.gb", D, R, Expect::Fail, kNotSgb},
    {"mooneye/acceptance/boot_hwio-dmg0.gb", D, R, Expect::Fail, kNotDmg0},
    {"mooneye/acceptance/boot_hwio-dmgABCmgb.gb", D, R, Expect::Fail, kIoStorage},
    {"mooneye/acceptance/boot_regs-dmg0.gb", D, R, Expect::Fail, kNotDmg0},
    {"mooneye/acceptance/boot_regs-dmgABC.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/boot_regs-mgb.gb", D, R, Expect::Fail, kNotMgb},
    {"mooneye/acceptance/boot_regs-sgb.gb", D, R, Expect::Fail, kNotSgb},
    {"mooneye/acceptance/boot_regs-sgb2.gb", D, R, Expect::Fail, kNotSgb},
    {"mooneye/acceptance/call_cc_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/call_cc_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/call_cc_timing2.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/call_cc_timing2.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/call_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/call_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/call_timing2.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/call_timing2.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/di_timing-GS.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/div_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/div_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/ei_sequence.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/ei_sequence.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/ei_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/ei_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime0_ei.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime0_ei.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime0_nointr_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime0_nointr_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime1_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime1_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/halt_ime1_timing2-GS.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/if_ie_registers.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/if_ie_registers.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/instr/daa.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/instr/daa.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/interrupts/ie_push.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/interrupts/ie_push.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/intr_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/intr_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/jp_cc_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/jp_cc_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/jp_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/jp_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/ld_hl_sp_e_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/ld_hl_sp_e_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/oam_dma/basic.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma/basic.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma/reg_read.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma/reg_read.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma/sources-GS.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma_restart.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma_restart.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/oam_dma_start.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma_start.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/oam_dma_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/oam_dma_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/pop_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/pop_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/push_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/push_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/rapid_di_ei.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/rapid_di_ei.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/ret_cc_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/ret_cc_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/ret_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/ret_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/reti_intr_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/reti_intr_timing.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/reti_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/reti_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/rst_timing.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/rst_timing.gb", C, R, Expect::Fail, kCgbDmaConflict},
    {"mooneye/acceptance/serial/boot_sclk_align-dmgABCmgb.gb", D, R, Expect::Fail, kSerialUnaligned},
    {"mooneye/acceptance/timer/div_write.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/div_write.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/rapid_toggle.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/rapid_toggle.gb", C, R, Expect::Fail, kCgbTacDisable},
    {"mooneye/acceptance/timer/tim00.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim00.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim00_div_trigger.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim00_div_trigger.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim01.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim01.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim01_div_trigger.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim01_div_trigger.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim10.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim10.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim10_div_trigger.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim10_div_trigger.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim11.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim11.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim11_div_trigger.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tim11_div_trigger.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tima_reload.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tima_reload.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tima_write_reloading.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tima_write_reloading.gb", C, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tma_write_reloading.gb", D, R, Expect::Pass, ""},
    {"mooneye/acceptance/timer/tma_write_reloading.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_bank1.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_bank1.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_bank2.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_bank2.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_mode.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_mode.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_ramg.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/bits_ramg.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/multicart_rom_8Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/multicart_rom_8Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/ram_256kb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/ram_256kb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/ram_64kb.gb", D, R, Expect::Fail, kRamNoWrap},
    {"mooneye/emulator-only/mbc1/ram_64kb.gb", C, R, Expect::Fail, kRamNoWrap},
    {"mooneye/emulator-only/mbc1/rom_16Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_16Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_1Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_1Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_2Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_2Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_4Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_4Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_512kb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_512kb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_8Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc1/rom_8Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/bits_ramg.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/bits_ramg.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/bits_romb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/bits_romb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/bits_unused.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/bits_unused.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/ram.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/ram.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/rom_1Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/rom_1Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/rom_2Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/rom_2Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/rom_512kb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc2/rom_512kb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_16Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_16Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_1Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_1Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_2Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_2Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_4Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_4Mb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_512kb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_512kb.gb", C, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_8Mb.gb", D, R, Expect::Pass, ""},
    {"mooneye/emulator-only/mbc5/rom_8Mb.gb", C, R, Expect::Pass, ""},
    // DMG OAM corruption (7-timing_effect is left out: it has not been investigated).
    {"blargg/oam_bug/rom_singles/1-lcd_sync.gb", D, A, Expect::Pass, ""},
    {"blargg/oam_bug/rom_singles/2-causes.gb", D, A, Expect::Pass, ""},
    {"blargg/oam_bug/rom_singles/3-non_causes.gb", D, A, Expect::Pass, ""},
    {"blargg/oam_bug/rom_singles/4-scanline_timing.gb", D, A, Expect::Pass, ""},
    {"blargg/oam_bug/rom_singles/5-timing_bug.gb", D, A, Expect::Pass, ""},
    {"blargg/oam_bug/rom_singles/6-timing_no_bug.gb", D, A, Expect::Pass, ""},
    {"blargg/oam_bug/rom_singles/8-instr_effect.gb", D, A, Expect::Pass, ""},
};
// clang-format on

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.path << " on " << rom_runner::model_name(c.model); }

// Builds the last part of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates. "mooneye/acceptance/bits/reg_f.gb" becomes
// "mooneye_acceptance_bits_reg_f_" plus the model's name. Two paths on the same model that differ
// only in punctuation would collide.
std::string case_name(const testing::TestParamInfo<RomCase>& info) {
    std::string s = info.param.path;
    // The length test comes first because size() is unsigned: for a shorter string size() - 3
    // would wrap to a huge position and compare would throw. Being strictly greater than 3, it
    // also leaves a bare ".gb" alone instead of emptying it.
    if (s.size() > 3 && s.compare(s.size() - 3, 3, ".gb") == 0) s.resize(s.size() - 3);
    // Works on the characters in place through a reference. The cast to unsigned char is needed
    // because isalnum has undefined behaviour for negative values, which a plain char can hold.
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    // Added after the replacement loop, so the model's name is not filtered and must itself hold
    // only letters, digits and underscores.
    return s + "_" + rom_runner::model_name(info.param.model);
}

// Holds no state of its own; it only ties RomCase to the parameterised tests, so each table row
// runs as a separate test with its own result.
class CpuRoms : public testing::TestWithParam<RomCase> {};

// Runs one table row: start the ROM on its model, rule out a load error, record the outcome, then
// compare the verdict with the row's expectation.
TEST_P(CpuRoms, GivesExpectedVerdict) {
    ROM_RUNNER_REQUIRE_ROMS();
    const RomCase& c = GetParam();
    // 600 frames are about 10 seconds of guest time and 3600 about a minute, at roughly 60 frames
    // a second. The u suffix matters because the limit is chosen at run time: inside braces, a
    // signed int going into an unsigned field would be a narrowing error.
    const auto r = rom_runner::run_rom({c.path, c.model, c.judge, c.judge == R ? 600u : 3600u});
    // Stops here, since without a loaded ROM there is no verdict to judge. Otherwise a Fail row
    // would report the missing file together with its unrelated hardware reason.
    ASSERT_NE(r.verdict, Verdict::LoadError) << r.describe();
    // Stored in GoogleTest's XML or JSON report for passing tests too. It comes before the
    // comparison, so an unexpected verdict is recorded as well.
    RecordProperty("verdict", r.describe());
    // There is no default branch, so a compiler with switch warnings on can point here when Expect
    // gains a value.
    switch (c.expect) {
    case Expect::Pass:
        EXPECT_EQ(r.verdict, Verdict::Passed) << r.describe();
        break;
    // Any failure the ROM reports satisfies the row. Unlike the sound table, no sub-test number is
    // checked, so a ROM that fails for a different reason than the one given still counts as
    // expected.
    case Expect::Fail:
        // The ROM must still reach its own failure verdict: a pass means the
        // table is stale, a hang is a new fault.
        EXPECT_EQ(r.verdict, Verdict::Failed) << r.describe() << "; expected to fail because " << c.reason;
        break;
    }
}

// Checks the runner and not the emulated system: the table tests rely on a missing file giving
// LoadError, not a timeout or a ROM failure.
TEST(RomRunner, MissingRomIsALoadErrorThatNamesThePath) {
    ROM_RUNNER_REQUIRE_ROMS();
    // The limit of one frame keeps the run short even if something were loaded.
    const auto r = rom_runner::run_rom({"no-such-folder/none.gb", Model::Dmg, Judge::Serial, 1});
    // EXPECT rather than ASSERT, so the error text below is checked and shown even when the
    // verdict is wrong.
    EXPECT_EQ(r.verdict, Verdict::LoadError);
    // A substring search, so the message may add a folder in front of the path or words around it.
    EXPECT_NE(r.error.find("no-such-folder/none.gb"), std::string::npos) << r.error;
}

// Makes one test per row, named Table/CpuRoms.GivesExpectedVerdict/ followed by the result of
// case_name. A new row in kCases is picked up here without further changes.
INSTANTIATE_TEST_SUITE_P(Table, CpuRoms, testing::ValuesIn(kCases), case_name);

}  // namespace

// Stands outside the unnamed namespace so that other source files can call it, while the table
// itself stays private. Paths come in table order, and a ROM with a DMG and a CGB row appears
// twice, so a caller that needs each ROM once must remove duplicates.
std::vector<std::string> cpu_rom_table_paths() {
    std::vector<std::string> paths;
    // Each path is copied into a std::string; the model and the expectation are dropped, so a Fail
    // row is listed like any other.
    for (const RomCase& c : kCases) paths.push_back(c.path);
    return paths;
}
