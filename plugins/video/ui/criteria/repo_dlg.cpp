/*
 * Lets the user edit the list of named criteria of one stored repository. All changes go to the
 * working copy m_work, whose entries match the list's rows index by index; OK, or Yes to the
 * question on closing, writes it to the storage. Buttons, accelerators, the context menu and
 * double clicks meet as WM_COMMAND in on_message, which calls the method for the command. Names
 * are typed in the list's label edit and checked in end_label_edit, which puts off follow-up work
 * through later until the list has finished the edit. At load time the dialog is registered as the
 * one that edits a repository.
 */
#include "plugins/video/ui/criteria/repo_dlg.h"

#include <regex>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/ui_update.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/sdk/window_records.h"
#include "plugins/video/ui/criteria/criteria_dlg.h"
#include "plugins/video/ui/criteria/dialog_frame.h"
#include "plugins/video/ui/criteria/props.h"
#include "sdk/threads/main_thread_calls.h"

namespace cr::repo {

namespace {

// One object for the check in on_init and the read in WM_DESTROY; the two have to stay on the same
// one.
deridod_sdk::cfg_window_size
    g_size({0x009405AE, 0x241F, 0x4089, {0xB5, 0x8A, 0xAB, 0x08, 0x17, 0xD1, 0x6C, 0x17}});

// Together with list_proc this id identifies the subclass, so setting and removing it must use the
// same value.
constexpr ui::UINT_PTR kListSubclass = 0x52455044;

// An entry that is no object, has no name or has one that is not a string yields an empty name
// instead of an error. A freshly added entry looks the same until it is named.
std::string name_of(const util::json::Value& entry) {
    if (!entry.is_object()) return {};
    const auto found = entry.get_obj().find("name");
    return found != entry.get_obj().end() && found->second.is_string() ? found->second.get_str()
                                                                       : std::string();
}

// Compares exactly, so names differing only in case count as different.
bool taken(const util::json::Array& entries, const std::string& name) {
    for (const auto& entry : entries)
        if (name_of(entry) == name) return true;
    return false;
}

ui::HACCEL accelerators() {
    constexpr ui::BYTE V = ui::FVIRTKEY, C = ui::FCONTROL;
    static const ui::ACCEL entries[] = {
        {V | C, 'N', kRepoAdd},
        {V, static_cast<ui::WORD>(0x73) /* F4 */, kRepoModify},
        {V, static_cast<ui::WORD>(ui::VK_F2), kRepoRename},
        {V | C, 'D', kRepoDuplicate},
        {V, static_cast<ui::WORD>(ui::VK_DELETE), kRepoRemove},
    };
    return ui::CreateAcceleratorTable(entries, static_cast<int>(std::size(entries)));
}

} // namespace

// Finds the first free numbered name. "Rock" becomes "Rock (1)"; "Rock (2)" is split into "Rock"
// and 2 and tries "Rock (3)", then "Rock (4)" if that is taken. Counting starts from the name's
// own number, so free lower numbers are not filled.
std::string DuplicateName(const std::string& name, const util::json::Array& entries) {
    static const std::regex kNumbered(R"((.*?)(?: \((\d+\)))?)");
    std::smatch match;
    std::string base = name;
    uint64_t number = 1;
    if (std::regex_match(name, match, kNumbered)) {
        base = match[1].str();
        // The second group includes the closing bracket, as in "2)"; stoull stops there and gives
        // 2. A number too large for it throws, and duplicate shows that error.
        if (match[2].matched && !match[2].str().empty()) number = std::stoull(match[2].str()) + 1;
    }
    for (;; ++number) {
        std::string candidate = base + " (" + std::to_string(number) + ")";
        if (!taken(entries, candidate)) return candidate;
    }
}

// Keeps a reference to the storage, which has to outlive the dialog, but takes a copy of its
// entries to work on.
RepoDlg::RepoDlg(std::string repository, cfgex_repo& storage, Templates templates,
                 std::shared_ptr<Test> tester)
    : m_repository(std::move(repository)), m_storage(storage), m_templates(std::move(templates)),
      m_tester(std::move(tester)), m_work(storage.get()), m_accel(accelerators()) {
    TheUiUpdate().LoadShortcutTexts(m_accel);
}

RepoDlg::~RepoDlg() {
    // WM_DESTROY normally has dropped the token already. This covers a dialog object that goes
    // without that message, so that queued tasks do not call into it.
    if (m_token) *m_token = nullptr;
    if (m_accel) ui::DestroyAcceleratorTable(m_accel);
}

ui::INT_PTR RepoDlg::DoModal(ui::HWND owner) {
    // The items below hold bare pointers into these strings, so they must live until RunFrame
    // returns.
    const std::string reset = util::Tr(11217, "Reset"), ok = util::Tr(11215, "OK"),
                      cancel = util::Tr(11216, "Cancel");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kRepoList, ui::WC_LISTVIEW, "", 7, 7, 184, 115,
         child | ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_EDITLABELS | ui::LVS_NOCOLUMNHEADER},
        {kRepoReset, "Button", reset.c_str(), 7, 129, 50, 14, child | ui::BS_PUSHBUTTON},
        {ui::IDOK, "Button", ok.c_str(), 89, 129, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 143, 129, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    return RunFrame(this, owner, 200, 150, items);
}

// The list has the keyboard focus, so its keys are translated here and sent as commands to the
// dialog. During a label edit the focus is in the edit control, so Delete there removes text and
// not the criterion.
ui::LRESULT RepoDlg::list_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                               ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<RepoDlg*>(data);
    if (msg >= ui::WM_KEYDOWN && msg <= 0x109 && self->m_accel) {
        const ui::MSG message{hwnd, msg, wparam, lparam, 0, ui::POINT{}};
        if (ui::TranslateAccelerator(self->m_hwnd, self->m_accel, &message)) return 0;
    }
    // Taken off with the window's last message, which is still passed on below.
    if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &RepoDlg::list_proc, kListSubclass);
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Runs fn on the main thread after the current message is done. The task holds only a weak token:
// once the dialog is destroyed the token has expired or points to null, and fn is dropped without
// being called.
void RepoDlg::later(std::function<void(RepoDlg&)> fn) {
    std::weak_ptr<RepoDlg*> token = m_token;
    tlyn::postToMainThread([token, fn = std::move(fn)] {
        const auto alive = token.lock();
        if (alive && *alive) fn(**alive);
    });
}

