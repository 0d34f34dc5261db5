// What an accessibility client reads of a dialog and its controls: roles,
// names, states, children and the events that follow what the user does.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "dialog_fixture.h"
#include "platform/ui/controls/accessibility.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"

namespace dialog_test {
namespace {

// These ids tie the template, the GetDlgItem lookups and the event texts together: events_named()
// prints them, so focus on the check box reads "focus 32:0". The ids choose no order; the order of
// kAccItems does that.
enum : int {
    kAccDialog = 300,
    kNameLabel = 30,
    kNameEdit = 31,
    kShuffle = 32,
    kOff = 33,
    kTracks = 34,
    kFolders = 35,
    kUnlabelled = 36,
};

// The order of the rows is part of what the tests expect. Child ids count from 1 in this order, so
// the edit is child 2 and the check box child 3. The label must stand directly before kNameEdit to
// name it, and kUnlabelled must stay last, behind a control that is no label, because one test
// takes it as children.back() and others expect it to have no name of its own.
inline constexpr DialogItem kAccItems[] = {
    {kNameLabel, "Static", "&Name:", 7, 7, 40, 8, WS_VISIBLE | SS_LEFT},
    {kNameEdit, "Edit", "Ärger", 50, 5, 100, 12, WS_VISIBLE | WS_TABSTOP},
    {kShuffle, "Button", "&Shuffle && repeat", 7, 22, 100, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kOff, "Button", "Off", 110, 20, 50, 14, WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
    {kTracks, WC_LISTVIEW, "", 7, 40, 120, 60, WS_VISIBLE | WS_TABSTOP | LVS_REPORT},
    {kFolders, WC_TREEVIEW, "", 130, 40, 100, 60, WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT},
    {kUnlabelled, "Edit", "", 7, 105, 100, 12, WS_VISIBLE | WS_TABSTOP},
};

// Registration takes the address of this template, and the template refers to kAccItems. Both have
// static storage, so the pointers hold for the whole run.
inline constexpr DialogTemplate kAccTemplate{
    .id = kAccDialog,
    .cx = 240,
    .cy = 125,
    .style = WS_POPUP | WS_CAPTION | DS_SETFONT,
    .caption = "Accessible",
    .items = kAccItems,
};

// Each test starts from a freshly opened dialog with a one-column list of two rows, a tree with
// two roots and one nested item, and an event log emptied of what building them caused.
class AccessibilityTest : public DialogTest {
protected:
    void SetUp() override {
        // SetUp runs for each test, but a function-local static is initialised once per process,
        // so the template is registered a single time.
        static const bool registered = register_dialog(module(), &kAccTemplate);
        (void)registered;
        dlg = open(kAccDialog);
        HWND list = GetDlgItem(dlg, kTracks);
        // The width of 100 is relied on later: it is the first header's expected width and the
        // left edge of the second header.
        add_column(list, 0, "Title", 100);
        for (const char* t : {"One", "Two"}) {
            LVITEM item;
            item.mask = LVIF_TEXT;
            // The current count serves as the insert position, so rows are appended: "One" goes to
            // index 0 and "Two" to index 1. Their accessible child ids are one higher, 1 and 2.
            item.iItem = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
            item.pszText = const_cast<char*>(t);
            SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        }
        HWND tree = GetDlgItem(dlg, kFolders);
        // The handle is kept because "Jazz" needs it as its parent. "Books" gets no child, which
        // gives the tests an item that can be neither collapsed nor expanded.
        music = add(tree, TVI_ROOT, "Music");
        add(tree, music, "Jazz");
        add(tree, TVI_ROOT, "Books");
        // Pumping comes before the log is emptied, so that events raised by messages still waiting
        // are discarded too and do not turn up in a test's counts.
        drv.pump();
        drv.win_events();
    }

    // The mask names the fields the list is to read, here the title and the width. The position is
    // a zero-based column index, and column 0 is the one that shows the row's own text.
    static void add_column(HWND list, int at, const char* title, int width) {
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>(title);
        col.cx = width;
        SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&col));
    }
    // LVM_SETITEMTEXT takes the row from wParam and reads only the subitem and the text from the
    // structure, so no mask is set. Row and column are zero-based.
    static void set_cell(HWND list, int row, int column, const char* text) {
        LVITEM item;
        item.iSubItem = column;
        item.pszText = const_cast<char*>(text);
        SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    // Returns the new item's handle, which can be passed back in as the parent of a further item;
    // TVI_ROOT as the parent makes a top-level item.
    static HTREEITEM add(HWND tree, HTREEITEM parent, const char* text) {
        TVINSERTSTRUCT in;
        in.hParent = parent;
        in.item.mask = TVIF_TEXT;
        in.item.pszText = const_cast<char*>(text);
        return reinterpret_cast<HTREEITEM>(
            SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    }

    // Gives a snapshot, which does not follow later changes. A test that acts on a control has to
    // call this again to see the result.
    acc::node control(int id) { return drv.accessible_tree(GetDlgItem(dlg, id)); }

    // Turns the logged events into texts of the form "name id:child", such as "selectionadd 34:2"
    // for the second row of the list. Reading takes the events out of the log, so a second call
    // sees only what came after the first. An event without a window gets id 0.
    std::vector<std::string> events_named() {
        std::vector<std::string> out;
        for (const acc::win_event& e : drv.win_events()) {
            const int id = e.hwnd ? GetDlgCtrlID(e.hwnd) : 0;
            out.push_back(std::string(acc::event_name(e.event)) + " " + std::to_string(id) + ":" +
                          std::to_string(e.child_id));
        }
        return out;
    }

    HWND dlg = nullptr;
    HTREEITEM music = nullptr;
};

// The expected texts show how names are formed: "&Name:" loses its mnemonic mark, "&&" becomes one
// "&", and the first edit takes the label's name. A control without a name leaves just the role
// and a space, as in "list ". The label counts as a child although Tab does not stop on it.
TEST_F(AccessibilityTest, DialogClientObjectListsItsControlsInTabOrder) {
    const acc::node tree = drv.accessible_tree(dlg);
    EXPECT_EQ(ROLE_SYSTEM_DIALOG, tree.role);
    EXPECT_EQ("Accessible", tree.name);
    std::vector<std::string> children;
    for (const acc::node& c : tree.children)
        children.push_back(std::string(acc::role_name(c.role)) + " " + c.name);
    EXPECT_EQ((std::vector<std::string>{"statictext Name:", "text Name:", "checkbutton Shuffle & repeat",
                                        "pushbutton Off", "list ", "outline ", "text "}),
              children);
}

TEST_F(AccessibilityTest, CheckBoxNameStateAndOneStateChangePerClick) {
    acc::node box = control(kShuffle);
    EXPECT_EQ(ROLE_SYSTEM_CHECKBUTTON, box.role);
    EXPECT_EQ("Shuffle & repeat", box.name);
    EXPECT_FALSE(box.state & STATE_SYSTEM_CHECKED);
    // Empties the log so that the count below covers the click alone.
    drv.win_events();
    drv.click(kShuffle);
    EXPECT_TRUE(control(kShuffle).state & STATE_SYSTEM_CHECKED);
    const std::vector<std::string> events = events_named();
    // Counting exactly one, rather than searching for one, also catches a state change told twice.
    // Other events of the click, such as a focus move, are let through. The ":0" is the control
    // itself, not a child of it.
    EXPECT_EQ(1, std::count(events.begin(), events.end(), "statechange " + std::to_string(kShuffle) + ":0"));
}

TEST_F(AccessibilityTest, FocusMovesAreLoggedWithTheFocusedControl) {
    ASSERT_EQ(kNameEdit, drv.focus()); // the first stop when the dialog opened
    // Tab goes from the edit to the check box and Shift+Tab goes back, which gives two focus
    // events in that order. The focus event of opening the dialog is not among them, since SetUp
    // emptied the log.
    drv.key("Tab");
    drv.key("Shift+Tab");
    // The log may hold other kinds of events between the two moves, so only the focus ones are
    // kept, in their order, before the comparison.
    const std::vector<std::string> events = events_named();
    std::vector<std::string> focus;
    std::copy_if(events.begin(), events.end(), std::back_inserter(focus),
                 [](const std::string& e) { return e.starts_with("focus"); });
    EXPECT_EQ((std::vector<std::string>{"focus " + std::to_string(kShuffle) + ":0",
                                        "focus " + std::to_string(kNameEdit) + ":0"}),
              focus);
    EXPECT_TRUE(control(kNameEdit).state & STATE_SYSTEM_FOCUSED);
    EXPECT_FALSE(control(kShuffle).state & STATE_SYSTEM_FOCUSED);
}

TEST_F(AccessibilityTest, NamesValuesAndStatesOfControls) {
    const acc::node edit = control(kNameEdit);
    EXPECT_EQ("Name:", edit.name);
    // An edit's text is its value while its name comes from the label. The non-ASCII letter checks
    // that the text arrives unharmed.
    EXPECT_EQ(std::optional<std::string>("Ärger"), edit.value);
    EXPECT_TRUE(control(kOff).state & STATE_SYSTEM_UNAVAILABLE);
    EXPECT_FALSE(control(kShuffle).state & STATE_SYSTEM_UNAVAILABLE);
    // The label before an edit names it only when no other control comes between.
    EXPECT_EQ("", control(kUnlabelled).name);
    // Its screen place is the window's.
    RECT r;
    // GetWindowRect gives screen coordinates, so the comparison also pins that location is not
    // relative to the dialog.
    GetWindowRect(GetDlgItem(dlg, kOff), &r);
    EXPECT_EQ(r, control(kOff).location);
}

TEST_F(AccessibilityTest, NameSetFromOutsideReplacesTheControlsOwn) {
    com_ptr<IAccPropServices> props;
    ASSERT_EQ(S_OK, create_acc_prop_services(props.put()));
    HWND edit = GetDlgItem(dlg, kUnlabelled);
    // An annotation is stored under the window, the object id, the child id and the property
    // together. The later calls repeat the first three and vary the property.
    ASSERT_EQ(S_OK, props->SetHwndPropStr(edit, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME, "Comment"));
    EXPECT_EQ("Comment", control(kUnlabelled).name);
    // The name has to show by both routes: on the control's own object, as just checked, and in
    // the dialog's list of children, where this edit is the last.
    EXPECT_EQ("Comment", drv.accessible_tree(dlg).children.back().name);
    // Another text property is kept beside the name and names nothing.
    ASSERT_EQ(S_OK, props->SetHwndPropStr(edit, OBJID_CLIENT, CHILDID_SELF, IID_IUnknown, "x"));
    EXPECT_EQ("Comment", control(kUnlabelled).name);
    EXPECT_EQ(acc::window_annotation(edit, OBJID_CLIENT, CHILDID_SELF, IID_IUnknown), acc::annotation("x"));
    // A null text is refused and does not count as a way of clearing. Removal goes through
    // ClearHwndProps.
    EXPECT_EQ(E_INVALIDARG, props->SetHwndPropStr(edit, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME, nullptr));
    // The last two arguments are an array of properties and its length, here one. With the name
    // removed, the control falls back to its own name, which is empty as no label stands before
    // it.
    ASSERT_EQ(S_OK, props->ClearHwndProps(edit, OBJID_CLIENT, CHILDID_SELF, &PROPID_ACC_NAME, 1));
    EXPECT_EQ("", control(kUnlabelled).name);
    EXPECT_TRUE(acc::window_annotation(edit, OBJID_CLIENT, CHILDID_SELF, IID_IUnknown)) << "only the one cleared";
}

TEST_F(AccessibilityTest, TheStoreKeepsIntegersBooleansAndMenuTextsAndCanRefuseService) {
    com_ptr<IAccPropServices> props;
    ASSERT_EQ(S_OK, create_acc_prop_services(props.put()));
    HWND edit = GetDlgItem(dlg, kUnlabelled);
    // The test uses these two as further keys beside the name properties, each with a value of
    // another type.
    constexpr IID kLive{0xC12BCD8E, 0x2A8E, 0x4950, {0x8A, 0xE7, 0x36, 0x25, 0x11, 0x1D, 0x58, 0xEB}};
    constexpr IID kShown{0x95F35085, 0xABCC, 0x4AFD, {0xA5, 0xF4, 0xDB, 0xB4, 0x6C, 0x23, 0x0F, 0xDB}};
    // The counter is read first and compared by difference, so writes made earlier in the process
    // do not matter.
    const unsigned before = acc::annotation_writes();
    VARIANT two;
    two.vt = VT_I4;
    two.lVal = 2;
    ASSERT_EQ(S_OK, props->SetHwndProp(edit, OBJID_CLIENT, CHILDID_SELF, kLive, two));
    VARIANT no;
    // The boolean is passed through lVal with VT_BOOL as the type. It must read back as false and
    // not as the integer 0, so the type is kept with the value.
    no.vt = VT_BOOL;
    no.lVal = 0;
    // Child 3 here, CHILDID_SELF above: the child id is part of the key, so one window can hold
    // annotations for several children.
    ASSERT_EQ(S_OK, props->SetHwndProp(edit, OBJID_CLIENT, 3, kShown, no));
    EXPECT_EQ(acc::window_annotation(edit, OBJID_CLIENT, CHILDID_SELF, kLive), acc::annotation(LONG{2}));
    EXPECT_EQ(acc::window_annotation(edit, OBJID_CLIENT, 3, kShown), acc::annotation(false));
    VARIANT nothing;
    // A VARIANT to which no type was given is refused. The write counter must not move for it,
    // which is why the next check expects two writes and not three.
    EXPECT_EQ(E_INVALIDARG, props->SetHwndProp(edit, OBJID_CLIENT, CHILDID_SELF, kLive, nothing));
    EXPECT_EQ(acc::annotation_writes(), before + 2);

    // The name property of the automation model names the control too.
    ASSERT_EQ(S_OK, props->SetHwndPropStr(edit, OBJID_CLIENT, CHILDID_SELF, PROPID_UIA_NAME, "Port"));
    EXPECT_EQ("Port", control(kUnlabelled).name);

    HMENU menu = CreatePopupMenu();
    // The menu is empty, so the store accepts an annotation for item 40 without such an item being
    // there. The key is the menu handle, the item and the property.
    ASSERT_EQ(S_OK, props->SetHmenuPropStr(menu, 40, PROPID_UIA_NAME, "Open file"));
    EXPECT_EQ(acc::menu_annotation(menu, 40, PROPID_UIA_NAME), acc::annotation("Open file"));
    ASSERT_EQ(S_OK, props->ClearHmenuProps(menu, 40, &PROPID_UIA_NAME, 1));
    EXPECT_FALSE(acc::menu_annotation(menu, 40, PROPID_UIA_NAME));
    EXPECT_EQ(E_INVALIDARG, props->SetHmenuPropStr(nullptr, 40, PROPID_UIA_NAME, "x"));
    DestroyMenu(menu);

    // The switch acts on the whole process, so it has to be turned off again or the tests that
    // follow could not create the service. The check between the two calls is an EXPECT, which
    // lets the second call run even when the check fails.
    acc::fail_prop_services(true);
    com_ptr<IAccPropServices> refused;
    EXPECT_EQ(E_FAIL, create_acc_prop_services(refused.put()));
    acc::fail_prop_services(false);

    // kLive was set above and not cleared since, so only the end of the window can have removed
    // it.
    DestroyWindow(edit);
    EXPECT_FALSE(acc::window_annotation(edit, OBJID_CLIENT, CHILDID_SELF, kLive)) << "forgotten with the window";
}

TEST_F(AccessibilityTest, ListRowsAndTreeItemsAreChildrenWithTheirStates) {
    HWND list = GetDlgItem(dlg, kTracks);
    // The driver counts rows from 0, so this selects "Two". The same row is children[1] in the
    // snapshot and child id 2 in the events and in IAccessible calls.
    drv.list(kTracks).select(1);
    acc::node rows = control(kTracks);
    // At least two, not exactly two, because a list can have children that are not rows. The rows
    // come first, so indexes 0 and 1 are safe to read as rows.
    ASSERT_GE(rows.children.size(), 2u);
    EXPECT_EQ(ROLE_SYSTEM_LISTITEM, rows.children[0].role);
    EXPECT_EQ("One", rows.children[0].name);
    EXPECT_FALSE(rows.children[0].state & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(rows.children[1].state & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(rows.children[1].state & STATE_SYSTEM_FOCUSED);
    const std::vector<std::string> events = events_named();
    const std::string list_id = std::to_string(kTracks);
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "selectionadd " + list_id + ":2"));
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "focus " + list_id + ":2"));

