// The translator's instruction table, tracer and code generator on small
// synthetic images.
#include <gtest/gtest.h>

#include <string>

#include "codegen.h"
#include "sm83_table.h"
#include "support/rom_builder.h"
#include "tracer.h"

namespace {

using translator::Image;

Image image_of(const RomBuilder& rom) { return Image{rom.bytes}; }

// The table is checked against an independent copy of the lengths, so a wrong entry shows up by
// opcode. The strings are indexed by high and low nibble: 0xCB is row 12, column 11, which holds
// '2', so the CB prefix counts as a two-byte instruction together with the byte after it. 0xD3 is
// row 13, column 3, a '-', and only its kind is checked.
TEST(InstructionTable, LengthsAndCyclesOfEveryOpcode) {
    // Row per high nibble; '-' marks the undefined opcodes.
    const char* const lengths[16] = {
        "1311112131111121", "2311112121111121", "2311112121111121", "2311112121111121",
        "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
        "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
        "1133312111323321", "113-3121113-3-21", "211--121213---21", "2111-1212131--21",
    };
    for (int op = 0; op < 256; ++op) {
        const char want = lengths[op >> 4][op & 15];
        const sm83::OpInfo& info = sm83::op_info(static_cast<std::uint8_t>(op));
        if (want == '-') {
            EXPECT_EQ(info.kind, sm83::Kind::Undefined) << std::hex << op;
        } else {
            EXPECT_NE(info.kind, sm83::Kind::Undefined) << std::hex << op;
            EXPECT_EQ(info.length, want - '0') << std::hex << op;
        }
    }
    struct Cycles { std::uint8_t op; int cycles, taken; };
    // Counts are clock cycles, four to a machine cycle. The second number is for a condition that
    // holds: JR NZ costs 8 when it falls through and 12 when it jumps, CALL NZ 12 or 24.
    // Instructions without a condition must carry the same number in both fields.
    for (const Cycles& c : {Cycles{0x00, 4, 4}, {0x20, 8, 12}, {0xC2, 12, 16}, {0xC4, 12, 24}, {0xC0, 8, 20},
                            {0xCD, 24, 24}, {0xC9, 16, 16}, {0xFF, 16, 16}, {0x08, 20, 20}, {0x36, 12, 12},
                            {0x34, 12, 12}, {0xE8, 16, 16}, {0xF8, 12, 12}, {0xE9, 4, 4}}) {
        EXPECT_EQ(sm83::op_info(c.op).cycles, c.cycles) << std::hex << int(c.op);
        EXPECT_EQ(sm83::op_info(c.op).cycles_taken, c.taken) << std::hex << int(c.op);
    }
    // These counts include the fetch of the CB prefix. BIT on (HL) only reads memory, while RES
    // must also write the byte back, hence 12 against 16.
    EXPECT_EQ(sm83::cb_info(0x46).cycles, 12);  // BIT 0,(HL)
    EXPECT_EQ(sm83::cb_info(0x86).cycles, 16);  // RES 0,(HL)
    EXPECT_EQ(sm83::cb_info(0x11).cycles, 8);
}

TEST(InstructionTable, Disassembly) {
    // The JR displacement is signed and counted from the next instruction: 0xFE is -2, so 0x0150 +
    // 2 - 2 gives 0x0150. Absolute operands are stored low byte first, so 34 12 reads as $1234.
    const std::uint8_t jr[2] = {0x20, 0xFE}, ld[3] = {0xFA, 0x34, 0x12}, cb[2] = {0xCB, 0x7E};
    EXPECT_EQ(sm83::disassemble(jr, 0x0150), "JR NZ,$0150");
    EXPECT_EQ(sm83::disassemble(ld, 0), "LD A,($1234)");
    EXPECT_EQ(sm83::disassemble(cb, 0), "BIT 7,(HL)");
}

// Where a JP at 0x0155 into the switchable area goes, after what bank-0 code
// did before it.
struct BankCase {
    const char* what;
    std::vector<u8> prefix;  // at 0x0150
    int bound_unit;          // -1: left to the dispatcher
};

TEST(Tracer, BindsIntoSwitchableBankOnlyWhenKnown) {
    // A bank is known only after a constant A is stored to the bank register. LD A,(HL) makes A
    // unknown, and LD (HL),A may itself hit a bank register, so both lose the binding. MBC1 turns
    // bank 0 into 1, and a store to 0x0000 reaches the RAM enable, which leaves bank 2 mapped.
    // With no store nothing is assumed, even though bank 1 is mapped at reset.
    const BankCase cases[] = {
        {"constant bank store", {0x3E, 0x03, 0xEA, 0x00, 0x20}, 3},
        {"store of an unknown A", {0x7E, 0x00, 0xEA, 0x00, 0x20}, -1},
        {"store through HL after a known store", {0x3E, 0x03, 0xEA, 0x00, 0x20, 0x77}, -1},
        {"bank 0 maps bank 1", {0x3E, 0x00, 0xEA, 0x00, 0x20}, 1},
        {"RAM enable keeps the bank", {0x3E, 0x02, 0xEA, 0x00, 0x20, 0xEA, 0x00, 0x00}, 2},
        {"no store at all", {0x00}, -1},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.what);
        RomBuilder rom(0x10000, 0x01);  // MBC1, 4 banks
        rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
        u16 at = 0x150;
        for (u8 b : c.prefix) rom.bytes[at++] = b;
        // The jump follows the prefix directly, so its address depends on the prefix length:
        // 0x0155 after five bytes, 0x0158 after eight.
        rom.at(at, {0xC3, 0x00, 0x40});
        // Every switchable bank has valid code at the target, so the binding can differ between
        // cases only through what is known about the bank.
        for (int bank = 1; bank < 4; ++bank) rom.code(bank, 0x4000, {0x00, 0xC9});
        const Image img = image_of(rom);
        const auto trace = translator::trace_image(img, {});
        const translator::Instr& jp = trace.units[0].code.at(at);
        const translator::Target t = translator::transfer_target(trace, img, 0, jp);
        EXPECT_EQ(t.unit, c.bound_unit);
        // The jump's own address relies on the known bank: only traced paths may enter it.
        EXPECT_EQ(jp.dispatchable, c.bound_unit < 0);
    }
}

