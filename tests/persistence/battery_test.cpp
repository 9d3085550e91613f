/*
 * Checks how battery RAM and cartridge clock data travel between a guest context and its .sav and
 * .rtc files. A test typically plants files in the scratch folder, attaches a cartridge, which
 * loads them, and then inspects the context; destroying the context triggers the automatic save.
 * Wall-clock time is fixed through the options, so clock results are exact. Messages are captured
 * around the attach or the reset, because loading and saving happen inside those calls. A rejected
 * load sets a flag on the context that blocks later saves.
 */
#include <algorithm>
#include <cstring>

#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Vesper_Test";

// The defaults give a clock cartridge with 8192 bytes of RAM. The header title differs from
// kTitle, so a test can tell which of the two names a file was found under.
RomBuilder clock_rom(u8 type = 0x10, u8 ram_code = 0x02) { return RomBuilder(0x8000, type, ram_code).title("CARTNAME"); }

// Replaces the host's wall clock with a fixed time, so the seconds elapsed since a saved record
// are known in advance.
RuntimeOptions at_time(u64 unix_time) {
    RuntimeOptions o = cgb_options();
    o.rtc_override = 1;
    o.rtc_unix_time = unix_time;
    return o;
}

// A context as the start-up code makes it: save title, file callbacks,
// then the image.
CtxPtr attach(const RomBuilder& rom, const RuntimeOptions& o, const char* title = kTitle) {
    CtxPtr ctx(guest_context_create(&o));
    set_save_title(ctx.get(), title);
    const HostCallbacks h = file_callbacks();
    guest_set_host_callbacks(ctx.get(), &h);
    // Loading the image is what reads the .sav and .rtc files, so the title and callbacks must be
    // set by now. Callers that check load messages capture output around attach.
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    return ctx;
}

// Builds a clock record by hand: magic at 0, version at 4, saved time at 8, remainder at 16, live
// registers from 24 and latched ones from 29. Both register sets get the same values, and the
// remaining bytes stay zero. Integers are copied in host byte order.
std::vector<u8> rtc_record(u32 magic, u32 version, u64 unix_time, const u8 regs[5]) {
    std::vector<u8> r(kRtcRecordSize, 0);
    std::memcpy(&r[0], &magic, 4);
    std::memcpy(&r[4], &version, 4);
    std::memcpy(&r[8], &unix_time, 8);
    const u64 remainder = 0xFFFFFFFFull;  // masked to 22 bits on load
    std::memcpy(&r[16], &remainder, 8);
    for (int i = 0; i < 5; ++i) r[24 + i] = r[29 + i] = regs[i];
    return r;
}

bool clock_as_reset(const RtcState& r) {
    const u8 regs[] = {r.s, r.m, r.h, r.dl, r.dh, r.latched_s, r.latched_m, r.latched_h, r.latched_dl, r.latched_dh,
                       r.latch_state};
    for (u8 v : regs)
        if (v) return false;
    // A reset clock is not all zero: it is running, so active must be 1.
    return r.last_time == 0 && r.active == 1;
}

class Battery : public ScratchTest {};

TEST_F(Battery, RamAndClockSurviveARestart) {
    const RomBuilder rom = clock_rom();
    {
        // Both contexts use time 1000, so no seconds pass between save and load and the registers
        // must come back unchanged.
        CtxPtr ctx = attach(rom, at_time(1000));
        ASSERT_EQ(ctx->eram_size, 8192u);
        // The pattern takes all 256 byte values before repeating, so a shifted or partly loaded
        // image shows up.
        for (u64 i = 0; i < ctx->eram_size; ++i) ctx->eram[i] = static_cast<u8>(i * 13);
        // Live and latched registers get different values, so a mix-up between the two sets would
        // be caught.
        ctx->rtc = RtcState{5, 6, 7, 8, 1, 1, 2, 3, 4, 0, 1, 0x2345, 1};
        testing::internal::CaptureStdout();
        // Destroying the context writes both files. It has to happen before the second attach,
        // which reads them.
        ctx.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[ZEPH] Saved battery RAM for 'Vesper_Test'"), std::string::npos) << out;
        EXPECT_NE(out.find("[ZEPH] Saved RTC data for 'Vesper_Test' (serialization v2)"), std::string::npos);
    }
    EXPECT_EQ(fs::file_size(file("Vesper_Test.sav")), 8192u);
    EXPECT_EQ(fs::file_size(file("Vesper_Test.rtc")), kRtcRecordSize);

    testing::internal::CaptureStdout();
    CtxPtr ctx = attach(rom, at_time(1000));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZEPH] Loaded battery RAM for 'Vesper_Test'"), std::string::npos) << out;
    EXPECT_NE(out.find("[ZEPH] Loaded RTC data for 'Vesper_Test' (serialization v2)"), std::string::npos);
    for (u64 i = 0; i < ctx->eram_size; ++i) ASSERT_EQ(ctx->eram[i], static_cast<u8>(i * 13)) << i;
    EXPECT_EQ(ctx->rtc.s, 5);
    EXPECT_EQ(ctx->rtc.dh, 1);
    EXPECT_EQ(ctx->rtc.latched_m, 2);
    EXPECT_EQ(ctx->rtc.latch_state, 1);
    EXPECT_EQ(ctx->rtc.last_time, 0x2345u);
    EXPECT_EQ(ctx->persistence_rejected, 0);
}

