// The controls panel driven through Dear ImGui's input: a click on a binding
// button starts a capture, the next key is bound and saved, and a restart
// reads it back; "Clear" unbinds and saves; both layouts place the buttons
// where the panel's rules put them. The test has its own window, software
// renderer and ImGui context under the dummy video driver.
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "controls_fixture.h"
#include "frontend/input/controls_panel.h"

using namespace controls_test;

namespace {

// Tests pick the window size through open(), since the width decides which of the panel's two
// layouts is drawn. The ImGui context exists only between open() and TearDown().
class Panel : public ControlsTest {
protected:
    void open(int w, int h) {
        width = w;
        height = h;
        window = SDL_CreateWindow("panel", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        // Keeps ImGui from reading or writing its settings file, so no window state carries over
        // from another run.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::StyleColorsDark();
        ASSERT_TRUE(ImGui_ImplSDL2_InitForSDLRenderer(window));
        ASSERT_TRUE(ImGui_ImplSDLRenderer_Init(renderer));
        frontend.window = window;
        frontend.renderer = renderer;
        // Creating the window can queue events of its own; dropping them leaves the polls with
        // only what the test pushes.
        drain();
    }
    void TearDown() override {
        // The backends go before the ImGui context they are attached to, and the renderer before
        // its window. The checks cover an open() that stopped early or was never called.
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
        }
        // The frontend must let go of the window and renderer before they are destroyed, or it
        // would keep dangling pointers.
        frontend.window = nullptr;
        frontend.renderer = nullptr;
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        ControlsTest::TearDown();
    }

    // One frame with the mouse where the test puts it; the panel fills a
    // borderless window over the whole output.
    void frame(ImVec2 mouse, bool button, int table = TABLE_KEYBOARD) {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // The mouse is set after the SDL backend's new-frame step, which may write the mouse state
        // itself, and before ImGui::NewFrame, which reads it.
        io.MousePos = mouse;
        io.MouseDown[0] = button;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(height)));
        ImGui::Begin("Controls", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        if (table == TABLE_KEYBOARD) draw_controls_panel("Keyboard Controls", 1, frontend.keyboard_bindings);
        else draw_controls_panel("Controller Controls (XInput / USB)", 2, frontend.controller_bindings);
        ImGui::End();
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }
    // An ImGui button fires when the mouse is released over the item it was pressed on, so a click
    // takes three frames: hover, press, release.
    void click(ImVec2 at, int table = TABLE_KEYBOARD) {
        frame(at, false, table);
        frame(at, true, table);
        frame(at, false, table);
    }