// With two fixed banks, 0x4000 is bank 1 on every path. The jump is therefore bound without a
// store before it and, unlike a jump bound through a known MBC1 bank, may still be entered from
// the dispatcher.
TEST(Tracer, NoControllerMeansBankOneEverywhere) {
    RomBuilder rom(0x8000, 0x00);
    rom.at(0x100, {0x00, 0xC3, 0x00, 0x40});
    rom.code(1, 0x4000, {0x18, 0xFE});
    const Image img = image_of(rom);
    const auto trace = translator::trace_image(img, {});
    const translator::Target t = translator::transfer_target(trace, img, 0, trace.units[0].code.at(0x101));
    EXPECT_EQ(t.unit, 1);
    EXPECT_TRUE(trace.units[0].code.at(0x101).dispatchable);
}

TEST(Tracer, OverlappingDecodingsAndUndefinedBytes) {
    RomBuilder rom(0x8000, 0x00);
    // 0150: LD HL,$C2E1 / 0153: JP NZ,$0151 (into the operand) / 0156: DB $D3
    rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
    // Both decodings of the same bytes must be kept, because the jump's taken path starts at
    // 0x0151 and its fall-through goes to 0x0156. The undefined byte there gets no entry.
    rom.at(0x150, {0x21, 0xE1, 0xC2, 0xC2, 0x51, 0x01, 0xD3});
    const auto trace = translator::trace_image(image_of(rom), {});
    const auto& code = trace.units[0].code;
    ASSERT_TRUE(code.count(0x151));
    EXPECT_EQ(code.at(0x151).bytes[0], 0xE1);  // POP HL
    EXPECT_TRUE(code.count(0x152));            // JP NZ,$51C2 decoded from the operand
    EXPECT_FALSE(code.count(0x156));
}

