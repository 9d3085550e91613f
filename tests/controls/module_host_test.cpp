// The module host: with no host (as in every context this system makes)
// each operation keeps its missing-host result; a host the test attaches by
// hand shows the event paths the frontend drives.
#include <memory>

#include "controls_fixture.h"
#include "frontend/input/module_host.h"

using namespace controls_test;

namespace {

// The module, its extensions and the log function all get this object as their user pointer, so
// their calls land in one list whose order the tests compare.
struct Journal {
    std::vector<std::string> lines;
};

void log_line(void* user, int level, const char* name, const char* message) {
    static_cast<Journal*>(user)->lines.push_back(std::to_string(level) + " " + name + ": " + message);
}
// Records the value too, unlike extension_event, so one event sent to both reads "module 2=1",
// then "extension 2".
void module_event(void* user, void*, const ModuleEvent* e) {
    static_cast<Journal*>(user)->lines.push_back("module " + std::to_string(e->code) + "=" + std::to_string(e->value));
}
void extension_event(void* user, void*, const ModuleEvent* e) {
    static_cast<Journal*>(user)->lines.push_back("extension " + std::to_string(e->code));
}
// Serves the module and the first extension alike, so its line does not tell who was called; the
// log line that follows it does.
void deactivated(void* user, void*) { static_cast<Journal*>(user)->lines.push_back("deactivate"); }

class ModuleHost : public ControlsTest {
protected:
    // Hangs a host on the context by hand. The tests never delete the record:
    // module_host_deactivate detaches it from the context, and destroying the context runs that
    // step first.
    ModuleHostRecord* attach(GuestContext* ctx, bool active) {
        auto* host = new ModuleHostRecord{};
        host->module = {"port", &journal, deactivated, module_event};
        host->log = log_line;
        host->log_user_data = &journal;
        host->extensions[0] = {"first", &journal, deactivated, extension_event};
        // An extension without callbacks: the host must skip it for events, yet still log its
        // deactivation.
        host->extensions[1] = {"second", &journal, nullptr, nullptr};
        host->extension_count = 2;
        host->status[kModuleStatusActive] = active ? 1 : 0;
        ctx->module_host = host;
        return host;
    }
    static u64 events_sent(GuestContext* ctx) {
        u8 status[kModuleStatusSize];
        module_host_status(status, ctx);
        u64 n;
        // Copied out with memcpy because the counter sits at an offset in a byte array, which need
        // not be aligned for a u64.
        std::memcpy(&n, status + kModuleStatusEventCount, sizeof n);
        return n;
    }
    Journal journal;
};

// The missing host is noticed before the event is looked at: code 11 and a null event give 6 here,
// while an attached host answers 1 to both.
TEST_F(ModuleHost, WithoutAHostEveryPathKeepsItsResult) {
    GuestContext* ctx = joypad_program();
    for (u32 code = 0; code <= 11; ++code) {
        const ModuleEvent e{code, 1};
        EXPECT_EQ(module_host_send_event(ctx, &e), 6) << code;
        EXPECT_EQ(module_host_send_event(nullptr, &e), 6) << code;
    }
    EXPECT_EQ(module_host_send_event(ctx, nullptr), 6);
    u8 status[kModuleStatusSize];
    // Filled with a nonzero pattern so that counting zero bytes proves the whole block was
    // written.
    std::memset(status, 0xAB, sizeof status);
    module_host_status(status, ctx);
    EXPECT_EQ(std::count(status, status + kModuleStatusSize, 0), static_cast<long>(kModuleStatusSize));

    // A and Down are pressed by hand; with no host to take them, the forward returns false and the
    // lines stay as they are for the game.
    joypad_state[0] = 0xFE;
    joypad_state[1] = 0xF7;
    EXPECT_FALSE(module_forward_buttons(ctx, 0xFF, 0xFF));
    EXPECT_EQ(joypad_state[0], 0xFE) << "left alone";
    EXPECT_EQ(joypad_state[1], 0xF7);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    module_host_deactivate(ctx);
    module_host_deactivate(nullptr);
    guest_context_destroy(ctx);
    // The context was destroyed by hand above, so the fixture's list must not keep the pointer.
    contexts.clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "destroying the context prints nothing";
}

// F2 sends code 0 and F3 code 10 even to an inactive host, the module hearing each event before
// the extension. Joypad presses are left to the game.
TEST_F(ModuleHost, InactiveHostGetsTheFixedKeysAndTheGameTheInput) {
    GuestContext* ctx = joypad_program(0x20);
    frontend.ctx = ctx;
    attach(ctx, false);
    tap_key(SDL_SCANCODE_F2);
    tap_key(SDL_SCANCODE_F3);
    push_key(SDL_SCANCODE_F3, true, true);  // repeats send nothing
    ASSERT_TRUE(poll(ctx));
    // The controller's right stick click is toggle_port_ui.
    SDL_Event click{};
    // Gives the same code 0 as F2, which is why the journal ends with the pair it began with.
    click.type = SDL_CONTROLLERBUTTONDOWN;
    click.cbutton.button = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    EXPECT_TRUE(platform_handle_event(click, ctx));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"module 0=1", "extension 0", "module 10=1", "extension 10",
                                                       "module 0=1", "extension 0"}));
    // Six journal lines but three events: an event counts once, however many callbacks hear it.
    EXPECT_EQ(events_sent(ctx), 3u);

    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(joypad_state[1], 0xFE) << "presses reach the game";
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0x10);

    // Codes above 10 are refused and not counted.
    const ModuleEvent bad{11, 1};
    EXPECT_EQ(module_host_send_event(ctx, &bad), 1);
    EXPECT_EQ(module_host_send_event(ctx, nullptr), 1);
    EXPECT_EQ(events_sent(ctx), 3u);
}