    // Where the panel's rules put a row's buttons: the title line, then rows
    // of one line (wide) or three (narrow); in the wide layout the slots
    // follow the label at 0.26 of the width.
    struct Spot {
        ImVec2 binding, clear;
    };
    // Returns the centres of a row's two buttons, worked out from the live font and style instead
    // of fixed pixels. It repeats the panel's layout arithmetic, so a change to the layout has to
    // be made here as well, and it needs the ImGui context that open() creates.
    Spot spot(int action, int slot) {
        const ImGuiStyle& st = ImGui::GetStyle();
        const float w = static_cast<float>(width) - 2 * st.WindowPadding.x;
        const float line = ImGui::GetFontSize() + st.ItemSpacing.y;
        const float row = ImGui::GetFrameHeight() + st.ItemSpacing.y;
        const float clear_w = ImGui::CalcTextSize("Clear").x + 2 * st.FramePadding.x + 12;
        const float top = st.WindowPadding.y + line;
        const float mid = ImGui::GetFrameHeight() * 0.5f;
        Spot s;
        // The usable width picks the layout. With ImGui's default padding of 8, a window of 1000
        // leaves 984 and is wide, while one of 500 leaves 484 and is narrow.
        if (w >= 720) {
            const float label = 0.26f * w;
            // What remains after the label, two Clear buttons and four gaps is shared by the two
            // binding buttons, each at least 120 wide.
            const float bw = std::max(120.0f, (w - label - 2 * clear_w - 4 * st.ItemSpacing.x) * 0.5f);
            const float x0 = label + slot * (bw + clear_w + 2 * st.ItemSpacing.x);
            const float y = top + action * row + mid;
            s.binding = ImVec2(x0 + bw * 0.5f, y);
            s.clear = ImVec2(x0 + bw + st.ItemSpacing.x + clear_w * 0.5f, y);
        } else {
            const float bw = std::max(120.0f, w - clear_w - st.ItemSpacing.x);
            // Each action takes a label line and two button rows, so an action starts at action *
            // (line + 2 * row) below the title, and slot 1 lies one row under slot 0.
            const float y = top + action * (line + 2 * row) + line + slot * row + mid;
            s.binding = ImVec2(st.WindowPadding.x + bw * 0.5f, y);
            s.clear = ImVec2(st.WindowPadding.x + bw + st.ItemSpacing.x + clear_w * 0.5f, y);
        }
        return s;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int width = 0, height = 0;
};

TEST_F(Panel, CaptureAKeyThroughThePanelAndKeepItAcrossARestart) {
    open(1000, 600);
    frame(ImVec2(-1, -1), false);  // layout settles
    click(spot(ACTION_A, 1).binding);
    ASSERT_EQ(frontend.capture_active, 1);
    EXPECT_EQ(frontend.capture_type, TABLE_KEYBOARD);
    EXPECT_EQ(frontend.capture_action, ACTION_A);
    EXPECT_EQ(frontend.capture_slot, 1);

    // A second click moves the pending capture.
    click(spot(ACTION_START, 1).binding);
    EXPECT_EQ(frontend.capture_action, ACTION_START);
    EXPECT_EQ(frontend.capture_slot, 1);

    // The press is taken by the capture and ends it; the release that follows in the same poll
    // must not disturb the new binding.
    push_key(SDL_SCANCODE_L, true);
    push_key(SDL_SCANCODE_L, false);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.capture_active, 0);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_START][1].kind, BINDING_KEY);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_START][1].code, static_cast<u32>(SDL_SCANCODE_L));
    // The file stores the SDL scancode as a number; L is 15.
    EXPECT_NE(read_text(prefs_file()).find("keyboard.start.1=key:15\n"), std::string::npos);
    frame(ImVec2(-1, -1), false);

    // A restart: defaults first, then the file.
    reset_frontend();
    runtime_prefs_load();
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_START][1].code, static_cast<u32>(SDL_SCANCODE_L));
    push_key(SDL_SCANCODE_L, true);
    ASSERT_TRUE(poll());
    // Start is bit 3 of the button group: 0xFF - 0x08 = 0xF7.
    EXPECT_EQ(joypad_state[0], 0xF7) << "L is Start now";
}

// Right is held through the very slot that is cleared. Clearing has to drop the held state too:
// the key's later release would find no binding, and the line would stay pressed.
TEST_F(Panel, ClearUnbindsReleasesAndSaves) {
    open(1000, 600);
    frame(ImVec2(-1, -1), false);
    push_key(SDL_SCANCODE_RIGHT, true);
    ASSERT_TRUE(poll());
    ASSERT_EQ(joypad_state[1], 0xFE);
    click(spot(ACTION_RIGHT, 0).clear);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_RIGHT][0].kind, BINDING_NONE);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_RIGHT][1].code, static_cast<u32>(SDL_SCANCODE_D)) << "slot 1 kept";
    // No poll runs between the click and this check, so Clear itself must bring the joypad state
    // up to date.
    EXPECT_EQ(joypad_state[1], 0xFF) << "the cleared key no longer holds Right";
    EXPECT_NE(read_text(prefs_file()).find("keyboard.right.0=none\n"), std::string::npos);

    // Clearing an unbound slot still saves.
    fs::remove(prefs_file());
    // The file was removed just before, so finding it again proves that this click wrote it.
    click(spot(ACTION_START, 1).clear);
    EXPECT_TRUE(fs::exists(prefs_file()));
    EXPECT_EQ(frontend.capture_active, 0) << "Clear starts no capture";
}