TEST(Tracer, SwitchableStoreToBankRegistersEndsBlock) {
    RomBuilder rom(0x10000, 0x01);
    rom.at(0x100, {0x00, 0xC3, 0x00, 0x40});
    // The store at 0x4002 replaces the bank it runs from, so the byte at 0x4005 may next be
    // fetched from another bank. The block has to end there and leave the successor to the
    // dispatcher. LD (HL),A at 0x4006 has an address known only at run time, so it needs a check
    // for a store into ROM space.
    rom.code(1, 0x4000, {0x3E, 0x02, 0xEA, 0x00, 0x20, 0x00, 0x77, 0xC9});
    const Image img = image_of(rom);
    // The seed is needed because the jump at 0x0101 reaches 0x4000 with no known bank and so binds
    // to none.
    const auto trace = translator::trace_image(img, {{1, 0x4000}});
    const auto& code = trace.units[1].code;
    EXPECT_TRUE(code.at(0x4002).ends_block);
    EXPECT_EQ(translator::next_target(trace, 1, code.at(0x4002)).unit, -1);
    EXPECT_TRUE(code.count(0x4005)) << "the next address is still an entry";
    EXPECT_TRUE(code.at(0x4006).check_rom_store);
}

TEST(Codegen, IdenticalBanksFoldIntoOneFunction) {
    RomBuilder rom(0x10000, 0x01);
    rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x150, {0x18, 0xFE});
    // The loop is DEC C, JR NZ back to 0x4000, RET. Nothing in it depends on the bank number, so
    // one body serves all three banks, named after the lowest.
    for (int bank = 1; bank < 4; ++bank) rom.code(bank, 0x4000, {0x0D, 0x20, 0xFD, 0xC9});
    const Image img = image_of(rom);
    const auto trace = translator::trace_image(img, {{1, 0x4000}, {2, 0x4000}, {3, 0x4000}});
    const auto t = translator::generate(img, trace);
    const auto& banks = t.dispatch.at(0x4000);
    ASSERT_EQ(banks.size(), 3u);
    EXPECT_EQ(banks.at(1), "tr_b001_4000");
    EXPECT_EQ(banks.at(2), "tr_b001_4000");
    EXPECT_EQ(banks.at(3), "tr_b001_4000");
}

// RET takes its target from the stack, so neither its address nor its bank matters to the
// function.
TEST(Codegen, LoneReturnsOfAllAddressesAndBanksShareOneFunction) {
    RomBuilder rom(0x10000, 0x01);
    rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x150, {0x18, 0xFE});
    rom.at(0x1000, {0xC9});
    rom.code(1, 0x4000, {0xC9});
    rom.code(2, 0x5000, {0xC9});
    const Image img = image_of(rom);
    const auto t = translator::generate(img, translator::trace_image(img, {{0, 0x1000}, {1, 0x4000}, {2, 0x5000}}));
    const std::string& name = t.dispatch.at(0x1000).at(0);
    EXPECT_EQ(t.dispatch.at(0x4000).at(1), name);
    EXPECT_EQ(t.dispatch.at(0x5000).at(2), name);
}

TEST(Tracer, EveryAddressThatDecodesBecomesAnEntry) {
    RomBuilder rom(0x10000, 0x01);  // MBC1, 4 banks of NOPs
    rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
    // Bank 2 is known at this JP, so the ordinary trace at the end of the test reaches 2:4000 but
    // nothing in bank 3.
    rom.at(0x150, {0x3E, 0x02, 0xEA, 0x00, 0x20, 0xC3, 0x00, 0x40});  // a known bank, then into it
    rom.at(0x0800, {0xD3});                // undefined
    rom.at(0x3FFE, {0x00, 0xC3});          // JP nn running past 0x3FFF
    rom.code(2, 0x7FFF, {0x01});           // LD BC,nn running past 0x7FFF
    // Three overlapping instructions start on consecutive bytes, and each must get its own entry.
    rom.code(3, 0x5000, {0x21, 0xE9, 0x18});  // LD HL,nn over JP (HL) and JR
    const Image img = image_of(rom);
    translator::TraceOptions full;
    full.every_address = true;
    const auto trace = translator::trace_image(img, {}, full);
    EXPECT_EQ(trace.units[1].code.size(), 0x4000u);
    // One entry fewer than bank 1: the instruction at 0x7FFF has its operand outside the bank, so
    // it cannot be decoded.
    EXPECT_EQ(trace.units[2].code.size(), 0x3FFFu);
    EXPECT_FALSE(trace.units[2].code.count(0x7FFF));
    const auto& bank0 = trace.units[0].code;
    for (u32 a = 0x0150; a < 0x3FFF; ++a) EXPECT_EQ(bank0.count(static_cast<u16>(a)), a == 0x0800 ? 0u : 1u) << std::hex << a;
    EXPECT_FALSE(bank0.count(0x3FFF));
    EXPECT_EQ(bank0.at(0x0151).bytes[0], 0x02) << "the operand of LD A,2 decodes on its own";
    // This includes the JP at 0x0155, although a known bank store comes before it.
    for (const auto& [address, in] : bank0) ASSERT_TRUE(in.dispatchable) << std::hex << address;
    const auto& bank3 = trace.units[3].code;
    EXPECT_EQ(bank3.at(0x5000).info->kind, sm83::Kind::Normal);
    EXPECT_EQ(bank3.at(0x5001).info->kind, sm83::Kind::JpHl);
    EXPECT_EQ(bank3.at(0x5002).info->kind, sm83::Kind::Jr);
    // Without the option only what the trace reaches is code.
    const auto traced = translator::trace_image(img, {});
    EXPECT_FALSE(traced.units[3].code.count(0x5000));
    EXPECT_TRUE(traced.units[2].code.count(0x4000));
}

