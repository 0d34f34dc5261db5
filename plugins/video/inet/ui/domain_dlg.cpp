#include "plugins/video/inet/ui/domain_dlg.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace inet {

namespace {

ui::INT_PTR proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_INITDIALOG:
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        util::CentreOnOwner(dialog);
        return ui::TRUE;
    case ui::WM_COMMAND: {
        auto* result =
            reinterpret_cast<std::optional<std::string>*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
        const int id = ui::LOWORD(wparam);
        if (id == ui::IDOK && result) {
            *result = ui::get_window_text(ui::GetDlgItem(dialog, kDomainEdit));
            ui::EndDialog(dialog, ui::IDOK);
            return ui::TRUE;
        }
        if (id == ui::IDCANCEL) {
            ui::EndDialog(dialog, ui::IDCANCEL);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    default:
        return ui::FALSE;
    }
}

} // namespace

std::optional<std::string> DomainDlg::Run(ui::HWND owner) {
    const std::string caption = util::Tr(12151, "Domain"), ok = util::Tr(12131, "OK"),
                      cancel = util::Tr(12132, "Cancel");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kDomainEdit, "Edit", "", 7, 7, 186, 14, child | ui::WS_BORDER | ui::ES_AUTOHSCROLL},
        {ui::IDOK, "Button", ok.c_str(), 89, 29, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 143, 29, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate dialog{.id = kDomainDialog,
                                    .cx = 200,
                                    .cy = 50,
                                    .style =
                                        ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME,
                                    .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                                    .caption = caption.c_str(),
                                    .items = items};
    std::optional<std::string> result;
    if (ui::DialogBoxIndirectParam(nullptr, &dialog, owner, proc, reinterpret_cast<ui::LPARAM>(&result)) !=
        ui::IDOK)
        return std::nullopt;
    return result;
}

} // namespace inet
