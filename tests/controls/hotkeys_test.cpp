// Hotkeys act once per press; the slot keys wrap and persist; F5 and F8
// save and restore the whole machine through the slot files; the speed in
// force and the dash follow the held inputs and the game-state test; the B
// button doubles as the run button.
#include "controls_fixture.h"
#include "frontend/input/hotkeys.h"
#include "frontend/saves/save_slots.h"
#include "persistence/persistence_support.h"
#include "presentation/presenter.h"

using namespace controls_test;

namespace {

// Supplies a state in which the dash is allowed, so a test can spoil one condition at a time and
// know which one made the difference.
class Hotkeys : public ControlsTest {
protected:
    // A context whose work RAM says the player walks about (the dash gate).
    GuestContext* walking_context() {
        GuestContext* c = make_context(RomBuilder(0x8000).title("WALK"));
        // One of four work RAM bytes the dash gate looks at: DashDecision shows that a nonzero
        // value in 0x03A4, 0x03B9, 0x03BA or 0x03BB is enough, and that the dash is refused with
        // all four at zero.
        c->wram[0x03A4] = 1;
        // Bank 1 on both sides passes the gate; DashDecision uses ROM banks 13 and 14 and WRAM
        // bank 2 as the refused ones.
        c->wram_bank = 1;
        c->rom_bank = 1;
        frontend.ctx = c;
        return c;
    }
};

// Max speed gives 500 whatever else is set. Fast forward and the dash only ever raise the speed:
// base 100 becomes 250 under fast forward but base 300 stays 300, and base 220 stays 220 under a
// dash of 150. With none of them active the base stands, even below 100.
TEST_F(Hotkeys, EffectiveSpeedPercent) {
    struct Case {
        int base;
        u8 max_speed, fast_forward, dash;
        int dash_setting;
        int expected;
    };
    // A dash setting counts only from 125 to 250, both ends included; outside that range 200 is
    // used. So 124, 100 and 300 each give 200 at base 100, while 125 and 250 are taken as they
    // are.
    const Case cases[] = {
        {100, 0, 0, 0, 200, 100}, {100, 0, 1, 0, 200, 250}, {300, 0, 1, 0, 200, 300}, {249, 0, 1, 0, 200, 250},
        {100, 1, 1, 1, 200, 500}, {20, 1, 0, 0, 200, 500},  {100, 0, 0, 1, 300, 200}, {100, 0, 0, 1, 100, 200},
        {100, 0, 0, 1, 125, 125}, {100, 0, 0, 1, 250, 250}, {220, 0, 0, 1, 150, 220}, {100, 0, 0, 1, 124, 200},
        {100, 0, 1, 1, 150, 250}, {75, 0, 0, 0, 150, 75},
    };
    for (const Case& c : cases) {
        // Each pass writes all five inputs, so no case inherits a value from the one before it.
        frontend.speed_percent = c.base;
        frontend.max_speed = c.max_speed;
        frontend.fast_forward_held = c.fast_forward;
        frontend.dash_active = c.dash;
        settings.dash_speed_percent = c.dash_setting;
        EXPECT_EQ(effective_speed_percent(), c.expected)
            << "base " << c.base << " max " << int(c.max_speed) << " ff " << int(c.fast_forward) << " dash "
            << int(c.dash) << "/" << c.dash_setting;
    }
}

// Tab is a held input and Grave a toggle: 250 lasts only while Tab is down, whereas 500 outlives
// the release of Grave and ends with the second press.
TEST_F(Hotkeys, FastForwardAndMaxSpeedFollowTheirKeys) {
    push_key(SDL_SCANCODE_TAB, true);
    ASSERT_TRUE(poll());
    EXPECT_EQ(effective_speed_percent(), 250);
    push_key(SDL_SCANCODE_TAB, false);
    ASSERT_TRUE(poll());
    EXPECT_EQ(effective_speed_percent(), 100);

    push_key(SDL_SCANCODE_GRAVE, true);
    // If this repeat counted as a press, the toggle would flip back and max_speed would end at 0.
    push_key(SDL_SCANCODE_GRAVE, true, true);
    push_key(SDL_SCANCODE_GRAVE, false);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.max_speed, 1) << "toggled once";
    EXPECT_EQ(effective_speed_percent(), 500);
    tap_key(SDL_SCANCODE_GRAVE);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.max_speed, 0);
}