void RepoDlg::on_init() {
    m_token = std::make_shared<RepoDlg*>(this);
    // Has to come before anything changes the window's size, since the controls are laid out from
    // what is captured here.
    m_sizes.Capture(m_hwnd);
    deridod_sdk::cfg_window_size_check(g_size, m_hwnd);
    layout();
    if (ui::HWND owner = ui::GetWindow(m_hwnd, ui::GW_OWNER)) {
        ui::RECT o{}, d{};
        ui::GetWindowRect(owner, &o);
        ui::GetWindowRect(m_hwnd, &d);
        // Centres the dialog with its size as it is by now: an owner from 100 to 900 and a dialog
        // 400 wide give 100 + (800 - 400) / 2 = 300.
        ui::SetWindowPos(m_hwnd, nullptr, o.left + ((o.right - o.left) - (d.right - d.left)) / 2,
                         o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    ui::SetWindowText(m_hwnd, util::TrFormat(11218, "Criteria Repository: %s", m_repository).c_str());
    TheUiUpdate().AttachWindow(m_hwnd);

    // Set only now, so the layout call above skipped the column, which does not exist until the
    // insert below.
    m_list = ui::GetDlgItem(m_hwnd, kRepoList);
    ui::SetWindowSubclass(m_list, &RepoDlg::list_proc, kListSubclass, reinterpret_cast<ui::DWORD_PTR>(this));
    ui::SetWindowTheme(m_list, "explorer", nullptr);
    const ui::DWORD ex = ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_LABELTIP;
    ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
    std::string title = util::Tr(11220, "Criteria");
    ui::LVCOLUMN column;
    column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
    column.pszText = title.data();
    ui::RECT client{};
    ui::GetClientRect(m_list, &client);
    // The single column is as wide as the list; layout keeps it so after each resize.
    column.cx = client.right - client.left;
    ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
    fill();
    update_reset();
}

void RepoDlg::layout() {
    m_sizes.Layout(m_hwnd);
    if (m_list) {
        ui::RECT list{};
        ui::GetClientRect(m_list, &list);
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, 0, list.right - list.left);
    }
}

// Rebuilds all rows from m_work in order, which restores the match of row and entry index that the
// other methods rely on. Needed whenever m_work is replaced as a whole.
void RepoDlg::fill() {
    ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::FALSE, 0);
    ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < m_work.size(); ++i) {
        std::string text = name_of(m_work[i]);
        ui::LVITEM item;
        item.mask = ui::LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = text.data();
        ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    }
    ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::TRUE, 0);
}

// Reset is enabled only while the working copy differs from the defaults. This has to be called
// after each change of m_work, or the button shows an old state.
void RepoDlg::update_reset() {
    ui::EnableWindow(ui::GetDlgItem(m_hwnd, kRepoReset), !(m_work == m_storage.get_default()));
}

