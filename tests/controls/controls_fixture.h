#pragma once
// Shared pieces of the controls tests: real SDL under the dummy drivers in a
// scratch working folder with XDG_DATA_HOME (where runtime_prefs.ini goes)
// beside it, a frontend back at its start values, synthetic events, and a
// small guest program that waits for the joypad.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/guest_context.h"
#include "core/joypad_lines.h"
#include "core/run_loop.h"
#include "frontend/frontend_state.h"
#include "frontend/input/controllers.h"
#include "frontend/input/joypad.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/events.h"
#include "frontend/settings/input_bindings.h"
#include "frontend/settings/live_settings.h"
#include "frontend/settings/runtime_prefs.h"
#include "frontend/settings/settings.h"
#include "persistence/save_identity.h"
#include "persistence/snapshot.h"
#include "support/rom_builder.h"

namespace controls_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Everything the controls keep, back to how a fresh process has it, with
// the default bindings loaded as the platform's start does.
inline void reset_frontend() {
    FrontendState& f = frontend;
    f.ctx = nullptr;
    f.window = nullptr;
    f.renderer = nullptr;
    f.headless = 0;
    f.focus_paused = 0;
    f.render_reset = 0;
    f.fullscreen = 0;
    f.window_width = 160;
    f.window_height = 144;
    f.menu_open = f.overlay_visible = f.max_speed = f.fast_forward_held = f.dash_active = f.run_latch = 0;
    f.speed_percent = 100;
    std::memset(f.action_states, 0, sizeof f.action_states);
    f.host_buttons = f.host_directions = f.script_buttons = f.script_directions = 0xFF;
    std::memset(f.key_pressed, 0, sizeof f.key_pressed);
    std::memset(f.pad_pressed, 0, sizeof f.pad_pressed);
    std::memset(f.axis_pressed, 0, sizeof f.axis_pressed);
    std::memset(f.axis_values, 0, sizeof f.axis_values);
    f.capture_active = 0;
    f.capture_type = f.capture_action = f.capture_slot = 0;
    f.controller = nullptr;
    f.controller_type = f.controller_family = 0;
    f.controller_name[0] = 0;
    f.audio_enabled = 1;
    f.muted = 0;
    f.volume_percent = 100;
    f.latency_ms = 80;
    f.audio_device_name[0] = 0;
    f.save_slot = 0;
    f.slot_message[0] = 0;
    f.snapshot_message[0] = 0;
    settings = Settings{};
    touch_controls = TouchControls{};
    bindings_set_defaults();
    joypad_state[0] = joypad_state[1] = 0xFF;
    joypad_compose();
}

// A scratch working folder (also the save and snapshot folder) with
// XDG_DATA_HOME inside it, and SDL's video, events and game controllers
// running under the dummy driver.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/vesper-controls-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        old_cwd = fs::current_path();
        fs::current_path(dir);
        fs::create_directories(dir / "xdg");
        ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        ASSERT_TRUE(set_save_directory(dir.c_str()));
        snapshot_reset();
        snapshot_set_folder(dir.c_str());
        reset_frontend();
        drain();
    }
    void TearDown() override {
        controller_reset();
        reset_frontend();
        for (GuestContext* c : contexts) guest_context_destroy(c);
        contexts.clear();
        SDL_Quit();
        set_save_directory(nullptr);
        snapshot_reset();
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::remove_all(dir, ec);
        ::unsetenv("XDG_DATA_HOME");
    }

    // Handles every queued event as the run loop's poll does.
    bool poll(GuestContext* ctx = nullptr) { return platform_poll(ctx); }
    void drain() {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
    }

    fs::path prefs_file() const { return dir / "xdg" / "plinthos" / "runtime" / "runtime_prefs.ini"; }

    // A context of a small program: it selects the directions, enables only
    // the joypad interrupt, halts with interrupts off until a line is
    // pressed, stores P1 at C000 and then loops (0x55 there until then).
    GuestContext* joypad_program(u8 select = 0x20) {
        RomBuilder rom(0x8000);
        rom.title("JOYWAIT");
        rom.code(0, 0x0100, {0x00, 0xC3, 0x50, 0x01});
        rom.code(0, 0x0150, {0xF3,              // DI
                             0x3E, 0x55,        // LD A,0x55
                             0xEA, 0x00, 0xC0,  // LD (C000),A
                             0x3E, select,      // LD A,select
                             0xE0, 0x00,        // LDH (P1),A
                             0x3E, 0x10,        // LD A,0x10
                             0xE0, 0xFF,        // LDH (IE),A
                             0xAF,              // XOR A
                             0xE0, 0x0F,        // LDH (IF),A
                             0x76,              // HALT
                             0x00,              // NOP
                             0xF0, 0x00,        // LDH A,(P1)
                             0xEA, 0x00, 0xC0,  // LD (C000),A
                             0x18, 0xFE});      // JR -2
        return make_context(rom);
    }
    GuestContext* make_context(const RomBuilder& rom) {
        RuntimeOptions o{};
        o.model = 1;
        GuestContext* c = guest_context_create(&o);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        contexts.push_back(c);
        EXPECT_TRUE(guest_context_load_rom(c, rom.data(), rom.size()));
        guest_context_reset(c);
        return c;
    }
    static void run_frames(GuestContext* c, int n) {
        for (int i = 0; i < n; ++i) {
            guest_begin_frame(c);
            c->stopped = 0;
            guest_run(c, kFrameCycles);
        }
    }

    fs::path dir;
    fs::path old_cwd;
    std::vector<GuestContext*> contexts;
};

inline void push(const SDL_Event& ev) {
    SDL_Event copy = ev;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}

inline SDL_Event key_event(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    return e;
}

inline void push_key(SDL_Scancode sc, bool down, bool repeat = false) { push(key_event(sc, down, repeat)); }

inline void tap_key(SDL_Scancode sc) {
    push_key(sc, true);
    push_key(sc, false);
}

inline SDL_Event finger_event(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = 1.0f;
    return e;
}

// What the guest reads at FF00 with the given group selected (P1 bits 4-5).
inline u8 p1_with(GuestContext* ctx, u8 select) {
    const u8 saved = ctx->io[0x00];
    ctx->io[0x00] = select;
    const u8 v = mem_read8(ctx, 0xFF00);
    ctx->io[0x00] = saved;
    return v;
}

}  // namespace controls_test
