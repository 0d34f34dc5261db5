// The result dialog of the plug-in's update check: modeless, registered with
// the player's modeless-dialog list while it exists, deleting itself when
// its window goes. "Download" opens the maker's download page and closes it.
// Main thread.
#pragma once

#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/wtl/CDialogImpl.h"
#include "plugins/video/ui/update_check.h"

namespace plugin_update {

enum : int {
    kCheckDialogId = 11102,
    kCheckHeading = 11123,
    kCheckText = 11124,
    kCheckUnused = 11126,
};

class CCheckForUpdateDlg : public ui::CIndirectDialogImpl<CCheckForUpdateDlg> {
public:
    enum { IDD = kCheckDialogId };
    explicit CCheckForUpdateDlg(CheckResult result) : m_result(std::move(result)) {}

    BEGIN_DIALOG(0, 0, 230, 70)
    DIALOG_STYLE(ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_LTEXT("", kCheckHeading, 7, 7, 216, 10, 0, 0)
    CONTROL_LTEXT("", kCheckText, 7, 21, 216, 20, 0, 0)
    CONTROL_PUSHBUTTON("", kCheckUnused, 7, 49, 10, 14, 0, 0)
    CONTROL_PUSHBUTTON("Download", ui::IDOK, 119, 49, 50, 14, 0, 0)
    CONTROL_PUSHBUTTON("Cancel", ui::IDCANCEL, 173, 49, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_MSG_MAP(CCheckForUpdateDlg)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(ui::IDOK, OnDownload)
    COMMAND_ID_HANDLER(ui::IDCANCEL, OnCancel)
    END_MSG_MAP()

    // Opens a dialog for the result over owner; it lives until closed.
    static ui::HWND Show(const CheckResult& result, ui::HWND owner);

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL&);
    ui::LRESULT OnDownload(ui::WORD, ui::WORD, ui::HWND, ui::BOOL&);
    ui::LRESULT OnCancel(ui::WORD, ui::WORD, ui::HWND, ui::BOOL&);
    void OnFinalMessage(ui::HWND) override;

    const CheckResult m_result;
    // The heading's font: the label's own, 1.1 times as high, bold.
    ui::HFONT m_font = nullptr;
};

} // namespace plugin_update