// Gives -1 when no row has the focus, so callers must check before they index m_work.
int RepoDlg::focused() const {
    return static_cast<int>(
        ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED));
}

// Both bits are in the mask, so without select the row's selection is cleared and not left alone.
// The index must be a real row: -1 would address every row at once.
void RepoDlg::focus(int index, bool select) {
    ui::LVITEM state;
    state.stateMask = ui::LVIS_FOCUSED | ui::LVIS_SELECTED;
    state.state = ui::LVIS_FOCUSED | (select ? ui::LVIS_SELECTED : 0);
    ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(index),
                    reinterpret_cast<ui::LPARAM>(&state));
    ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(index), ui::FALSE);
}

void RepoDlg::edit_label(int index, const std::string& text) {
    // The list starts a label edit only while it has the focus.
    ui::SetFocus(m_list);
    auto edit = reinterpret_cast<ui::HWND>(
        ui::SendMessage(m_list, ui::LVM_EDITLABEL, static_cast<ui::WPARAM>(index), 0));
    if (!edit) return;
    // The text offered may differ from the row's, which lets a refused name come back for
    // correction. All of it is selected, so typing replaces it.
    ui::SetWindowText(edit, text.c_str());
    ui::SendMessage(edit, ui::EM_SETSEL, 0, -1);
}

// Inserts an unnamed entry below the focused row, or at the end if none is focused, and opens its
// label edit. With the focus on row 1 the new one is row 2. Entry and row are inserted before the
// edit starts, because end_label_edit looks the entry up by the row's index.
void RepoDlg::add() {
    const int at = focused() >= 0 ? focused() + 1 : static_cast<int>(m_work.size());
    m_work.insert(m_work.begin() + at, util::json::Value(util::json::Object{}));
    char empty[1] = {0};
    ui::LVITEM item;
    item.mask = ui::LVIF_TEXT;
    item.iItem = at;
    item.pszText = empty;
    ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    focus(at, true);
    update_reset();
    edit_label(at, "");
}

// The result tells the list whether to keep the typed text: false brings the old one back. A null
// text means the edit was cancelled.
bool RepoDlg::end_label_edit(const ui::NMHDR* header) {
    const auto* info = reinterpret_cast<const ui::NMLVDISPINFO*>(header);
    const int index = info->item.iItem;
    if (index < 0 || index >= static_cast<int>(m_work.size())) return false;
    const std::string current = name_of(m_work[static_cast<size_t>(index)]);
    const std::string typed = info->item.pszText ? info->item.pszText : "";
    if (!info->item.pszText || typed.empty()) {
        // Cancelling or clearing the name of an entry that has none takes the entry out again. The
        // removal waits, since the list is still ending the edit. Going backwards returns the
        // focus to the row above, where it was before add: added at row 2, back to row 1.
        if (current.empty()) later([](RepoDlg& dlg) { dlg.remove(true); });
        return false;
    }
    // Must come before the check for duplicates, which would otherwise find this very entry.
    if (typed == current) return true;
    if (taken(m_work, typed)) {
        // The row and the text are captured by value because info is valid only during the
        // notification. After the message the edit opens again with the refused name.
        later([index, typed](RepoDlg& dlg) {
            TheProgramStuff().MessageBox(util::Tr(11214, "Criterion with this name already exists."), 0x30,
                                         dlg.m_hwnd, nullptr);
            dlg.edit_label(index, typed);
        });
        return false;
    }
    // The remaining fields of the entry are kept; only the name is set. An entry that is no object
    // is replaced by one holding just the name.
    auto entry = m_work[static_cast<size_t>(index)].is_object() ? m_work[static_cast<size_t>(index)].get_obj()
                                                                : util::json::Object{};
    entry["name"] = typed;
    m_work[static_cast<size_t>(index)] = util::json::Value(std::move(entry));
    update_reset();
    return true;
}

void RepoDlg::duplicate() {
    // A label edit still open ends (and commits) before the copy is made.
    ui::SendMessage(m_list, ui::LVM_EDITLABEL, static_cast<ui::WPARAM>(-1), 0);
    const int index = focused();
    if (index < 0 || index >= static_cast<int>(m_work.size())) return;
    try {
        const std::string name = DuplicateName(name_of(m_work[static_cast<size_t>(index)]), m_work);
        // A copy of the whole entry, name replaced, goes in right below the original, in m_work
        // and in the list alike.
        auto entry = m_work[static_cast<size_t>(index)].get_obj();
        entry["name"] = name;
        m_work.insert(m_work.begin() + index + 1, util::json::Value(std::move(entry)));
        std::string text = name;
        ui::LVITEM item;
        item.mask = ui::LVIF_TEXT;
        item.iItem = index + 1;
        item.pszText = text.data();
        ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
        focus(index + 1, true);
        update_reset();
        // The copy already has a free name, so cancelling this edit keeps it, unlike the unnamed
        // entry that add creates.
        edit_label(index + 1, name);
    } catch (const std::exception& error) {
        ShowCriteriaError(m_hwnd, error);
    }
}