TEST_F(Battery, ClockAdvancesByWallClockSeconds) {
    const RomBuilder rom = clock_rom();
    const u8 running[5] = {0, 0, 0, 0, 0};
    const u8 halted[5] = {0, 0, 0, 0, 0x40};
    struct Case {
        const char* what;
        const u8* regs;
        u64 saved;
        // 90061 seconds is 86400 + 3600 + 60 + 1, which moves the day, hour, minute and second by
        // one each. The other rows must leave the registers alone: the halt bit 0x40 is set, no
        // save time is known, or the clock went backwards.
        u64 now;
        u8 s, m, h, dl;
    } cases[] = {
        {"1d 1h 1m 1s later", running, 5000, 5000 + 90061, 1, 1, 1, 1},
        {"halted clock stays", halted, 5000, 5000 + 90061, 0, 0, 0, 0},
        {"saved time 0 stays", running, 0, 90061, 0, 0, 0, 0},
        {"earlier wall clock stays", running, 5000, 4000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        write_file(file("Vesper_Test.rtc"), rtc_record(kRtcMagic, 2, c.saved, c.regs));
        CtxPtr ctx = attach(rom, at_time(c.now));
        EXPECT_EQ(ctx->rtc.s, c.s) << c.what;
        EXPECT_EQ(ctx->rtc.m, c.m) << c.what;
        EXPECT_EQ(ctx->rtc.h, c.h) << c.what;
        EXPECT_EQ(ctx->rtc.dl, c.dl) << c.what;
        // The record's remainder of 0xFFFFFFFF is cut to its low 22 bits, and catching up whole
        // seconds does not disturb it.
        EXPECT_EQ(ctx->rtc.last_time, 0x3FFFFFu) << c.what;
        // The record built here sets no active flag; a loaded clock's running state follows from
        // the halt bit in the day-high register.
        EXPECT_EQ(ctx->rtc.active, (c.regs[4] & 0x40) ? 0 : 1) << c.what;
        ctx->persistence_rejected = 1;  // keep the fixture file
        // With the flag set, the reset reports a suppressed save on stderr; capturing it keeps the
        // test log quiet.
        testing::internal::CaptureStderr();
        ctx.reset();
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(Battery, AdvanceSecondsCarriesIntoDaysAndKeepsCarry) {
    CtxPtr ctx(guest_context_create(nullptr));
    RtcState& r = ctx->rtc;
    r = RtcState{};
    // The day is dl plus 256 when bit 0 of dh is set, here 255 + 256 = 511, the highest that fits
    // in nine bits.
    r.s = 59; r.m = 59; r.h = 23; r.dl = 0xFF; r.dh = 0x01;  // day 511, last second
    rtc_advance_seconds(ctx.get(), 1);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(r.m, 0);
    EXPECT_EQ(r.h, 0);
    EXPECT_EQ(r.dl, 0);
    // Day 512 wraps to 0: the ninth day bit clears and bit 7, the day carry, is set.
    EXPECT_EQ(r.dh, 0x80);
    // An advance also copies the live registers into the latched ones.
    EXPECT_EQ(r.latched_dh, 0x80);
    EXPECT_EQ(r.active, 1);
    rtc_advance_seconds(ctx.get(), 86400);
    EXPECT_EQ(r.dl, 1);
    EXPECT_EQ(r.dh, 0x80) << "carry stays set";
    // Sets the halt bit directly, as a guest write could. The advance must keep it and bring
    // active into line.
    r.dh |= 0x40;
    rtc_advance_seconds(ctx.get(), 5);
    EXPECT_EQ(r.dh & 0x40, 0x40);
    EXPECT_EQ(r.active, 0);
    // Advancing by zero must leave the whole structure untouched, so it is compared byte for byte.
    const RtcState before = r;
    rtc_advance_seconds(ctx.get(), 0);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);
}

// The advance done in exact arithmetic, for sums that do not fit 64 bits.
RtcState advance_exactly(RtcState r, u64 n) {
    using wide = unsigned __int128;
    // Each unit keeps its remainder and passes the quotient up. For 63 s, 63 min, 31 h, day 511
    // plus one second: 64 leaves 4 and carries 1, minutes 64 leave 4 and carry 1, hours 32 leave 8
    // and carry 1, and day 512 wraps to 0 with the carry bit set.
    wide total = static_cast<wide>(r.s) + n;
    r.s = static_cast<u8>(total % 60);
    total = r.m + total / 60;
    r.m = static_cast<u8>(total % 60);
    total = r.h + total / 60;
    r.h = static_cast<u8>(total % 24);
    const wide day = static_cast<wide>(r.dh & 1) * 256 + r.dl + total / 24;
    r.dl = static_cast<u8>(day % 256);
    // Takes bit 8 of the day, keeps the halt bit, and sets the carry on overflow or if it was
    // already set. The old dh is needed here, so it is overwritten last.
    r.dh = static_cast<u8>(((day >> 8) & 1) | (r.dh & 0x40) | ((day >= 512 || (r.dh & 0x80)) ? 0x80 : 0));
    return r;
}

// The rows cover out-of-range registers, sums beyond 64 bits, a carry already set, and 511 days
// exactly, the largest span from zero that sets no carry. A row with the halt bit still moves
// forward, because the advance itself does not stop for a halted clock.
TEST_F(Battery, AdvanceSecondsMatchesExactArithmetic) {
    struct Case {
        u8 s, m, h, dl, dh;
        u64 n;
    } cases[] = {
        {0, 0, 0, 0, 0, 90061},
        {63, 63, 31, 0xFF, 0x01, 1},          // registers a guest wrote out of range
        {255, 255, 255, 0xFF, 0x41, 3599},
        {200, 0, 0, 0, 0, ~0ull},             // s + n passes 2^64
        {255, 255, 255, 0xFF, 0x81, ~0ull - 100},
        {0, 0, 0, 0, 0, 511ull * 86400},
    };
    CtxPtr ctx(guest_context_create(nullptr));
    for (const Case& c : cases) {
        RtcState start{};
        start.s = c.s; start.m = c.m; start.h = c.h; start.dl = c.dl; start.dh = c.dh;
        ctx->rtc = start;
        rtc_advance_seconds(ctx.get(), c.n);
        const RtcState want = advance_exactly(start, c.n);
        const RtcState& got = ctx->rtc;
        const std::string what = std::to_string(c.s) + " + " + std::to_string(c.n);
        EXPECT_EQ(got.s, want.s) << what;
        EXPECT_EQ(got.m, want.m) << what;
        EXPECT_EQ(got.h, want.h) << what;
        EXPECT_EQ(got.dl, want.dl) << what;
        EXPECT_EQ(got.dh, want.dh) << what;
        // The latched copies are compared with the same expected values, since an advance
        // refreshes them too.
        EXPECT_EQ(got.latched_s, want.s) << what;
        EXPECT_EQ(got.latched_dh, want.dh) << what;
    }
}

TEST_F(Battery, RejectedFilesAreKeptAndNeverOverwritten) {
    const RomBuilder rom = clock_rom();
    const u8 regs[5] = {1, 2, 3, 4, 0};
    struct Case {
        const char* what;
        const char* file;
        std::vector<u8> bytes;
        const char* message;
    } cases[] = {
        {"battery one byte short", "Vesper_Test.sav", std::vector<u8>(8191, 0xAA),
         "[ZEPH] Rejected battery RAM '"},
        {"battery one byte long", "Vesper_Test.sav", std::vector<u8>(8193, 0xAA), "[ZEPH] Rejected battery RAM '"},
        {"clock 39 bytes", "Vesper_Test.rtc", std::vector<u8>(39, 0), "[ZEPH] Rejected RTC data '"},
        {"clock version 3", "Vesper_Test.rtc", rtc_record(kRtcMagic, 3, 1, regs),
         "[ZEPH] Rejected RTC data for 'Vesper_Test': unsupported magic or version"},
        {"clock bad magic", "Vesper_Test.rtc", rtc_record(0x12345678, 2, 1, regs),
         "[ZEPH] Rejected RTC data for 'Vesper_Test': unsupported magic or version"},
    };
    for (const Case& c : cases) {
        // Both files go first, so the one written next is the only possible cause of a rejection.
        fs::remove(file("Vesper_Test.sav"));
        fs::remove(file("Vesper_Test.rtc"));
        write_file(file(c.file), c.bytes);
        testing::internal::CaptureStderr();
        CtxPtr ctx = attach(rom, at_time(100));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(ctx->persistence_rejected, 1) << c.what;
        // Holds for the battery cases too: with no clock file present, the clock keeps its reset
        // state.
        EXPECT_TRUE(clock_as_reset(ctx->rtc)) << c.what;
        if (std::string(c.file).ends_with(".sav")) {
            EXPECT_NE(err.find("expected exactly 8192 bytes"), std::string::npos) << c.what;
            EXPECT_TRUE(std::all_of(ctx->eram, ctx->eram + ctx->eram_size, [](u8 b) { return b == 0; })) << c.what;
        }
        // Changes the RAM so that a save which slipped through would alter the file and fail the
        // comparison below.
        ctx->eram[0] = 0x77;
        testing::internal::CaptureStderr();
        // Covers both ways to save: this direct call is refused, and the reset below suppresses
        // the automatic one. Each has its own message.
        EXPECT_FALSE(save_battery_ram(ctx.get(), ctx->eram, ctx->eram_size));
        ctx.reset();
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Refusing to overwrite persistence after a rejected load"), std::string::npos) << c.what;
        EXPECT_NE(err.find("Automatic persistence save suppressed"), std::string::npos) << c.what;
        EXPECT_EQ(read_file(file(c.file)), c.bytes) << c.what;
        // In the clock cases no .sav may appear either, although the battery RAM was not the
        // rejected part: one flag blocks both files.
        EXPECT_EQ(fs::exists(file("Vesper_Test.sav")), std::string(c.file).ends_with(".sav")) << c.what;
    }
}

TEST_F(Battery, ClockVersion1ReadLikeVersion2) {
    const u8 regs[5] = {9, 0, 0, 0, 0};
    // A saved time of 0 means no elapsed time is added, so the seconds register must still read 9
    // at time 100.
    write_file(file("Vesper_Test.rtc"), rtc_record(kRtcMagic, 1, 0, regs));
    testing::internal::CaptureStdout();
    CtxPtr ctx = attach(clock_rom(), at_time(100));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZEPH] Loaded RTC data for 'Vesper_Test' (serialization v1)"), std::string::npos) << out;
    EXPECT_EQ(ctx->rtc.s, 9);
}

TEST_F(Battery, LegacyTitleFallbackLoadsAndNextSaveUsesSaveTitle) {
    std::vector<u8> ram(8192, 0x3C);
    write_file(file("CARTNAME.sav"), ram);
    const u8 regs[5] = {30, 0, 0, 0, 0};
    write_file(file("CARTNAME.rtc"), rtc_record(kRtcMagic, 2, 0, regs));
    testing::internal::CaptureStdout();
    // Nothing exists under the save title, so the load falls back to the title in the cartridge
    // header.
    CtxPtr ctx = attach(clock_rom(), at_time(100));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZEPH] Loaded battery RAM for 'CARTNAME' via legacy title fallback"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[ZEPH] Loaded RTC data for 'CARTNAME' via legacy title fallback"), std::string::npos);
    EXPECT_EQ(ctx->eram[100], 0x3C);
    EXPECT_EQ(ctx->rtc.s, 30);
    testing::internal::CaptureStdout();
    ctx.reset();
    testing::internal::GetCapturedStdout();
    // The RAM was not changed, so the file saved under the new name must equal the old one byte
    // for byte.
    EXPECT_EQ(read_file(file("Vesper_Test.sav")), ram);
    EXPECT_TRUE(fs::exists(file("Vesper_Test.rtc")));
}

