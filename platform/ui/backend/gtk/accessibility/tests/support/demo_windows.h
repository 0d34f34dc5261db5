// The demonstration windows an accessibility reader is pointed at, shared by
// the bridge's tests and the views benchmark: a dialog of the common
// controls (a check box, a disabled button, an edit holding "Grüße €" and a
// read-only one, a trackbar 0-100 at 40 and a report list of six rows, each
// after its label), and the rows of a report list. Owner thread: the
// caller's, which has the window layer's loop.
#pragma once

#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/message.h"

namespace ui::demo {

inline constexpr int check_id = 10, edit_id = 12, slider_id = 14, list_id = 15;

// Fills a report list with one "Name" column and rows "row 0", "row 1", …
inline void fill_rows(HWND list, int rows) {
    char title[] = "Name";
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 200;
    col.pszText = title;
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < rows; ++i) {
        std::string text = "row " + std::to_string(i);
        LVITEM it;
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = text.data();
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
}

// The shown dialog "Controls", its procedure proc (may be null).
inline HWND controls_dialog(DLGPROC proc) {
    static constexpr DialogItem items[] = {
        {check_id, "Button", "&Loud", 7, 7, 120, 12, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
        {11, "Button", "Disabled", 7, 22, 80, 14, WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
        {-1, "Static", "&Greeting:", 7, 42, 50, 10, WS_VISIBLE | SS_LEFT},
        {edit_id, "Edit", "Grüße €", 60, 40, 150, 12, WS_VISIBLE | WS_TABSTOP},
        {-1, "Static", "Fixed:", 7, 58, 50, 10, WS_VISIBLE | SS_LEFT},
        {13, "Edit", "unchangeable", 60, 56, 150, 12, WS_VISIBLE | WS_TABSTOP | ES_READONLY},
        {-1, "Static", "Volume:", 7, 74, 50, 10, WS_VISIBLE | SS_LEFT},
        {slider_id, TRACKBAR_CLASS, "", 60, 72, 150, 16, WS_VISIBLE | WS_TABSTOP},
        {-1, "Static", "Rows:", 7, 94, 50, 10, WS_VISIBLE | SS_LEFT},
        {list_id, WC_LISTVIEW, "", 60, 94, 200, 100,
         WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS},
        {-1, "Static", "Secret:", 7, 200, 50, 10, WS_VISIBLE | SS_LEFT},
        {16, "Edit", "k3y!", 60, 198, 150, 12, WS_VISIBLE | ES_PASSWORD},
    };
    static constexpr DialogTemplate dialog{.cx = 300,
                                           .cy = 220,
                                           .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
                                           .caption = "Controls",
                                           .items = items};
    HWND d = CreateDialogIndirectParam(nullptr, &dialog, nullptr, proc, 0);
    HWND slider = GetDlgItem(d, slider_id);
    SendMessage(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessage(slider, TBM_SETPOS, TRUE, 40);
    fill_rows(GetDlgItem(d, list_id), 6);
    return d;
}

} // namespace ui::demo