void RepoDlg::modify() {
    const int index = focused();
    if (index < 0 || index >= static_cast<int>(m_work.size())) return;
    try {
        util::json::Object copy = m_work[static_cast<size_t>(index)].get_obj();
        const std::string name = name_of(m_work[static_cast<size_t>(index)]);
        // The name is no part of the criterion being edited. It is taken out here and put back
        // into the result, so the editor cannot change it and the row's text stays right.
        copy.erase("name");
        CriteriaDlg dlg(m_repository, name, util::json::Value(copy), m_templates, m_tester);
        if (dlg.DoModal(m_hwnd) != ui::IDOK) return;
        util::json::Object result = dlg.Saved().is_object() ? dlg.Saved().get_obj() : util::json::Object{};
        result["name"] = name;
        const util::json::Value changed(std::move(result));
        // Pressing OK without a change leaves the entry as it is and the Reset button needs no
        // update.
        if (!(changed == m_work[static_cast<size_t>(index)])) {
            m_work[static_cast<size_t>(index)] = changed;
            update_reset();
        }
    } catch (const std::exception& error) {
        ShowCriteriaError(m_hwnd, error);
    }
}

void RepoDlg::remove(bool backwards) {
    const int index = focused();
    if (index < 0 || index >= static_cast<int>(m_work.size())) return;
    // Read before the row goes, so the row that takes over the focus is selected only if the
    // removed one was.
    const bool selected =
        (ui::SendMessage(m_list, ui::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(index), ui::LVIS_SELECTED) &
         ui::LVIS_SELECTED) != 0;
    m_work.erase(m_work.begin() + index);
    ui::SendMessage(m_list, ui::LVM_DELETEITEM, static_cast<ui::WPARAM>(index), 0);
    update_reset();
    int next = index;
    // The row below slides into the freed index, so next already names it. After removing row 2 of
    // three, 2 >= 2 steps back to 1. At -1 there is no row to focus and the method ends.
    if (backwards || next >= static_cast<int>(m_work.size())) --next;
    if (next < 0) return;
    focus(next, selected);
}

void RepoDlg::context_menu(ui::LPARAM lparam) {
    ui::POINT at{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
    const int index = focused();
    // A menu opened by the keyboard has the position -1, -1. It then appears beneath the focused
    // row, or in the middle of the list if no row is focused.
    if (at.x == -1 && at.y == -1) {
        // The zeros matter: LVM_GETITEMRECT reads from left which part of the row is wanted, and 0
        // stands for the whole row.
        ui::RECT r{};
        if (index >= 0 && ui::SendMessage(m_list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(index),
                                          reinterpret_cast<ui::LPARAM>(&r))) {
            at = {r.left, r.bottom};
        } else {
            ui::GetClientRect(m_list, &r);
            at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
        // Only the positions worked out here are in client coordinates; those from the mouse are
        // screen coordinates already.
        ui::ClientToScreen(m_list, &at);
    }
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, kRepoAdd, util::Tr(11283, "Add").c_str());
    if (index >= 0) {
        ui::AppendMenu(menu, ui::MF_STRING, kRepoModify, util::Tr(11278, "Modify").c_str());
        ui::MENUITEMINFO info;
        info.fMask = ui::MIIM_STATE;
        // Shows "Modify" as the default entry, in line with the double click, which posts the same
        // command.
        info.fState = ui::MFS_DEFAULT;
        ui::SetMenuItemInfo(menu, kRepoModify, ui::FALSE, &info);
        ui::AppendMenu(menu, ui::MF_STRING, kRepoRename, util::Tr(11279, "Rename").c_str());
        ui::AppendMenu(menu, ui::MF_STRING, kRepoDuplicate, util::Tr(11280, "Duplicate").c_str());
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, kRepoRemove, util::Tr(11281, "Remove").c_str());
    }
    const auto command = static_cast<ui::UINT>(ui::TrackPopupMenuEx(
        menu, ui::TPM_RETURNCMD, util::ClampToWorkArea(at.x, at.y), at.y, m_hwnd, nullptr));
    ui::DestroyMenu(menu);
    // Posted to the dialog, so a menu choice takes the same way as a shortcut.
    if (command) ui::PostMessage(m_hwnd, ui::WM_COMMAND, command, 0);
}

