// config.ini's [Cheats] one_hit_kill reaches the translated hooks: a
// headless platform start in a scratch folder reads the file, and the
// translated code of the synthetic image (whose bank 13 holds code at the
// hook addresses) then sets E to 0xFF at each hook exactly when the file
// switched the cheat on. The file stores booleans, so "true" and 2 read as on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/run_loop.h"
#include "core/switches.h"
#include "frontend/platform/platform.h"
#include "frontend/settings/settings.h"
#include "synthetic_image.h"

namespace {

namespace fs = std::filesystem;

struct FileCase {
    const char* name;
    const char* text;    // what follows a [Display] section
    u8 expect_e;         // E after a hook, from 0x12
};

class OneHitKillFromConfig : public testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vesper_integration_hooks_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        switches_reset();
    }
    void TearDown() override {
        platform_shutdown();
        platform_set_headless(false);
        switches_reset();
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_cwd_;
};

TEST_P(OneHitKillFromConfig, HeadlessStartArmsTheHooks) {
    const FileCase& c = GetParam();
    {
        std::ofstream f("config.ini");
        f << "[Display]\nwidescreen_mode=0\n";
        f << c.text;
    }
    settings.one_hit_kill = 7;  // whatever the file says must replace this
    platform_set_headless(true);
    ASSERT_TRUE(platform_init(5));

    static const RomBuilder rom = synthetic::build();
    RuntimeOptions opts{};
    opts.audio_enabled = 1;
    opts.serial_enabled = 1;
    for (const u16 hook : {u16{0x5F8E}, u16{0x49C2}, u16{0x44E3}}) {
        SCOPED_TRACE(testing::Message() << "hook at 13:" << std::hex << hook);
        GuestContext* ctx = guest_context_create(&opts);
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(guest_context_load_rom(ctx, rom.data(), rom.size()));
        ctx->mbc_type = rom.bytes[0x147];
        guest_context_reset(ctx);
        mem_write8(ctx, 0x2000, 13);
        ctx->e = 0x12;
        ctx->bc = 0xC000;
        ctx->pc = hook;
        guest_step(ctx, false);
        EXPECT_EQ(ctx->e, c.expect_e);
        EXPECT_NE(ctx->pc, hook) << "the hooked instruction ran";
        guest_context_destroy(ctx);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OneHitKillFromConfig,
                         testing::Values(FileCase{"On", "[Cheats]\none_hit_kill=1\n", 0xFF},
                                         FileCase{"OnAsTrue", "[Cheats]\none_hit_kill=true\n", 0xFF},
                                         FileCase{"OnAsTwo", "[Cheats]\none_hit_kill=2\n", 0xFF},
                                         FileCase{"Off", "[Cheats]\none_hit_kill=0\n", 0x12},
                                         FileCase{"InAnotherSection", "[Gameplay]\none_hit_kill=1\n", 0x12},
                                         FileCase{"NotInTheFile", "[Cheats]\ninfinite_health=1\n", 0x12}),
                         [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

}  // namespace
