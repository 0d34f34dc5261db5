/*
 * Builds demonstration dialogs and offers them as a table of names and open functions. An open
 * function creates its dialog, brings it into a fixed state by calls and messages to its controls,
 * shows it and returns an opened, whose keep holds the C++ object behind the window where there is
 * one. The search panel also goes through g_panel, since its dialog procedure is a plain function.
 * While a dialog is open, client_pixels copies what was painted and dialog_message handles its
 * keyboard navigation; close ends it.
 */
#include "uilib/gallery/gallery_demos.h"

#include <algorithm>
#include <string>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/tests/network_page_demo.h"
#include "platform/ui/controls/tests/preferences_demo.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/wtl/tests/data_exchange_demo.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/edit/InPlaceEdit.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/tests/demo_dialogs.h"
#include "uilib/tests/test_table.h"

using namespace ui;

namespace uilib_gallery {

namespace {

using namespace uilib_demo_dialogs;

// The address of a static serves as a module handle unique to this code. Registering a template
// and creating its dialog must pass the same handle.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// Grows a dialog by (dx, dy), its top-left corner kept.
void grow(HWND dlg, int dx, int dy) {
    RECT r;
    GetWindowRect(dlg, &r);
    SetWindowPos(dlg, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- the search panel -------------------------------------------------------
// A resizable dialog laid out like a search panel: an edit with a clear
// button and a "…" button holding "rock", a list placeholder with a
// signed-number editor over a cell holding "-12", OK and Cancel; grown by
// (200, 120) past its first size.

struct panel_state {
    CDialogAnchorResizer resizer{{anchor_packed(kPanelSearch, anchor_size_x),
                                  anchor_packed(kPanelList, anchor_size_x | anchor_size_y),
                                  anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                  anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                 SIZE{200, 120}};
    std::shared_ptr<std::string> cell = std::make_shared<std::string>("-12");
};

// Not an owner: the opened returned to the caller holds the state, and close clears this pointer
// before it releases that.
panel_state* g_panel = nullptr; // the panel being opened or shown

INT_PTR panel_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    // The resizer sees a message first. The return value of a dialog procedure mainly tells
    // whether the message was handled, so the resizer's own result travels through DWLP_MSGRESULT.
    if (g_panel && g_panel->resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

opened open_search_panel() {
    static const bool registered = register_dialog(module(), &kPanelTemplate);
    (void)registered;
    auto state = std::make_shared<panel_state>();
    // Must come before CreateDialogParam, which sends WM_INITDIALOG to panel_proc before it
    // returns; with g_panel still null the resizer would miss it.
    g_panel = state.get();
    HWND dlg = CreateDialogParam(module(), kPanelDialog, nullptr, panel_proc, 0);
    HWND edit = GetDlgItem(dlg, kPanelSearch);
    CEditWithButtons* box = CEditWithButtons::attach(edit);
    box->AddClearButton();
    box->AppendButton(
        "more", [] {}, {}, "\u2026");
    SetWindowText(edit, "rock");
    grow(dlg, 200, 120);
    ShowWindow(dlg, SW_SHOW);
    HWND cell = InPlaceEdit::startEditor(GetDlgItem(dlg, kPanelList), RECT{4, 4, 120, 24},
                                         InPlaceEdit::editFlagSignedNumber, state->cell, [](uint32_t) {});
    // Equal start and end put the caret behind the third character of "-12" with nothing selected.
    SendMessage(cell, EM_SETSEL, 3, 3);
    return opened{dlg, edit, state};
}

// --- the list ---------------------------------------------------------------
// A dialog whose placeholder became a list of 10,000 rows in groups of
// seven, scrolled three wheel notches down.

class grouped_list : public CListControlWithSelectionBase {
public:
    size_t GetItemCount() const override { return 10000; }
    // Group 0 means no group, hence the added 1: items 0 to 6 are in group 1, item 7 starts group
    // 2, and the last group, 1429, has just the four items 9996 to 9999.
    uint64_t GetItemGroup(size_t item) const override { return item / 7 + 1; }
    bool GetSubItemText(size_t item, size_t, std::string& out) const override {
        out = "Row " + std::to_string(item + 1);
        return true;
    }
    bool GetGroupHeaderText(size_t item, std::string& out) const override {
        out = "Group " + std::to_string(item / 7 + 1);
        return true;
    }
    void RequestReorder(const size_t*, size_t) override {}
    void RequestRemoveSelection() override {}
    void ExecuteDefaultAction(size_t) override {}
};

INT_PTR plain_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

opened open_list() {
    static const bool registered = register_dialog(module(), &kListDemoTemplate);
    (void)registered;
    auto list = std::make_shared<grouped_list>();
    HWND dlg = CreateDialogParam(module(), kListDemoDialog, nullptr, plain_proc, 0);
    HWND h = list->CreateInDialog(dlg, kListDemoPlace);
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
    POINT at{50, 50};
    ClientToScreen(h, &at);
    // WM_MOUSEWHEEL carries screen coordinates, hence ClientToScreen, and a signed distance in the
    // high word, negative for down: -3 * 120 = -360, which is 65176 as a WORD.
    SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-3 * WHEEL_DELTA)), MAKELPARAM(at.x, at.y));
    return opened{dlg, nullptr, list};
}

// --- the network page -------------------------------------------------------
// The Network preferences page in its host, a proxy address given.

INT_PTR page_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

opened open_network_page() {
    using namespace network_page_demo;
    register_network_page(module());
    HWND host = CreateWindowEx(0, "NetworkDemoHost", "Preferences", WS_POPUP, 400, 200, 620, 500, nullptr,
                               nullptr, nullptr, nullptr);
    HWND page = CreateDialogParam(module(), kNetworkPage, host, page_proc, 0);
    ShowWindow(page, SW_SHOW);
    // BM_SETCHECK changes only the button it is sent to, so one is cleared and the other checked
    // by separate messages.
    SendMessage(GetDlgItem(page, 1329), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessage(GetDlgItem(page, 1330), BM_SETCHECK, BST_CHECKED, 0);
    SetDlgItemText(page, 1006, "user:secret@host:8080");
    ShowWindow(host, SW_SHOW);
    return opened{host, GetDlgItem(page, 1006), nullptr};
}

// --- data exchange ------------------------------------------------------------
// The folder tree and the playlist, "Jazz" added and selected, grown by
// (100, 60) past its first size.

opened open_data_exchange() {
    auto dialog = std::make_shared<data_exchange_demo::demo_dialog>();
    HWND dlg = dialog->Create(nullptr);
    HWND list = GetDlgItem(dlg, data_exchange_demo::kPlaylist);
    std::string jazz = "Jazz";
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = jazz.data();
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    // LVM_SETITEMSTATE takes the row from wParam and reads only state and stateMask, so no other
    // field is filled in.
    LVITEM state;
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    grow(dlg, 100, 60);
    ShowWindow(dlg, SW_SHOWNORMAL);
    return opened{dlg, nullptr, dialog};
}

// --- preferences -------------------------------------------------------------
// The preferences host opened on its Context Menu page; the output page's
// fade table with its second row chosen.

opened open_preferences_host() {
    using namespace dialog_test::preferences_demo;
    static const bool registered = register_dialog(dialog_test::module(), &kHostTemplate) &&
                                   register_dialog(dialog_test::module(), &kDisplayTemplate) &&
                                   register_dialog(dialog_test::module(), &kMenuTemplate);
    (void)registered;
    // These globals outlive a dialog, so they are set before each host is created; values left by
    // an earlier opening would otherwise still be there.
    g_page = nullptr;
    g_remembered = kMenuPage;
    HWND host = CreateDialogParam(dialog_test::module(), kHost, nullptr, host_proc, 0);
    ShowWindow(host, SW_SHOW);
    return opened{host, nullptr, nullptr};
}

opened open_fade_table() {
    using namespace dialog_test::preferences_demo;
    static const bool registered = register_dialog(dialog_test::module(), &kFadeTemplate);
    (void)registered;
    HWND page = CreateDialogParam(dialog_test::module(), kOutputPage, nullptr, fade_page_proc, 0);
    // An index of -1 applies the change to every row: the mask names both bits and the zero state
    // clears them, so no row selected earlier stays selected beside the second one.
    LVITEM none;
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    none.state = 0;
    SendDlgItemMessage(page, kFadeList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(&none));
    LVITEM second;
    second.state = second.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendDlgItemMessage(page, kFadeList, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&second));
    ShowWindow(page, SW_SHOW);
    return opened{page, nullptr, nullptr};
}

// --- the table ---------------------------------------------------------------
// A dialog whose placeholder became a table of 200 rows in four groups with
// check boxes and a link; rows 3 to 9 but 5 selected, the focus on 6.

opened open_table() {
    using namespace uilib_test_table;
    static const bool registered = register_dialog(table_module(), &kTableTemplate);
    (void)registered;
    auto list = std::make_shared<test_table>();
    list->rows = make_rows(200, 50);
    list->rows[6].title = "Roxanne";
    HWND dlg = CreateDialogParam(table_module(), kTableDialog, nullptr, table_dialog_proc, 0);
    const HWND h = list->CreateInDialog(dlg, kTablePlace);
    list->list_header_add_column("Title", -2);
    list->list_header_add_column("Artist", -1);
    list->list_header_add_column("Length", 60);
    list->ResizeColumn(1, 110);
    // The first argument picks the rows to change, the second gives their new state. Seven rows
    // from 3 on are selected, 3 to 9; the next call touches row 5 alone and clears it, leaving 3,
    // 4 and 6 to 9.
    list->SetSelection(zcl::bit_array_range(3, 7), zcl::bit_array_true());
    const zcl::bit_array_true all;
    list->SetSelection(zcl::bit_array_one(5), zcl::bit_array_not(all));
    list->SetFocusItem(6);
    SetFocus(h);
    ShowWindow(dlg, SW_SHOW);
    return opened{dlg, nullptr, list};
}

} // namespace

const std::vector<demo>& demos() {
    // Built on the first call and const from then on, so callers may keep pointers to its
    // elements. The gallery program matches --only against the names and makes file names of them,
    // so they must be unique and fit for a path.
    static const std::vector<demo> all{
        {"UiSearchPanelDemo", open_search_panel},
        {"UiListCoreDemo", open_list},
        {"UiNetworkPageDemo", open_network_page},
        {"UiDataExchangeDemo", open_data_exchange},
        {"UiPreferencesHostDemo", open_preferences_host},
        {"UiFadeTableDemo", open_fade_table},
        {"UiTableDemo", open_table},
    };
    return all;
}

bool client_pixels(HWND top, backing_store& out, POINT& at) {
    std::shared_ptr<backing_store> store = detail::state().backend().store(top);
    RECT window, client;
    if (!store || !GetWindowRect(top, &window) || !GetClientRect(top, &client)) return false;
    at = POINT{0, 0};
    ClientToScreen(top, &at);
    // The store covers the whole window, so the client area starts inside it: a window at (400,
    // 200) with its client origin at (403, 226) gives dx 3 and dy 26.
    const int dx = at.x - window.left, dy = at.y - window.top;
    // Keeps the copy below inside the store when its size and the window's do not agree. On this
    // return at is already set, while out is untouched.
    if (dx < 0 || dy < 0 || dx + client.right > store->width || dy + client.bottom > store->height)
        return false;
    out.width = client.right;
    out.height = client.bottom;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        // Rows of the store are store->width apart, those of out only out.width. With dx 3, dy 26
        // and a store 100 wide, row 0 is read from index 26 * 100 + 3 = 2603.
        const uint32_t* from = store->pixels.data() + static_cast<size_t>(y + dy) * store->width + dx;
        std::copy(from, from + out.width, out.pixels.begin() + static_cast<size_t>(y) * out.width);
    }
    return true;
}

// Climbs from the message's window through its parents and remembers the last dialog met, which is
// the outermost. Windows of other classes are passed over, so a dialog inside a plain host window
// is still found. A message without a window gives false.
bool dialog_message(MSG* m) {
    HWND outer = nullptr;
    for (HWND w = m->hwnd; w; w = GetParent(w)) {
        char cls[16] = {};
        GetClassName(w, cls, sizeof cls);
        if (std::string(cls) == WC_DIALOG) outer = w;
    }
    return outer && IsDialogMessage(outer, m);
}

// The window goes first, because its procedure may still use the object in keep while it is
// destroyed; g_panel is cleared only when it points to this very state. A dialog the user has
// already closed is skipped by IsWindow, and a second call does nothing.
void close(opened& o) {
    if (o.dialog && IsWindow(o.dialog)) DestroyWindow(o.dialog);
    o.dialog = o.edit = nullptr;
    if (g_panel && o.keep.get() == g_panel) g_panel = nullptr;
    o.keep.reset();
}

} // namespace uilib_gallery
