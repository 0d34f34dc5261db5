// The plug-in's dark-mode hooks on a test dialog holding one control of each
// class its table treats its own way, dark meaning the configuration fake
// answers colour 0: the group box, combo, size grip and tree view, the title
// bar, a control that manages its own look, and switches from the
// configuration and the dark-mode message.
#include "plugins/video/sdk/ui/dark_mode_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

// What the self-managing control was told (wParam of each switch).
std::vector<WPARAM>& g_told = dark_test::told();
using dark_test::self_dark_proc;

// The address of a function-local static serves as the handle: it is unique in the process and the
// same on each call, so a dialog registered under it is found again when the window is made.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kGroup = 101, kCheck = 102, kCombo = 103, kGrip = 104, kTree = 105, kSpin = 106, kSelf = 107,
              kEdit = 108;
// The order here is the order the children are created in. TestPluginSelfDark is a class of this
// test, so it has to be registered before a dialog is made from this table.
constexpr DialogItem kItems[] = {
    // First, as a dialog lists the frame before what it frames: the hooks move it.
    {kGroup, "Button", "Group", 4, 4, 90, 60, WS_VISIBLE | BS_GROUPBOX},
    {kCheck, "Button", "Check", 10, 14, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kCombo, "ComboBox", "", 10, 30, 80, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {kTree, "SysTreeView32", "", 100, 10, 80, 50, WS_VISIBLE | WS_BORDER},
    {kEdit, "Edit", "7", 10, 48, 30, 12, WS_VISIBLE | WS_BORDER},
    {kSpin, "msctls_updown32", "", 40, 48, 10, 12, WS_VISIBLE},
    {kSelf, "TestPluginSelfDark", "", 60, 48, 20, 12, WS_VISIBLE},
    {kGrip, "ScrollBar", "", 180, 62, 10, 10, WS_VISIBLE | SBS_SIZEGRIP},
};
// The id has to match the one SetUp() asks for. WS_CAPTION gives the window the title bar whose
// darkness the tests read.
constexpr DialogTemplate kDialog{.id = 8821,
                                 .cx = 190,
                                 .cy = 72,
                                 .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 .caption = "Dark hooks",
                                 .items = kItems};

// FALSE for each message means the dialog procedure handles nothing, so no colour the tests count
// comes from it.
INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The hooks start only with attach(). A test that wants a dark start sets config.dark before it;
// one that wants a switch calls config.set() after it.
class PluginDarkHooks : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs once per process, since the class and the template stay registered from test to
        // test. The result is kept, so a failed registration fails each later test at the
        // assertion too.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = self_dark_proc;
            wc.lpszClassName = "TestPluginSelfDark";
            detail::register_up_down();
            return RegisterClass(&wc) != 0 && register_dialog(module(), &kDialog) != FALSE;
        }();
        ASSERT_TRUE(registered);
        // The list is shared with the control's window procedure and outlives a test. It is
        // emptied before the dialog exists, because the tests compare the whole list and not just
        // its last entry.
        g_told.clear();
        dialog = drv.window({.dialog = 8821, .module = module(), .proc = plain_dialog});
        ASSERT_NE(dialog, nullptr);
    }
    // The hooks go first, while the window they are attached to still exists. The IsWindow check
    // covers a setup that stopped before there was a dialog.
    void TearDown() override {
        hooks.release();
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    // The hooks get a pointer to the fixture's configuration, so they follow later changes to it.
    // The repaint puts the new look into the pixels before a test counts them.
    void attach() {
        hooks = new service_impl_t<deridod_sdk::CDarkModeHooks>(&config);
        hooks->attach_dialog(dialog);
        repaint();
    }
    void repaint() { dark_test::repaint(drv, dialog); }
    HWND item(int id) { return GetDlgItem(dialog, id); }
    // A null name is turned into a word of its own, as a std::string must not be built from null.
    // A control without a recorded theme can then be compared like the others.
    std::string theme(int id) {
        const char* name = detail::window_theme_name(item(id));
        return name ? name : "(none)";
    }
    RECT area(int id) { return dark_test::control_area(dialog, id); }
    int count(const RECT& r, COLORREF c) { return dark_test::count_colour(drv, dialog, r, c); }
    int count_light(const RECT& r) { return dark_test::count_light(drv, dialog, r); }
    // The cast keeps the low 32 bits of the message's result, so an answer of -1 compares equal to
    // kNone.
    COLORREF tree_colour(UINT msg) { return static_cast<COLORREF>(SendMessage(item(kTree), msg, 0, 0)); }

    // Members are destroyed in reverse order: the hooks before the configuration they point to,
    // and the driver last.
    test::Driver drv;
    dark_test::switchable_config config;
    HWND dialog = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> hooks;
};

