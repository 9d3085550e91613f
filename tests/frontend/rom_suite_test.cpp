// Public test ROMs run by the testbench from its command line, judged by
// their own verdicts. Each run is bounded by a frame limit and a timeout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"
#include "machine_probe.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const fs::path kRoms = VESPER_ROM_DIR;

class BlarggCpuInstrs : public testing::TestWithParam<const char*> {};

TEST_P(BlarggCpuInstrs, EndsWithPassed) {
    const fs::path rom = kRoms / "blargg/cpu_instrs/individual" / GetParam();
    // A missing ROM skips the test instead of failing it, so the suite still runs where the ROM
    // folder is absent or incomplete.
    if (!fs::exists(rom)) GTEST_SKIP() << rom << " not found";
    REQUIRE_RUNNING_MACHINE();
    const fs::path dir = fresh_folder(std::string("blargg_") + GetParam());
    const CliResult r = run_cli(TESTBENCH_PROGRAM,
                                {"--rom", rom.string(), "--headless", "--serial-stdout", "--stop-on-serial-verdict",
                                 "--limit-frames", "4000"},
                                dir, 300);
    EXPECT_EQ(r.status, 0);
    // Stops the test on short output: with nothing printed, the search below gives npos and substr
    // would throw instead of reporting a failed check.
    ASSERT_GE(r.out.size(), 6u) << r.out;
    // Trailing newlines are passed over, then the last six characters are compared. For
    // "ok\n\nPassed\n" the last other character is at 9, so the text is taken from 4.
    EXPECT_EQ(r.out.substr(r.out.find_last_not_of("\n") - 5, 6), "Passed") << r.out;
}

INSTANTIATE_TEST_SUITE_P(Individual, BlarggCpuInstrs,
                         testing::Values("01-special.gb", "02-interrupts.gb", "03-op_sp_hl.gb", "04-op_r_imm.gb",
                                         "05-op_rp.gb", "06-ld_r_r.gb", "07-jr_jp_call_ret_rst.gb",
                                         "08-misc_instrs.gb", "09-op_r_r.gb", "10-bit_ops.gb", "11-op_a_hl.gb"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the extension goes and dashes are replaced:
                             // "01-special.gb" becomes "rom_01_special".
                             n = n.substr(0, n.find('.'));
                             for (char& c : n) {
                                 if (c == '-') c = '_';
                             }
                             return "rom_" + n;
                         });

// Mooneye ROMs send the Fibonacci bytes 3 5 8 13 21 34 over serial when they pass.
TEST(MooneyeSerial, PrintsTheFibonacciBytes) {
    const fs::path rom = kRoms / "mooneye/acceptance/instr/daa.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << rom << " not found";
    REQUIRE_RUNNING_MACHINE();
    const fs::path dir = fresh_folder("mooneye_daa");
    const CliResult r =
        run_cli(TESTBENCH_PROGRAM, {"--rom", rom.string(), "--headless", "--serial-stdout", "--limit-frames", "600"},
                dir, 300);
    EXPECT_EQ(r.status, 0);
    // The six bytes must stand together, but other output may come before or after them. In hex,
    // 13, 21 and 34 are 0d, 15 and 22.
    EXPECT_THAT(r.out, HasSubstr(std::string("\x03\x05\x08\x0d\x15\x22", 6)));
}

}  // namespace
