#include "plugins/video/core/ui/popup_text.h"

#include <cstring>
#include <utility>

#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "sdk/ui/popup_message.h"

namespace deridod_ui {

namespace {

// The popup the player opens while the call runs: the first dialog window
// activated (popups of other owners opened inside the call are not ours).
ui::HHOOK g_hook = nullptr;
ui::HWND g_opened = nullptr;

ui::LRESULT on_cbt(int code, ui::WPARAM wparam, ui::LPARAM lparam) {
    const ui::HHOOK hook = g_hook;
    if (code == ui::HCBT_ACTIVATE && !g_opened) {
        const auto window = reinterpret_cast<ui::HWND>(wparam);
        char name[16] = {};
        ui::GetClassName(window, name, sizeof name);
        if (std::strcmp(name, "#32770") == 0) g_opened = window;
    }
    return ui::CallNextHookEx(hook, code, wparam, lparam);
}

// The popup's text box: its first child of the edit class.
ui::HWND text_box(ui::HWND popup) {
    for (ui::HWND child = ui::GetWindow(popup, ui::GW_CHILD); child; child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
        char name[16] = {};
        ui::GetClassName(child, name, sizeof name);
        if (ui::detail::ascii_lower(name) == "edit") return child;
    }
    return nullptr;
}

// Deletes the box's copy of the font once the box is gone.
ui::LRESULT owns_font(ui::HWND edit, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR id,
                      ui::DWORD_PTR font) {
    if (msg == ui::WM_NCDESTROY) {
        ui::RemoveWindowSubclass(edit, owns_font, id);
        const ui::LRESULT result = ui::DefSubclassProc(edit, msg, wparam, lparam);
        ui::DeleteObject(reinterpret_cast<ui::HGDIOBJ>(font));
        return result;
    }
    return ui::DefSubclassProc(edit, msg, wparam, lparam);
}

} // namespace

void ShowPopupText(ui::HWND owner, const std::string& text, const std::string& title, ui::HFONT font) {
    const platform::window_handle parent =
        owner && ui::IsWindow(owner) ? ui::detail::to_handle(owner) : platform::window_handle{};
    const bool own_hook = font && !g_hook;
    if (own_hook) {
        g_opened = nullptr;
        g_hook = ui::SetWindowsHookEx(ui::WH_CBT, on_cbt, nullptr, 0);
    }
    popup_message_show_parented(parent, text.c_str(), title.c_str());
    if (!own_hook) return;
    ui::UnhookWindowsHookEx(std::exchange(g_hook, nullptr));
    const ui::HWND popup = std::exchange(g_opened, nullptr);
    ui::LOGFONT lf{};
    const ui::HWND box = popup && ui::IsWindow(popup) ? text_box(popup) : nullptr;
    if (!box || !ui::GetObject(font, sizeof lf, &lf)) return;
    const ui::HFONT copy = ui::CreateFontIndirect(&lf);
    if (!copy) return;
    static int tag;
    ui::SetWindowSubclass(box, owns_font, reinterpret_cast<ui::UINT_PTR>(&tag), reinterpret_cast<ui::DWORD_PTR>(copy));
    // The box wraps and scrolls its text in the font it has.
    ui::SendMessage(box, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(copy), ui::TRUE);
}

} // namespace deridod_ui