constexpr COLORREF kBack = RGB(32, 32, 32);
constexpr COLORREF kText = RGB(192, 192, 192);
// The tree view's answer when no colour was set. It is 0xFFFFFFFF, which RGB() cannot produce
// because it leaves the top byte zero.
constexpr COLORREF kNone = static_cast<COLORREF>(-1);

TEST_F(PluginDarkHooks, DarkControlsTakeThePluginsLook) {
    // Set as a plain field while there are no hooks yet, so this test covers the look taken at
    // attaching and not a switch.
    config.dark = true;
    attach();
    EXPECT_EQ(theme(kGroup), "") << "a group box has no visual style";
    // GW_CHILD gives the topmost child and GW_HWNDNEXT steps down from it, so the loop ends on the
    // bottom one.
    HWND last = GetWindow(dialog, GW_CHILD);
    while (HWND next = GetWindow(last, GW_HWNDNEXT)) last = next;
    EXPECT_EQ(last, item(kGroup)) << "the group box ends at the bottom of the z-order";
    EXPECT_EQ(theme(kCombo), "DarkMode_CFD");
    EXPECT_EQ(tree_colour(TVM_GETTEXTCOLOR), kText);
    EXPECT_EQ(tree_colour(TVM_GETLINECOLOR), kText);
    EXPECT_EQ(tree_colour(TVM_GETBKCOLOR), kBack);
    EXPECT_EQ(theme(kTree), "DarkMode_Explorer");
    EXPECT_TRUE(detail::dark_title_bar(dialog));
    // The whole list is compared: one entry with wParam 1 means attaching told the control once
    // and did not repeat itself.
    EXPECT_EQ(g_told, std::vector<WPARAM>{1}) << "the self-managing control is only told";
    EXPECT_EQ(theme(kSelf), "(none)");

    // The expected count is width times height, so a single pixel of another colour in the grip
    // fails this.
    const RECT grip = area(kGrip);
    EXPECT_EQ(count(grip, kBack), (grip.right - grip.left) * (grip.bottom - grip.top)) << "the grip is filled";
    const RECT check = area(kCheck);
    EXPECT_GT(count_light(check), 0) << "the check box's text";
    EXPECT_GT(count(check, kBack), 0);
    // The up-down's face has a shade of its own, 51 against the background's 32, so a control
    // merely filled with the background would not pass.
    EXPECT_GT(count(area(kSpin), RGB(51, 51, 51)), 0) << "the up-down's face";
    // The control does not move when disabled, so the rectangle taken above still fits. The
    // repaint has to come before the count, which reads what was drawn.
    EnableWindow(item(kCheck), FALSE);
    repaint();
    EXPECT_EQ(count_light(check), 0) << "disabled text is darker";
}

TEST_F(PluginDarkHooks, LightLeavesTheSystemsLookAndAConfigChangeFlipsEachControlOnce) {
    attach();
    EXPECT_EQ(theme(kCombo), "Explorer");
    EXPECT_EQ(tree_colour(TVM_GETBKCOLOR), kNone);
    EXPECT_EQ(tree_colour(TVM_GETTEXTCOLOR), kNone);
    EXPECT_FALSE(detail::dark_title_bar(dialog));
    const RECT grip = area(kGrip);
    EXPECT_EQ(count(grip, kBack), 0);
    // Attaching tells the control its state even when that is light: one entry, with wParam 0.
    EXPECT_EQ(g_told, std::vector<WPARAM>{0});

    // Unlike setting the field, set() reaches the attached hooks, which restyle the controls
    // without a second attach.
    config.set(true);
    repaint();
    EXPECT_EQ(g_told, (std::vector<WPARAM>{0, 1}));
    EXPECT_TRUE(detail::dark_title_bar(dialog));
    EXPECT_EQ(theme(kCombo), "DarkMode_CFD");
    EXPECT_EQ(count(grip, kBack), (grip.right - grip.left) * (grip.bottom - grip.top));
    config.set(true);
    EXPECT_EQ(g_told, (std::vector<WPARAM>{0, 1})) << "the same state again does nothing";

    // The dark-mode message: 2 is ignored and answered 1; 0 switches.
    EXPECT_EQ(SendMessage(dialog, dark_mode_message_id(), 2, 0), 1);
    // The hooks were dark before the message with 2, so still being dark shows that the value was
    // not taken as "on" or "off".
    EXPECT_TRUE(hooks->is_dark());
    // The test leaves the configuration at dark, so this change to light comes from the message
    // alone.
    SendMessage(dialog, dark_mode_message_id(), 0, 0);
    EXPECT_FALSE(hooks->is_dark());
    EXPECT_FALSE(detail::dark_title_bar(dialog));
    EXPECT_EQ(tree_colour(TVM_GETBKCOLOR), kNone);
    // One entry for attaching and one for each real flip. Neither the repeated set(true) nor the
    // message with 2 added any.
    EXPECT_EQ(g_told, (std::vector<WPARAM>{0, 1, 0}));
}