    // The client moves the selection itself.
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(list, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    ASSERT_EQ(S_OK, object->accSelect(SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS, child_variant(1)));
    VARIANT sel;
    // With one row selected the answer is a plain VT_I4 holding the child id, so "One" at index 0
    // reads as 1.
    ASSERT_EQ(S_OK, object->get_accSelection(&sel));
    EXPECT_EQ(VT_I4, sel.vt);
    EXPECT_EQ(1, sel.lVal);
    // Taking the selection replaces it while adding extends it, so the two flags contradict each
    // other and the call is refused as a whole.
    EXPECT_EQ(E_INVALIDARG,
              object->accSelect(SELFLAG_TAKESELECTION | SELFLAG_ADDSELECTION, child_variant(1)));
    VARIANT next;
    // Nothing lies before the first row. That is S_FALSE, an empty answer and not an error.
    EXPECT_EQ(S_FALSE, object->accNavigate(NAVDIR_PREVIOUS, child_variant(1), &next));
    EXPECT_EQ(S_OK, object->accNavigate(NAVDIR_NEXT, child_variant(1), &next));
    EXPECT_EQ(2, next.lVal);
    // The row under a point.
    LONG l, t, w, h;
    // accLocation gives a left top corner with width and height in screen coordinates, and
    // accHitTest takes screen coordinates as well. A point two pixels inside row 2 must therefore
    // lead back to child 2.
    ASSERT_EQ(S_OK, object->accLocation(&l, &t, &w, &h, child_variant(2)));
    VARIANT hit;
    ASSERT_EQ(S_OK, object->accHitTest(l + 2, t + 2, &hit));
    EXPECT_EQ(VT_I4, hit.vt);
    EXPECT_EQ(2, hit.lVal);

    // The tree's items come as one flat list of those reachable without expanding anything. With
    // "Music" collapsed the second entry is "Books"; once it is expanded, "Jazz" takes that place.
    acc::node items = control(kFolders);
    ASSERT_GE(items.children.size(), 2u);
    EXPECT_EQ(ROLE_SYSTEM_OUTLINEITEM, items.children[0].role);
    EXPECT_EQ("Music", items.children[0].name);
    EXPECT_TRUE(items.children[0].state & STATE_SYSTEM_COLLAPSED);
    EXPECT_EQ("Books", items.children[1].name);
    // "Books" has nothing below it, so neither of the two states applies.
    EXPECT_FALSE(items.children[1].state & (STATE_SYSTEM_COLLAPSED | STATE_SYSTEM_EXPANDED));
    drv.tree(kFolders).expand("Music");
    items = control(kFolders);
    EXPECT_TRUE(items.children[0].state & STATE_SYSTEM_EXPANDED);
    EXPECT_EQ("Jazz", items.children[1].name);
    // The value of a tree item is its depth as text: "Jazz", one level below a root, reads "1".
    EXPECT_EQ(std::optional<std::string>("1"), items.children[1].value);
}

// With info tips on, a reader reads each row's tip, as the list's parent
// gives it, as the row's description; without them, and for a row the
// parent leaves empty, there is none.
TEST_F(AccessibilityTest, AListRowsInfoTipIsItsDescription) {
    HWND list = GetDlgItem(dlg, kTracks);
    std::vector<int> asked;
    // The hook sees the dialog's messages. Returning nullopt leaves a message to the usual
    // handling, so everything but this list's tip request passes through unchanged.
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        // Each WM_NOTIFY structure begins with an NMHDR, so hdr can be read before the kind of
        // notification is known. The fields behind it are touched only after the code has matched.
        auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lparam);
        if (tip->hdr.code != LVN_GETINFOTIP || tip->hdr.hwndFrom != list) return std::nullopt;
        asked.push_back(tip->iItem);
        // The buffer has to arrive empty, because a parent that answers TRUE without writing
        // anything, as for row 1 here, must count as giving no tip.
        EXPECT_EQ('\0', tip->pszText[0]);
        if (tip->iItem == 0)
            std::snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "%s", "One: 1:05");
        return TRUE;
    };
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(list, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    // The old text shows that a call without a description also clears the output, and does not
    // merely return S_FALSE.
    std::string text = "stale";
    EXPECT_EQ(S_FALSE, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("", text);
    // With the style off the parent is not even asked.
    EXPECT_TRUE(asked.empty());

    // The first parameter is the mask of style bits to change and the second their new values, so
    // the list's other extended styles stay as they are.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("One: 1:05", text);
    // The parent is asked for this row but leaves the buffer empty. The list has a single column
    // here, so there are no other cells to fall back on either.
    EXPECT_EQ(S_FALSE, object->get_accDescription(child_variant(2), &text));
    EXPECT_EQ(S_FALSE, object->get_accDescription(child_variant(CHILDID_SELF), &text));
    // One entry for each row described, so a request is made once per call, and the description of
    // the list itself asks the parent for nothing.
    EXPECT_EQ((std::vector<int>{0, 1}), asked);
}

// In report view a row without an info tip is described by its other
// cells under their column titles, in the order the columns show, its
// empty cells left out; a tip, when the parent gives one, comes instead.
TEST_F(AccessibilityTest, AReportRowWithoutATipIsDescribedByItsOtherCells) {
    HWND list = GetDlgItem(dlg, kTracks);
    // Column 0 gives the row its name and so stays out of the description. Only columns 1 and 2
    // can appear there.
    add_column(list, 1, "Length", 60);
    add_column(list, 2, "Artist", 60);
    set_cell(list, 0, 1, "1:05");
    set_cell(list, 0, 2, "Band");
    // Row 1 gets no "Length" cell, which is what makes its description "Artist: Solo" with no
    // empty "Length:" part.
    set_cell(list, 1, 2, "Solo");
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(list, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    std::string text;
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("Length: 1:05, Artist: Band", text);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(2), &text));
    EXPECT_EQ("Artist: Solo", text);
    // The array gives, for each place from the left, the index of the column shown there: Title,
    // Artist, Length. The cells keep their indexes, so only the order of the description changes.
    int order[] = {0, 2, 1};
    SendMessage(list, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order));
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("Artist: Band, Length: 1:05", text);

    g_react = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lparam);
        if (tip->hdr.code != LVN_GETINFOTIP || tip->hdr.hwndFrom != list) return std::nullopt;
        // Only row 0 gets a tip, though TRUE is returned for both. Row 1's tip stays empty, and
        // its description must fall back to the cells.
        if (tip->iItem == 0) std::snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "%s", "One by Band");
        return TRUE;
    };
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("One by Band", text);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(2), &text));
    EXPECT_EQ("Artist: Solo", text);
}