TEST(Codegen, FillRestartsOfAllAddressesAndBanksShareOneFunction) {
    RomBuilder rom(0x10000, 0x01);
    // 0xFF is RST $38, which pushes the address after itself. A return address fixed in the shared
    // function would be right for a single entry only.
    for (size_t i = 0x150; i < rom.bytes.size(); ++i) rom.bytes[i] = 0xFF;
    rom.at(0x38, {0xC9});
    rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
    rom.at(0x150, {0x18, 0xFE});
    const Image img = image_of(rom);
    translator::TraceOptions full;
    full.every_address = true;
    const auto t = translator::generate(img, translator::trace_image(img, {}, full));
    const std::string& name = t.dispatch.at(0x1000).at(0);
    EXPECT_EQ(t.dispatch.at(0x4000).at(1), name);
    EXPECT_EQ(t.dispatch.at(0x7FFF).at(3), name);
    EXPECT_EQ(t.dispatch.at(0x1001).at(0), name);
    // More than 65,000 fill bytes are entries here, so a failure to fold them would show at once.
    EXPECT_LT(t.functions.size(), 10u);
}

TEST(Codegen, HookAddressesAreEntriesOfBank13WhateverTheTraceFinds) {
    // Eight banks do not contain bank 13, and its number must not wrap to an existing one (13
    // modulo 8 is 5). With sixteen banks the seeds alone lead there, since the program at 0x0150
    // jumps to itself.
    for (int banks : {8, 16}) {
        SCOPED_TRACE(banks);
        RomBuilder rom(banks * 0x4000, 0x19);  // MBC5
        rom.at(0x100, {0x00, 0xC3, 0x50, 0x01});
        rom.at(0x150, {0x18, 0xFE});
        const Image img = image_of(rom);
        const auto seeds = translator::required_entries(img);
        const auto t = translator::generate(img, translator::trace_image(img, seeds));
        for (u16 pc : {0x5F8E, 0x44E3, 0x49C2}) {
            const auto it = t.dispatch.find(pc);
            if (banks <= 13) {
                EXPECT_EQ(it, t.dispatch.end()) << std::hex << pc;
            } else {
                ASSERT_NE(it, t.dispatch.end()) << std::hex << pc;
                EXPECT_EQ(it->second.size(), 1u);
                EXPECT_TRUE(it->second.count(13));
            }
        }
    }
}

TEST(Seeds, ParsesEntryTraceLinesAndRejectsOthers) {
    std::vector<translator::Seed> seeds;
    std::string error;
    // The bank is decimal and the address hexadecimal. Carriage returns and blank lines are
    // accepted.
    EXPECT_TRUE(translator::parse_seeds("0:0150\n13:5f8e\r\n\n", seeds, error));
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[1].bank, 13);
    EXPECT_EQ(seeds[1].pc, 0x5F8E);
    // In order: no bank, an address that is not hexadecimal, trailing text, a negative bank, and
    // an address wider than 16 bits. The error must name the line, counted from 1.
    for (const char* bad : {"0150\n", "1:zz\n", "1:0150 junk\n", "-1:0150\n", "1:12345\n"}) {
        EXPECT_FALSE(translator::parse_seeds(bad, seeds, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

// The comparison is exact, so the digest must be 64 lower-case hexadecimal digits without
// separators.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(translator::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(translator::sha256_hex({'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