TEST_F(ModuleHost, ActiveHostTakesNewPressesFromTheGame) {
    GuestContext* ctx = joypad_program(0x20);
    frontend.ctx = ctx;
    // Lets the program reach HALT first, so that staying halted afterwards shows no interrupt came
    // through.
    run_frames(ctx, 3);
    attach(ctx, true);
    // (Straight to the handler: the poll composes the joypad again after
    // the events.)
    EXPECT_TRUE(platform_handle_event(key_event(SDL_SCANCODE_UP, true), ctx));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"module 2=1", "extension 2"}));
    EXPECT_EQ(joypad_state[1], 0xFF) << "the game sees nothing";
    EXPECT_EQ(ctx->io[0x0F] & 0x10, 0) << "and gets no joypad interrupt";
    EXPECT_EQ(ctx->halted, 1);

    // Several new presses in one change go out in a fixed order; Select and
    // Start are not forwarded.
    journal.lines.clear();
    // 0x0B presses Right, Left and Down but not Up, and 0x0F presses all four buttons. Seven
    // presses give five events, yet all seven lines must read released afterwards, Select and
    // Start included.
    joypad_state[1] = static_cast<u8>(~0x0B);
    joypad_state[0] = static_cast<u8>(~0x0F);
    EXPECT_TRUE(module_forward_buttons(ctx, 0xFF, 0xFF));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"module 5=1", "extension 5", "module 4=1", "extension 4",
                                                       "module 3=1", "extension 3", "module 6=1", "extension 6",
                                                       "module 7=1", "extension 7"}));
    EXPECT_EQ(joypad_state[0], 0xFF);
    EXPECT_EQ(joypad_state[1], 0xFF);
}

// The second extension has no callback, so it leaves only its log line. After that each
// "deactivate" is followed by the log line of its owner: first the extension "first", then the
// module.
TEST_F(ModuleHost, DeactivationRunsExtensionsLastFirstThenTheModule) {
    GuestContext* ctx = joypad_program();
    attach(ctx, true);
    module_host_deactivate(ctx);
    EXPECT_EQ(ctx->module_host, nullptr);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"0 second: extension deactivated", "deactivate", "0 first: extension deactivated",
                                        "deactivate", "0 port: module deactivated"}));
    journal.lines.clear();
    attach(ctx, false);
    // An inactive host is wound down too; the module's line must be the last one because it goes
    // after its extensions.
    guest_context_destroy(ctx);  // deactivates first
    contexts.clear();
    EXPECT_EQ(journal.lines.back(), "0 port: module deactivated");
}

}  // namespace
