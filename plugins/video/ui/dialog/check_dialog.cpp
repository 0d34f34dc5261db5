// The update check's result dialog.
#include "plugins/video/ui/dialog/check_dialog.h"

#include <cmath>

#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/extbin/shell_open.h"
#include "sdk/threads/message_loop.h"

namespace plugin_update {

namespace {

// The finished check opens the dialog over the owner it was given.
const bool g_presenter = [] {
    // Runs while the program's statics are initialised; the bool is there to give the lambda
    // something to initialise.
    SetResultPresenter([](const CheckResult& result, platform::window_handle owner) {
        CCheckForUpdateDlg::Show(result, ui::detail::to_hwnd(owner));
    });
    return true;
}();

} // namespace

// Once the window exists, the dialog owns itself and OnFinalMessage deletes it, so callers get the
// window handle and not the object. Without a window the object is deleted here.
ui::HWND CCheckForUpdateDlg::Show(const CheckResult& result, ui::HWND owner) {
    auto* dialog = new CCheckForUpdateDlg(result);
    ui::HWND window = dialog->Create(owner);
    if (window == nullptr) {
        delete dialog;
        return nullptr;
    }
    ui::ShowWindow(window, ui::SW_SHOWNORMAL);
    return window;
}

ui::LRESULT CCheckForUpdateDlg::OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL&) {
    SetWindowText(m_result.caption.c_str());
    ui::HWND heading = GetDlgItem(kCheckHeading);
    ui::LOGFONT font{};
    const auto current = reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(heading, ui::WM_GETFONT, 0, 0));
    if (current != nullptr && ui::GetObject(current, sizeof font, &font) != 0) {
        // Scaling keeps the sign, which for a negative height means character height: -11 gives
        // -12.1, rounded to -12. A height of 0 asks for the default size and stays 0.
        const long height = std::lround(font.lfHeight * 1.1);
        if (height != 0) font.lfHeight = height;
        font.lfWeight = 700;
        m_font = ui::CreateFontIndirect(&font);
        // WM_SETFONT does not hand over ownership, so m_font is kept until OnFinalMessage. If no
        // font could be made, the label keeps its own.
        if (m_font) ui::SendMessage(heading, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(m_font), 1);
    }
    ui::SetDlgItemText(m_hWnd, kCheckHeading, m_result.heading.c_str());
    ui::SetDlgItemText(m_hWnd, kCheckText, m_result.text.c_str());
    ui::ShowWindow(GetDlgItem(kCheckUnused), ui::SW_HIDE);
    ui::ShowWindow(GetDlgItem(ui::IDOK), m_result.download_shown ? ui::SW_SHOW : ui::SW_HIDE);
    // The focus moves once the dialog runs.
    PostMessage(ui::WM_NEXTDLGCTL,
                reinterpret_cast<ui::WPARAM>(GetDlgItem(m_result.download_focused ? ui::IDOK : ui::IDCANCEL)), 1);
    // Paired with the removal in OnFinalMessage, which is reached however the window is closed.
    modeless_dialog_registry::set_registered(ui::detail::to_handle(m_hWnd), true);
    // Lets the dialog set its default focus first; the message posted above then moves it to the
    // chosen button.
    return 1;
}

ui::LRESULT CCheckForUpdateDlg::OnDownload(ui::WORD, ui::WORD, ui::HWND, ui::BOOL&) {
    extbin::OpenAddress(DownloadPageAddress());
    DestroyWindow();
    return 0;
}

ui::LRESULT CCheckForUpdateDlg::OnCancel(ui::WORD, ui::WORD, ui::HWND, ui::BOOL&) {
    // A modeless dialog is ended with DestroyWindow, not EndDialog; OnFinalMessage then cleans up.
    DestroyWindow();
    return 0;
}

void CCheckForUpdateDlg::OnFinalMessage(ui::HWND hwnd) {
    modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
    // The label that used the font is gone by now, so it can be freed.
    if (m_font) ui::DeleteObject(m_font);
    // Has to stay last, as no member may be touched afterwards.
    delete this;
}

} // namespace plugin_update