TEST_F(Battery, EmptySaveTitleUsesCartridgeTitleWithoutFallback) {
    std::vector<u8> ram(8192, 0x11);
    write_file(file("CARTNAME.sav"), ram);
    testing::internal::CaptureStdout();
    CtxPtr ctx = attach(clock_rom(), at_time(100), "");
    const std::string out = testing::internal::GetCapturedStdout();
    // The newline right after the quoted name matters: a load by fallback would print more text
    // there and not match.
    EXPECT_NE(out.find("[ZEPH] Loaded battery RAM for 'CARTNAME'\n"), std::string::npos) << out;
}

TEST_F(Battery, IgnoreFlagSkipsClockLoad) {
    const u8 regs[5] = {44, 0, 0, 0, 0};
    write_file(file("Vesper_Test.rtc"), rtc_record(kRtcMagic, 2, 0, regs));
    RuntimeOptions o = at_time(100);
    o.ignore_rtc_persistence = 1;
    testing::internal::CaptureStdout();
    CtxPtr ctx = attach(clock_rom(), o);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZEPH] RTC persistence load explicitly ignored\n"), std::string::npos) << out;
    // The file holds 44 seconds, so 0 shows that it was not applied.
    EXPECT_EQ(ctx->rtc.s, 0);
}

TEST_F(Battery, ClockCartridgeWithoutRamKeepsNoFiles) {
    const u8 regs[5] = {44, 0, 0, 0, 0};
    write_file(file("Vesper_Test.rtc"), rtc_record(kRtcMagic, 2, 0, regs));
    // A clock cartridge with RAM code 0 has no external RAM. The valid clock record on disk is
    // then not loaded, and an explicit save returns false.
    CtxPtr ctx = attach(clock_rom(0x0F, 0x00), at_time(100));
    EXPECT_EQ(ctx->eram_size, 0u);
    EXPECT_EQ(ctx->rtc.s, 0);
    EXPECT_FALSE(persistence_save(ctx.get()));
    ctx.reset();
    EXPECT_FALSE(fs::exists(file("Vesper_Test.sav")));
}

