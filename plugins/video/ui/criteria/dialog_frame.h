// The modal frame the criteria windows share: a popup with a caption, a
// system menu and a sizing border, mirrored when the interface reads right
// to left, whose messages go to the object that runs it. Main thread.
#pragma once

#include <span>

#include "platform/ui/controls/dialog.h"
#include "plugins/video/core/translation.h"

namespace cr::repo {

// Runs the dialog of those items (dialog units) over the owner and returns
// its end code. The object keeps the window in its m_hwnd from
// WM_INITDIALOG on and answers every message with on_message.
template <class Dialog>
ui::INT_PTR RunFrame(Dialog* self, ui::HWND owner, short cx, short cy, std::span<const ui::DialogItem> items) {
    const ui::DialogTemplate dialog{.cx = cx,
                                    .cy = cy,
                                    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME |
                                             ui::WS_CLIPCHILDREN,
                                    .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                                    .caption = "",
                                    .items = items};
    const ui::DLGPROC proc = [](ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) -> ui::INT_PTR {
        if (msg == ui::WM_INITDIALOG) {
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            reinterpret_cast<Dialog*>(lparam)->m_hwnd = hwnd;
        }
        auto* dialog = reinterpret_cast<Dialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        return dialog ? dialog->on_message(msg, wparam, lparam) : ui::FALSE;
    };
    return ui::DialogBoxIndirectParam(nullptr, &dialog, owner, proc, reinterpret_cast<ui::LPARAM>(self));
}

} // namespace cr::repo
