#include "plugins/video/core/ui/message_box.h"

#include <optional>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/program_services.h"
#include "sdk/ui/popup_message.h"

namespace deridod_ui {

namespace {

// The hook of the box being shown and its first-window flag. A box opened
// while another shows finds the hook installed and shares it.
ui::HHOOK g_hook = nullptr;
MessageBoxCentring g_centring;

ScreenRect screen_rect(const ui::RECT& r) {
    return ScreenRect{r.left, r.top, r.right, r.bottom};
}

class layer_screens : public ScreenLayout {
public:
    ScreenRect NearestWorkArea(const ScreenRect& rect) const override {
        const ui::RECT r{rect.left, rect.top, rect.right, rect.bottom};
        ui::MONITORINFO info;
        if (!ui::GetMonitorInfo(ui::MonitorFromRect(&r, ui::MONITOR_DEFAULTTONEAREST), &info)) return rect;
        return screen_rect(info.rcWork);
    }
};

void place(ui::HWND box) {
    ui::RECT own{};
    ui::GetWindowRect(box, &own);
    std::optional<ScreenRect> visible_owner, owner_window;
    if (ui::HWND owner = ui::GetWindow(box, ui::GW_OWNER)) {
        ui::RECT r{};
        ui::GetWindowRect(owner, &r);
        owner_window = screen_rect(r);
        if (ui::IsWindowVisible(owner) && !ui::IsIconic(owner)) visible_owner = owner_window;
    }
    const ScreenRect placed = PlaceMessageBox(screen_rect(own), visible_owner, owner_window, layer_screens());
    ui::SetWindowPos(box, nullptr, placed.left, placed.top, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

ui::LRESULT on_cbt(int code, ui::WPARAM wparam, ui::LPARAM lparam) {
    const ui::HHOOK hook = g_hook;
    if (code == ui::HCBT_ACTIVATE) {
        const auto window = reinterpret_cast<ui::HWND>(wparam);
        char name[16] = {};
        ui::GetClassName(window, name, sizeof name);
        const bool child = (ui::GetWindowLongPtr(window, ui::GWL_STYLE) & ui::WS_CHILD) != 0;
        if (g_centring.OnActivate(name, child)) place(window);
    }
    return ui::CallNextHookEx(hook, code, wparam, lparam);
}

} // namespace

int RunMessageBox(const std::string& text, unsigned style, void* owner, const std::string& caption) {
    const bool own_hook = g_hook == nullptr;
    if (own_hook) {
        g_hook = ui::SetWindowsHookEx(ui::WH_CBT, on_cbt, nullptr, 0);
        g_centring = MessageBoxCentring();
    }
    const auto owner_window = static_cast<ui::HWND>(owner);
    const platform::window_handle parent =
        owner_window && ui::IsWindow(owner_window) ? ui::detail::to_handle(owner_window) : platform::window_handle{};
    int answer = -1;
    try {
        answer = popup_message_v3::messageBox(parent, text.c_str(), caption.c_str(), style);
    } catch (...) {
        if (own_hook) ui::UnhookWindowsHookEx(std::exchange(g_hook, nullptr));
        throw;
    }
    if (own_hook) ui::UnhookWindowsHookEx(std::exchange(g_hook, nullptr));
    return answer;
}

namespace {

// The window module's boxes from the moment it is loaded.
const bool g_installed = [] {
    SetMessageBoxRunner(&RunMessageBox);
    return true;
}();

} // namespace

} // namespace deridod_ui
