// Dialogs 257 and 709: a headline in a larger font, command links that end
// the dialog with their number.
#include "player/core/ui/startup_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/ui/progress_window.h"
#include "uilib/win32_utils.h"

namespace tlyn_core {

namespace r = res;

namespace {

// What both dialogs keep while they run.
struct startup_run {
    ui::HFONT headline_font = nullptr;
    bool do_not_show = false;
};

void init_headline(ui::HWND dialog, startup_run& run) {
    const auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(dialog, ui::WM_GETFONT, 0, 0));
    run.headline_font = font_scale_copy(font, 1.5);
    if (run.headline_font)
        ui::SendDlgItemMessage(dialog, r::startup_headline, ui::WM_SETFONT,
                               reinterpret_cast<ui::WPARAM>(run.headline_font), ui::TRUE);
    center_window_on(dialog, ui::GetWindow(dialog, ui::GW_OWNER), true);
}

ui::INT_PTR startup_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        init_headline(hwnd, *reinterpret_cast<startup_run*>(lparam));
        return ui::TRUE;
    }
    auto* run = reinterpret_cast<startup_run*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!run) return ui::FALSE;
    switch (msg) {
    case ui::WM_COMMAND: {
        const int id = ui::LOWORD(wparam);
        if (id == r::abnormal_do_not_show || ui::HIWORD(wparam) != ui::BN_CLICKED) return ui::FALSE;
        if (ui::HWND box = ui::GetDlgItem(hwnd, r::abnormal_do_not_show))
            run->do_not_show = ui::SendMessage(box, ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
        ui::EndDialog(hwnd, id);
        return ui::TRUE;
    }
    case ui::WM_CLOSE:
        // Closed without a choice.
        ui::EndDialog(hwnd, ui::IDCANCEL);
        return ui::TRUE;
    case ui::WM_DESTROY:
        // The headline lets the font go before it is freed.
        ui::SendDlgItemMessage(hwnd, r::startup_headline, ui::WM_SETFONT, 0, ui::FALSE);
        if (run->headline_font) ui::DeleteObject(run->headline_font);
        run->headline_font = nullptr;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

class dialog_prompt final : public tlyn_core::abnormal_shutdown_prompt {
public:
    tlyn_core::abnormal_shutdown_choice ask(bool& do_not_show_again) override {
        startup_run run;
        const ui::INT_PTR result = ui::DialogBoxParam(r::module(), r::abnormal_shutdown_dialog, nullptr,
                                                      &startup_proc, reinterpret_cast<ui::LPARAM>(&run));
        do_not_show_again = run.do_not_show;
        switch (result) {
        case r::abnormal_safe_mode:
            return tlyn_core::abnormal_shutdown_safe_mode;
        case r::abnormal_normal:
            return tlyn_core::abnormal_shutdown_normal;
        case r::abnormal_troubleshooter:
            return tlyn_core::abnormal_shutdown_troubleshooter;
        default:
            return tlyn_core::abnormal_shutdown_closed;
        }
    }
};

} // namespace

tlyn_core::abnormal_shutdown_prompt& dialog_abnormal_shutdown_prompt() {
    static dialog_prompt prompt;
    return prompt;
}

bool first_run_dialog(ui::HWND owner) {
    startup_run run;
    const ui::INT_PTR result = ui::DialogBoxParam(r::module(), r::first_run_dialog, owner, &startup_proc,
                                                  reinterpret_cast<ui::LPARAM>(&run));
    if (result == r::first_run_import) return true;
    if (result == r::first_run_fresh) return false;
    throw exception_shutdownrequest();
}

} // namespace tlyn_core
