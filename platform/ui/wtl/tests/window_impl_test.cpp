// Windows and controls driven through message maps: subclassing a control,
// reflection of notifications, chained maps and the last message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CWindowImpl.h"

namespace ui {
namespace {

// Shared record that the handlers append to in call order, so comparing it checks both what ran
// and in which sequence. SetUp empties it before each test.
std::vector<std::string> g_log;

// Takes over a tree view: Delete is its own, the rest goes to the tree.
class tree_keys : public CWindowImpl<tree_keys> {
public:
    BEGIN_MSG_MAP(tree_keys)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    END_MSG_MAP()

    LRESULT OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled) {
        // Clearing handled sends the key on to the tree's own procedure, and the 0 returned here
        // is then not the answer. Delete leaves handled set, so the tree never receives it.
        if (key != VK_DELETE) {
            handled = FALSE;
            return 0;
        }
        g_log.push_back("delete");
        return 0;
    }
};

// A parent that reflects notifications to its controls, and counts what
// reaches it.
class host : public CWindowImpl<host, CWindow, CFrameWinTraits> {
public:
    DECLARE_WND_CLASS("TamTestHost")
    BEGIN_MSG_MAP(host)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL& handled) {
        // Logged before the reflection entry of the map runs, so this line precedes whatever the
        // control writes.
        g_log.push_back("host notify");
        handled = FALSE; // reflected next
        return 0;
    }
};

// A control that handles one reflected notification and gives the others
// their default answer.
class reflected_control : public CWindowImpl<reflected_control> {
public:
    DECLARE_WND_CLASS("TamTestReflected")
    BEGIN_MSG_MAP(reflected_control)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_CLICK, OnClick)
    REFLECT_NOTIFICATIONS()
    DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()

    LRESULT OnClick(int id, NMHDR*, BOOL&) {
        // The id is the one the parent's WM_NOTIFY carried; a click from control 7 logs "reflected
        // click 7".
        g_log.push_back("reflected click " + std::to_string(id));
        if (bounce) {
            // Back to the parent, which reflects it here again: only the
            // bound on nesting ends this.
            NMHDR again{m_hWnd, 7, NM_CLICK};
            ::ui::SendMessage(GetParent(), WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&again));
        }
        // Becomes the result of the parent's WM_NOTIFY, so a sender that gets 42 knows the answer
        // came from this handler.
        return 42;
    }
    // Off by default. When on, each click sends another before returning, so the calls nest
    // instead of queuing.
    bool bounce = false;
};

// Sits between the message map and the control's own procedure, so it sees just what the map lets
// through. It passes everything on, which leaves the control's behaviour as it was.
LRESULT watch_control(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    // Reflected messages are the original numbers shifted by OCM__BASE: WM_NOTIFY arrives as
    // OCM_NOTIFY.
    if (msg >= OCM__BASE && msg <= OCM__LAST) g_log.push_back("control proc saw a reflected message");
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

class WindowImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CreateWindowEx finds window classes by name, so this comes before any test body creates
        // a control.
        register_controls();
        g_log.clear();
    }
    // A fixture member, so it outlives the windows a test body holds as locals.
    test::Driver drv;
};

TEST_F(WindowImplTest, SubclassedTreeSeesItsMessagesFirstAndTheTreeTheRest) {
    host parent;
    ASSERT_NE(nullptr, parent.Create(nullptr, RECT{0, 0, 300, 200}, "host", WS_POPUP | WS_VISIBLE));
    // For a child window the menu argument carries the control id, here 5.
    HWND tree = CreateWindowEx(0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 200, 150, parent,
                               reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_NE(nullptr, tree);
    for (const char* t : {"one", "two"}) {
        TVINSERTSTRUCT in;
        in.item.mask = TVIF_TEXT;
        in.item.pszText = const_cast<char*>(t);
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in));
    }
    tree_keys keys;
    ASSERT_TRUE(keys.SubclassWindow(tree));
    EXPECT_FALSE(keys.SubclassWindow(tree)) << "one window per object";
    // Keys go to the window with the focus; without this the driver's keys would not reach the
    // tree.
    SetFocus(tree);
    drv.key_down(VK_DOWN); // the tree moves its caret
    drv.key_up(VK_DOWN);
    drv.key_down(VK_DELETE);
    drv.key_up(VK_DELETE);
    drv.pump();
    // Counts one kind of entry instead of comparing the whole log, because the parent also logs
    // "host notify" for every notification the tree sends it.
    auto deletes = [] { return std::count(g_log.begin(), g_log.end(), "delete"); };
    EXPECT_EQ(1, deletes());
    EXPECT_EQ(2, SendMessage(tree, TVM_GETCOUNT, 0, 0));
    // A caret shows that the Down key passed through the map to the tree.
    EXPECT_NE(0, SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    EXPECT_EQ(tree, keys.UnsubclassWindow());
    // With the map detached the same key goes straight to the tree, so the count stays at 1.
    drv.key_down(VK_DELETE);
    drv.pump();
    EXPECT_EQ(1, deletes());
}

