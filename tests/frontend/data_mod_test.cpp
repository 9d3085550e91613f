/*
 * Builds small binary patch files in memory, writes them to a scratch folder and activates them on
 * a guest context, then checks the status and the bytes the guest reads. ModFile assembles the
 * bytes, the DataMod fixture holds one image that is both loaded into the context and hashed into
 * the file, and the cases then spoil one field at a time. An image must be loaded before
 * activation, since the file is matched against its size, digest and original bytes. A refused
 * file leaves the context with no patches, even if an earlier file was active.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "cli_runner.h"
#include "core/bus.h"
#include "core/guest_context.h"
#include "frontend/entry/data_mod.h"
#include "frontend/entry/sha256.h"
#include "support/rom_builder.h"

namespace fs = std::filesystem;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed create never reaches
// guest_context_destroy.
struct CtxDeleter {
    void operator()(GuestContext* c) const { guest_context_destroy(c); }
};
using CtxPtr = std::unique_ptr<GuestContext, CtxDeleter>;

// One patch. The file stores a single length, taken from expected, so both vectors must have the
// same size or every later field is read from the wrong place.
struct Entry {
    u32 offset;
    std::vector<u8> expected;
    std::vector<u8> replacement;
};

// Appends x lowest byte first, whatever the host's byte order: 92 becomes 5C 00 00 00.
void put32(std::vector<u8>& v, u32 x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<u8>(x >> (8 * i)));
}

// A data-mod file for the image, with fields a test may then spoil.
struct ModFile {
    std::vector<u8> image;
    std::vector<Entry> entries;
    u32 version = 1, header_size = 92;
    // Writes the magic (bytes 0-7), version (8), header size (12), 64-bit image size (16), SHA-256
    // of the image (24), a 32-byte identifier (56) and the entry count (88), 92 bytes in all. Each
    // entry follows as offset, length, expected bytes and replacement bytes, so the first entry's
    // offset is at 92 and its length at 96. The refusal cases spoil bytes by these positions.
    // Nothing is checked here, so bad entries are written as given.
    std::vector<u8> build() const {
        std::vector<u8> v = {'G', 'B', 'D', 'M', 'O', 'D', '1', 0};
        put32(v, version);
        put32(v, header_size);
        const u64 size = image.size();
        put32(v, static_cast<u32>(size));
        put32(v, static_cast<u32>(size >> 32));
        u8 digest[32];
        sha256(image.data(), image.size(), digest);
        v.insert(v.end(), digest, digest + 32);
        for (int i = 0; i < 32; ++i) v.push_back(static_cast<u8>(0xA0 + i));
        put32(v, static_cast<u32>(entries.size()));
        for (const Entry& e : entries) {
            put32(v, e.offset);
            put32(v, static_cast<u32>(e.expected.size()));
            v.insert(v.end(), e.expected.begin(), e.expected.end());
            v.insert(v.end(), e.replacement.begin(), e.replacement.end());
        }
        return v;
    }
    // An entry whose expected bytes are the image's own.
    ModFile& patch(u32 offset, std::vector<u8> replacement) {
        // The range must lie inside the image, or the iterators run past its end; cases that need
        // a bad range push an entry directly. This copy must also come before the move below,
        // which may empty replacement.
        std::vector<u8> expected(image.begin() + offset, image.begin() + offset + replacement.size());
        entries.push_back({offset, expected, std::move(replacement)});
        return *this;
    }
};

class DataMod : public testing::Test {
protected:
    std::vector<u8> image = RomBuilder(0x8000).tag_banks().bytes;
    CtxPtr ctx;
    fs::path dir;
    void SetUp() override {
        // Neighbouring bytes differ by 7, so a read that is off by one offset shows up as a wrong
        // value.
        for (size_t i = 0x150; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7);
        ctx.reset(guest_context_create(nullptr));
        ASSERT_TRUE(ctx);
        ASSERT_TRUE(guest_context_load_rom(ctx.get(), image.data(), image.size()));
        dir = fresh_folder(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    ModFile mod() const { return ModFile{image, {}}; }
    // Reuses one file name, so each call overwrites the file of the call before.
    DataModStatus activate(const std::vector<u8>& bytes) {
        const fs::path p = dir / "test.gbdmod";
        write_bytes(p, bytes);
        return data_mod_activate(ctx.get(), p.c_str());
    }
};

TEST_F(DataMod, PatchedByteIsSeenByBusAndImageStaysUnchanged) {
    ASSERT_EQ(activate(mod().patch(0x100, {0xAB}).build()), DATA_MOD_OK);
    EXPECT_EQ(data_mod_entry_count(ctx.get()), 1u);
    EXPECT_EQ(mem_read8(ctx.get(), 0x0100), 0xAB);
    EXPECT_EQ(mem_read8(ctx.get(), 0x0101), image[0x101]);
    // The last argument picks the view: true gives the image's own byte, false the patched one.
    // The loaded image itself is never written, as the next check on ctx->rom shows.
    EXPECT_EQ(rom_read_patched(ctx.get(), 0x100, true), image[0x100]);
    EXPECT_EQ(ctx->rom[0x100], image[0x100]);
    EXPECT_EQ(std::memcmp(ctx->data_mod->identifier, "\xA0\xA1\xA2", 3), 0);
}

TEST_F(DataMod, AcceptedShapes) {
    // A one-byte patch here ends exactly at the image's end, the highest range that is still
    // accepted.
    const u32 last = static_cast<u32>(image.size() - 1);
    EXPECT_EQ(activate(mod().patch(last, {1}).build()), DATA_MOD_OK);
    EXPECT_EQ(activate(mod().patch(0x200, {1, 2}).patch(0x202, {3}).build()), DATA_MOD_OK);  // touching
    // The count is 2, not 3: a new activation replaces the earlier data mod and does not add to
    // it.
    EXPECT_EQ(data_mod_entry_count(ctx.get()), 2u);
}

TEST_F(DataMod, RefusalsLeaveNoDataMod) {
    const u32 size = static_cast<u32>(image.size());
    // Each make gets its own ModFile copy and spoils one thing, so the status can be traced to it.
    // With the first length byte at 96, writing 0 and 0x40 there claims 0x4000 bytes in a 102-byte
    // file; 0x01 and 0x10 at 88 claim 4097 entries. In the digest case the size and the patched
    // byte still match, so only the hash can refuse it.
    const struct {
        const char* what;
        std::function<std::vector<u8>(ModFile)> make;
        DataModStatus status;
    } cases[] = {
        {"version 2", [](ModFile m) { m.version = 2; return m.patch(0x100, {1}).build(); }, DATA_MOD_ABI_MISMATCH},
        {"header size 96", [](ModFile m) { m.header_size = 96; return m.patch(0x100, {1}).build(); },
         DATA_MOD_INVALID_ARTIFACT},
        {"bad magic", [](ModFile m) { auto v = m.patch(0x100, {1}).build(); v[6] = '2'; return v; },
         DATA_MOD_INVALID_ARTIFACT},
        {"short header", [](ModFile m) { auto v = m.patch(0x100, {1}).build(); v.resize(91); return v; },
         DATA_MOD_INVALID_ARTIFACT},
        {"no entries", [](ModFile m) { return m.build(); }, DATA_MOD_INVALID_ARTIFACT},
        {"4097 entries", [](ModFile m) { auto v = m.patch(0x100, {1}).build(); v[88] = 0x01; v[89] = 0x10; return v; },
         DATA_MOD_INVALID_ARTIFACT},
        {"other image size", [](ModFile m) { m.image.push_back(0); return m.patch(0x100, {1}).build(); },
         DATA_MOD_ROM_MISMATCH},
        {"other image digest", [](ModFile m) { m.image[0x7000] ^= 1; return m.patch(0x100, {1}).build(); },
         DATA_MOD_ROM_MISMATCH},
        {"expected bytes differ", [](ModFile m) { m.patch(0x100, {1}); m.entries[0].expected[0] ^= 1; return m.build(); },
         DATA_MOD_SOURCE_MISMATCH},
        {"trailing byte", [](ModFile m) { auto v = m.patch(0x100, {1}).build(); v.push_back(0); return v; },
         DATA_MOD_INVALID_ARTIFACT},
        {"short entry", [](ModFile m) { auto v = m.patch(0x100, {1, 2, 3}).build(); v.pop_back(); return v; },
         DATA_MOD_INVALID_ARTIFACT},
        {"short entry head", [](ModFile m) { auto v = m.patch(0x100, {1}).build(); v.resize(95); return v; },
         DATA_MOD_INVALID_ARTIFACT},
        {"overlapping", [](ModFile m) { return m.patch(0x200, {1, 2}).patch(0x201, {3}).build(); },
         DATA_MOD_INVALID_ARTIFACT},
        {"descending", [](ModFile m) { return m.patch(0x300, {1}).patch(0x200, {3}).build(); },
         DATA_MOD_INVALID_ARTIFACT},
        {"past the end",
         [size](ModFile m) { m.entries.push_back({size - 1, {0, 0}, {1, 1}}); return m.build(); },
         DATA_MOD_INVALID_ARTIFACT},
        {"zero length", [](ModFile m) { m.entries.push_back({0x100, {}, {}}); return m.build(); },
         DATA_MOD_INVALID_ARTIFACT},
        // A huge length in a tiny file is refused before anything is allocated.
        {"length beyond the file",
         [](ModFile m) { auto v = m.patch(0x100, {1}).build(); v[96] = 0; v[97] = 0x40; return v; },
         DATA_MOD_INVALID_ARTIFACT},
    };
    for (const auto& c : cases) {
        // A good mod goes in first, so the null check below proves that a refusal removes it. Its
        // patch at 0x400 would read 9, while the image's own byte there is 0x400 * 7 cut to 8
        // bits, which is 0.
        ASSERT_EQ(activate(mod().patch(0x400, {9}).build()), DATA_MOD_OK);
        EXPECT_EQ(activate(c.make(mod())), c.status) << c.what;
        EXPECT_EQ(ctx->data_mod, nullptr) << c.what;
        EXPECT_EQ(rom_read_patched(ctx.get(), 0x400, false), image[0x400]) << c.what;
    }
}

TEST_F(DataMod, ArgumentAndFileErrors) {
    EXPECT_EQ(data_mod_activate(nullptr, "x"), DATA_MOD_INVALID_ARGUMENT);
    EXPECT_EQ(data_mod_activate(ctx.get(), nullptr), DATA_MOD_INVALID_ARGUMENT);
    EXPECT_EQ(data_mod_activate(ctx.get(), ""), DATA_MOD_INVALID_ARGUMENT);
    EXPECT_EQ(data_mod_activate(ctx.get(), (dir / "missing").c_str()), DATA_MOD_IO_ERROR);
    // This context has no image to match a file against, which counts as a bad argument and not as
    // a file error.
    CtxPtr bare(guest_context_create(nullptr));
    EXPECT_EQ(data_mod_activate(bare.get(), "x"), DATA_MOD_INVALID_ARGUMENT);
}

// A FIFO or a link to /dev/zero in a mod's place: refused at once with a
// message, nothing installed.
TEST_F(DataMod, FilesThatAreNotRegularAreRefusedWithoutBlocking) {
    const fs::path fifo = dir / "fifo.mod";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.mod");
    // Opening a FIFO that has no writer can block, and /dev/zero never reaches an end. The alarm
    // kills the test program after 20 seconds if either happens, and is cancelled after each path.
    for (const fs::path& p : {fifo, dir / "zero.mod"}) {
        ::alarm(20);
        testing::internal::CaptureStderr();
        EXPECT_EQ(data_mod_activate(ctx.get(), p.c_str()), DATA_MOD_IO_ERROR);
        const std::string err = testing::internal::GetCapturedStderr();
        ::alarm(0);
        EXPECT_EQ(err, "[DataMod] Cannot read '" + p.string() + "': not a regular file\n");
        EXPECT_EQ(ctx->data_mod, nullptr);
    }
}

TEST_F(DataMod, StatusNames) {
    const char* names[] = {"ok", "invalid argument", "I/O error", "invalid artifact", "ABI mismatch",
                           "ROM mismatch", "source byte mismatch", "out of memory", "unknown"};
    // Pins each status number to its name, 0 to 7 in this order; 8 and 1000 both give "unknown".
    for (u32 i = 0; i < 9; ++i) EXPECT_STREQ(data_mod_status_name(i), names[i]);
    EXPECT_STREQ(data_mod_status_name(1000), "unknown");
}

TEST_F(DataMod, LoadingAnImageDropsTheDataMod) {
    ASSERT_EQ(activate(mod().patch(0x100, {1}).build()), DATA_MOD_OK);
    // Even the same bytes loaded again drop the mod, so it has to be activated once more after
    // each load.
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), image.data(), image.size()));
    EXPECT_EQ(ctx->data_mod, nullptr);
    EXPECT_EQ(data_mod_entry_count(ctx.get()), 0u);
}

// Many scattered patches: every offset must read as a plain overlay would.
TEST_F(DataMod, LookupAgreesWithPlainOverlayEverywhere) {
    ModFile m = mod();
    std::mt19937 rng(7);
    std::vector<u8> overlay = image;
    u32 at = 3;
    while (m.entries.size() < 500) {
        // Lengths run from 1 to 20 and gaps from 0 to 39, so some entries may touch but none
        // overlap, and offsets only rise, as activation demands. The fixed seed repeats the same
        // layout on each run.
        const u32 len = 1 + rng() % 20;
        if (at + len > image.size()) break;
        std::vector<u8> rep(len);
        for (u8& b : rep) b = static_cast<u8>(rng());
        std::copy(rep.begin(), rep.end(), overlay.begin() + at);
        m.patch(at, rep);
        at += len + rng() % 40;
    }
    ASSERT_EQ(activate(m.build()), DATA_MOD_OK);
    for (u64 i = 0; i < image.size(); ++i) ASSERT_EQ(rom_read_patched(ctx.get(), i, false), overlay[i]) << i;
    // Past the image's end, or without a context, a read gives 0xFF.
    EXPECT_EQ(rom_read_patched(ctx.get(), image.size(), false), 0xFF);
    EXPECT_EQ(rom_read_patched(nullptr, 0, false), 0xFF);
}

TEST(DataModLimits, ByteTotalAndEntryCountAtTheirLimits) {
    std::vector<u8> image = RomBuilder(0x200000).bytes;
    CtxPtr ctx(guest_context_create(nullptr));
    ASSERT_TRUE(guest_context_load_rom(ctx.get(), image.data(), image.size()));
    const fs::path dir = fresh_folder("DataModLimits");
    auto activate = [&](const ModFile& m) {
        write_bytes(dir / "m", m.build());
        return data_mod_activate(ctx.get(), (dir / "m").c_str());
    };
    ModFile full{image, {}};
    // 4096 entries of 256 bytes make 1048576 replacement bytes, so both limits are met exactly,
    // with each entry touching the next.
    for (u32 i = 0; i < 4096; ++i) full.patch(i * 256, std::vector<u8>(256, 0x5A));
    EXPECT_EQ(activate(full), DATA_MOD_OK);
    EXPECT_EQ(data_mod_entry_count(ctx.get()), 4096u);

    ModFile one_more = full;
    // The added byte is the image's own, so the source check would pass; only the total, now
    // 1048577, is over the limit.
    one_more.entries.back().expected.push_back(image[4096 * 256]);
    one_more.entries.back().replacement.push_back(0);
    EXPECT_EQ(activate(one_more), DATA_MOD_INVALID_ARTIFACT);

    ModFile big_first{image, {}};
    // The same total in a single entry, so the limit must hold for the first entry as well as for
    // a running sum.
    big_first.patch(0, std::vector<u8>(1048577, 1));
    EXPECT_EQ(activate(big_first), DATA_MOD_INVALID_ARTIFACT);
    EXPECT_EQ(ctx->data_mod, nullptr);
}

}  // namespace