// The menu-bar messages as the window system would send them: while dark the
// bar is filled with the background, one pixel lower, and an item is drawn
// hot or plain, its text light, or dimmed when disabled; while light they
// are left to the window.
TEST_F(PluginDarkHooks, TheMenuBarMessagesDrawTheBarAndItsItemsDark) {
    // The bar is in place and the queue drained before the hooks attach, so they meet a window
    // that already has its menu.
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 1, "&File");
    AppendMenu(bar, MF_STRING | MF_GRAYED, 2, "&Edit");
    ASSERT_TRUE(SetMenu(dialog, bar));
    drv.pump();
    attach();
    RECT frame;
    GetWindowRect(dialog, &frame);
    // GetMenuBarInfo answers in screen coordinates, while the window's device context and the
    // pixel counts start at the window's corner. With the window at x 100, a bar at 108 becomes 8.
    // Item 0 is the whole bar, 1 its first entry.
    const auto in_window = [&](LONG item) {
        MENUBARINFO info;
        EXPECT_TRUE(GetMenuBarInfo(dialog, OBJID_MENU, item, &info));
        return RECT{info.rcBar.left - frame.left, info.rcBar.top - frame.top, info.rcBar.right - frame.left,
                    info.rcBar.bottom - frame.top};
    };
    const RECT whole = in_window(0);
    const auto send = [&](UINT msg, void* what) {
        return SendMessage(dialog, msg, 0, reinterpret_cast<LPARAM>(what));
    };
    // Hides the fixture's area(int) inside this test: here it is the number of pixels in a
    // rectangle, to compare with a count.
    const auto area = [](const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); };

    // Light: the window's own drawing stays.
    HDC dc = GetWindowDC(dialog);
    // One structure serves all the messages below; the item structures take a copy of it, and with
    // it the same device context.
    deridod_sdk::UAHMENU menu{bar, dc, 0};
    // An answer of 0 means the hooks did not handle the message, and TRUE further down means they
    // drew.
    EXPECT_EQ(send(deridod_sdk::WM_UAHDRAWMENU, &menu), 0);
    EXPECT_EQ(count(whole, kBack), 0);

    config.set(true);
    EXPECT_EQ(send(deridod_sdk::WM_UAHDRAWMENU, &menu), TRUE);
    // A rectangle's bottom is exclusive. For a bar from 20 to 40, which is rows 20 to 39, this one
    // ends at 41 and takes in row 40 too.
    const RECT lower{whole.left, whole.top, whole.right, whole.bottom + 1};
    EXPECT_EQ(count(lower, kBack), area(lower)) << "the bar, one pixel lower";

    deridod_sdk::UAHDRAWMENUITEM file{};
    file.dis.hDC = dc;
    file.dis.rcItem = in_window(1);
    file.dis.itemState = 0x0040; // hot
    file.um = menu;
    // Positions count from 0 here but from 1 in GetMenuBarInfo, so position 0 goes with
    // in_window(1), and position 1 below with in_window(2).
    file.umi.iPosition = 0;
    EXPECT_EQ(send(deridod_sdk::WM_UAHDRAWMENUITEM, &file), TRUE);
    EXPECT_GT(count(file.dis.rcItem, RGB(56, 56, 56)), 0) << "hot";
    EXPECT_GT(count(file.dis.rcItem, kText), 0) << "light text";
    // The same item is drawn again over its hot picture, so finding none of the hot colour shows
    // that its background is filled anew.
    file.dis.itemState = 0;
    send(deridod_sdk::WM_UAHDRAWMENUITEM, &file);
    EXPECT_EQ(count(file.dis.rcItem, RGB(56, 56, 56)), 0) << "plain";

    deridod_sdk::UAHDRAWMENUITEM edit = file;
    edit.dis.rcItem = in_window(2);
    // Both bits are set on purpose: the disabled state has to win over the hot one, for the
    // background as well as for the text.
    edit.dis.itemState = 0x0040 | ODS_GRAYED;
    edit.umi.iPosition = 1;
    send(deridod_sdk::WM_UAHDRAWMENUITEM, &edit);
    EXPECT_EQ(count(edit.dis.rcItem, RGB(56, 56, 56)), 0) << "a disabled item is never hot";
    EXPECT_GT(count(edit.dis.rcItem, RGB(119, 119, 119)), 0) << "dimmed text";
    EXPECT_EQ(count(edit.dis.rcItem, kText), 0);
    ReleaseDC(dialog, dc);
    // A menu still attached is destroyed along with its window. Taking it off first leaves the bar
    // to the test, which then destroys it once.
    SetMenu(dialog, nullptr);
    DestroyMenu(bar);
}

