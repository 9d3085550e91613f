#pragma once
// Real Dear ImGui frames of the menu, through the platform and the presenter,
// on SDL's software renderer under the dummy video driver, in a scratch
// working folder with XDG_DATA_HOME inside it. Input goes in through ImGui's
// IO after the platform backend's new frame, as a person's would arrive.
// Controls are found by label through the menu's probe hook, scrolled into
// view and clicked, dragged or typed into; the text ImGui drew in a frame is
// captured with its logging.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "diagnostics/png_writer.h"
#include "frontend/cli_runner.h"
#include "frontend/entry/image_description.h"
#include "frontend/entry/rom_loader.h"
#include "frontend/entry/run_modes.h"
#include "frontend/entry/sha256.h"
#include "frontend/frontend_state.h"
#include "frontend/imgui_compat.h"
#include "frontend/input/touch_gamepad.h"
#include "frontend/platform/display.h"
#include "frontend/platform/platform.h"
#include "frontend/settings/settings.h"
#include "persistence/save_identity.h"
#include "presentation/effects/cheats.h"
#include "presentation/effects/flashlight.h"
#include "presentation/menu/menu.h"
#include "presentation/menu/menu_widgets.h"
#include "presentation/menu/port_ui.h"
#include "presentation/presenter.h"
#include "support/rom_builder.h"

