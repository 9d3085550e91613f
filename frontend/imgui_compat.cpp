#include "frontend/imgui_compat.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

bool g_active = false;
char g_ini_path[1024];
float g_font_scale = 0.0f;   // the layout scale the font is set for
float g_font_pixels = 0.0f;  // the size the font atlas was built at

// The default font is a pixel font drawn for 13 px: rasterised at any other
// size its one-pixel strokes smear over two pixels, and a 13 px atlas drawn
// stretched to another size loses or doubles rows and columns of every
// glyph. So the atlas is built at the whole multiple of 13 px nearest the
// layout scale, and the font's own scale undoes the global scale: each glyph
// is drawn texel for texel while the layout around it follows the scale.
// Between frames only; a new atlas's texture is made by the renderer
// backend at its next new frame.
void fit_font(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    const float pixels = imgui_compat_font_pixels(scale);
    if (pixels != g_font_pixels || io.Fonts->Fonts.empty()) {
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        io.Fonts->Clear();
        ImFontConfig config;  // as AddFontDefault's own: no oversampling
        config.OversampleH = config.OversampleV = 1;
        config.PixelSnapH = true;
        config.SizePixels = pixels;
        io.Fonts->AddFontDefault(&config);
        g_font_pixels = pixels;
    }
    io.Fonts->Fonts[0]->Scale = 1.0f / scale;
    g_font_scale = scale;
}

// Dear ImGui writes its window layout to this file; by default it would be
// "imgui.ini" in whatever folder the program was started from.
const char* ini_path() {
    char* pref = SDL_GetPrefPath("plinthos", "runtime");
    if (!pref) return nullptr;
    const int n = std::snprintf(g_ini_path, sizeof g_ini_path, "%simgui.ini", pref);
    SDL_free(pref);
    return (n > 0 && static_cast<size_t>(n) < sizeof g_ini_path) ? g_ini_path : nullptr;
}

// The 1.86 platform backend opens game controller 0 on every frame while
// gamepad navigation is on and never closes it (one more reference each
// frame, and not necessarily our controller). It never sees the flag; the
// same navigation inputs come from the controller the frontend holds.
void feed_gamepad(SDL_GameController* pad) {
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) || !pad) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        return;
    }
    auto button = [&](ImGuiNavInput nav, SDL_GameControllerButton b) {
        io.NavInputs[nav] = SDL_GameControllerGetButton(pad, b) ? 1.0f : 0.0f;
    };
    auto analog = [&](ImGuiNavInput nav, SDL_GameControllerAxis axis, int v0, int v1) {
        float v = static_cast<float>(SDL_GameControllerGetAxis(pad, axis) - v0) / static_cast<float>(v1 - v0);
        if (v > 1.0f) v = 1.0f;
        if (v > 0.0f && io.NavInputs[nav] < v) io.NavInputs[nav] = v;
    };
    constexpr int kDeadZone = 8000;
    button(ImGuiNavInput_Activate, SDL_CONTROLLER_BUTTON_A);
    button(ImGuiNavInput_Cancel, SDL_CONTROLLER_BUTTON_B);
    button(ImGuiNavInput_Menu, SDL_CONTROLLER_BUTTON_X);
    button(ImGuiNavInput_Input, SDL_CONTROLLER_BUTTON_Y);
    button(ImGuiNavInput_DpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    button(ImGuiNavInput_DpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    button(ImGuiNavInput_DpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP);
    button(ImGuiNavInput_DpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    button(ImGuiNavInput_FocusPrev, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    button(ImGuiNavInput_FocusNext, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    button(ImGuiNavInput_TweakSlow, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    button(ImGuiNavInput_TweakFast, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    analog(ImGuiNavInput_LStickLeft, SDL_CONTROLLER_AXIS_LEFTX, -kDeadZone, -32768);
    analog(ImGuiNavInput_LStickRight, SDL_CONTROLLER_AXIS_LEFTX, kDeadZone, 32767);
    analog(ImGuiNavInput_LStickUp, SDL_CONTROLLER_AXIS_LEFTY, -kDeadZone, -32767);
    analog(ImGuiNavInput_LStickDown, SDL_CONTROLLER_AXIS_LEFTY, kDeadZone, 32767);
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}

}  // namespace

bool imgui_compat_init(SDL_Window* window, SDL_Renderer* renderer) {
    if (g_active || !window || !renderer) return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = ini_path();
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
        ImGui::DestroyContext();
        return false;
    }
    if (!ImGui_ImplSDLRenderer_Init(renderer)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    g_active = true;
    return true;
}

void imgui_compat_shutdown() {
    if (!g_active) return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_active = false;
    g_font_scale = g_font_pixels = 0.0f;
}

bool imgui_compat_active() { return g_active; }

void imgui_compat_new_frame(SDL_GameController* controller) {
    if (!g_active) return;
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags flags = io.ConfigFlags;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();  // the display size; clears the navigation inputs
    io.ConfigFlags = flags;
    // This frame's scale, so its font and its layout agree from the first
    // frame after a resize.
    io.FontGlobalScale = imgui_compat_layout_scale(io.DisplaySize.x, io.DisplaySize.y);
    if (io.FontGlobalScale != g_font_scale) fit_font(io.FontGlobalScale);
    ImGui_ImplSDLRenderer_NewFrame();
    // Glyphs map texel to pixel; nearest keeps them so whatever the render
    // scale hint says.
    if (io.Fonts->TexID) SDL_SetTextureScaleMode(static_cast<SDL_Texture*>(io.Fonts->TexID), SDL_ScaleModeNearest);
    feed_gamepad(controller);
}

float imgui_compat_font_pixels(float layout_scale) {
    return kImguiCompatFontPixels * std::max(1.0f, std::round(layout_scale));
}

float imgui_compat_layout_scale(float width, float height) {
    const float smaller = std::min(width, height);
    return smaller <= 0.0f ? 1.0f : std::clamp(smaller / 720.0f, 0.95f, 1.25f);
}

void imgui_compat_render_draw_data(SDL_Renderer*) {
    if (!g_active) return;
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

bool imgui_compat_process_event(const SDL_Event& ev) { return g_active && ImGui_ImplSDL2_ProcessEvent(&ev); }

void imgui_compat_add_mouse_wheel(float horizontal, float vertical) {
    if (!g_active) return;
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheelH += horizontal;
    io.MouseWheel += vertical;
}
