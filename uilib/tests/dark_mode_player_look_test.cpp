// The player's own dark-mode hooks on a dialog holding one control of each
// class the hooks know, laid out as the player's dialogs are: the group box
// listed before what it frames, a size grip in the corner, a tree view, a
// combo box. The looks a derived set of hooks gives some of these classes
// stay out of the player's dialogs: the grip keeps its dots, the tree
// view the system's colours, the group box its place, the title bar its
// frame. Both looks are written as pictures (UiPlayerDialogLight.png,
// UiPlayerDialogDark.png) for comparison across changes of the hooks.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

// Attaches the player's dark-mode hooks to one dialog and checks, in light, dark and light again,
// which controls change and which keep their look. The fixture opens the dialog and fills its
// combo box, tree, tabs and status bar; the test then calls attach(), flips the shared config and
// repaints. The hooks stay attached throughout, so a change on screen comes from their following
// the config. Results are read back as theme names, tree colours and counts of dark pixels. The
// module handle is just the address of a static, which no other object shares.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kGroup = 301, kCheck = 302, kRadio = 303, kLabel = 304, kEdit = 305, kSpin = 306, kCombo = 307,
              kList = 308, kTree = 309, kTabs = 310, kTrack = 311, kGrip = 312, kStatus = 313, kPush = 314;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The group box has to stay first, since the test compares it with the dialog's first child.