namespace menu_test {

namespace fs = std::filesystem;

struct Item {
    std::string label;
    ImVec2 min, max;
    bool visible;
    ImGuiWindow* window;
    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Every global the menu reads or writes, back to a fresh process's state.
inline void reset_globals() {
    frontend.~FrontendState();
    new (&frontend) FrontendState();
    config_fill_defaults(&settings);
    touch_controls = TouchControls{};
    cheat_engine = CheatEngine{};
    beam_angle_deg = 65;
    beam_reach_px = 140;
    port_ui_clear();
    menu_actions_reset();
}

inline std::string hex_digest(const std::vector<u8>& v) {
    u8 out[32];
    sha256(v.data(), v.size(), out);
    std::string s;
    char buf[3];
    for (u8 b : out) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// A small battery-backed MBC3 image with a clock and 8 KiB of RAM; its code
// at 0x0150 loops, so a frame runs to its end.
inline std::vector<u8> battery_image(const char* title, u8 fill) {
    RomBuilder rom(0x8000, 0x10, 0x02);
    rom.title(title).cgb_flag(0x80);
    rom.code(0, 0x0100, {0x00, 0xC3, 0x50, 0x01});
    rom.code(0, 0x0150, {0x18, 0xFE});
    for (size_t i = 0x4000; i < rom.bytes.size(); ++i) rom.bytes[i] = fill;
    return rom.bytes;
}

// A config.ini read back as section.key -> value.
inline std::map<std::string, std::string> read_ini(const fs::path& path) {
    std::map<std::string, std::string> out;
    std::string section;
    std::istringstream lines(read_text(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[section + "." + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fresh_folder(name);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        reset_globals();
        config_set_path("config.ini");
        ASSERT_TRUE(set_save_directory(dir_.c_str()));
        rom_loader_reset();
        current_ = this;
        menu_set_probe(&MenuTest::record);
    }
    void TearDown() override {
        menu_set_probe(nullptr);
        current_ = nullptr;
        close();
        detach_machine();
        rom_loader_configure(nullptr, nullptr);
        rom_loader_reset();
        set_save_directory(nullptr);
        reset_globals();
        fs::current_path(old_cwd_);
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }

    // A window of w x h with the menu open.
    // The menu open in a window of w x h, after the real platform start-up
    // (window, software renderer, sound device, packs, menu library).
    void open(int w, int h) {
        platform_set_headless(false);
        ASSERT_TRUE(platform_init(5));
        ASSERT_NE(frontend.window, nullptr);
        ASSERT_NE(frontend.renderer, nullptr);
        ASSERT_TRUE(imgui_compat_active());
        SDL_SetWindowSize(frontend.window, w, h);
        window_ = frontend.window;
        renderer_ = frontend.renderer;
        frontend.window_width = w;
        frontend.window_height = h;
        viewport_update();
        install_hooks();
        frontend.menu_open = 1;
        width_ = w;
        height_ = h;
        frame();  // the layout settles
        frame();
    }
    void close() {
        platform_shutdown();
        renderer_ = nullptr;
        window_ = nullptr;
    }

    // The loader accepts exactly this image (its size and digest).
    // Only this image is accepted, as by the game's program (the default
    // save title) or, with a null title, by a translated program of another
    // image.
    void accept_image(const std::vector<u8>& image, const char* save_title = "Vesperhollow__USA_") {
        digest_ = hex_digest(image);
        description_ = ImageDescription{true, image.size(), digest_.c_str(), true, false, save_title, true, 1, 0};
        rom_loader_configure(&description_, nullptr);
    }
    // A machine attached to the frontend as start-up attaches it: save
    // title, host callbacks with the battery files, image, reset.
    GuestContext* attach_machine(const std::vector<u8>& image, const char* save_title = "Vesperhollow__USA_") {
        RuntimeOptions o{};
        o.model = 1;
        o.audio_enabled = 1;
        o.rom_supports_cgb = 1;
        ctx_ = guest_context_create(&o);
        if (!ctx_) return nullptr;
        set_save_title(ctx_, save_title);
        install_host_callbacks(ctx_);
        guest_context_load_rom(ctx_, image.data(), image.size());
        ctx_->mbc_type = image[0x147];
        guest_context_reset(ctx_);
        return ctx_;
    }
    void detach_machine() {
        if (ctx_) guest_context_destroy(ctx_);
        ctx_ = nullptr;
        frontend.ctx = nullptr;
    }

    // One present of the game picture (picture_color_ all over) through the
    // presenter, with the menu or the overlay over it.
    void frame() {
        picture_.assign(static_cast<size_t>(kGuestWidth) * kGuestHeight, picture_color_);
        present_new_frame(picture_.data());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The test's input reaches ImGui's IO when ImGui's frame begins, after the
    // platform backend's new frame has written its own; the frame's end
    // checks what the menu left open.
    void install_hooks() {
        ImGuiContextHook input;
        input.Type = ImGuiContextHookType_NewFramePre;
        input.Callback = [](ImGuiContext*, ImGuiContextHook* h) { static_cast<MenuTest*>(h->UserData)->apply_input(); };
        input.UserData = this;
        ImGui::AddContextHook(ImGui::GetCurrentContext(), &input);
        ImGuiContextHook end;
        end.Type = ImGuiContextHookType_EndFramePre;
        end.Callback = [](ImGuiContext*, ImGuiContextHook* h) { static_cast<MenuTest*>(h->UserData)->end_of_frame(); };
        end.UserData = this;
        ImGui::AddContextHook(ImGui::GetCurrentContext(), &end);
    }
    void apply_input() {
        ImGuiIO& io = ImGui::GetIO();
        for (int key : keys_up_) io.KeysDown[key] = false;
        keys_up_.clear();
        io.MousePos = mouse_;
        io.MouseDown[0] = mouse_down_;
        io.KeyCtrl = ctrl_;
        io.MouseWheel += wheel_;
        wheel_ = 0.0f;
        for (int key : keys_) io.KeysDown[key] = true;
        keys_up_.swap(keys_);
        for (char c : chars_) io.AddInputCharacter(static_cast<unsigned>(static_cast<unsigned char>(c)));
        chars_.clear();
        width_ = static_cast<int>(io.DisplaySize.x);
        height_ = static_cast<int>(io.DisplaySize.y);
        items_.clear();
        text_.clear();
        log_base_.clear();
    }
    void end_of_frame() {
        if (GImGui->LogEnabled) ImGui::LogFinish();
        check_balanced();
    }

    // Everything begun in the menu's frame was ended and every push popped:
    // what ImGui would otherwise assert on at the end of the frame.
    void check_balanced() {
        ImGuiContext& g = *GImGui;
        ASSERT_EQ(g.CurrentWindowStack.Size, 1) << "a window or child was not ended";
        ASSERT_TRUE(g.CurrentWindow->IsFallbackWindow);
        EXPECT_EQ(g.CurrentWindow->IDStack.Size, 1) << "an ID was not popped";
        EXPECT_EQ(g.StyleVarStack.Size, 0) << "a style value was not popped";
        EXPECT_EQ(g.ColorStack.Size, 0) << "a colour was not popped";
        EXPECT_EQ(g.FontStack.Size, 0);
        EXPECT_EQ(g.GroupStack.Size, 0);
        EXPECT_EQ(g.CurrentTabBar, nullptr) << "a tab bar was not ended";
        EXPECT_EQ(g.DisabledStackSize, 0) << "a disabled block was not ended";
        EXPECT_EQ(g.BeginPopupStack.Size, 0) << "a popup or combo was not ended";
    }

    // The nth control of that label drawn in the last frame.
    std::optional<Item> find(const std::string& label, int nth = 0) const {
        for (const Item& it : items_)
            if (it.label == label && nth-- == 0) return it;
        return std::nullopt;
    }
    bool shows(const std::string& label) const { return find(label).has_value(); }
    bool drew_text(const std::string& text) const { return text_.find(text) != std::string::npos; }

    // Scrolls the region holding the control until its middle shows.
    Item reveal(const std::string& label, int nth = 0) {
        frame();  // the layout after the last input (a change may have resized the window)
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::optional<Item> it = find(label, nth);
            if (!it) {
                ADD_FAILURE() << "no control \"" << label << "\" in the frame";
                return Item{};
            }
            ImGuiWindow* w = it->window;
            const ImRect clip = w->InnerClipRect;
            const float mid = it->center().y;
            if (it->visible && mid >= clip.Min.y + 2 && mid <= clip.Max.y - 2) return *it;
            const float target = w->Scroll.y + it->center().y - (clip.Min.y + clip.Max.y) * 0.5f;
            ImGui::SetScrollY(w, std::clamp(target, 0.0f, w->ScrollMax.y));
            frames(2);
        }
        ADD_FAILURE() << "control \"" << label << "\" cannot be scrolled into view";
        return Item{};
    }

    // Scrolls the region holding the control to its end.
    void scroll_to_end(const std::string& label) {
        frame();
        std::optional<Item> it = find(label);
        if (!it) {
            ADD_FAILURE() << "no control \"" << label << "\" in the frame";
            return;
        }
        ImGui::SetScrollY(it->window, it->window->ScrollMax.y);
        frames(2);
    }

    void move_to(ImVec2 at) {
        mouse_ = at;
        frame();
    }
    // Wheel steps at the mouse's place (positive away from the user), in one frame.
    void wheel(float steps) {
        wheel_ = steps;
        frame();
    }
    // Press and release on the control, a frame each, as a click arrives.
    void click(const std::string& label, int nth = 0) {
        const Item it = reveal(label, nth);
        click_at(it.center());
    }
    void click_at(ImVec2 at) {
        move_to(at);
        mouse_down_ = true;
        frame();
        mouse_down_ = false;
        frame();
    }
    // Drags a slider's grab to a fraction of its width (0 left end, 1 right end).
    void drag(const std::string& label, float from, float to) {
        const Item it = reveal(label);
        const float y = it.center().y;
        const float x0 = it.min.x + 1, x1 = it.min.x + slider_width(it) - 1;
        auto at = [&](float f) { return ImVec2(x0 + (x1 - x0) * f, y); };
        move_to(at(from));
        mouse_down_ = true;
        frame();
        for (int i = 1; i <= 4; ++i) move_to(at(from + (to - from) * static_cast<float>(i) / 4.0f));
        mouse_down_ = false;
        frame();
    }
    // Ctrl+click turns a slider into a text field: the text replaces the
    // value and Enter ends the input.
    void type_into_slider(const std::string& label, const std::string& text) {
        const Item it = reveal(label);
        ctrl_ = true;
        click_at(ImVec2(it.min.x + 4, it.center().y));
        ctrl_ = false;
        select_all_and_type(text);
    }
    // A text field: a click, select all, the text, Enter.
    void type_into_field(const std::string& label, const std::string& text) {
        click(label);
        select_all_and_type(text);
    }
    void select_all_and_type(const std::string& text) {
        ctrl_ = true;
        keys_.push_back(ImGui::GetIO().KeyMap[ImGuiKey_A]);
        frame();
        ctrl_ = false;
        chars_ = text;
        frame();
        keys_.push_back(ImGui::GetIO().KeyMap[ImGuiKey_Enter]);
        frame();
        frame();
    }
    // Opens a combo and picks an item.
    void choose(const std::string& combo, const std::string& item) {
        click(combo);
        ASSERT_TRUE(shows(item)) << "combo \"" << combo << "\" has no item \"" << item << "\"";
        click(item);
    }

    // A tab is clicked when its tab shows; one scrolled out of the tab bar
    // is selected through the bar as its list popup would.
    void select_tab(const std::string& label) {
        frame();
        std::optional<Item> it = find(label);
        ASSERT_TRUE(it) << "no tab \"" << label << "\"";
        if (it->visible && it->min.x >= 0 && it->max.x <= width_ - 40) {
            click_at(it->center());
        } else {
            ImGuiContext& g = *GImGui;
            for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
                ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
                if (!bar) continue;
                for (ImGuiTabItem& tab : bar->Tabs)
                    if (label == bar->GetTabName(&tab)) bar->NextSelectedTabId = tab.ID;
            }
            frames(3);
        }
        frames(2);
        ASSERT_EQ(selected_tab(), label) << "tab \"" << label << "\" was not selected";
    }
    std::string selected_tab() const {
        ImGuiContext& g = *GImGui;
        for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
            ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
            if (!bar) continue;
            for (ImGuiTabItem& tab : bar->Tabs)
                if (tab.ID == bar->SelectedTabId) return bar->GetTabName(&tab);
        }
        return "";
    }

    // The window read back from the renderer as RGBA and written as PNG.
    std::vector<u8> read_back() {
        SDL_GetRendererOutputSize(renderer_, &width_, &height_);
        std::vector<u8> rgba(static_cast<size_t>(width_) * height_ * 4);
        EXPECT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), width_ * 4), 0)
            << SDL_GetError();
        return rgba;
    }
    bool screenshot(const fs::path& folder, const std::string& name) {
        const std::vector<u8> rgba = read_back();
        fs::create_directories(folder);
        return png_write_rgba(folder.c_str(), name.c_str(), rgba.data(), static_cast<u32>(width_),
                              static_cast<u32>(height_));
    }

