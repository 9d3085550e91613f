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