TEST_F(WindowImplTest, ReflectedNotificationReachesTheControlsMapAndOthersGetTheDefault) {
    host parent;
    ASSERT_NE(nullptr, parent.Create(nullptr, RECT{0, 0, 300, 200}, "host", WS_POPUP | WS_VISIBLE));
    // A static control whose own procedure is watched, taken over by the map.
    HWND label = CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // Installed before the map takes the label over. The later subclass is called first, so the
    // map gets each message ahead of the watcher, and the two are removed in reverse order below.
    SetWindowSubclass(label, watch_control, 1, 0);
    reflected_control control;
    ASSERT_TRUE(control.SubclassWindow(label));

    NMHDR click{control, 7, NM_CLICK};
    // The parent logs and declines the message, its map reflects it to the label, and the 42 from
    // OnClick travels back as the result of this call.
    EXPECT_EQ(42, SendMessage(parent, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&click)));
    EXPECT_EQ((std::vector<std::string>{"host notify", "reflected click 7"}), g_log);

    // Unhandled: the original message's default answer, and the control's
    // own procedure never sees an OCM_ message.
    g_log.clear();
    NMHDR other{control, 7, NM_DBLCLK};
    EXPECT_EQ(DefWindowProc(control, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&other)),
              SendMessage(parent, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&other)));
    // Had the map passed the reflected message down, watch_control would have added a second
    // entry.
    EXPECT_EQ((std::vector<std::string>{"host notify"}), g_log);
    control.UnsubclassWindow();
    RemoveWindowSubclass(label, watch_control, 1);
}

TEST_F(WindowImplTest, ReflectionOnlyReflectsNotificationsThatNameALiveControl) {
    host parent;
    parent.Create(nullptr, RECT{0, 0, 100, 100}, "host", WS_POPUP);
    HWND child = CreateWindowEx(0, "Static", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    HWND gone = CreateWindowEx(0, "Static", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    // The handle value is kept after the window is destroyed, to build a notification whose sender
    // no longer exists.
    DestroyWindow(gone);
    NMHDR from_child{child, 1, NM_CLICK};
    NMHDR from_gone{gone, 1, NM_CLICK};
    // The negative cases each break one condition: no control handle, a dead one, a message
    // already in the OCM range, and a message that is no notification although its lparam holds a
    // live handle.
    struct {
        const char* name;
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
        bool reflected;
    } cases[] = {
        {"notify", WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&from_child), true},
        {"command from a control", WM_COMMAND, 1, reinterpret_cast<LPARAM>(child), true},
        {"colour request", WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(child), true},
        {"command from a menu", WM_COMMAND, 1, 0, false},
        {"notify from a gone control", WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&from_gone), false},
        {"already reflected", OCM_NOTIFY, 1, reinterpret_cast<LPARAM>(&from_child), false},
        {"any other message", WM_SIZE, 0, reinterpret_cast<LPARAM>(child), false},
    };
    for (const auto& c : cases) {
        BOOL handled = TRUE;
        // Called directly, since the handled flag is not visible through SendMessage. It starts as
        // TRUE, so a FALSE must have been written by the call.
        reflect_notification(parent, c.msg, c.wparam, c.lparam, handled);
        EXPECT_EQ(c.reflected, handled != FALSE) << c.name;
    }
}

TEST_F(WindowImplTest, ReflectionBouncingBetweenParentAndControlStopsAtTheNestingBound) {
    host parent;
    parent.Create(nullptr, RECT{0, 0, 300, 200}, "host", WS_POPUP | WS_VISIBLE);
    reflected_control control;
    control.Create(parent, RECT{0, 0, 50, 20}, "", 0, 0, 7);
    control.bounce = true;
    NMHDR click{control, 7, NM_CLICK};
    // The outermost OnClick ignores the result of its nested send and still returns 42, wherever
    // the nesting stopped.
    EXPECT_EQ(42, SendMessage(parent, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&click)));
    // A single click without a bounce logs two lines, so more than two proves it came round again.
    // With two lines a round, the upper limit allows fewer than 100 rounds.
    EXPECT_GT(g_log.size(), 2u);
    EXPECT_LT(g_log.size(), 200u);
}

// A map whose base map handles what it leaves.
class base_page : public CWindowImpl<base_page> {
public:
    DECLARE_WND_CLASS("TamTestBasePage")
    BEGIN_MSG_MAP(base_page)
    COMMAND_ID_HANDLER(10, OnBase)
    COMMAND_ID_HANDLER(11, OnBase)
    END_MSG_MAP()
    LRESULT OnBase(WORD, WORD id, HWND, BOOL&) {
        g_log.push_back("base " + std::to_string(id));
        return 0;
    }
};

// Command 11 stands in both maps. This map is searched first and its handler leaves handled set,
// so the chained entry for 11 is not reached, while 10 falls through to the base.
class own_page : public base_page {
public:
    BEGIN_MSG_MAP(own_page)
    COMMAND_ID_HANDLER(11, OnOwn)
    CHAIN_MSG_MAP(base_page)
    END_MSG_MAP()
    LRESULT OnOwn(WORD, WORD id, HWND, BOOL&) {
        g_log.push_back("own " + std::to_string(id));
        return 0;
    }

    // Runs when the window is gone: the old handle still comes as the argument, but m_hWnd is
    // already cleared, which logs "untied". Because it deletes the object, a page must be created
    // with new and not touched afterwards.
    void OnFinalMessage(HWND hwnd) override {
        g_log.push_back(std::string("final ") + (hwnd && !m_hWnd ? "untied" : "tied"));
        delete this;
    }
};

TEST_F(WindowImplTest, ChainedMapHandlesItsOwnCommandFirstAndTheBaseTheRest) {
    auto* page = new own_page();
    HWND hwnd = page->Create(nullptr, RECT{0, 0, 100, 100}, "page", WS_POPUP);
    ASSERT_NE(nullptr, hwnd);
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(11, 0), 0);
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(10, 0), 0);
    // Neither map lists 12, so it leaves no entry in the log.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(12, 0), 0);
    EXPECT_EQ((std::vector<std::string>{"own 11", "base 10"}), g_log);
    g_log.clear();
    DestroyWindow(hwnd); // the page deletes itself after the last message
    EXPECT_EQ((std::vector<std::string>{"final untied"}), g_log);
}

} // namespace
} // namespace ui