TEST_F(Battery, FailedSaveReportsAndKeepsOldFile) {
    CtxPtr ctx = attach(clock_rom(0x03, 0x02), at_time(100));  // MBC1 with battery
    // Written after attach, so the context never loaded these bytes. Finding them intact later
    // proves that the failed save did not touch the target.
    write_file(file("Vesper_Test.sav"), std::vector<u8>(8192, 1));
    fs::create_directory(file("Vesper_Test.sav.tmp-v1"));  // the stage cannot be created
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(persistence_save(ctx.get()));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZEPH] Failed to save battery RAM for 'Vesper_Test'"), std::string::npos) << out;
    EXPECT_NE(err.find("could not stage"), std::string::npos) << err;
    EXPECT_EQ(read_file(file("Vesper_Test.sav")), std::vector<u8>(8192, 1));
    // Frees the stage name before the context goes out of scope and makes its automatic save.
    fs::remove(file("Vesper_Test.sav.tmp-v1"));
}

// Without host callbacks the runtime has no route to the files: the RAM stays zero although a
// valid .sav exists, and destroying the context does not overwrite that file.
TEST_F(Battery, NoCallbacksNoFiles) {
    write_file(file("Vesper_Test.sav"), std::vector<u8>(8192, 0x42));
    RuntimeOptions o = cgb_options();
    CtxPtr ctx(guest_context_create(&o));
    set_save_title(ctx.get(), kTitle);
    const RomBuilder rom = clock_rom();
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    EXPECT_EQ(ctx->eram[0], 0);
    ctx.reset();
    EXPECT_EQ(read_file(file("Vesper_Test.sav")), std::vector<u8>(8192, 0x42));
}

}  // namespace
