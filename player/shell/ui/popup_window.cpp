/*
 * Shows long texts in modeless popup windows and provides the services that ask for them. A
 * request has its strings copied, moves to the main thread if needed, and reaches
 * popup_window::show, which writes the text to the console before it tries to make a window. Each
 * popup_window owns itself: the constructor lists it and creates the dialog, and WM_INITDIALOG
 * runs set_up. WM_DESTROY then takes it off the lists and posts its deletion, so no caller frees
 * one.
 */
#include "player/shell/ui/popup_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/core/services/main_loop.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/res/dialogs.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

namespace tlyn_shell {

namespace {

// Main thread only.
std::vector<popup_window*> g_open_popups;

// The services: static singletons whose counting does nothing.
class popup_message_impl : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t message_length, const char* title,
              std::ptrdiff_t title_length, unsigned) override;
};

class popup_message_v2_impl : public popup_message_v2 {
public:
    void show(platform::window_handle parent, const char* message, std::ptrdiff_t message_length,
              const char* title, std::ptrdiff_t title_length) override {
        // The strings are copied before any posting, so the caller's buffers need to last only for
        // this call.
        std::string text = bounded_text(message, message_length);
        std::string caption = bounded_text(title, title_length);
        if (core_api::is_main_thread()) {
            popup_window::show(parent, text, caption);
            return;
        }
        // Off the main thread the call returns before the popup is shown.
        tlyn::postToMainThread([parent, text = std::move(text), caption = std::move(caption)] {
            popup_window::show(parent, text, caption);
        });
    }
};

void popup_message_impl::show(const char* message, std::ptrdiff_t message_length, const char* title,
                              std::ptrdiff_t title_length, unsigned) {
    static service_impl_single_t<popup_message_v2_impl> v2;
    // The empty parent makes popup_window::show fall back to the main window as owner.
    v2.show({}, message, message_length, title, title_length);
}

service_factory_single_t<popup_message_impl, popup_message_service> g_popup_message_factory;
service_factory_single_t<popup_message_v2_impl> g_popup_message_v2_factory;

} // namespace

std::string bounded_text(const char* text, std::ptrdiff_t length) {
    if (!text) return {};
    // A negative length becomes the largest size, leaving the NUL as the only end. With a length
    // of 5, "ab", NUL, "cd" still yields "ab".
    const std::size_t max = length < 0 ? SIZE_MAX : static_cast<std::size_t>(length);
    return std::string(text, strnlen(text, max));
}

