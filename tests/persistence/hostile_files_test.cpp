// Files that are not what a reader or writer expects: FIFOs, links to
// devices, links planted at a stage name, folders, full devices. Every run
// here is bounded by an alarm, so a reader that blocks or reads without end
// fails the test instead of hanging it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "core/run_loop.h"
#include "diagnostics/entry_trace.h"
#include "frontend/saves/screenshot.h"
#include "frontend/settings/runtime_prefs.h"
#include "frontend/settings/settings.h"
#include "persistence/file_access.h"
#include "persistence/snapshot.h"
#include "persistence/staged_replace.h"
#include "persistence_support.h"

using namespace persist_test;
namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Kills the test process if a step blocks; cancelled when the scope ends.
struct Deadline {
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    ~Deadline() { ::alarm(0); }
};

class HostileFiles : public ScratchTest {
protected:
    fs::path fifo(const std::string& name) {
        const fs::path p = file(name);
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    fs::path link_to(const std::string& name, const fs::path& target) {
        const fs::path p = file(name);
        fs::create_symlink(target, p);
        return p;
    }
};

// The kinds of thing a reader may meet under a file's name.
enum class Plant { Fifo, LinkToZero, Folder, LinkToFifo };

fs::path plant(HostileFiles& t, const std::string& name, Plant kind, const fs::path& dir) {
    const fs::path p = dir / name;
    switch (kind) {
    case Plant::Fifo: EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
    case Plant::LinkToZero: fs::create_symlink("/dev/zero", p); break;
    case Plant::Folder: fs::create_directory(p); break;
    case Plant::LinkToFifo: {
        const fs::path f = dir / (name + ".fifo");
        EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
        fs::create_symlink(f, p);
        break;
    }
    }
    (void)t;
    return p;
}

const Plant kPlants[] = {Plant::Fifo, Plant::LinkToZero, Plant::Folder, Plant::LinkToFifo};

// The node is still what was planted: nothing replaced it.
bool still_planted(const fs::path& p, Plant kind) {
    std::error_code ec;
    switch (kind) {
    case Plant::Fifo: return fs::is_fifo(fs::symlink_status(p, ec));
    case Plant::Folder: return fs::is_directory(fs::symlink_status(p, ec));
    case Plant::LinkToZero:
    case Plant::LinkToFifo: return fs::is_symlink(fs::symlink_status(p, ec));
    }
    return false;
}

TEST_F(HostileFiles, OpenForReadingRefusesAllButRegularFilesWithoutBlocking) {
    Deadline guard(20);
    write_file(file("small"), {1, 2, 3});
    write_file(file("big"), std::vector<u8>(100, 7));
    struct Case {
        fs::path path;
        u64 cap;
        bool opens;
        const char* reason;
    } cases[] = {
        {file("small"), 3, true, ""},
        {file("big"), 99, false, "file too large"},
        {file("missing"), 100, false, "No such file or directory"},
        {plant(*this, "fifo", Plant::Fifo, dir), 100, false, "not a regular file"},
        {plant(*this, "zero", Plant::LinkToZero, dir), 100, false, "not a regular file"},
        {plant(*this, "folder", Plant::Folder, dir), 100, false, "it is a folder, not a regular file"},
        {plant(*this, "lfifo", Plant::LinkToFifo, dir), 100, false, "not a regular file"},
    };
    for (const Case& c : cases) {
        std::string reason;
        u64 size = 0;
        const int fd = open_regular_read_fd(c.path.c_str(), c.cap, &reason, &size);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0) {
            EXPECT_EQ(size, 3u);
            // Reads block again as usual once the file is known regular.
            u8 b[4];
            EXPECT_EQ(::read(fd, b, sizeof b), 3);
            ::close(fd);
        } else {
            EXPECT_EQ(reason, c.reason) << c.path;
        }
    }
}

