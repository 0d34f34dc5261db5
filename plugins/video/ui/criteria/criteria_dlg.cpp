/*
 * Runs the modal dialog from its template to its result. DoModal blocks in RunFrame, which hands
 * messages to on_message; on_init prepares the window and LoadTree fills the tree from m_saved.
 * Edits come back as UWM_CFGTREE_CHANGED, on which UpdateState reads the tree, tells the tester
 * and sets Reset. The tree holds the edited state and m_saved the kept one, and the two are
 * compared as JSON. m_loading silences change messages while the tree is filled or torn down.
 */
#include "plugins/video/ui/criteria/criteria_dlg.h"

#include <cstring>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/sdk/window_records.h"
#include "plugins/video/ui/criteria/dialog_frame.h"
#include "plugins/video/ui/criteria/props.h"

namespace cr::repo {

namespace {

// The dialog's outer size, width in the low 32 bits and height in the high.
deridod_sdk::cfg_window_size
    g_size({0x0A907763, 0x4151, 0x49BB, {0x92, 0x68, 0xD8, 0x3B, 0xF2, 0x64, 0xA5, 0x58}});

// Over a visible owner that is not minimised, else on the work area.
void centre(ui::HWND dialog) {
    ui::RECT d{}, area{};
    ui::GetWindowRect(dialog, &d);
    ui::HWND owner = ui::GetWindow(dialog, ui::GW_OWNER);
    if (owner && ui::IsWindowVisible(owner) && !ui::IsIconic(owner)) {
        ui::GetWindowRect(owner, &area);
    } else {
        ui::MONITORINFO info;
        ui::GetMonitorInfo(ui::MonitorFromWindow(dialog, ui::MONITOR_DEFAULTTONEAREST), &info);
        area = info.rcWork;
    }
    // Half of the free space goes to each side: 800 wide on an area from 0 to 1920 gives left =
    // (1920 - 800) / 2 = 560. Over a smaller owner the offset is negative, hence the clamp below.
    const int w = d.right - d.left, h = d.bottom - d.top;
    ui::RECT placed{area.left + ((area.right - area.left) - w) / 2,
                    area.top + ((area.bottom - area.top) - h) / 2, 0, 0};
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
    deridod_sdk::ClampToWorkArea(placed, placed);
    ui::SetWindowPos(dialog, nullptr, placed.left, placed.top, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// Null when base is null, as WM_GETFONT answers for the system font, or cannot be read. The face
// buffer is zeroed and filled to one byte short of its size, so a long name is cut but still
// terminated.
ui::HFONT copy_font(ui::HFONT base, const char* face, bool underline) {
    ui::LOGFONT lf;
    if (!base || !ui::GetObject(base, sizeof lf, &lf)) return nullptr;
    if (face) {
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    }
    if (underline) lf.lfUnderline = 1;
    return ui::CreateFontIndirect(&lf);
}

} // namespace

// m_tree is declared before m_name and so is initialised first: it gets name before the move into
// m_name empties it.
CriteriaDlg::CriteriaDlg(std::string repository, std::string name, util::json::Value criterion,
                         Templates templates, std::shared_ptr<Test> tester)
    : m_tree(std::move(repository), name, std::move(templates)), m_name(std::move(name)),
      m_saved(std::move(criterion)), m_tester(std::move(tester)) {}

CriteriaDlg::~CriteriaDlg() = default;

// The translated strings are named locals because the items keep only their c_str() pointers,
// which must stay valid until the modal loop in RunFrame ends.
ui::INT_PTR CriteriaDlg::DoModal(ui::HWND owner) {
    const std::string reset = util::Tr(kCriteriaReset, "Reset"), test = util::Tr(kCriteriaTest, "Test");
    const std::string ok = util::Tr(11215, "OK"), cancel = util::Tr(11216, "Cancel");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kCriteriaTree, ui::WC_TREEVIEW, "", 7, 7, 266, 165,
         child | ui::TVS_HASBUTTONS | ui::TVS_HASLINES | ui::TVS_LINESATROOT | ui::TVS_DISABLEDRAGDROP |
             ui::TVS_SHOWSELALWAYS},
        {kCriteriaReset, "Button", reset.c_str(), 7, 179, 50, 14, child | ui::BS_PUSHBUTTON},
        {kCriteriaTest, "Button", test.c_str(), 61, 179, 50, 14, child | ui::BS_PUSHBUTTON},
        {ui::IDOK, "Button", ok.c_str(), 169, 179, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 223, 179, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    return RunFrame(this, owner, 280, 200, items);
}

// TVGN_ROOT gives the first top-level row, or null for an empty tree; further top-level rows are
// not part of the result. Reading can throw, so the message handlers that call this catch.
util::json::Value CriteriaDlg::CurrentJson() {
    const auto root =
        reinterpret_cast<ui::HTREEITEM>(m_tree.SendMessage(ui::TVM_GETNEXTITEM, ui::TVGN_ROOT, 0));
    return util::json::read(m_tree.ItemJsonText(root));
}

void CriteriaDlg::LoadTree() {
    m_loading = true;
    m_tree.SendMessage(ui::WM_SETREDRAW, ui::FALSE, 0);
    // A guard, since CreateProp can throw: redraw must come back on and m_loading be cleared even
    // then, or the tree would stay frozen and later edits go unheard.
    struct restore {
        CriteriaDlg& dlg;
        ~restore() {
            dlg.m_tree.SendMessage(ui::WM_SETREDRAW, ui::TRUE, 0);
            dlg.m_tree.Invalidate(ui::TRUE);
            dlg.m_tree.SetFocus();
            dlg.m_loading = false;
        }
    } done{*this};
    // Change messages that arrive during the rebuild are ignored. Those CreateProp posts are
    // handled after this returns, with m_loading cleared, and so a Reset reaches UpdateState.
    m_tree.SendMessage(ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(ui::TVI_ROOT));
    if (!(m_saved.is_object() && m_saved.get_obj().empty()))
        CreateProp(m_saved.get_obj(), m_tree, ui::TVI_ROOT, ui::TVI_LAST);
}

void CriteriaDlg::UpdateState() {
    const util::json::Value current = CurrentJson();
    if (m_tester) m_tester->Update(current);
    ui::EnableWindow(ui::GetDlgItem(m_hwnd, kCriteriaReset), !(current == m_saved));
}

void CriteriaDlg::on_init() {
    // The first size is the smallest; a stored one is applied over it.
    m_sizes.Capture(m_hwnd);
    // The stored size is applied before centring, since centre measures the window; Layout then
    // fits the controls to the client area that results.
    deridod_sdk::cfg_window_size_check(g_size, m_hwnd);
    centre(m_hwnd);
    m_sizes.Layout(m_hwnd);

    ui::SetWindowText(m_hwnd, m_name.c_str());
    if (!m_tester) ui::ShowWindow(ui::GetDlgItem(m_hwnd, kCriteriaTest), ui::SW_HIDE);

    m_tree.SubclassWindow(ui::GetDlgItem(m_hwnd, kCriteriaTree));
    m_tree.Init();
    const auto font = reinterpret_cast<ui::HFONT>(m_tree.SendMessage(ui::WM_GETFONT));
    // The rows draw with these slots: 0 is fixed-width, 1 underlined, 2 plain. Each starts from
    // the tree's own font, so the size matches.
    m_tree.SetFont(0, copy_font(font, "Courier New", false));
    m_tree.SetFont(1, copy_font(font, nullptr, true));
    m_tree.SetFont(2, copy_font(font, nullptr, false));
    const ui::DWORD style = m_tree.GetStyle();
    // Full-row selection does not work together with TVS_HASLINES, so the lines go; without
    // TVS_DISABLEDRAGDROP the tree reports drags.
    const ui::DWORD wanted = (style & ~(ui::TVS_HASLINES | ui::TVS_DISABLEDRAGDROP)) | ui::TVS_TRACKSELECT |
                             ui::TVS_FULLROWSELECT | ui::TVS_NOHSCROLL;
    if (wanted != style) ui::SetWindowLongPtr(m_tree, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(wanted));
    ui::SetWindowTheme(m_tree, "explorer", nullptr);
    try {
        LoadTree();
        UpdateState();
    } catch (const std::exception& error) {
        ShowCriteriaError(m_hwnd, error);
    }
    m_loading = false;
}

void CriteriaDlg::on_cancel() {
    util::json::Value current;
    try {
        current = CurrentJson();
    } catch (const std::exception&) {
        // Cancel never fails: what cannot be read is given up.
        ui::EndDialog(m_hwnd, ui::IDCANCEL);
        return;
    }
    if (current == m_saved) {
        ui::EndDialog(m_hwnd, ui::IDCANCEL);
        return;
    }
    // Yes ends as IDOK, so the caller sees the same as after the OK button; No leaves m_saved
    // untouched; any other answer keeps the dialog open.
    const int answer = TheProgramStuff().MessageBox(util::Tr(11211, "Save changes?"), 35, m_hwnd, nullptr);
    if (answer == ui::IDYES) {
        m_saved = current;
        ui::EndDialog(m_hwnd, ui::IDOK);
    } else if (answer == ui::IDNO) {
        ui::EndDialog(m_hwnd, ui::IDCANCEL);
    }
}

ui::INT_PTR CriteriaDlg::on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case cfgtree::UWM_CFGTREE_CHANGED:
        if (!m_loading) {
            try {
                UpdateState();
            } catch (const std::exception& error) {
                ShowCriteriaError(m_hwnd, error);
            }
        }
        return ui::TRUE;
    case ui::WM_DESTROY:
        // Set first, so that rows removed while the window goes down do not make UpdateState read
        // a tree in pieces. The window still exists here, so its size can be taken.
        m_loading = true;
        deridod_sdk::cfg_window_size_read(g_size, m_hwnd);
        return ui::FALSE;
    case ui::WM_INITDIALOG:
        on_init();
        return ui::TRUE;
    case ui::WM_SIZE:
        if (m_sizes.Captured()) m_sizes.Layout(m_hwnd);
        return ui::FALSE;
    case ui::WM_GETMINMAXINFO: {
        m_sizes.Limit(reinterpret_cast<ui::MINMAXINFO*>(lparam));
        return ui::TRUE;
    }
    case ui::WM_COMMAND: {
        const int id = ui::LOWORD(wparam);
        // Esc and the caption's close button arrive here too, as the dialog manager turns both
        // into IDCANCEL.
        if (id == ui::IDCANCEL) {
            on_cancel();
            return ui::TRUE;
        }
        if (id == ui::IDOK) {
            try {
                // Read before EndDialog: a tree that cannot be read keeps the dialog open and
                // m_saved as it was.
                m_saved = CurrentJson();
                ui::EndDialog(m_hwnd, ui::IDOK);
            } catch (const std::exception& error) {
                ShowCriteriaError(m_hwnd, error);
            }
            return ui::TRUE;
        }
        if (id == kCriteriaReset) {
            try {
                if (!(CurrentJson() == m_saved)) LoadTree();
            } catch (const std::exception& error) {
                ShowCriteriaError(m_hwnd, error);
            }
            return ui::TRUE;
        }
        if (id == kCriteriaTest) {
            if (m_tester) m_tester->Show(m_hwnd);
            return ui::TRUE;
        }
        break;
    }
    default:
        break;
    }
    // The tree's notifications go back to it (drags, deletions, drops).
    if (msg == ui::WM_NOTIFY || msg == ui::WM_DRAWITEM || msg == ui::WM_MEASUREITEM) {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (msg == ui::WM_NOTIFY && header && header->idFrom == static_cast<ui::UINT_PTR>(kCriteriaTree)) {
            ui::BOOL handled = ui::TRUE;
            const ui::LRESULT result = ui::reflect_notification(m_hwnd, msg, wparam, lparam, handled);
            if (handled) {
                // A dialog procedure's return value only says that the message was taken. The tree
                // gets its real answer, such as CDRF_SKIPDEFAULT from a row that drew itself,
                // through DWLP_MSGRESULT.
                ui::SetWindowLongPtr(m_hwnd, ui::DWLP_MSGRESULT, result);
                return ui::TRUE;
            }
        }
    }
    return ui::FALSE;
}

} // namespace cr::repo