// Coordinates are dialog units: the grip spans x 290 to 300, up to the dialog's right edge.
constexpr DialogItem kItems[] = {
    {kGroup, "Button", "Options", 4, 4, 120, 58, kChild | BS_GROUPBOX},
    {kCheck, "Button", "Check box", 10, 16, 100, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kRadio, "Button", "Radio button", 10, 30, 100, 10, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {kLabel, "Static", "Label", 10, 46, 30, 10, kChild},
    {kEdit, "Edit", "7", 44, 44, 30, 12, kChild | WS_BORDER | WS_TABSTOP},
    {kSpin, "msctls_updown32", "", 74, 44, 10, 12, kChild},
    {kCombo, "ComboBox", "", 130, 4, 80, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST},
    {kList, "SysListView32", "", 130, 20, 80, 40, kChild | WS_BORDER},
    {kTree, "SysTreeView32", "", 216, 4, 80, 56, kChild | WS_BORDER | TVS_HASLINES | TVS_LINESATROOT},
    {kTabs, "SysTabControl32", "", 4, 66, 120, 30, kChild},
    {kTrack, "msctls_trackbar32", "", 130, 66, 80, 16, kChild},
    {kPush, "Button", "Push", 216, 66, 50, 14, kChild | WS_TABSTOP},
    {kGrip, "ScrollBar", "", 290, 90, 10, 10, kChild | SBS_SIZEGRIP},
    {kStatus, "msctls_statusbar32", "", 0, 0, 0, 0, kChild},
};
constexpr DialogTemplate kDialog{.id = 8831,
                                 .cx = 300,
                                 .cy = 112,
                                 .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 .caption = "Player dialog",
                                 .items = kItems};

// Leaves every message to the default handling, so no colour on screen comes from an answer of the
// dialog itself.
INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

constexpr COLORREF kDarkBack = RGB(32, 32, 32);
// What the tree view reports for a colour nobody has set, meaning that it uses the system's.
constexpr COLORREF kNone = static_cast<COLORREF>(-1);

class PlayerDarkLook : public ::testing::Test {
protected:
    void SetUp() override {
        // The static's initialiser runs once per process, so another test in this fixture would
        // reuse the registration instead of repeating it.
        static const bool registered = register_dialog(module(), &kDialog) != FALSE;
        ASSERT_TRUE(registered);
        dialog = drv.window({.dialog = 8831, .module = module(), .proc = plain_dialog});
        ASSERT_NE(dialog, nullptr);
        HWND combo = item(kCombo);
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("First entry"));
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        TVINSERTSTRUCT insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<char*>("Branch");
        auto* branch = reinterpret_cast<HTREEITEM>(
            SendMessage(item(kTree), TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
        insert.hParent = branch;
        insert.item.pszText = const_cast<char*>("Leaf");
        SendMessage(item(kTree), TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert));
        // Expanding comes after the leaf is inserted, because a branch without children has
        // nothing to open.
        SendMessage(item(kTree), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(branch));
        for (const char* name : {"General", "Advanced"}) {
            TCITEM tab;
            tab.mask = TCIF_TEXT;
            tab.pszText = const_cast<char*>(name);
            // Index 9 lies past the end both times, with 0 and then 1 tab present, so the tabs
            // keep the order of the list.
            SendMessage(item(kTabs), TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&tab));
        }
        SendMessage(item(kStatus), SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
    }
    // Lets the hooks go while the dialog still exists. It also runs when SetUp stopped early, and
    // then the IsWindow check skips a dialog that was not made.
    void TearDown() override {
        hooks.release();
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    void attach() {
        hooks = new service_impl_t<tlyn::CDarkModeHooks>(&config);
        hooks->attach_dialog(dialog);
        hooks->attach_controls(dialog);
        repaint();
    }
    void repaint() { dark_test::repaint(drv, dialog); }
    HWND item(int id) { return GetDlgItem(dialog, id); }
    // A null name becomes "(none)", which keeps a window without a theme name apart from one that
    // was given a name.
    std::string theme(int id) {
        const char* name = detail::window_theme_name(item(id));
        return name ? name : "(none)";
    }
    RECT area(int id) { return dark_test::control_area(dialog, id); }
    COLORREF tree_colour(UINT msg) { return static_cast<COLORREF>(SendMessage(item(kTree), msg, 0, 0)); }

    test::Driver drv;
    // Declared before the hooks, which are built with its address: members are destroyed in
    // reverse order, so the config outlives them.
    dark_test::switchable_config config;
    HWND dialog = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> hooks;
};

TEST_F(PlayerDarkLook, TheGripTreeGroupBoxAndTitleBarKeepThePlayersLookBothWays) {
    attach();
    drv.snapshot(dialog, "UiPlayerDialogLight");
    config.set(true);
    repaint();
    drv.snapshot(dialog, "UiPlayerDialogDark");

    // GW_CHILD gives the child at the top of the Z order, so this fails if the hooks move the
    // group box behind the controls it frames.
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), item(kGroup)) << "the group box stays where the dialog lists it";
    EXPECT_EQ(theme(kGroup), "");
    EXPECT_EQ(theme(kCombo), "DarkMode_Explorer");
    EXPECT_EQ(theme(kGrip), "(none)") << "the grip is no control the player's hooks change";
    const RECT grip = area(kGrip);
    // A solid fill would make the count equal the area. For a grip of 16 by 16 that is 256, and a
    // single dot pixel of another colour brings it to 255, which passes.
    EXPECT_LT(dark_test::count_colour(drv, dialog, grip, kDarkBack), (grip.right - grip.left) * (grip.bottom - grip.top))
        << "nor do they fill it: its dots show";
    EXPECT_EQ(tree_colour(TVM_GETBKCOLOR), kNone);
    EXPECT_EQ(tree_colour(TVM_GETTEXTCOLOR), kNone);
    EXPECT_EQ(tree_colour(TVM_GETLINECOLOR), kNone);
    EXPECT_EQ(theme(kTree), "DarkMode_Explorer");
    EXPECT_FALSE(detail::dark_title_bar(dialog));
    // Guards against a pass by inaction: several checks above would also hold if nothing had been
    // painted dark.
    EXPECT_GT(dark_test::count_colour(drv, dialog, area(kCheck), kDarkBack), 0) << "the rest turned dark";

    config.set(false);
    // Without this repaint the dark pixels of the last picture would still be there to count.
    repaint();
    EXPECT_EQ(theme(kCombo), "Explorer");
    EXPECT_EQ(dark_test::count_colour(drv, dialog, area(kCheck), kDarkBack), 0);
}

} // namespace