TEST_F(HostileFiles, StageIsCreatedFreshAndNeverThroughALink) {
    const fs::path victim = file("victim");
    write_file(victim, {4, 4, 4});
    const fs::path stage = link_to("s.tmp-v1", victim);
    const int fd = open_stage_fd(stage.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_EQ(read_file(victim), (std::vector<u8>{4, 4, 4}));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(stage)));
    EXPECT_EQ(read_text(stage), "x");

    // A stale stage of a killed run is replaced, not appended to.
    write_file(stage, std::vector<u8>(50, 1));
    std::FILE* f = open_stage(stage.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(read_text(stage), "new");
}

// Each staged writer, given a link planted at its stage name: the write
// lands in the target, the link's target is untouched, the target is a
// regular file afterwards and no stage is left.
TEST_F(HostileFiles, PlantedStageLinkIsNeverFollowed) {
    const RomBuilder rom = RomBuilder(0x8000, 0x1B, 0x03).title("LINKS");
    CtxPtr ctx = make_context(rom);
    ASSERT_TRUE(ctx);
    config_fill_defaults(&settings);
    const std::vector<u8> ram(64, 0x5A);
    struct Writer {
        const char* target;
        std::function<bool(const char*)> write;
    } writers[] = {
        {"g.sav", [&](const char* p) { return persist_transaction_v1(p, ram.data(), ram.size(), PERSIST_BATTERY_RAM); }},
        {"g.state", [&](const char* p) { return savestate_write(ctx.get(), p); }},
        {"config.ini", [](const char* p) { return config_save(p); }},
        {"runtime_prefs.ini", [](const char* p) { return runtime_prefs_write_to(p); }},
    };
    const std::vector<u8> victim_bytes = {'k', 'e', 'e', 'p'};
    for (const Writer& w : writers) {
        const fs::path target = file(w.target);
        const fs::path victim = file(std::string(w.target) + ".victim");
        write_file(victim, victim_bytes);
        fs::create_symlink(victim, target.string() + ".tmp-v1");
        CaptureStdout();
        CaptureStderr();
        const bool ok = w.write(target.c_str());
        GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_TRUE(ok) << w.target << ": " << err;
        EXPECT_EQ(read_file(victim), victim_bytes) << w.target;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << w.target;
        EXPECT_GT(fs::file_size(target), 0u) << w.target;
        EXPECT_FALSE(fs::exists(fs::symlink_status(target.string() + ".tmp-v1"))) << w.target;
    }
}

// Stages a killed run left are removed when the file is next read: a file
// or a link (never its target); a folder stays.
TEST_F(HostileFiles, StaleStagesAreCleanedUpAtLoad) {
    const fs::path victim = file("victim");
    write_file(victim, {8, 8});
    write_file(file("Stale.sav.tmp-v1"), std::vector<u8>(10, 1));
    fs::create_symlink(victim, file("Stale.rtc.tmp-v1"));
    write_file(file("config.ini.tmp-v1"), {'x'});
    fs::create_symlink(victim, file("runtime_prefs.ini.tmp-v1"));
    RuntimeOptions o = cgb_options();
    CtxPtr ctx(guest_context_create(&o));
    set_save_title(ctx.get(), "Stale");
    const HostCallbacks h = file_callbacks();
    guest_set_host_callbacks(ctx.get(), &h);
    const RomBuilder rom = RomBuilder(0x8000, 0x10, 0x02).title("STALE");
    CaptureStdout();
    CaptureStderr();
    guest_context_load_rom(ctx.get(), rom.data(), rom.size());
    write_file(file("config.ini"), {});
    (void)config_load_file(file("config.ini").c_str());
    (void)runtime_prefs_read_file(file("runtime_prefs.ini").c_str(), nullptr);
    GetCapturedStdout();
    GetCapturedStderr();
    for (const char* stage : {"Stale.sav.tmp-v1", "Stale.rtc.tmp-v1", "config.ini.tmp-v1", "runtime_prefs.ini.tmp-v1"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(file(stage)))) << stage;
    EXPECT_EQ(read_file(victim), (std::vector<u8>{8, 8}));
}