// In tile view a row is described by the lines its tile shows below the
// title: its tile columns' cells that hold text, in the tile's order and no
// more than the tiles' lines. A tile without such lines has no description
// but the tip its parent gives; a tile with lines keeps them over a tip.
TEST_F(AccessibilityTest, ATileIsDescribedByTheLinesItShows) {
    HWND list = GetDlgItem(dlg, kTracks);
    for (int at = 1; at <= 3; ++at)
        add_column(list, at, "Column", 60);
    set_cell(list, 0, 1, "1:05");
    set_cell(list, 0, 2, "Band");
    set_cell(list, 0, 3, "Third line");
    set_cell(list, 1, 2, "Solo");
    ASSERT_EQ(SendMessage(list, LVM_SETVIEW, LV_VIEW_TILE, 0), 1);
    LVTILEVIEWINFO view;
    view.dwMask = LVTVIM_COLUMNS;
    // Two lines below the title is the limit, and row 0 is given three tile columns, so the limit
    // has something to cut off.
    view.cLines = 2;
    ASSERT_TRUE(SendMessage(list, LVM_SETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&view)));
    // The vector is taken by value and lives until the call returns, which keeps puColumns valid
    // while the list handles the message. An ASSERT that fails in here leaves the lambda, not the
    // test.
    const auto tile = [&](int row, std::vector<UINT> columns) {
        LVTILEINFO info;
        info.iItem = row;
        info.cColumns = static_cast<UINT>(columns.size());
        info.puColumns = columns.data();
        ASSERT_TRUE(SendMessage(list, LVM_SETTILEINFO, 0, reinterpret_cast<LPARAM>(&info)));
    };
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(list, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    std::string text = "stale";
    // Filled cells are not enough: until a tile is given columns it shows no lines, so it has no
    // description.
    EXPECT_EQ(S_FALSE, object->get_accDescription(child_variant(1), &text)) << "no tile columns yet: " << text;

    // The columns come in the tile's order and not the list's. Columns 2, 1 and 3 hold "Band",
    // "1:05" and "Third line"; with two lines allowed the result is "Band, 1:05". Unlike in report
    // view, no column titles are added.
    tile(0, {2, 1, 3});
    // Column 1 is empty in this row, so only column 2 makes a line.
    tile(1, {1, 2});
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("Band, 1:05", text);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(2), &text));
    EXPECT_EQ("Solo", text) << "an empty cell is no line";
    std::string name;
    ASSERT_EQ(S_OK, object->get_accName(child_variant(1), &name));
    EXPECT_EQ("One", name) << "the title stays the name";

    // This parent offers the same tip for whichever row it is asked about, so the results below
    // differ only by whether the tile has lines.
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lparam);
        if (tip->hdr.code != LVN_GETINFOTIP || tip->hdr.hwndFrom != list) return std::nullopt;
        std::snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "%s", "a tip");
        return TRUE;
    };
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    EXPECT_EQ("Band, 1:05", text);
    // Taking the columns away from the second tile leaves it without lines, and now the parent's
    // tip is used.
    tile(1, {});
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(2), &text));
    EXPECT_EQ("a tip", text);
}