// The windows go after attaching, when the hooks have already met them. The switch has to pass
// over the two dead ones and still reach the combo.
TEST_F(PluginDarkHooks, AControlDestroyedBeforeASwitchIsSkipped) {
    attach();
    DestroyWindow(item(kTree));
    DestroyWindow(item(kGrip));
    config.set(true);
    repaint();
    EXPECT_EQ(theme(kCombo), "DarkMode_CFD");
}

// The rows the player's hooks paint, on the plug-in's hooks: check boxes and
// radio buttons of every style, the up-down's arrows and the tabs' frame,
// whose pen grows with the resolution.
constexpr int kTabs = 120, kArrows = 121, kFirstBox = 130;
constexpr DWORD BS_3STATE = 0x5, BS_AUTO3STATE = 0x6; // three-state boxes, which the layer has no names for
// Runs in step with the first six rows of kPaintedItems: style i belongs to control kFirstBox + i.
// A new style needs a row at the same place.
constexpr DWORD kBoxStyles[] = {BS_CHECKBOX, BS_AUTOCHECKBOX, BS_RADIOBUTTON, BS_3STATE, BS_AUTO3STATE,
                                BS_AUTORADIOBUTTON};
// The number in each caption is the value of the button style, so BS_CHECKBOX is "Box 2" and
// BS_AUTORADIOBUTTON "Box 9".
constexpr DialogItem kPaintedItems[] = {
    {kFirstBox + 0, "Button", "Box 2", 6, 4, 70, 10, WS_VISIBLE | BS_CHECKBOX},
    {kFirstBox + 1, "Button", "Box 3", 6, 16, 70, 10, WS_VISIBLE | BS_AUTOCHECKBOX},
    {kFirstBox + 2, "Button", "Box 4", 6, 28, 70, 10, WS_VISIBLE | BS_RADIOBUTTON},
    {kFirstBox + 3, "Button", "Box 5", 6, 40, 70, 10, WS_VISIBLE | BS_3STATE},
    {kFirstBox + 4, "Button", "Box 6", 6, 52, 70, 10, WS_VISIBLE | BS_AUTO3STATE},
    {kFirstBox + 5, "Button", "Box 9", 6, 64, 70, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
    {kArrows, "msctls_updown32", "", 84, 4, 12, 24, WS_VISIBLE},
    {kTabs, "SysTabControl32", "", 84, 34, 100, 40, WS_VISIBLE},
};
// Registered under the same module handle as the other dialog, so it needs an id different from
// 8821.
constexpr DialogTemplate kPaintedDialog{.id = 8822,
                                        .cx = 190,
                                        .cy = 80,
                                        .style = WS_POPUP | WS_CAPTION,
                                        .caption = "Painted rows",
                                        .items = kPaintedItems};

class PluginDarkPainting : public ::testing::Test {
protected:
    void TearDown() override {
        hooks.release();
        if (IsWindow(dialog)) DestroyWindow(dialog);
        drv.backend().set_dpi(96);
    }
    // The dialog at the resolution, dark from the start.
    void open(UINT dpi) {
        static const bool registered = register_dialog(module(), &kPaintedDialog) != FALSE;
        ASSERT_TRUE(registered);
        // The resolution is set before the window is made, so the dialog is laid out and the hooks
        // attached at that value.
        drv.backend().set_dpi(dpi);
        dialog = drv.window({.dialog = 8822, .module = module(), .proc = plain_dialog});
        ASSERT_NE(dialog, nullptr);
        HWND tabs = GetDlgItem(dialog, kTabs);
        for (const char* name : {"One", "Two"}) {
            TCITEM tab;
            tab.mask = TCIF_TEXT;
            tab.pszText = const_cast<char*>(name);
            // Index 9 is past the end both times, so each tab is appended: "One" becomes 0 and
            // "Two" 1.
            SendMessage(tabs, TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&tab));
        }
        // Tab 1 is also the one selected_tab() asks for, so the two indices have to change
        // together.
        SendMessage(tabs, TCM_SETCURSEL, 1, 0);
        config.dark = true;
        hooks = new service_impl_t<deridod_sdk::CDarkModeHooks>(&config);
        hooks->attach_dialog(dialog);
        dark_test::repaint(drv, dialog);
    }
    RECT area(int id) { return dark_test::control_area(dialog, id); }
    COLORREF pixel(int x, int y) { return dark_test::window_pixel(drv, dialog, x, y); }
    int count(const RECT& r, COLORREF c) { return dark_test::count_colour(drv, dialog, r, c); }
    // The selected tab in the dialog window's coordinates.
    RECT selected_tab() {
        // The tab control answers in its own coordinates, so its place in the window is added.
        // With the control at x 140, a tab from 30 to 60 becomes 170 to 200.
        RECT r{};
        SendMessage(GetDlgItem(dialog, kTabs), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
        const RECT control = area(kTabs);
        return RECT{control.left + r.left, control.top + r.top, control.left + r.right, control.top + r.bottom};
    }
    // How many columns of the frame colour the selected tab's left edge has,
    // read across its middle row.
    int left_pen() {
        const RECT tab = selected_tab();
        const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
        // Counts rightwards from the tab's left edge to the first pixel of another colour. The
        // middle row keeps clear of the top and bottom edges. It gives 0 if the first pixel is not
        // the frame's.
        int n = 0;
        while (pixel(tab.left + n, (tab.top + tab.bottom) / 2) == frame) ++n;
        return n;
    }

    test::Driver drv;
    dark_test::switchable_config config;
    HWND dialog = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> hooks;
};

TEST_F(PluginDarkPainting, BoxesOfEveryStyleArrowsAndTabsTakeTheDarkPalette) {
    open(96);
    for (size_t i = 0; i < std::size(kBoxStyles); ++i) {
        SCOPED_TRACE(kBoxStyles[i]);
        RECT text = area(kFirstBox + static_cast<int>(i));
        // Skips the box or radio mark at the left, so the light pixels counted are those of the
        // text.
        text.left += 16;
        EXPECT_GT(count(text, kText), 0) << "light text";
        EXPECT_GT(count(text, kBack), 0) << "on the dark background";
        EnableWindow(GetDlgItem(dialog, kFirstBox + static_cast<int>(i)), FALSE);
        drv.pump();
        EXPECT_GT(count(text, RGB(119, 119, 119)), 0) << "disabled";
        EXPECT_EQ(count(text, kText), 0);
    }
    // White arrows on the up-down's face, one in each half.
    const RECT spin = area(kArrows);
    // Splits the control into its up and down halves. From 10 to 50 the middle is 30, and the
    // halves below run from 12 to 29 and from 32 to 48, which leaves out the border and the
    // dividing line.
    const int middle = (spin.top + spin.bottom) / 2;
    EXPECT_GT(count(RECT{spin.left + 1, spin.top + 1, spin.right - 1, middle}, RGB(51, 51, 51)), 0);
    for (const RECT half : {RECT{spin.left + 2, spin.top + 2, spin.right - 2, middle - 1},
                            RECT{spin.left + 2, middle + 2, spin.right - 2, spin.bottom - 2}})
        EXPECT_GT(dark_test::count_light(drv, dialog, half), 0) << "an arrow";
    // The selected tab: dark text on the highlight.
    EXPECT_GT(count(selected_tab(), RGB(16, 16, 16)), 0);
    EXPECT_EQ(left_pen(), 1) << "a 1-pixel pen at 96 dots per inch";
}

// 240 / 96 is 2.5, and the pen is expected to be 2 pixels and not 3, so this case pins down how
// the fraction is treated.
TEST_F(PluginDarkPainting, TheTabPenIsTwoPixelsAt240DotsPerInch) {
    open(240);
    EXPECT_EQ(left_pen(), 2);
    EXPECT_GT(count(selected_tab(), RGB(16, 16, 16)), 0);
}

} // namespace
