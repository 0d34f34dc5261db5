// Dialog 252: the explanation or status, Send report, View report, Cancel,
// and context help that opens the help page.
#include "player/core/ui/crash_dialog_window.h"

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/ui/progress_window.h"

namespace tlyn_core {

namespace r = res;

namespace {

// The upload thread posts it once the result is in.
constexpr ui::UINT msg_upload_done = ui::WM_APP + 0x141;

struct crash_run {
    crash_dialog& dialog;
    bool ask_first;
};

void show_state(ui::HWND hwnd, const crash_dialog& dialog) {
    ui::SetDlgItemText(hwnd, r::crash_status, dialog.status().c_str());
    ui::EnableWindow(ui::GetDlgItem(hwnd, r::crash_send), dialog.send_enabled() ? ui::TRUE : ui::FALSE);
    ui::SetDlgItemText(hwnd, r::crash_cancel, dialog.cancel_label().c_str());
}

void close(ui::HWND hwnd, crash_dialog& dialog) {
    dialog.press_cancel();
    dialog.set_upload_done({});
    ui::EndDialog(hwnd, ui::IDCANCEL);
}

ui::INT_PTR crash_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        auto* run = reinterpret_cast<crash_run*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::GWL_EXSTYLE,
                             ui::GetWindowLongPtr(hwnd, ui::GWL_EXSTYLE) | ui::WS_EX_CONTEXTHELP);
        const platform::window_handle self = ui::detail::to_handle(hwnd);
        run->dialog.set_upload_done([self] { platform::post_message(self, msg_upload_done, 0, 0); });
        show_state(hwnd, run->dialog);
        center_window_on(hwnd, nullptr, true);
        if (!run->ask_first) ui::PostMessage(hwnd, ui::WM_COMMAND, r::crash_send, 0);
        return ui::TRUE;
    }
    auto* run = reinterpret_cast<crash_run*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!run) return ui::FALSE;
    crash_dialog& dialog = run->dialog;
    switch (msg) {
    case ui::WM_COMMAND:
        switch (ui::LOWORD(wparam)) {
        case r::crash_send:
            dialog.press_send();
            show_state(hwnd, dialog);
            return ui::TRUE;
        case r::crash_view:
            dialog.press_view();
            return ui::TRUE;
        case r::crash_cancel:
            close(hwnd, dialog);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    case ui::WM_CLOSE:
        close(hwnd, dialog);
        return ui::TRUE;
    case ui::WM_SYSCOMMAND:
        if (wparam != ui::SC_CONTEXTHELP) return ui::FALSE;
        dialog.press_help();
        return ui::TRUE;
    case msg_upload_done:
        dialog.wait_for_upload();
        show_state(hwnd, dialog);
        // The service's reply may ask for the end.
        if (dialog.closed()) close(hwnd, dialog);
        return ui::TRUE;
    default:
        return ui::FALSE;
    }
}

} // namespace

void run_crash_dialog_window(crash_dialog& dialog, bool ask_first) {
    crash_run run{dialog, ask_first};
    ui::DialogBoxParam(r::module(), r::crash_dialog, nullptr, &crash_proc,
                       reinterpret_cast<ui::LPARAM>(&run));
    // However the window went, no upload outlives it.
    if (!dialog.closed()) dialog.press_cancel();
    dialog.set_upload_done({});
}

} // namespace tlyn_core