TEST_F(Hotkeys, ToggleKeysActOncePerPress) {
    tap_key(SDL_SCANCODE_F1);
    tap_key(SDL_SCANCODE_F10);
    // The press, the repeat and the release are handled in one poll, so a repeat taken for a press
    // would leave the sound unmuted again.
    push_key(SDL_SCANCODE_M, true);
    push_key(SDL_SCANCODE_M, true, true);
    push_key(SDL_SCANCODE_M, false);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.overlay_visible, 1);
    EXPECT_EQ(frontend.menu_open, 1);
    EXPECT_EQ(frontend.muted, 1);
    EXPECT_NE(read_text(prefs_file()).find("audio.muted=1\n"), std::string::npos) << "mute is saved";
    // Turning mute off must rewrite the file as well, or the next start would bring the mute back.
    tap_key(SDL_SCANCODE_M);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.muted, 0);
    EXPECT_NE(read_text(prefs_file()).find("audio.muted=0\n"), std::string::npos);
}

// save_slot runs from 0 to 9 while messages count from 1, so slot 9 is shown as 10. F6 steps down
// and wraps from 0 to 9; F7 steps up and wraps from 9 to 0.
TEST_F(Hotkeys, SlotKeysWrapAndPersist) {
    tap_key(SDL_SCANCODE_F6);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.save_slot, 9);
    EXPECT_STREQ(frontend.slot_message, "Selected slot 10");
    EXPECT_NE(read_text(prefs_file()).find("savestate.slot=9\n"), std::string::npos);

    tap_key(SDL_SCANCODE_F7);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.save_slot, 0);
    EXPECT_STREQ(frontend.slot_message, "Selected slot 1");

    // Three full presses queued for a single poll must each count: 0 + 3 = 3.
    tap_key(SDL_SCANCODE_F7);
    tap_key(SDL_SCANCODE_F7);
    tap_key(SDL_SCANCODE_F7);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.save_slot, 3);

    // The next start selects the slot again.
    reset_frontend();
    // The reset has put the defaults back, so a 3 here can only come from the saved file.
    runtime_prefs_load();
    EXPECT_EQ(frontend.save_slot, 3);
}