// With group view on, a row's description starts with its group's header;
// off, or for a row of no group, it is as before.
TEST_F(AccessibilityTest, AGroupedRowIsDescribedUnderItsGroupsHeader) {
    HWND list = GetDlgItem(dlg, kTracks);
    LVGROUP g;
    g.mask = LVGF_GROUPID | LVGF_HEADER;
    g.iGroupId = 4;
    g.pszHeader = const_cast<char*>("Albums");
    // An index of -1 puts the group at the end. The message returns the index it got, which is 0
    // for the first group.
    ASSERT_EQ(SendMessage(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&g)), 0);
    LVITEM item;
    // With only the group id in the mask, setting the item leaves its text alone. The second row
    // is not assigned to a group and serves as the contrast.
    item.mask = LVIF_GROUPID;
    item.iItem = 0;
    item.iGroupId = 4;
    ASSERT_TRUE(SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(list, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    std::string text;
    EXPECT_EQ(S_FALSE, object->get_accDescription(child_variant(1), &text)) << "group view off";
    SendMessage(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    ASSERT_EQ(S_OK, object->get_accDescription(child_variant(1), &text));
    // The list has one column and no tips, so nothing follows the header.
    EXPECT_EQ("Albums", text);
    EXPECT_EQ(S_FALSE, object->get_accDescription(child_variant(2), &text)) << "a row of no group";
}

// Only the rows in the list's rows area are showing: those scrolled above
// or below it are off the screen, as a reader tells the user.
TEST_F(AccessibilityTest, ListRowsScrolledOutOfViewAreOffTheScreen) {
    HWND list = GetDlgItem(dlg, kTracks);
    // Adds rows at indexes 2 to 39 behind the two from SetUp, which makes 40 rows with child ids 1
    // to 40.
    for (int i = 3; i <= 40; ++i) {
        const std::string t = "Row " + std::to_string(i);
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = i - 1;
        item.pszText = const_cast<char*>(t.c_str());
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    drv.pump();
    // Collects the child ids of the rows not marked off screen. The position in the snapshot plus
    // one is the child id, which holds because the rows come before the list's other children; the
    // role check keeps those others out.
    const auto showing = [&] {
        std::vector<int> rows;
        const acc::node n = control(kTracks);
        for (size_t i = 0; i < n.children.size(); ++i)
            if (n.children[i].role == ROLE_SYSTEM_LISTITEM && !(n.children[i].state & STATE_SYSTEM_OFFSCREEN))
                rows.push_back(static_cast<int>(i) + 1);
        return rows;
    };
    const std::vector<int> first = showing();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(1, first.front());
    EXPECT_LT(first.back(), 40) << "the list is shorter than its rows";
    // Index 39 is the last row, child id 40. FALSE asks for the whole row to be in view, not just
    // a part of it.
    SendMessage(list, LVM_ENSUREVISIBLE, 39, FALSE);
    drv.pump();
    const std::vector<int> last = showing();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(40, last.back());
    EXPECT_GT(last.front(), 1);
    // An unbroken run from the first id to the last has exactly last - first + 1 members, so a row
    // wrongly marked off screen in the middle would make the sizes differ.
    EXPECT_EQ(static_cast<size_t>(last.back() - last.front() + 1), last.size()) << "one run of rows";
    // The top index counts from 0 and child ids from 1, hence the one added.
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0) + 1, last.front())
        << "the top row is the first one showing";
}

// A list's column headers are where the header shows them, in its order:
// a reader can point at one (to sort by it).
TEST_F(AccessibilityTest, ColumnHeadersHaveTheirPlacesInTheHeadersOrder) {
    HWND list = GetDlgItem(dlg, kTracks);
    add_column(list, 1, "Length", 50);
    drv.pump();
    // The header is a window of its own inside the list, with its own accessible object whose
    // children are the column headers.
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(header);
    com_ptr<IAccessible> o;
    ASSERT_EQ(S_OK,
              AccessibleObjectFromWindow(header, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(o.put())));
    RECT shown;
    GetWindowRect(header, &shown);
    // Turns a header's screen place into one relative to the header window, so the expected
    // numbers do not depend on where the dialog stands. The check inside is an EXPECT because
    // ASSERT cannot be used in a lambda that returns a value.
    const auto place = [&](LONG child) {
        LONG l = 0, t = 0, w = 0, h = 0;
        EXPECT_EQ(S_OK, o->accLocation(&l, &t, &w, &h, child_variant(child)));
        return std::vector<LONG>{l - shown.left, t - shown.top, w, h};
    };
    const LONG high = shown.bottom - shown.top;
    EXPECT_EQ((std::vector<LONG>{0, 0, 100, high}), place(1));
    EXPECT_EQ((std::vector<LONG>{100, 0, 50, high}), place(2));
    // Puts "Length" first. The child ids stay with the columns and only the places change: child 2
    // moves to the left edge and child 1 starts behind its width of 50.
    int order[] = {1, 0};
    ASSERT_TRUE(SendMessage(list, LVM_SETCOLUMNORDERARRAY, 2, reinterpret_cast<LPARAM>(order)));
    EXPECT_EQ((std::vector<LONG>{50, 0, 100, high}), place(1));
    EXPECT_EQ((std::vector<LONG>{0, 0, 50, high}), place(2));
}

// The rows, items and column headers of controls on a hidden window are
// hidden with it: a reader walking the tree does not take them for shown.
TEST_F(AccessibilityTest, WhatAHiddenWindowsControlsHoldIsHiddenWithThem) {
    const auto header = reinterpret_cast<HWND>(SendMessage(GetDlgItem(dlg, kTracks), LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(header);
    // Gathers the children of the list, the tree and the list's header into one flat list, read
    // anew at each call. Children that themselves have the list role are left out, so that the
    // loops below look at rows, items and column headers.
    const auto children = [&] {
        std::vector<acc::node> out;
        for (const acc::node& n : {control(kTracks), control(kFolders), drv.accessible_tree(header)})
            for (const acc::node& c : n.children)
                if (c.role != ROLE_SYSTEM_LIST) out.push_back(c);
        return out;
    };
    // Without a lower bound the loops below would pass on an empty list and prove nothing.
    ASSERT_GE(children().size(), 5u) << "two rows, two tree items, a column header";
    for (const acc::node& c : children())
        EXPECT_FALSE(c.state & STATE_SYSTEM_INVISIBLE) << c.name << " while the dialog shows";
    // Only the dialog is hidden; its controls keep their own visible style. The state of a row or
    // item must therefore take account of the windows above it.
    ShowWindow(dlg, SW_HIDE);
    for (const acc::node& c : children())
        EXPECT_TRUE(c.state & STATE_SYSTEM_INVISIBLE) << c.name << " after the dialog is hidden";
}

// An object of its own, handed over through WM_GETOBJECT.
class own_object : public ref_counted<own_object, IAccessible> {
public:
    // Answers to the two interfaces the object has, and adds a reference for the pointer it gives
    // out, which the caller then releases.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!(iid == IID_IAccessible || iid == IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IAccessible*>(this);
        return S_OK;
    }
    HRESULT get_accParent(IAccessible**) override { return S_FALSE; }
    // Having no children keeps a reader from going any deeper, so the many members that answer
    // S_FALSE, meaning nothing to report, are enough.
    HRESULT get_accChildCount(LONG* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT get_accChild(VARIANT, IAccessible**) override { return S_FALSE; }
    // Whatever child is asked for, this one name comes back. The test recognises the object by it.
    HRESULT get_accName(VARIANT, std::string* name) override {
        *name = "mine";
        return S_OK;
    }
    HRESULT get_accValue(VARIANT, std::string*) override { return S_FALSE; }
    HRESULT get_accDescription(VARIANT, std::string*) override { return S_FALSE; }
    // child_variant serves here just to wrap a number as a VARIANT; the value is a role and not a
    // child id.
    HRESULT get_accRole(VARIANT, VARIANT* r) override {
        *r = child_variant(ROLE_SYSTEM_LIST);
        return S_OK;
    }
    HRESULT get_accState(VARIANT, VARIANT* s) override {
        *s = child_variant(0);
        return S_OK;
    }
    HRESULT get_accHelp(VARIANT, std::string*) override { return S_FALSE; }
    HRESULT get_accHelpTopic(std::string*, VARIANT, LONG*) override { return S_FALSE; }
    HRESULT get_accKeyboardShortcut(VARIANT, std::string*) override { return S_FALSE; }
    HRESULT get_accFocus(VARIANT*) override { return S_FALSE; }
    HRESULT get_accSelection(VARIANT*) override { return S_FALSE; }
    HRESULT get_accDefaultAction(VARIANT, std::string*) override { return S_FALSE; }
    HRESULT accSelect(LONG, VARIANT) override { return S_FALSE; }
    HRESULT accLocation(LONG*, LONG*, LONG*, LONG*, VARIANT) override { return S_FALSE; }
    HRESULT accNavigate(LONG, VARIANT, VARIANT*) override { return S_FALSE; }
    HRESULT accHitTest(LONG, LONG, VARIANT*) override { return S_FALSE; }
    HRESULT accDoDefaultAction(VARIANT) override { return S_FALSE; }
    HRESULT put_accName(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT put_accValue(VARIANT, const std::string&) override { return DISP_E_MEMBERNOTFOUND; }
};

// A subclass procedure that answers the request for the client object and passes everything else
// on, including requests for other object ids. The last parameter is the pointer given to
// SetWindowSubclass.
LRESULT hand_over(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    // OBJID_CLIENT is a negative 32-bit number, and lparam may be wider than that, so it is cut to
    // a LONG before the comparison.
    if (msg == WM_GETOBJECT && static_cast<LONG>(lparam) == OBJID_CLIENT)
        return LresultFromObject(IID_IAccessible, wparam, reinterpret_cast<own_object*>(data));
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

TEST_F(AccessibilityTest, AnObjectHandedOverForWmGetObjectIsTheOneClientsGet) {
    // attach takes over the reference that the new object starts with and adds none, so the object
    // is released when this pointer goes.
    com_ptr<own_object> mine = com_ptr<own_object>::attach(new own_object());
    HWND list = GetDlgItem(dlg, kTracks);
    // The subclass stores a bare number and holds no reference. The object has to live as long as
    // the subclass is installed, which is why it is removed at the end while "mine" still exists.
    SetWindowSubclass(list, hand_over, 1, reinterpret_cast<DWORD_PTR>(mine.get()));
    com_ptr<IAccessible> got;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(list, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(got.put())));
    // The very same pointer must come back, not a wrapper around it or the list's standard object.
    EXPECT_EQ(static_cast<IAccessible*>(mine.get()), got.get());
    // The driver's snapshot takes the same road, so it shows the handed-over name in place of the
    // list's own.
    EXPECT_EQ("mine", control(kTracks).name);
    RemoveWindowSubclass(list, hand_over, 1);
}

TEST_F(AccessibilityTest, AnObjectWhoseWindowIsGoneFailsEveryCall) {
    HWND box = GetDlgItem(dlg, kShuffle);
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(box, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    // The object is fetched before the window goes, so the client still holds a valid reference to
    // something that has lost its window.
    DestroyWindow(box);
    const VARIANT self = child_variant(CHILDID_SELF);
    std::string text;
    VARIANT v;
    LONG n = 0;
    IAccessible* child = nullptr;
    // The arguments are all ones a live control could be asked with, so a failure can only come
    // from the missing window. The calls sit in an array so that one loop checks them and names a
    // wrong one by its index.
    const HRESULT results[] = {
        object->get_accName(self, &text),
        object->get_accValue(self, &text),
        object->get_accRole(self, &v),
        object->get_accState(self, &v),
        object->get_accChildCount(&n),
        object->get_accChild(self, &child),
        object->get_accParent(&child),
        object->get_accFocus(&v),
        object->get_accSelection(&v),
        object->accSelect(SELFLAG_TAKEFOCUS, self),
        object->accLocation(&n, &n, &n, &n, self),
        object->accNavigate(NAVDIR_FIRSTCHILD, self, &v),
        object->accHitTest(1, 1, &v),
        object->accDoDefaultAction(self),
        object->get_accDefaultAction(self, &text),
    };
    for (std::size_t i = 0; i < std::size(results); ++i)
        EXPECT_TRUE(FAILED(results[i])) << "call " << i;
    // Asking anew with the old handle fails as well, so no new object can be made for a window
    // that is gone.
    EXPECT_EQ(E_FAIL, AccessibleObjectFromWindow(box, OBJID_CLIENT, IID_IAccessible,
                                                 reinterpret_cast<void**>(&child)));
}

TEST_F(AccessibilityTest, AParentAnswersForItsChildWindowsAsTheyDo) {
    com_ptr<IAccessible> dialog;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(dlg, OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(dialog.put())));
    // Checks the box first, so that the state read through the dialog has a bit to show.
    drv.click(kShuffle);
    // Child 3 is the check box, the third control.
    VARIANT role, state;
    ASSERT_EQ(S_OK, dialog->get_accRole(child_variant(3), &role));
    EXPECT_EQ(ROLE_SYSTEM_CHECKBUTTON, role.lVal);
    ASSERT_EQ(S_OK, dialog->get_accState(child_variant(3), &state));
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_CHECKED);
    std::string name, value;
    ASSERT_EQ(S_OK, dialog->get_accName(child_variant(3), &name));
    EXPECT_EQ("Shuffle & repeat", name);
    // Child 2 is the edit. The value is the edit's own text, read through the dialog's object
    // without fetching the child's.
    ASSERT_EQ(S_OK, dialog->get_accValue(child_variant(2), &value));
    EXPECT_EQ("Ärger", value);
    // Its default action clicks it.
    ASSERT_EQ(S_OK, dialog->accDoDefaultAction(child_variant(3)));
    // The click above had checked the box, so a further click through the default action must
    // leave it unchecked.
    EXPECT_FALSE(drv.checked(kShuffle));
}

TEST_F(AccessibilityTest, ChildIdsOutOfRangeAndWrongKindsAreRefused) {
    com_ptr<IAccessible> object;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(GetDlgItem(dlg, kTracks), OBJID_CLIENT, IID_IAccessible,
                                               reinterpret_cast<void**>(object.put())));
    // The real count is asked for, since the list may have children besides its rows. One more
    // than that is the first id out of range.
    LONG count = 0;
    ASSERT_EQ(S_OK, object->get_accChildCount(&count));
    std::string name;
    EXPECT_EQ(E_INVALIDARG, object->get_accName(child_variant(count + 1), &name));
    EXPECT_EQ(E_INVALIDARG, object->get_accName(child_variant(-1), &name));
    VARIANT wrong;
    wrong.vt = VT_UNKNOWN;
    EXPECT_EQ(E_INVALIDARG, object->get_accName(wrong, &name));
    // The child id is valid in this call, so the refusal is for the missing output pointer alone.
    EXPECT_EQ(E_INVALIDARG, object->get_accName(child_variant(0), nullptr));
}

} // namespace
} // namespace dialog_test