    fs::path dir_, old_cwd_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<Item> items_;
    std::string text_;  // what ImGui drew in the last frame, as its log gives it
    std::string log_base_;
    GuestContext* ctx_ = nullptr;
    std::vector<u32> picture_;
    u32 picture_color_ = 0xFF000000u;
    std::string digest_;
    ImageDescription description_{};

private:
    // The slider's frame is ImGui's item width (the probe's rectangle also
    // holds the label drawn right of it).
    float slider_width(const Item& it) const {
        const float label_w = ImGui::CalcTextSize(it.label.c_str()).x;
        const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
        return std::max(1.0f, it.max.x - it.min.x - label_w - inner);
    }
    // Also captures the text ImGui draws, through its logging: ImGui ends a
    // log with every top-level window (the menu, an open combo), so it is
    // begun again at the next control and the logs are joined. What shows
    // before the first control of the frame is not captured.
    static void record(const MenuProbeItem& item) {
        if (!current_) return;
        MenuTest& t = *current_;
        t.items_.push_back({item.label, item.min, item.max, item.visible, static_cast<ImGuiWindow*>(item.window)});
        ImGuiContext& g = *GImGui;
        if (!g.LogEnabled) {
            t.log_base_ = t.text_;
            ImGui::LogToBuffer();
        }
        t.text_ = t.log_base_ + g.LogBuffer.c_str();
    }
    static inline MenuTest* current_ = nullptr;

    ImVec2 mouse_ = ImVec2(-FLT_MAX, -FLT_MAX);
    bool mouse_down_ = false;
    bool ctrl_ = false;
    float wheel_ = 0.0f;
    std::vector<int> keys_, keys_up_;  // pressed for one frame
    std::string chars_;
};

}  // namespace menu_test
