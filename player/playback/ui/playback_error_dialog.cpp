// The playback error window over its state.
#include "player/playback/ui/playback_error_dialog.h"

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/playback/res/playback_dialogs.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/message_loop.h"
#include "uilib/edit/CEditKeyHooks.h"

namespace tlyn_playback {

namespace r = tlyn::res;

// Keeps one modeless window in step with the playback error state. sync does the work after each
// report: it opens or destroys the window as the state demands and rewrites the text when the
// message count has changed. The window procedure owns the handle's life, setting m_hwnd in
// WM_INITDIALOG and clearing it in WM_DESTROY, where it also calls the close function. The object
// must therefore outlive its window.
playback_error_dialog::playback_error_dialog(tlyn::playback_error_window_state& state,
                                             std::function<void()> close)
    : m_state(state), m_close(std::move(close)) {}

playback_error_dialog::~playback_error_dialog() {
    if (m_hwnd && ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
}

void playback_error_dialog::sync(ui::HWND owner) {
    if (!m_state.is_open()) {
        // WM_DESTROY is handled inside this call, so m_hwnd is already null when sync returns.
        if (m_hwnd) ui::DestroyWindow(m_hwnd);
        return;
    }
    if (!m_hwnd) {
        ui::CreateDialogParam(r::module(), r::playback_error_dialog, owner, &proc,
                              reinterpret_cast<ui::LPARAM>(this));
        // The procedure has set m_hwnd during creation, which makes it the test for success.
        if (!m_hwnd) return;
        m_shown_count = 0;
    }
    // A new window starts from a shown count of 0, so a state that already holds 3 messages is
    // written at once. Later calls with the count still at 3 leave the text and its scroll
    // position alone.
    if (m_state.message_count() == m_shown_count) return;
    m_shown_count = m_state.message_count();
    ui::SetDlgItemText(m_hwnd, r::playback_error_text, m_state.text().c_str());
}

void playback_error_dialog::destroy() {
    if (m_hwnd && ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
}

// Stretches the text control over the whole client area; called once at creation and again on each
// WM_SIZE.
void playback_error_dialog::fit_text() {
    ui::RECT client{};
    ui::GetClientRect(m_hwnd, &client);
    ui::SetWindowPos(ui::GetDlgItem(m_hwnd, r::playback_error_text), nullptr, 0, 0, client.right,
                     client.bottom, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

ui::INT_PTR playback_error_dialog::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* self = reinterpret_cast<playback_error_dialog*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        self->m_hwnd = hwnd;
        // Must be paired with the removal in WM_DESTROY, or the registry would keep a dead handle.
        modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), true);
        ui::SetWindowText(hwnd, r::playback_error_title);
        // Ctrl+A and the word keys in the text; Enter and Escape close.
        if (CEditKeyHooks* hooks = CEditKeyHooks::attach(ui::GetDlgItem(hwnd, r::playback_error_text)))
            hooks->enterToDialog = true;
        self->fit_text();
        // The main window keeps the focus.
        ui::ShowWindow(hwnd, ui::SW_SHOWNA);
        // FALSE stops the dialog manager from setting the focus to a control.
        return ui::FALSE;
    }
    auto* self = reinterpret_cast<playback_error_dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!self) return ui::FALSE;
    switch (msg) {
    case ui::WM_SIZE:
        self->fit_text();
        return ui::TRUE;
    case ui::WM_COMMAND:
        if (ui::LOWORD(wparam) == ui::IDOK || ui::LOWORD(wparam) == ui::IDCANCEL) {
            ui::DestroyWindow(hwnd);
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_DESTROY:
        modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
        // Cleared before the close function runs, so a sync made from there finds no window to
        // destroy a second time.
        self->m_hwnd = nullptr;
        self->m_shown_count = 0;
        // The close function may be empty, and calling an empty std::function throws.
        if (self->m_close) self->m_close();
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        // Later messages for this handle no longer reach the object.
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

playback_error_dialog& program_playback_error_dialog() {
    // Kept for the process: its window goes with the main thread's windows.
    static auto* dialog =
        new playback_error_dialog(tlyn::playback_error_window(), tlyn::playback_error_window_close);
    return *dialog;
}

} // namespace tlyn_playback
