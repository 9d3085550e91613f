#pragma once
// The few Dear ImGui calls that differ between the 1.86 that Debian ships
// and 1.90: backend names and signatures, mouse-wheel input and gamepad
// navigation. Nothing else of ours needs to know which version is built in.
#include <SDL.h>

// Creates the context (keyboard and gamepad navigation on, dark style, its
// .ini file in the per-user preference folder, never the working folder)
// and both SDL backends. False leaves no context.
bool imgui_compat_init(SDL_Window* window, SDL_Renderer* renderer);
// Shuts both backends down and destroys the context; nothing without one.
void imgui_compat_shutdown();
bool imgui_compat_active();

// Both backends' new frames, then gamepad navigation from `controller`
// (ours, or null). The global font scale is set to the layout scale of the
// display size, with the font atlas built for it. The caller then calls
// ImGui::NewFrame.
void imgui_compat_new_frame(SDL_GameController* controller);
// The menu's layout scale for a display: its shorter side / 720 within
// 0.95..1.25, or 1 when that side is not positive.
float imgui_compat_layout_scale(float width, float height);
// The default font's size at layout scale 1, and the size its text is drawn
// at for a layout scale (a whole multiple of it, so that it stays sharp).
constexpr float kImguiCompatFontPixels = 13.0f;
float imgui_compat_font_pixels(float layout_scale);
// Renders ImGui's draw data of the frame through the SDL_Renderer backend.
void imgui_compat_render_draw_data(SDL_Renderer* renderer);

// Event input for the event poll; the backend's own result.
bool imgui_compat_process_event(const SDL_Event& ev);
// A mouse-wheel step (1.86 has no AddMouseWheelEvent).
void imgui_compat_add_mouse_wheel(float horizontal, float vertical);