// Asks only when the working copy differs from what is stored. Yes stores and ends with IDOK, No
// ends without storing, and Cancel leaves the dialog open with the changes intact.
void RepoDlg::close() {
    if (m_storage.get() == m_work) {
        ui::EndDialog(m_hwnd, ui::IDCANCEL);
        return;
    }
    const int answer = TheProgramStuff().MessageBox(util::Tr(11211, "Save changes?"), 35, m_hwnd, nullptr);
    if (answer == ui::IDYES) {
        m_storage.set(m_work);
        ui::EndDialog(m_hwnd, ui::IDOK);
    } else if (answer != ui::IDCANCEL) {
        ui::EndDialog(m_hwnd, ui::IDCANCEL);
    }
}

ui::INT_PTR RepoDlg::on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_INITDIALOG:
        on_init();
        return ui::TRUE;
    case ui::WM_DESTROY:
        // Tasks queued for the dialog find it gone.
        if (m_token) *m_token = nullptr;
        m_token.reset();
        // The window still exists during WM_DESTROY; its size could not be read later.
        deridod_sdk::cfg_window_size_read(g_size, m_hwnd);
        return ui::FALSE;
    case ui::WM_SIZE:
        // Size messages may come before on_init has captured the controls, and then there is
        // nothing to lay out from.
        if (m_sizes.Captured()) layout();
        return ui::FALSE;
    case ui::WM_GETMINMAXINFO: {
        m_sizes.Limit(reinterpret_cast<ui::MINMAXINFO*>(lparam));
        return ui::TRUE;
    }
    case ui::WM_CONTEXTMENU:
        if (reinterpret_cast<ui::HWND>(wparam) != m_list) return ui::FALSE;
        context_menu(lparam);
        return ui::TRUE;
    case ui::WM_NOTIFY: {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (!header || header->idFrom != static_cast<ui::UINT_PTR>(kRepoList)) return ui::FALSE;
        if (header->code == ui::LVN_ENDLABELEDIT) {
            // A dialog procedure cannot return this answer directly: it goes into DWLP_MSGRESULT,
            // and TRUE says that it is there.
            ui::SetWindowLongPtr(m_hwnd, ui::DWLP_MSGRESULT, end_label_edit(header) ? ui::TRUE : ui::FALSE);
            return ui::TRUE;
        }
        if (header->code == ui::NM_DBLCLK) {
            // Posted so that the modal editor does not open inside the list's own mouse handling.
            ui::PostMessage(m_hwnd, ui::WM_COMMAND, kRepoModify, 0);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_COMMAND: {
        const int id = ui::LOWORD(wparam);
        switch (id) {
        case ui::IDOK:
            if (ui::HIWORD(wparam) != 0) return ui::FALSE;
            // Stores without asking, even when nothing has changed.
            m_storage.set(m_work);
            ui::EndDialog(m_hwnd, ui::IDOK);
            return ui::TRUE;
        case ui::IDCANCEL:
            // Escape and the window's close button arrive here too, as IDCANCEL.
            close();
            return ui::TRUE;
        case kRepoReset:
            // Replaces only the working copy, so Cancel can still undo a reset. It has to come
            // before fill, which reads m_work.
            m_work = m_storage.get_default();
            fill();
            update_reset();
            return ui::TRUE;
        case kRepoAdd:
            add();
            return ui::TRUE;
        case kRepoModify:
            modify();
            return ui::TRUE;
        case kRepoRename:
            if (focused() >= 0) edit_label(focused(), name_of(m_work[static_cast<size_t>(focused())]));
            return ui::TRUE;
        case kRepoDuplicate:
            duplicate();
            return ui::TRUE;
        case kRepoRemove:
            remove(false);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }
    default:
        return ui::FALSE;
    }
}

namespace {

// Edit of a stored repository shows this dialog from the moment the window
// module is loaded.
const bool g_installed = [] {
    SetEditDialog([](const std::string& repo, cfgex_repo& storage, const Templates& templates, ui::HWND owner,
                     const std::shared_ptr<Test>& tester) {
        // The dialog lives just for this call and DoModal returns when it is closed, so holding
        // the storage by reference is enough. The result can be ignored because the dialog writes
        // to the storage itself.
        RepoDlg dialog(repo, storage, templates, tester);
        dialog.DoModal(owner);
    });
    return true;
}();

} // namespace

} // namespace cr::repo