TEST_F(Panel, ControllerTableClearReleasesAHeldAxis) {
    open(1000, 600);
    frame(ImVec2(-1, -1), false, TABLE_CONTROLLER);
    // The axis value is put in by hand, so the two calls below must do what an event would have
    // set off: first work out which axis bindings are held, then compose the joypad lines from
    // them.
    frontend.axis_values[SDL_CONTROLLER_AXIS_LEFTY] = 30000;
    update_axis_binding_states();
    joypad_compose();
    ASSERT_EQ(joypad_state[1], 0xF7);
    // Slot 1 of Down holds the stick binding: clearing it releases the line although the axis
    // value is still 30000.
    click(spot(ACTION_DOWN, 1).clear, TABLE_CONTROLLER);
    EXPECT_EQ(frontend.controller_bindings[ACTION_DOWN][1].kind, BINDING_NONE);
    EXPECT_EQ(joypad_state[1], 0xFF);
    EXPECT_NE(read_text(prefs_file()).find("controller.down.1=none\n"), std::string::npos);

    click(spot(ACTION_DASH, 0).binding, TABLE_CONTROLLER);
    EXPECT_EQ(frontend.capture_active, 1);
    EXPECT_EQ(frontend.capture_type, TABLE_CONTROLLER);
    EXPECT_EQ(frontend.capture_action, ACTION_DASH);
    EXPECT_EQ(frontend.capture_slot, 0);
}

TEST_F(Panel, NarrowLayoutPutsEachSlotOnItsOwnLine) {
    // The window is tall because each action needs three lines here and spot() does not allow for
    // scrolling.
    open(500, 1400);
    frame(ImVec2(-1, -1), false);
    click(spot(ACTION_UP, 1).binding);
    EXPECT_EQ(frontend.capture_active, 1);
    EXPECT_EQ(frontend.capture_action, ACTION_UP);
    EXPECT_EQ(frontend.capture_slot, 1);
    click(spot(ACTION_DASH, 0).binding);
    EXPECT_EQ(frontend.capture_action, ACTION_DASH);
    EXPECT_EQ(frontend.capture_slot, 0);
    click(spot(ACTION_LEFT, 0).clear);
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_LEFT][0].kind, BINDING_NONE);
    // The other slot of the same action must keep its key.
    EXPECT_EQ(frontend.keyboard_bindings[ACTION_LEFT][1].kind, BINDING_KEY);
}

// The menu context also takes the controller's menu keys.
TEST_F(Panel, ControllerBClosesTheOpenMenu) {
    open(1000, 600);
    frontend.menu_open = 1;
    SDL_Event b{};
    b.type = SDL_CONTROLLERBUTTONDOWN;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_B;  // east, the game's A
    push(b);
    ASSERT_TRUE(poll());
    EXPECT_EQ(frontend.menu_open, 0);
    EXPECT_EQ(joypad_state[0], 0xFF) << "the button did not reach the game";
    // pad_pressed has two entries per action, one for each slot, so this is slot 0 of A; it must
    // stay 0 or A would count as held once the menu is closed.
    EXPECT_EQ(frontend.pad_pressed[ACTION_A * 2], 0);
    SDL_Event stick{};
    stick.type = SDL_CONTROLLERAXISMOTION;
    stick.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
    stick.caxis.value = -32767;
    // The B press above closed the menu, so it is opened again for the scroll check.
    frontend.menu_open = 1;
    // Cleared so that the value below comes from the stick alone; no frame is drawn before the
    // check, because ImGui resets the wheel when a frame ends.
    ImGui::GetIO().MouseWheel = 0;
    push(stick);
    ASSERT_TRUE(poll());
    EXPECT_FLOAT_EQ(ImGui::GetIO().MouseWheel, 0.8f) << "the stick scrolls the menu";
    EXPECT_EQ(joypad_state[1], 0xFB) << "and still moves the game";
}

}  // namespace
