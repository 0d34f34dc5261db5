// A tab control as a test reads and works it. Header only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"

namespace video_test {

// The tabs' titles, in order.
inline std::vector<std::string> TabTitles(ui::HWND tabs) {
    std::vector<std::string> out;
    const auto count = ui::SendMessage(tabs, ui::TCM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        char text[64] = {};
        ui::TCITEM item{};
        item.mask = ui::TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ui::SendMessage(tabs, ui::TCM_GETITEM, static_cast<ui::WPARAM>(i),
                        reinterpret_cast<ui::LPARAM>(&item));
        out.emplace_back(text);
    }
    return out;
}

// Makes a tab current as a click on it does: the control's choice, then its
// owner told of the change.
inline void ChooseTab(ui::HWND owner, ui::HWND tabs, int tab) {
    ui::SendMessage(tabs, ui::TCM_SETCURSEL, static_cast<ui::WPARAM>(tab), 0);
    const int id = ui::GetDlgCtrlID(tabs);
    ui::NMHDR header{tabs, static_cast<ui::UINT_PTR>(id), ui::TCN_SELCHANGE};
    ui::SendMessage(owner, ui::WM_NOTIFY, static_cast<ui::WPARAM>(id), reinterpret_cast<ui::LPARAM>(&header));
}

} // namespace video_test
