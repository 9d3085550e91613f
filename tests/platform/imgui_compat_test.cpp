// Gamepad navigation of the menu library comes from the frontend's own
// controller: the library's SDL2 backend must never open controller 0 by
// itself (1.86 does so on every frame and never closes it).
#include <imgui.h>

#include <vector>

#include "frontend/imgui_compat.h"
#include "platform_fixture.h"
#include "presentation/presenter.h"

namespace {

class ImguiGamepad : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    void TearDown() override {
        if (frontend.controller) SDL_GameControllerClose(frontend.controller);
        frontend.controller = nullptr;
        PlatformTest::TearDown();
    }
    void present() {
        std::vector<u32> f(kGuestWidth * kGuestHeight, 0xFF000000u);
        present_new_frame(f.data());
    }
};

TEST_F(ImguiGamepad, BackendNeverOpensAControllerAndOursDrivesNavigation) {
    ASSERT_TRUE(platform_init(5));
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);

    for (int i = 0; i < 3; ++i) present();
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr) << "the menu backend opened the controller";
    EXPECT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);

    // The frontend's controller feeds the navigation inputs.
    frontend.controller = SDL_GameControllerOpen(index);
    ASSERT_NE(frontend.controller, nullptr);
    SDL_Joystick* stick = SDL_GameControllerGetJoystick(frontend.controller);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767), 0);
    SDL_GameControllerUpdate();
    present();
    // The library clears the inputs at the end of each frame; how long it
    // saw each held shows what it got.
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_HasGamepad);
    EXPECT_GE(io.NavInputsDownDuration[ImGuiNavInput_Activate], 0.0f);
    EXPECT_LT(io.NavInputsDownDuration[ImGuiNavInput_Cancel], 0.0f);
    EXPECT_GE(io.NavInputsDownDuration[ImGuiNavInput_LStickRight], 0.0f);
    EXPECT_LT(io.NavInputsDownDuration[ImGuiNavInput_LStickLeft], 0.0f);

    // Closing ours closes the device: nobody else holds a reference.
    SDL_GameControllerClose(frontend.controller);
    frontend.controller = nullptr;
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);
    present();
    EXPECT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
    EXPECT_LT(ImGui::GetIO().NavInputsDownDuration[ImGuiNavInput_Activate], 0.0f);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(ImguiGamepad, WheelAndEventsReachTheLibrary) {
    ASSERT_TRUE(platform_init(5));
    imgui_compat_add_mouse_wheel(0.5f, -2.5f);
    EXPECT_EQ(ImGui::GetIO().MouseWheelH, 0.5f);
    EXPECT_EQ(ImGui::GetIO().MouseWheel, -2.5f);
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = 1;
    EXPECT_TRUE(imgui_compat_process_event(ev));
    EXPECT_EQ(ImGui::GetIO().MouseWheel, -1.5f);
    platform_shutdown();
    imgui_compat_add_mouse_wheel(1.0f, 1.0f);  // no context: nothing
    EXPECT_FALSE(imgui_compat_process_event(ev));
}

}  // namespace

namespace {

// The layout scale of a display: its shorter side / 720 within 0.95..1.25.
TEST(ImguiLayoutScale, ShorterSideOver720WithinItsRange) {
    struct Case {
        float w, h, scale;
    };
    for (const Case c : {Case{0, 0, 1.0f}, Case{-5, 600, 1.0f}, Case{640, 576, 0.95f}, Case{1300, 683, 0.95f},
                         Case{1280, 720, 1.0f}, Case{800, 1200, 800 / 720.0f}, Case{1440, 900, 1.25f},
                         Case{3840, 2160, 1.25f}})
        EXPECT_FLOAT_EQ(imgui_compat_layout_scale(c.w, c.h), c.scale) << c.w << "x" << c.h;
    // The text stays at the pixel font's own size over that whole range.
    for (float s : {0.95f, 1.0f, 1.11f, 1.25f}) EXPECT_EQ(imgui_compat_font_pixels(s), 13.0f) << s;
    EXPECT_EQ(imgui_compat_font_pixels(2.0f), 26.0f);
}

class ImguiFont : public PlatformTest {
protected:
    void TearDown() override {
        frontend.menu_open = 0;  // the next test in this process starts with the menu closed
        PlatformTest::TearDown();
    }
};

// From the first frame after a resize the font's drawn size is the atlas's
// (glyphs texel for texel) while the global scale is the new layout scale;
// a scale change within one font size keeps the atlas and its texture.
TEST_F(ImguiFont, FontFollowsTheDisplayFromTheFirstFrame) {
    ASSERT_TRUE(platform_init(5));
    frontend.menu_open = 1;
    std::vector<u32> picture(kGuestWidth * kGuestHeight, 0xFF000000u);
    ImTextureID texture = nullptr;
    for (const ImVec2 size : {ImVec2(800, 720), ImVec2(640, 576), ImVec2(1440, 900), ImVec2(1200, 800)}) {
        SDL_SetWindowSize(frontend.window, int(size.x), int(size.y));
        present_new_frame(picture.data());
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_FLOAT_EQ(io.FontGlobalScale, imgui_compat_layout_scale(size.x, size.y)) << size.x;
        ASSERT_EQ(io.Fonts->Fonts.Size, 1);
        const ImFont* font = io.Fonts->Fonts[0];
        EXPECT_FLOAT_EQ(font->FontSize, 13.0f);
        EXPECT_NEAR(io.FontGlobalScale * font->FontSize * font->Scale, font->FontSize, 1e-4f) << size.x;
        EXPECT_NE(io.Fonts->TexID, nullptr);
        if (texture) {
            EXPECT_EQ(io.Fonts->TexID, texture) << "the atlas was built again for the same size";
        }
        texture = io.Fonts->TexID;
        SDL_ScaleMode mode{};
        ASSERT_EQ(SDL_GetTextureScaleMode(static_cast<SDL_Texture*>(io.Fonts->TexID), &mode), 0);
        EXPECT_EQ(mode, SDL_ScaleModeNearest);
    }
}

}  // namespace