std::string popup_display_text(const std::string& message) {
    std::string out;
    out.reserve(message.size() + message.size() / 16);
    for (char c : message) {
        // "a", CR, LF, "b", CR, "c" becomes "a", CR, LF, "bc": the CR of a pair is dropped here
        // and written again in front of its LF.
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void popup_window::show(platform::window_handle parent, const std::string& message,
                        const std::string& title) {
    core_api::ensure_main_thread();
    console_broadcast_labelled(title.c_str(), message.c_str());
    // With no display nothing would ever show the window: the terminal that
    // started the program is the one place the user can read it.
    if (!tlyn_core::display_available()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        std::fflush(stderr);
    }
    const platform::window_handle owner = parent ? parent : core_api::get_main_window();
    if (!owner || !platform::message_loop::current()) return;
    // The pointer is not kept here: the object puts itself in g_open_popups and later posts its
    // own deletion.
    new popup_window(owner, popup_display_text(message), title);
}

// This is the live list, not a copy; opening or closing a popup changes it and can invalidate
// iterators into it.
const std::vector<popup_window*>& popup_window::open_windows() {
    return g_open_popups;
}

popup_window::popup_window(platform::window_handle owner, std::string text, std::string title)
    : m_owner(owner), m_text(std::move(text)), m_title(std::move(title)) {
    // Listed before the dialog is created, because WM_INITDIALOG, and with it set_up, runs inside
    // CreateDialogParam.
    g_open_popups.push_back(this);
    // Shown by its set-up; a popup whose dialog cannot be made is dropped.
    if (!ui::CreateDialogParam(res::module(), res::popup_dialog, hwnd_of(owner), dialog_proc,
                               reinterpret_cast<ui::LPARAM>(this))) {
        std::erase(g_open_popups, this);
        // The constructor is still running at this point, so the deletion has to wait for a posted
        // call.
        tlyn::postToMainThread([this] { delete this; });
    }
}

popup_window::~popup_window() = default;

platform::window_handle popup_window::handle() const {
    return handle_of(m_dialog);
}

namespace {

// The text box neither selects its text when it gets the focus nor lacks
// Ctrl+A.
ui::LRESULT text_box_subclass(ui::HWND edit, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                              ui::UINT_PTR id, ui::DWORD_PTR) {
    using namespace ui;
    switch (msg) {
    case WM_GETDLGCODE:
        // The dialog manager selects all the text of a control that reports DLGC_HASSETSEL when it
        // gives it the focus; the other bits pass unchanged.
        return DefSubclassProc(edit, msg, wparam, lparam) & ~DLGC_HASSETSEL;
    case WM_KEYDOWN:
        // A negative GetKeyState means the key is down. Shift and Alt must both be up, so AltGr,
        // which reports as Ctrl+Alt, does not select.
        if (wparam == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0 &&
            GetKeyState(VK_MENU) >= 0) {
            SendMessage(edit, EM_SETSEL, 0, -1);
            SendMessage(edit, EM_SCROLLCARET, 0, 0);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(edit, text_box_subclass, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(edit, msg, wparam, lparam);
}

void fill_client(ui::HWND dialog) {
    ui::RECT client;
    ui::GetClientRect(dialog, &client);
    // A client rectangle starts at 0, 0, so right and bottom are the width and height.
    ui::SetWindowPos(ui::GetDlgItem(dialog, popup_window::text_control_id), nullptr, 0, 0, client.right,
                     client.bottom, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

} // namespace

void popup_window::set_up(ui::HWND dialog) {
    using namespace ui;
    // Must come first: handle() reads m_dialog, and the registration below depends on it.
    m_dialog = dialog;
    fill_client(dialog);
    SetWindowLongPtr(dialog, GWL_EXSTYLE, GetWindowLongPtr(dialog, GWL_EXSTYLE) | WS_EX_DLGMODALFRAME);
    HWND text = GetDlgItem(dialog, text_control_id);
    SetWindowSubclass(text, text_box_subclass, 0, 0);
    SetWindowText(text, m_text.c_str());
    SetWindowText(dialog, m_title.c_str());
    // Registered so that the main loop hands it its keys.
    tlyn_core::add_modeless_dialog(handle());
    // Last, so that the window appears with its texts, size and text box behaviour already in
    // place.
    ShowWindow(dialog, SW_SHOWNORMAL);
}

ui::INT_PTR popup_window::dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    using namespace ui;
    if (msg == WM_INITDIALOG) {
        // Stored before set_up runs, since sizing and showing the dialog can send messages that
        // look the object up here.
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        reinterpret_cast<popup_window*>(lparam)->set_up(dialog);
        return TRUE;
    }
    auto* self = reinterpret_cast<popup_window*>(GetWindowLongPtr(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG or after WM_DESTROY find no object and get the
    // default handling.
    if (!self) return FALSE;
    switch (msg) {
    case WM_SIZE:
        fill_client(dialog);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        // The read-only text box keeps the look of a writable one.
        auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        // System colour brushes belong to the system, so nobody has to delete this one.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_COMMAND: {
        const WORD command = LOWORD(wparam);
        // A modeless dialog is ended with DestroyWindow, not EndDialog. The default WM_CLOSE
        // handling of a dialog sends IDCANCEL, so the close button ends up here as well.
        if (command == ui::IDOK || command == ui::IDCANCEL) DestroyWindow(dialog);
        return TRUE;
    }
    case WM_DESTROY:
        // Cleared first, so that the messages still to come, such as WM_NCDESTROY, no longer reach
        // an object that is on its way out.
        SetWindowLongPtr(dialog, DWLP_USER, 0);
        self->on_destroyed();
        return FALSE;
    default:
        return FALSE;
    }
}

void popup_window::on_destroyed() {
    // Needs the handle, so it has to run before m_dialog is set to null.
    tlyn_core::remove_modeless_dialog(handle());
    std::erase(g_open_popups, this);
    m_dialog = nullptr;
    // The window's own destruction is still on the stack; free the object
    // once the message has been handled.
    tlyn::postToMainThread([this] { delete this; });
}

} // namespace tlyn_shell