// Takes an image of the machine, saves with F5, overwrites the machine, then loads with F8 and
// expects the same image. The order matters: the image must be taken before the save, and the
// machine must differ from it before the load.
TEST_F(Hotkeys, SaveKeyWritesOneSlotFileAndLoadRestoresTheMachine) {
    GuestContext* ctx = make_context(RomBuilder(0x8000, 0x1B, 0x02).title("SLOTS"));
    set_save_title(ctx, "Vesperhollow__USA_");
    frontend.ctx = ctx;
    persist_test::scribble(ctx, 3);
    const std::vector<u8> saved = persist_test::machine_image(ctx);
    frontend.save_slot = 4;

    char path[512];
    // The slot argument counts from 0 and the file suffix from 1, so slot 4 becomes .state5.
    state_slot_path(path, sizeof path, ctx, 4);
    EXPECT_EQ(fs::path(path), dir / "Vesperhollow__USA_.state5");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    push_key(SDL_SCANCODE_F5, true);
    ASSERT_TRUE(poll(ctx));
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(std::string(frontend.slot_message), std::string("Save slot 5 succeeded: ") + path);
    // With the first save moved aside, a save made by a repeat would show up as a new file at this
    // path. Left in place, it would just be overwritten unnoticed. The file is moved back
    // afterwards for the load.
    fs::rename(path, dir / "first.state");
    for (int i = 0; i < 3; ++i) push_key(SDL_SCANCODE_F5, true, true);
    push_key(SDL_SCANCODE_F5, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_FALSE(fs::exists(path)) << "repeats of the held key save nothing";
    fs::rename(dir / "first.state", path);

    persist_test::scribble(ctx, 99);
    // Without this difference a load that did nothing would pass the comparison below.
    ASSERT_NE(persist_test::machine_image(ctx), saved);
    // Set by hand so that the load has something to clear: the frame kept from before no longer
    // belongs to the restored machine.
    presenter.last_frame_valid = 1;
    tap_key(SDL_SCANCODE_F8);
    ASSERT_TRUE(poll(ctx));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(persist_test::first_difference(persist_test::machine_image(ctx), saved), "");
    EXPECT_EQ(std::string(frontend.slot_message), std::string("Load slot 5 succeeded: ") + path);
    EXPECT_EQ(presenter.last_frame_valid, 0);
    // The present count is brought in line with the frame counter that came back with the state.
    EXPECT_EQ(presenter.present_count, ctx->completed_frames);

    // An empty slot fails and changes nothing.
    frontend.save_slot = 9;
    // Fresh contents, unlike those in slot 5's file, so a load that fell back on that file would
    // show as a change.
    persist_test::scribble(ctx, 7);
    const std::vector<u8> before = persist_test::machine_image(ctx);
    testing::internal::CaptureStderr();
    tap_key(SDL_SCANCODE_F8);
    ASSERT_TRUE(poll(ctx));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(persist_test::machine_image(ctx), before);
    EXPECT_EQ(std::string(frontend.slot_message),
              "Load slot 10 failed: " + (dir / "Vesperhollow__USA_.state10").string());
}

// The file name starts with the printable beginning of the ROM title. A title whose first byte is
// unprintable leaves nothing to use, so it falls back to "game", as does a null context.
TEST_F(Hotkeys, SlotNamesAndMessagesWithoutTitleOrContext) {
    GuestContext* untitled = make_context(RomBuilder(0x8000).title("\x01NOPE"));
    char path[512];
    state_slot_path(path, sizeof path, untitled, 0);
    EXPECT_EQ(fs::path(path), dir / "game.state1");
    // The literal is split because a hex escape swallows every hex digit after it: written in one
    // piece, the D would become part of the \x7F escape.
    GuestContext* titled = make_context(RomBuilder(0x8000).title("ZELDA\x7F" "DX"));
    state_slot_path(path, sizeof path, titled, -4);
    EXPECT_EQ(fs::path(path), dir / "ZELDA.state1") << "printable start; slots below 0 count as 0";
    state_slot_path(path, sizeof path, nullptr, 9);
    EXPECT_EQ(fs::path(path), dir / "game.state10");

    // Without a context both operations report the failure in slot_message, still counting slots
    // from 1: slot 0 reads as 1 and slot 2 as 3.
    tap_key(SDL_SCANCODE_F5);
    ASSERT_TRUE(poll(nullptr));
    EXPECT_STREQ(frontend.slot_message, "Save slot 1 failed: No active game context");
    load_state_slot(nullptr, 2);
    EXPECT_STREQ(frontend.slot_message, "Load slot 3 failed: No active game context");
}

// A dash needs a held direction, a passing game-state test and, in mode 1, a held trigger key.
// Mode 2 drops the trigger and mode 0 turns the dash off.
TEST_F(Hotkeys, DashDecision) {
    GuestContext* ctx = walking_context();
    settings.dash_mode = 1;
    settings.dash_speed_percent = 200;

    push_key(SDL_SCANCODE_LSHIFT, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.dash_active, 0) << "no direction held";
    // Right stays down until the last steps of the test, so from here on the trigger, the game
    // state and the mode decide.
    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.dash_active, 1);
    EXPECT_EQ(effective_speed_percent(), 200);
    push_key(SDL_SCANCODE_LSHIFT, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.dash_active, 0) << "the trigger was let go";

    // Each spoil function breaks one condition of an otherwise passing state; the lambdas capture
    // nothing, so they convert to a plain function pointer.
    struct Gate {
        const char* what;
        void (*spoil)(GuestContext*);
    };
    // The WRAM entry writes 0x0A because the low three bits of that register pick the bank on the
    // Game Boy Color: 0x0A & 7 = 2.
    const Gate gates[] = {
        {"ROM bank 13", [](GuestContext* c) { c->rom_bank = 13; }},
        {"ROM bank 14", [](GuestContext* c) { c->rom_bank = 14; }},
        {"WRAM bank 2", [](GuestContext* c) { c->wram_bank = 0x0A; }},
        {"no walking bytes", [](GuestContext* c) { c->wram[0x03A4] = 0; }},
        {"dash off", [](GuestContext*) { settings.dash_mode = 0; }},
    };
    for (const Gate& g : gates) {
        g.spoil(ctx);
        push_key(SDL_SCANCODE_RSHIFT, true);
        ASSERT_TRUE(poll(ctx));
        EXPECT_EQ(frontend.dash_active, 0) << g.what;
        push_key(SDL_SCANCODE_RSHIFT, false);
        ASSERT_TRUE(poll(ctx));
        // Restores everything a gate may have spoiled, so the next one again fails for its own
        // reason alone.
        ctx->rom_bank = 1;
        ctx->wram_bank = 1;
        ctx->wram[0x03A4] = 1;
        settings.dash_mode = 1;
    }
    for (u16 byte : {0x03B9, 0x03BA, 0x03BB}) {
        // 0x03A4 is cleared so that the byte under test is the only one set; it is zeroed again at
        // the end of the pass for the same reason.
        ctx->wram[0x03A4] = 0;
        ctx->wram[byte] = 5;
        push_key(SDL_SCANCODE_RSHIFT, true);
        ASSERT_TRUE(poll(ctx));
        EXPECT_EQ(frontend.dash_active, 1) << std::hex << byte;
        push_key(SDL_SCANCODE_RSHIFT, false);
        ASSERT_TRUE(poll(ctx));
        ctx->wram[byte] = 0;
    }

    // Always-run: any direction dashes, no trigger needed.
    ctx->wram[0x03A4] = 1;
    settings.dash_mode = 2;
    settings.dash_speed_percent = 150;
    push_key(SDL_SCANCODE_UP, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.dash_active, 1);
    EXPECT_EQ(effective_speed_percent(), 150);
    // Right has been held since the first steps, so both directions must go up before the
    // always-run dash ends.
    push_key(SDL_SCANCODE_UP, false);
    push_key(SDL_SCANCODE_RIGHT, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.dash_active, 0);
    EXPECT_EQ(effective_speed_percent(), 100);
}