// config.ini or runtime_prefs.ini that is a FIFO or a link to /dev/zero or
// to a FIFO: refused at once with a message, the defaults are used, and a
// save leaves the node as it is.
TEST_F(HostileFiles, SettingsFilesThatAreNotRegularAreRefusedAndKept) {
    for (Plant kind : {Plant::Fifo, Plant::LinkToZero, Plant::LinkToFifo}) {
        Deadline guard(20);
        const fs::path sub = file(std::string("k").append(std::to_string(static_cast<int>(kind))));
        fs::create_directory(sub);
        const fs::path config = plant(*this, "config.ini", kind, sub);
        const fs::path prefs = plant(*this, "runtime_prefs.ini", kind, sub);

        settings.audio_volume = 3;
        CaptureStdout();
        CaptureStderr();
        const ConfigLoadResult loaded = config_load_file(config.c_str());
        const bool saved = config_save(config.c_str());
        GetCapturedStdout();
        std::string err = GetCapturedStderr();
        EXPECT_EQ(loaded, ConfigLoadResult::Unreadable);
        Settings defaults;
        config_fill_defaults(&defaults);
        EXPECT_EQ(std::memcmp(&settings, &defaults, sizeof defaults), 0);
        EXPECT_NE(err.find("[Config] Failed to open '" + config.string() + "' for reading: "), std::string::npos)
            << err;
        EXPECT_FALSE(saved);
        EXPECT_NE(err.find("[Config] Not saving to '" + config.string() + "': it is not a regular file"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(still_planted(config, kind));

        CaptureStderr();
        EXPECT_FALSE(runtime_prefs_read_file(prefs.c_str(), nullptr));
        EXPECT_FALSE(runtime_prefs_write_to(prefs.c_str()));
        err = GetCapturedStderr();
        EXPECT_NE(err.find("[SDL] Failed to read runtime prefs '" + prefs.string() + "'"), std::string::npos) << err;
        EXPECT_TRUE(still_planted(prefs, kind));
    }
    // A settings file far larger than any real one is refused too.
    const fs::path huge = file("huge.ini");
    write_file(huge, std::vector<u8>((1u << 20) + 1, '#'));
    CaptureStderr();
    EXPECT_EQ(config_load_file(huge.c_str()), ConfigLoadResult::Unreadable);
    EXPECT_NE(GetCapturedStderr().find("file too large"), std::string::npos);
}

// A FIFO (or a link to /dev/zero) in place of the battery RAM or clock file:
// the start does not block, the file is refused with a message, and the
// automatic save leaves the node alone.
TEST_F(HostileFiles, BatteryAndClockFilesThatAreNotRegularAreRefused) {
    for (Plant kind : {Plant::Fifo, Plant::LinkToZero}) {
        Deadline guard(20);
        fs::remove_all(file("Hostile.sav"));
        fs::remove_all(file("Hostile.rtc"));
        const fs::path sav = plant(*this, "Hostile.sav", kind, dir);
        const fs::path rtc = plant(*this, "Hostile.rtc", kind, dir);
        RuntimeOptions o = cgb_options();
        CtxPtr ctx(guest_context_create(&o));
        set_save_title(ctx.get(), "Hostile");
        const HostCallbacks h = file_callbacks();
        guest_set_host_callbacks(ctx.get(), &h);
        const RomBuilder rom = RomBuilder(0x8000, 0x10, 0x02).title("HOSTILE");
        CaptureStdout();
        CaptureStderr();
        guest_context_load_rom(ctx.get(), rom.data(), rom.size());
        (void)persistence_save(ctx.get());
        GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(ctx->persistence_rejected, 1);
        EXPECT_NE(err.find("[ZEPH] Rejected battery RAM '" + sav.string() + "': not a regular file"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("[ZEPH] Rejected RTC data '" + rtc.string() + "': not a regular file"), std::string::npos)
            << err;
        EXPECT_TRUE(still_planted(sav, kind));
        EXPECT_TRUE(still_planted(rtc, kind));
    }
}

TEST_F(HostileFiles, SaveStateThatIsNotRegularIsRefusedWithoutBlocking) {
    const RomBuilder rom = RomBuilder(0x8000, 0x1B, 0x03).title("STATES");
    CtxPtr ctx = make_context(rom);
    const std::vector<u8> before = machine_image(ctx.get());
    for (Plant kind : kPlants) {
        Deadline guard(20);
        const std::string name = std::string("s").append(std::to_string(static_cast<int>(kind))).append(".state");
        const fs::path p = plant(*this, name, kind, dir);
        CaptureStderr();
        EXPECT_FALSE(savestate_read(ctx.get(), p.c_str()));
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("[ZEPH] Failed to open savestate for reading: " + p.string() + " ("), std::string::npos)
            << err;
        EXPECT_EQ(first_difference(machine_image(ctx.get()), before), "");
    }
}

// Offsets of the picture-unit record and the I/O section in a state of the
// test image (no external RAM).
struct StateLayout {
    size_t io, ppu;
};
StateLayout layout_of(const GuestContext* ctx) {
    const size_t io = kSavestateHeaderSize + kCoreStateBlockSize + ctx->eram_size + kWramSize + kVramSize + kOamSize +
                      kHramSize;
    return {io, io + kIoSize};
}

// A state the program wrote itself, then altered so the picture unit's
// latch disagrees with the I/O byte that mirrors it: refused, the context
// left as it was. The same state unaltered loads.
TEST_F(HostileFiles, StateWhosePictureUnitDisagreesWithItsIoIsRefused) {
    const RomBuilder rom = RomBuilder(0x8000, 0x1B, 0x03).title("MIRRORS");
    CtxPtr ctx = make_context(rom);
    for (int i = 0; i < 3; ++i) {
        guest_begin_frame(ctx.get());
        guest_run(ctx.get(), kFrameCycles);
    }
    const fs::path good = file("good.state");
    CaptureStdout();
    ASSERT_TRUE(savestate_write(ctx.get(), good.c_str()));
    GetCapturedStdout();
    const std::vector<u8> saved = read_file(good);
    const StateLayout at = layout_of(ctx.get());
    ASSERT_EQ(saved[at.io + 0x40], ctx->ppu->lcdc);
    ASSERT_EQ(saved[at.io + 0x40] & 0x80, 0x80);

    auto said = [](u8 unit, u8 reg, u8 io) {
        char text[80];
        std::snprintf(text, sizeof text, "the picture unit holds %02X for FF%02X, the I/O byte %02X", unit, reg, io);
        return std::string(text);
    };
    const u8 lcdc = saved[at.io + 0x40], wx = saved[at.io + 0x4B], lyc = saved[at.io + 0x45];
    struct Case {
        size_t offset;  // in the file
        u8 value;
        std::string message;
    } cases[] = {
        // The case found: LCD off in the unit, on in FF40.
        {at.ppu + offsetof(PpuState, lcdc), 0x00, said(0x00, 0x40, lcdc)},
        {at.io + 0x40, 0x11, said(lcdc, 0x40, 0x11)},
        {at.ppu + offsetof(PpuState, wx), static_cast<u8>(wx ^ 1), said(wx ^ 1, 0x4B, wx)},
        {at.ppu + offsetof(PpuState, lyc), static_cast<u8>(lyc + 1), said(static_cast<u8>(lyc + 1), 0x45, lyc)},
    };
    const std::vector<u8> before = machine_image(ctx.get());
    for (const Case& c : cases) {
        std::vector<u8> bad = saved;
        bad[c.offset] = c.value;
        const fs::path p = file("bad.state");
        write_file(p, bad);
        CaptureStdout();
        CaptureStderr();
        EXPECT_FALSE(savestate_read(ctx.get(), p.c_str()));
        GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("[ZEPH] Savestate is inconsistent: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(first_difference(machine_image(ctx.get()), before), "");
    }
    CaptureStdout();
    EXPECT_TRUE(savestate_read(ctx.get(), good.c_str()));
    GetCapturedStdout();
    // And the loaded machine goes on finishing frames.
    const u64 frames = ctx->completed_frames;
    for (int i = 0; i < 3; ++i) {
        guest_begin_frame(ctx.get());
        guest_run(ctx.get(), 2 * kFrameCycles);
        EXPECT_EQ(ctx->frame_done, 1) << i;
    }
    EXPECT_GE(ctx->completed_frames, frames + 2);
}

class Snapshots : public HostileFiles {
protected:
    void SetUp() override {
        HostileFiles::SetUp();
        snapshot_reset();
        snapshot_set_folder(dir.c_str());
        ctx = make_context(RomBuilder());
    }
    void TearDown() override {
        snapshot_reset();
        HostileFiles::TearDown();
    }
    CtxPtr ctx;
};

// A second run in the same folder continues after the highest snapshot
// there instead of replacing state_01.bin of the first.
TEST_F(Snapshots, NumberingContinuesAfterTheHighestPresent) {
    write_file(file("state_01.bin"), {1});
    write_file(file("state_07.bin"), {7});
    write_file(file("state_x.bin"), {0});
    fs::create_directory(file("state_20.txt"));  // not a file: not counted
    char text[256];
    CaptureStdout();
    CaptureStderr();
    ASSERT_TRUE(snapshot_write(ctx.get(), nullptr, text, sizeof text));
    EXPECT_TRUE(fs::exists(file("state_08.bin")));
    EXPECT_TRUE(fs::is_regular_file(file("state_08.txt")));
    write_file(file("state_09.txt"), {9});  // a companion without its binary
    ASSERT_TRUE(snapshot_write(ctx.get(), nullptr, text, sizeof text));
    GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(std::string(text), "Snapshot 10 saved -> " + file("state_10.bin").string());
    EXPECT_EQ(read_file(file("state_01.bin")), std::vector<u8>{1});
    EXPECT_EQ(read_file(file("state_07.bin")), std::vector<u8>{7});
    EXPECT_EQ(read_file(file("state_09.txt")), std::vector<u8>{9});
    EXPECT_EQ(snapshot_session_count(), 2u);
}

// A snapshot cut short by a full disk (a file-size limit stands in for it)
// says so on the error stream and leaves no file.
TEST_F(Snapshots, FailuresAreReportedAndLeaveNoPartialFile) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::fclose(stdout);
        // stderr to a file the limit does not reach: it exists already
        // and is written below the limit.
        const fs::path err_path = file("err.txt");
        if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(2);
        char t[256];
        const bool ok = snapshot_write(ctx.get(), nullptr, t, sizeof t);
        std::fflush(stderr);
        const std::string err = read_text(err_path);
        const bool said = err.find("[Snapshot] Failed to write " + file("state_01.bin").string() + ": ") !=
                          std::string::npos;
        _exit(!ok && said && !fs::exists(file("state_01.bin")) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(file("err.txt"));

    // The companion text that cannot be written is said too; the binary
    // stands.
    fs::create_directory(file("state_01.txt"));
    char t[256];
    CaptureStdout();
    CaptureStderr();
    EXPECT_TRUE(snapshot_write(ctx.get(), nullptr, t, sizeof t));
    GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("[Snapshot] Failed to write " + file("state_01.txt").string()), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(file("state_01.bin")));
}

// A screenshot cut short by a full disk is removed, not left as a stub.
TEST_F(HostileFiles, ScreenshotCutShortIsRemoved) {
    const std::vector<u32> px(160 * 144, 0xFF123456u);
    const fs::path p = file("shot.ppm");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
        if (!std::freopen("/dev/null", "w", stderr)) _exit(2);
        const bool ok = save_screenshot_ppm(p.c_str(), px.data(), 160, 1);
        _exit(!ok && !fs::exists(p) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(p));
}

// --trace-entries naming a folder: the trace cannot be opened, and that is
// said instead of a silent run without it.
TEST_F(HostileFiles, EntryTraceThatCannotBeOpenedIsReported) {
    fs::create_directory(file("trace"));
    set_entry_trace_path(file("trace").c_str());
    RuntimeOptions o = cgb_options();
    CaptureStderr();
    GuestContext* ctx = guest_context_create(&o);
    const std::string err = GetCapturedStderr();
    set_entry_trace_path(nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->entry_trace_enabled, 0);
    guest_context_destroy(ctx);
    EXPECT_NE(err.find("[ZEPH] Failed to open entry trace file " + file("trace").string() + ": Is a directory"),
              std::string::npos)
        << err;
}

}  // namespace
