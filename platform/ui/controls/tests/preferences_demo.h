// The preferences demonstrations' dialogs: a preferences host whose page
// tree shows child pages (Display, and Context Menu with a tree of check
// boxes whose labels edit in place), and an output page whose fade table in
// a report list view drives two sliders. Dialog templates are registered
// under dialog_test::module().
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/paint.h"

namespace dialog_test::preferences_demo {

// The page ids serve three ways: as template ids, as the lParam of their items in the page tree,
// and as the number show_page reports. A page id must therefore not be 0, because host_proc takes
// an lParam of 0 as an item without a page.
enum : int {
    kHost = 695,
    kDisplayPage = 151,
    kMenuPage = 132,
    kPageTree = 1068,
    kPageArea = 1297,
    kApply = 1074,
    kResetAll = 3,
    kResetPage = 5,
    kMenuTree = 1181,
    kNowPlaying = 1002,
};

// Positions and sizes are in dialog units. kPageArea has no WS_VISIBLE: it never draws and only
// marks the rectangle that show_page fits a page into. Its 332 by 288 equals the size of both page
// templates, so the three must change together.
constexpr DialogItem kHostItems[] = {
    {kPageTree, WC_TREEVIEW, "", 4, 4, 146, 308,
     WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS},
    {kPageArea, "Static", "", 156, 4, 332, 288, 0},
    {kResetAll, "Button", "Reset all", 156, 296, 48, 16, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kResetPage, "Button", "Reset page", 208, 296, 48, 16,
     WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
    {IDOK, "Button", "OK", 336, 296, 48, 16, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 388, 296, 48, 16, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kApply, "Button", "Apply", 440, 296, 48, 16, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
constexpr DialogTemplate kHostTemplate{.id = kHost,
                                       .cx = 492,
                                       .cy = 316,
                                       .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
                                       .caption = "Preferences",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kHostItems};

constexpr DialogItem kDisplayItems[] = {
    {kNowPlaying, "Button", "Prefer the track now playing", 4, 8, 200, 10,
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
};
// TVS_EDITLABELS is what leads to the TVN_ENDLABELEDIT that menu_page_proc answers. The check box
// style is left out here because the page adds it before it inserts the items.
constexpr DialogItem kMenuItems[] = {
    {kMenuTree, WC_TREEVIEW, "", 4, 4, 324, 280,
     WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
         TVS_EDITLABELS},
};
// WS_CHILD and DS_CONTROL let the page live inside the host, and WS_EX_CONTROLPARENT lets the Tab
// key walk from the host's controls into the page's. Without WS_VISIBLE the page stays hidden
// until show_page has placed it.
constexpr DialogTemplate kDisplayTemplate{.id = kDisplayPage,
                                          .cx = 332,
                                          .cy = 288,
                                          .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
                                          .ex_style = WS_EX_CONTROLPARENT,
                                          .caption = "",
                                          .font = "MS Shell Dlg",
                                          .point_size = 8,
                                          .items = kDisplayItems};
constexpr DialogTemplate kMenuTemplate{.id = kMenuPage,
                                       .cx = 332,
                                       .cy = 288,
                                       .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
                                       .ex_style = WS_EX_CONTROLPARENT,
                                       .caption = "",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kMenuItems};

// Adds an item as the last child of parent and returns its handle, which the callers pass back as
// the parent of the next level.
inline HTREEITEM insert(HWND tree, HTREEITEM parent, const char* text, LPARAM param, UINT state = 0) {
    TVINSERTSTRUCT in;
    in.hParent = parent;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    in.item.pszText = const_cast<char*>(text);
    in.item.lParam = param;
    in.item.state = state;
    // The mask names the state image bits even when state leaves them 0, so an item inserted with
    // the default state asks for no check box and starts collapsed.
    in.item.stateMask = TVIS_EXPANDED | TVIS_STATEIMAGEMASK;
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
}

// What the pages report, in order.
inline std::vector<std::string> g_events;
// The page now shown, or null. show_page destroys it before it makes the next one, so it must
// never hold the handle of a window that is already gone.
inline HWND g_page = nullptr;
// Outlives the host window: show_page writes it, and the next host reads it to choose the item it
// selects first. Any value but kMenuPage leads to Display.
inline int g_remembered = kDisplayPage;

// Fills the tree of check boxes, then turns its notifications into lines of g_events.
inline INT_PTR menu_page_proc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        HWND tree = GetDlgItem(page, kMenuTree);
        // Check boxes added at run time, as the page does.
        SetWindowLongPtr(tree, GWL_STYLE, GetWindowLongPtr(tree, GWL_STYLE) | TVS_CHECKBOXES);
        // Unchecked items show box 1, checked ones box 2; the groups show none.
        const UINT off = INDEXTOSTATEIMAGEMASK(1);
        // The macro shifts the index left by 12 bits, so box 2 is 0x2000. The notification branch
        // below shifts it back.
        const UINT on = INDEXTOSTATEIMAGEMASK(2);
        // Groups carry 0 and the commands 1 to 4; these numbers are what the "check" events name.
        // The group is marked expanded before it has children, so they show as soon as they are
        // added.
        HTREEITEM playback = insert(tree, TVI_ROOT, "Playback", 0, TVIS_EXPANDED);
        insert(tree, playback, "Play", 1, on);
        insert(tree, playback, "Enqueue", 2, off);
        HTREEITEM lists = insert(tree, TVI_ROOT, "Playlists", 0, TVIS_EXPANDED);
        insert(tree, lists, "Add to playlist", 3, on);
        insert(tree, lists, "Open containing folder", 4, off);
        return TRUE;
    }
    // lparam points to an NMHDR only for WM_NOTIFY, so this test has to come before the cast.
    if (msg != WM_NOTIFY) return FALSE;
    const auto* h = reinterpret_cast<const NMHDR*>(lparam);
    if (h->code == TVN_ITEMCHANGED) {
        const auto* c = reinterpret_cast<const NMTVITEMCHANGE*>(lparam);
        // Writes the item's number and its new box. Checking "Enqueue" gives lParam 2 and state
        // 0x2000, hence "check 2 2"; unchecking "Add to playlist" gives "check 3 1".
        g_events.push_back("check " + std::to_string(c->lParam) + " " +
                           std::to_string((c->uStateNew & TVIS_STATEIMAGEMASK) >> 12));
    } else if (h->code == TVN_ENDLABELEDIT) {
        const auto* d = reinterpret_cast<const NMTVDISPINFO*>(lparam);
        // pszText is null when the edit was cancelled, and a std::string must not be built from
        // null.
        g_events.push_back(std::string("rename ") + (d->item.pszText ? d->item.pszText : "(cancelled)"));
        // A dialog procedure's return value only says that the message was handled, so the answer
        // to the tree goes through DWLP_MSGRESULT. Nonzero keeps the new label; 0, after a
        // cancelled edit, leaves the old one.
        SetWindowLongPtr(page, DWLP_MSGRESULT, d->item.pszText != nullptr);
    }
    return TRUE;
}

// The page has no behaviour of its own: TRUE for WM_INITDIALOG accepts the default focus, and
// FALSE for the rest leaves them to the dialog manager.
inline INT_PTR display_page_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

// Shows the page of the item in the page area, in place of the one shown.
inline void show_page(HWND host, int page) {
    // The old page goes first, so two pages never share the area.
    if (g_page) DestroyWindow(g_page);
    g_page =
        CreateDialogParam(module(), page, host, page == kMenuPage ? menu_page_proc : display_page_proc, 0);
    // The area is measured in screen coordinates, while a child window is placed in its parent's
    // client coordinates, hence the conversion of the corner.
    RECT area;
    GetWindowRect(GetDlgItem(host, kPageArea), &area);
    POINT at{area.left, area.top};
    ScreenToClient(host, &at);
    // Inserting the page right after the hidden placeholder gives it that place in the Z order,
    // which is also the tab order: page tree, page, then the buttons. SWP_SHOWWINDOW is needed
    // because the page is created hidden.
    SetWindowPos(g_page, GetDlgItem(host, kPageArea), at.x, at.y, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    g_remembered = page;
    g_events.push_back("page " + std::to_string(page));
}

// Builds the page tree and swaps pages as its selection moves. Selecting the first item sends
// TVN_SELCHANGED back into this procedure while WM_INITDIALOG is still running, and that nested
// call creates the first page.
inline INT_PTR host_proc(HWND host, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        HWND tree = GetDlgItem(host, kPageTree);
        SendMessage(tree, TVM_SETINDENT, 0, 0);
        // Depth first: each branch before its children.
        HTREEITEM display = insert(tree, TVI_ROOT, "Display", kDisplayPage);
        // An lParam of 0 marks a heading. Selecting it leaves the page shown before in place.
        HTREEITEM shell = insert(tree, TVI_ROOT, "Shell Integration", 0, TVIS_EXPANDED);
        HTREEITEM menu = insert(tree, shell, "Context Menu", kMenuPage);
        // Comes last, since it needs the handles of both items.
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET,
                    reinterpret_cast<LPARAM>(g_remembered == kMenuPage ? menu : display));
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        const auto* n = reinterpret_cast<const NMTREEVIEW*>(lparam);
        if (n->hdr.idFrom == kPageTree && n->hdr.code == TVN_SELCHANGED && n->itemNew.lParam)
            show_page(host, static_cast<int>(n->itemNew.lParam));
        return TRUE;
    }
    // The page is a child and is destroyed along with the host. Dropping the handle keeps a later
    // host from destroying a dead window.
    if (msg == WM_DESTROY) g_page = nullptr;
    return FALSE;
}

enum : int {
    kOutputPage = 126,
    kFadesEnabled = 1165,
    kFadeList = 1328,
    kFadeInLabel = 1325,
    kFadeIn = 1319,
    kFadeOutLabel = 1326,
    kFadeOut = 1321,
};

// LVS_SHOWSELALWAYS keeps the row marked while the focus is on a slider, so it stays clear which
// row the sliders belong to.
constexpr DialogItem kFadeItems[] = {
    {kFadesEnabled, "Button", "Enable smooth seeking, pause and volume changes", 4, 4, 240, 10,
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kFadeList, WC_LISTVIEW, "", 4, 20, 324, 56,
     WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS},
    {kFadeInLabel, "Static", "Fade in", 4, 84, 40, 8, WS_VISIBLE},
    {kFadeIn, TRACKBAR_CLASS, "", 48, 82, 280, 14, WS_VISIBLE | WS_TABSTOP},
    {kFadeOutLabel, "Static", "Fade out", 4, 102, 40, 8, WS_VISIBLE},
    {kFadeOut, TRACKBAR_CLASS, "", 48, 100, 280, 14, WS_VISIBLE | WS_TABSTOP},
};
constexpr DialogTemplate kFadeTemplate{.id = kOutputPage,
                                       .cx = 333,
                                       .cy = 120,
                                       .style = WS_POPUP | WS_CAPTION | DS_SETFONT,
                                       .caption = "Output",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kFadeItems};

// One row of the table, with both lengths in milliseconds. The sliders count in steps of 10 ms, so
// a length that is not a multiple of 10 is shown rounded down.
struct fade_row {
    const char* event;
    int in_ms;
    int out_ms;
};
// The index is also the row in the list, and show_sliders relies on that. The loop that fills the
// list counts to 3, so a new row has to be added there too.
inline fade_row g_rows[] = {
    {"Pause and stop", 100, 100}, {"Seek", 250, 50}, {"Manual track change", 500, 1000}};

// Enables the sliders for the selected row and shows its lengths.
inline void show_sliders(HWND page) {
    const bool on = SendDlgItemMessage(page, kFadesEnabled, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Starting from -1 searches from the first row. The result is -1 when nothing is selected.
    const auto row = static_cast<int>(
        SendDlgItemMessage(page, kFadeList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // Also guards the array: past the early return below, row is a valid index of g_rows.
    const bool enable = on && row >= 0;
    for (int id : {kFadeInLabel, kFadeIn, kFadeOutLabel, kFadeOut})
        EnableWindow(GetDlgItem(page, id), enable);
    // Disabled sliders keep their last position.
    if (!enable) return;
    // Row 1 has 250 and 50 ms, which puts the sliders at 25 and 5.
    SendDlgItemMessage(page, kFadeIn, TBM_SETPOS, TRUE, g_rows[row].in_ms / 10);
    SendDlgItemMessage(page, kFadeOut, TBM_SETPOS, TRUE, g_rows[row].out_ms / 10);
}

inline INT_PTR fade_page_proc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        HWND list = GetDlgItem(page, kFadeList);
        // A mask of 0 replaces all the extended styles with these two.
        SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        const struct {
            const char* text;
            int width;
        } columns[] = {{"Event", 150}, {"Fade in", 50}, {"Fade out", 50}};
        for (int i = 0; i < 3; ++i) {
            // Column widths are in dialog units. MapDialogRect turns them into pixels by the
            // dialog's font, so the columns scale with the text.
            RECT r{0, 0, columns[i].width, 0};
            MapDialogRect(page, &r);
            LVCOLUMN c;
            c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            // Lengths align right so that their digits line up; a list view's first column is
            // left-aligned in any case.
            c.fmt = i ? LVCFMT_RIGHT : LVCFMT_LEFT;
            c.cx = r.right;
            c.pszText = const_cast<char*>(columns[i].text);
            SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
        }
        for (int id : {kFadeIn, kFadeOut})
            SendDlgItemMessage(page, id, TBM_SETRANGE, TRUE, MAKELPARAM(0, 1000));
        // Set before a row is selected, since the notification from the selection already runs
        // show_sliders, which reads this box.
        SendDlgItemMessage(page, kFadesEnabled, BM_SETCHECK, BST_CHECKED, 0);
        for (int row = 0; row < 3; ++row) {
            LVITEM item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = row;
            item.lParam = row;
            item.pszText = const_cast<char*>(g_rows[row].event);
            SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
            // Inserting an item sets only column 0, so the other cells are filled once the row
            // exists.
            for (int sub = 1; sub < 3; ++sub) {
                // A named string, because pszText points into it while the message is sent.
                const std::string ms =
                    std::to_string(sub == 1 ? g_rows[row].in_ms : g_rows[row].out_ms) + " ms";
                LVITEM cell;
                cell.iSubItem = sub;
                cell.pszText = const_cast<char*>(ms.c_str());
                SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
            }
        }
        LVITEM first;
        // The same bits in state and stateMask switch both on and leave other states alone.
        first.state = first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
        SendMessage(list, LVM_SETSELECTIONMARK, 0, 0);
        SendMessage(list, LVM_ENSUREVISIBLE, 0, FALSE);
        show_sliders(page);
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        const auto* h = reinterpret_cast<const NMHDR*>(lparam);
        // The row is read again from the list and not taken from the notification, so it does not
        // matter whether the old row's or the new row's change is told first.
        if (h->idFrom == kFadeList && h->code == LVN_ITEMCHANGED) show_sliders(page);
        return TRUE;
    }
    return FALSE;
}

} // namespace dialog_test::preferences_demo