namespace dialog_test {
namespace {

// Tabs are page tabs a reader can choose; a status bar reads as its text.
TEST_F(AccessibilityTest, TabsArePageTabsAReaderSwitchesAndAStatusBarReadsAsItsText) {
    HWND tabs = CreateWindowEx(0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 200, 60, dlg,
                               nullptr, nullptr, nullptr);
    for (const char* t : {"&General", "ReplayGain"}) {
        TCITEM it;
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<char*>(t);
        // The current count is the insert position, which appends each tab behind the ones already
        // there.
        SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&it));
    }
    const acc::node list = drv.accessible_tree(tabs);
    EXPECT_EQ(ROLE_SYSTEM_PAGETABLIST, list.role);
    ASSERT_EQ(2u, list.children.size());
    EXPECT_EQ(ROLE_SYSTEM_PAGETAB, list.children[1].role);
    EXPECT_EQ("General", list.children[0].name);
    EXPECT_EQ("ReplayGain", list.children[1].name);
    // Nothing has chosen a tab yet; the first one inserted is the selected one.
    EXPECT_TRUE(list.children[0].state & STATE_SYSTEM_SELECTED);
    EXPECT_FALSE(list.children[1].state & STATE_SYSTEM_SELECTED);

    com_ptr<IAccessible> o;
    ASSERT_EQ(S_OK, AccessibleObjectFromWindow(tabs, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(o.put())));
    drv.win_events();
    // Child id 2 is the tab with index 1, which is what TCM_GETCURSEL must give afterwards. The
    // log was emptied just before, so the selection event found below belongs to this call.
    ASSERT_EQ(S_OK, o->accSelect(SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS, child_variant(2)));
    EXPECT_EQ(1, SendMessage(tabs, TCM_GETCURSEL, 0, 0));
    EXPECT_TRUE(drv.accessible_tree(tabs).children[1].state & STATE_SYSTEM_SELECTED);
    const std::vector<acc::win_event> events = drv.win_events();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(),
                                      acc::win_event{EVENT_OBJECT_SELECTION, tabs, OBJID_CLIENT, 2}));
    // There are two tabs, so child 3 does not exist. The check asks only that the call does not
    // succeed and leaves the exact code open.
    EXPECT_NE(S_OK, o->accSelect(SELFLAG_TAKESELECTION, child_variant(3)));

    HWND bar = CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dlg, nullptr, nullptr,
                              nullptr);
    // Each number is the right edge of a part: the first ends at 100, and -1 lets the second run
    // to the end of the bar.
    const int edges[] = {100, -1};
    SendMessage(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    SendMessage(bar, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Playing"));
    SendMessage(bar, SB_SETTEXT, 1, reinterpret_cast<LPARAM>("0:01 / 0:06"));
    EXPECT_EQ(ROLE_SYSTEM_STATUSBAR, drv.accessible_tree(bar).role);
    // The name is made of the texts of all parts, in order, with two spaces between them.
    EXPECT_EQ("Playing  0:01 / 0:06", drv.accessible_tree(bar).name);
    drv.win_events();
    SendMessage(bar, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Paused"));
    SendMessage(bar, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Paused")); // no news
    const std::vector<acc::win_event> told = drv.win_events();
    // Two messages were sent with the same text, and only the first changed the name from
    // "Playing" to "Paused", so one event is expected in all.
    EXPECT_EQ(1, std::count(told.begin(), told.end(), acc::win_event{EVENT_OBJECT_NAMECHANGE, bar, OBJID_CLIENT, 0}));
}

// A drop-down list reads as its choice, and a reader is told of each new
// choice once, whoever made it; a choice that stays tells nothing.
TEST_F(AccessibilityTest, ADropDownsValueIsItsChoiceAndANewChoiceIsTold) {
    // Made directly before the combo box so that it is the control before it and gives it its
    // name.
    CreateWindowEx(0, "Static", "&Quality:", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 130, 60, 14, dlg, nullptr,
                   nullptr, nullptr);
    // For a child window the menu parameter carries the control id, here 37, which none of the
    // template's controls uses.
    HWND combo = CreateWindowEx(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 60, 130,
                                120, 100, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(37)), nullptr, nullptr);
    for (const char* t : {"Best", "H.264", "Économe"})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // The later steps send keys, which go to the window with the focus.
    SetFocus(combo);
    drv.pump();
    EXPECT_EQ(ROLE_SYSTEM_COMBOBOX, drv.accessible_tree(combo).role);
    EXPECT_EQ("Quality:", drv.accessible_tree(combo).name);
    // With entries but no choice the value is an empty text, which is not the same as having no
    // value at all.
    EXPECT_EQ(std::optional<std::string>(""), drv.accessible_tree(combo).value);

    const acc::win_event told{EVENT_OBJECT_VALUECHANGE, combo, OBJID_CLIENT, CHILDID_SELF};
    // The steps build on each other and must stay in this order: each starts from the choice the
    // one before it left. "Down at the last" counts no event because "Économe" is already the last
    // entry, while emptying the list takes a choice away and so counts one.
    const struct {
        const char* step;
        std::function<void()> act;
        const char* value;
        int events;
    } steps[] = {
        {"the program's choice", [&] { SendMessage(combo, CB_SETCURSEL, 0, 0); }, "Best", 1},
        {"the same again", [&] { SendMessage(combo, CB_SETCURSEL, 0, 0); }, "Best", 0},
        {"Down", [&] { drv.key("Down"); }, "H.264", 1},
        {"Down again", [&] { drv.key("Down"); }, "Économe", 1},
        {"Down at the last", [&] { drv.key("Down"); }, "Économe", 0},
        {"emptied", [&] { SendMessage(combo, CB_RESETCONTENT, 0, 0); }, "", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Emptied at the start of each step, so a count covers that step alone and not the ones
        // before it.
        drv.win_events();
        s.act();
        // Lets waiting messages run before the value and the log are read, so that an event which
        // comes late is counted with its own step.
        drv.pump();
        EXPECT_EQ(std::optional<std::string>(s.value), drv.accessible_tree(combo).value);
        const std::vector<acc::win_event> events = drv.win_events();
        EXPECT_EQ(s.events, std::count(events.begin(), events.end(), told));
    }
}

} // namespace
} // namespace dialog_test