// With dash_button_b on, holding B together with a direction sets run_latch, which acts as the
// dash trigger while B's line reads released to the game. Letting go of the direction ends the
// dash but does not give B back; only releasing B clears the latch.
TEST_F(Hotkeys, BButtonRunsWhileWalking) {
    GuestContext* ctx = walking_context();
    settings.dash_mode = 1;
    settings.dash_button_b = 1;

    push_key(SDL_SCANCODE_X, true);
    ASSERT_TRUE(poll(ctx));
    // Pressed lines read 0, so B on bit 1 gives 0xFF - 0x02 = 0xFD.
    EXPECT_EQ(joypad_state[0], 0xFD) << "B alone reaches the game";
    push_key(SDL_SCANCODE_LEFT, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(joypad_state[1], 0xFD) << "the game sees Left";
    EXPECT_EQ(joypad_state[0], 0xFF) << "but not B";
    EXPECT_EQ(frontend.run_latch, 1);
    EXPECT_EQ(frontend.dash_active, 1) << "the run latch triggers the dash";
    push_key(SDL_SCANCODE_LEFT, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(joypad_state[0], 0xFF) << "B stays hidden until it is released";
    EXPECT_EQ(frontend.dash_active, 0) << "no longer moving";
    push_key(SDL_SCANCODE_X, false);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(frontend.run_latch, 0);

    // Where the game-state test fails, B reaches the game.
    ctx->rom_bank = 14;
    push_key(SDL_SCANCODE_X, true);
    push_key(SDL_SCANCODE_LEFT, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(joypad_state[0], 0xFD);
    EXPECT_EQ(frontend.run_latch, 0);
    ctx->rom_bank = 1;
    settings.dash_button_b = 0;
    // X and Left are still held and the game-state test passes again, so the setting alone now
    // keeps B with the game.
    push_key(SDL_SCANCODE_UP, true);
    ASSERT_TRUE(poll(ctx));
    EXPECT_EQ(joypad_state[0], 0xFD) << "with the setting off B is plain B";
}

}  // namespace
