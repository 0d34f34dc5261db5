/*
 * Builds a small dialog template in memory and runs it modally. StringDlg keeps the texts in a
 * prompt on its own stack and passes its address as the creation parameter; prompt_proc stores
 * that address in the dialog's user slot and, on OK, writes the edited text back through it. This
 * works because the modal call returns only once the dialog has ended.
 */
#include "plugins/video/ui/options/string_dlg.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/extbin/ui/edit_with_cue.h"

namespace options {

namespace {

constexpr int kEdit = 71;

// What one run of the prompt keeps.
struct prompt {
    std::string cue;
    std::string text;
    // Lives in the prompt, not in the dialog procedure, so that it outlasts the edit control it is
    // attached to.
    CEditWithCue edit;
};

ui::INT_PTR prompt_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_INITDIALOG: {
        auto* p = reinterpret_cast<prompt*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        util::CentreOnOwner(dialog);
        ui::HWND edit = ui::GetDlgItem(dialog, kEdit);
        ui::SetWindowText(edit, p->text.c_str());
        if (p->edit.Attach(edit)) p->edit.SetCueBannerText(p->cue);
        return ui::TRUE;
    }
    case ui::WM_COMMAND: {
        auto* p = reinterpret_cast<prompt*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
        const int id = ui::LOWORD(wparam);
        // p is null for a command that arrives before WM_INITDIALOG has stored the pointer.
        if (id == ui::IDOK && p) {
            p->text = ui::get_window_text(ui::GetDlgItem(dialog, kEdit));
            ui::EndDialog(dialog, ui::IDOK);
            return ui::TRUE;
        }
        // Escape and the caption's close button arrive here as IDCANCEL too.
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

std::optional<std::string> StringDlg(ui::HWND owner, const std::string& caption, const std::string& cue,
                                     const std::string& current) {
    // Named locals, because the items hold only c_str() pointers, which must stay valid until the
    // dialog has ended.
    const std::string ok = util::Tr(76, "OK"), cancel = util::Tr(77, "Cancel");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kEdit, "Edit", "", 7, 7, 286, 14, child | ui::WS_BORDER | ui::ES_AUTOHSCROLL},
        {ui::IDOK, "Button", ok.c_str(), 189, 26, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 243, 26, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate dialog{.cx = 300,
                                    .cy = 47,
                                    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME,
                                    .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                                    .caption = caption.c_str(),
                                    .items = items};
    prompt p{cue, current, {}};
    const ui::INT_PTR answer =
        ui::DialogBoxIndirectParam(nullptr, &dialog, owner, prompt_proc, reinterpret_cast<ui::LPARAM>(&p));
    // A failed creation gives 0 or -1, so it takes the same way out as Cancel.
    if (answer != ui::IDOK) return std::nullopt;
    return p.text;
}

// The texts are captured by value, but owner is only a handle and must still be a window when the
// callable runs.
StringCallback CreateStringCallbackUi(ui::HWND owner, std::string caption, std::string cue) {
    return [owner, caption = std::move(caption), cue = std::move(cue)](const std::string& current) {
        return StringDlg(owner, caption, cue, current);
    };
}

} // namespace options
