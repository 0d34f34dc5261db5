// The dark-mode message and its settings, the dark palette, dark themes on
// a real button, and the probe of dialogs that colour themselves.
#include "uilib/dark_mode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/theme/theme.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Checks the dark-mode helpers from the bottom up: the message number and its decoding, the
// palette, the theme set on a window, the probe for dark dialogs, the forwarding of the message to
// a child page, and the tree's check images. The first tests are tables of input and expected
// result; the later ones open real windows and read back pixels, theme names or message results.
// Two tests share one registered dialog template, and its procedure takes its colours from a
// global that has to be set before the probe asks. In this first test the join makes the other
// thread's number readable, and 0xC000 is where the range of registered messages starts.
TEST(DarkModeMessage, OneNumberOnEveryThread) {
    const UINT here = dark_mode_message_id();
    UINT there = 0;
    std::thread t([&] { there = dark_mode_message_id(); });
    t.join();
    EXPECT_EQ(here, there);
    EXPECT_GE(here, 0xC000u);
    EXPECT_EQ(here, RegisterWindowMessage("libKVUI:msgSetDarkMode"));
}

// The rows show the packing. In 0x1123456 bit 24 is the second flag and the low 24 bits, 0x123456,
// are the colour; wparam 1 is the first flag. A wparam of -1 is a query and decodes to nothing,
// whatever lparam holds.
TEST(DarkModeMessage, SettingsDecode) {
    struct row {
        WPARAM wparam;
        LPARAM lparam;
        std::optional<dark_mode_settings> expected;
    };
    const row rows[] = {
        {1, 0x1123456, dark_mode_settings{true, true, 0x123456}},
        {0, 5, dark_mode_settings{false, false, 5}},
        {static_cast<WPARAM>(-1), 0x1000000, std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.expected, dark_mode_settings_from_message(r.wparam, r.lparam)) << r.wparam;
}

// The first flag selects the dark palette. Under it an index without a dark entry, such as
// COLOR_INFOBK, falls back to the system colour. The second flag alone changes the button face to
// 240 grey but leaves COLOR_WINDOW to the system, and with neither flag the button face is the
// system's too.
TEST(DarkModePalette, DarkAndPlainColours) {
    const dark_mode_settings dark{true, false, 0};
    const dark_mode_settings plain{false, true, 0};
    const dark_mode_settings light{};
    struct row {
        int index;
        const dark_mode_settings& settings;
        COLORREF expected;
    };
    const row rows[] = {
        {COLOR_HOTLIGHT, dark, RGB(86, 156, 214)},
        {COLOR_WINDOW, dark, RGB(32, 32, 32)},
        {COLOR_MENUBAR, dark, RGB(32, 32, 32)},
        {COLOR_BTNTEXT, dark, RGB(192, 192, 192)},
        {COLOR_GRAYTEXT, dark, RGB(119, 119, 119)},
        {COLOR_HIGHLIGHTTEXT, dark, RGB(16, 16, 16)},
        {COLOR_BTNSHADOW, dark, RGB(0, 0, 0)},
        {COLOR_MENUHILIGHT, dark, RGB(56, 56, 56)},
        {COLOR_INFOBK, dark, GetSysColor(COLOR_INFOBK)},
        {COLOR_BTNFACE, plain, RGB(240, 240, 240)},
        {COLOR_WINDOW, plain, GetSysColor(COLOR_WINDOW)},
        {COLOR_BTNFACE, light, GetSysColor(COLOR_BTNFACE)},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.expected, dark_mode_sys_color(r.index, r.settings)) << r.index;
}

TEST(DarkModeSupport, NativeSystemSupportsIt) {
    EXPECT_TRUE(dark_mode_supported());
}

class DarkTheme : public PaintTest {};

// A window that paints itself as a themed push button, as the library's
// buttons do.
void paint_push_button(HWND hwnd, HDC dc, const PAINTSTRUCT&) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Opened anew in each paint instead of being kept, so a theme set on the window after its
    // creation takes effect at the next paint.
    HTHEME t = OpenThemeData(hwnd, "BUTTON");
    DrawThemeBackground(t, dc, BP_PUSHBUTTON, PBS_NORMAL, &rc, nullptr);
    CloseThemeData(t);
}

TEST_F(DarkTheme, NullWindowIsLeftAloneAndAButtonPaintsDark) {
    // Has to return without harm; there is no window to check afterwards.
    dark_mode_set_theme(nullptr, true, "Explorer");
    HWND top = window(0, 0, 200, 60);
    HWND light = window(0, 0, 80, 30, WS_CHILD | WS_VISIBLE, top, paint_push_button);
    HWND dark = window(100, 0, 80, 30, WS_CHILD | WS_VISIBLE, top, paint_push_button);
    dark_mode_set_theme(light, false, "Explorer");
    dark_mode_set_theme(dark, true, "Explorer");
    InvalidateRect(top, nullptr, TRUE);
    drv.pump();
    // Both points are the middle of a button: the light one covers x 0 to 80, the dark one x 100
    // to 180, and both are 30 high.
    const COLORREF l = pixel(top, 40, 15), d = pixel(top, 140, 15);
    const auto sum = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    EXPECT_LT(sum(d), sum(l));
    // The three channels must average below 100. A face of RGB(56, 56, 56) sums to 168 and passes,
    // one of RGB(240, 240, 240) sums to 720 and fails.
    EXPECT_LT(sum(d), 3 * 100) << "the dark face";
}

// Dialogs that answer WM_CTLCOLORDLG with text and background colours.
struct probe_colours {
    bool handles = false;
    COLORREF text = 0;
    COLORREF back = 0;
};
// Global because a dialog procedure is a plain function with nowhere to carry a test's data.
probe_colours g_colours;

INT_PTR probe_dialog(HWND, UINT msg, WPARAM wparam, LPARAM) {
    // The brush is the same for each row of the probe test, so the rows differ just in the two
    // colours put into the DC. When handles is false the message goes unanswered.
    if (msg == WM_CTLCOLORDLG && g_colours.handles) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, g_colours.text);
        SetBkColor(dc, g_colours.back);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    return FALSE;
}

constexpr DialogItem kProbeItems[] = {
    {IDOK, "Button", "OK", 7, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate kProbe{
    .id = 8801, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Probe", .items = kProbeItems};

HINSTANCE probe_module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// The probe's template, registered once for every test that opens it: the
// registry refuses the same id a second time.
bool probe_registered() {
    static const bool registered = register_dialog(probe_module(), &kProbe);
    return registered;
}

// The rows bracket the rule: white text passes on a background of 24 but not of 40, black text
// fails even on 24, and a dialog that gives no answer counts as not dark.
TEST(DarkColorsProbe, DarkOnlyForLightTextOnAVeryDarkBackground) {
    ui::test::Driver drv;
    ASSERT_TRUE(probe_registered());
    struct row {
        probe_colours colours;
        bool dark;
    };
    const row rows[] = {
        {{true, RGB(255, 255, 255), RGB(24, 24, 24)}, true},
        {{true, RGB(255, 255, 255), RGB(40, 40, 40)}, false},
        {{true, RGB(0, 0, 0), RGB(24, 24, 24)}, false},
        {{false, 0, 0}, false},
    };
    for (const row& r : rows) {
        // Set before the dialog is opened and probed, because probe_dialog reads the global when
        // the message arrives.
        g_colours = r.colours;
        HWND d = drv.window({.dialog = 8801, .module = probe_module(), .proc = probe_dialog});
        EXPECT_EQ(r.dark, dark_colors_probe(d)) << r.colours.handles << " " << r.colours.back;
        DestroyWindow(d);
    }
    // Puts the procedure back to answering nothing, since the follow test below opens its page
    // with it too.
    g_colours = {};
}

// What the child page of DialogFollow was sent.
std::vector<WPARAM> g_child_told;

INT_PTR child_dialog(HWND, UINT msg, WPARAM wparam, LPARAM) {
    // The message is noted but not answered, so the result of 1 read from the page cannot come
    // from the child.
    if (msg == dark_mode_message_id()) g_child_told.push_back(wparam);
    return FALSE;
}

TEST(DarkModeDialogFollow, ThemesTheDialogTellsTheChildAndAnswersOne) {
    ui::test::Driver drv;
    ASSERT_TRUE(probe_registered());
    g_child_told.clear();
    HWND page = drv.window({.dialog = 8801, .module = probe_module(), .proc = probe_dialog});
    HWND child = drv.window({.dialog = 8801, .module = probe_module(), .proc = child_dialog});

    // The child is handed over as an argument; the two dialogs are opened separately and need not
    // be parent and child.
    dark_mode_dialog_follow(page, 1, 0, child);
    ASSERT_NE(nullptr, ui::detail::window_theme_name(page));
    EXPECT_STREQ("DarkMode_", ui::detail::window_theme_name(page));
    // A dialog procedure's return value mostly says whether a message was handled, so the answer
    // itself travels in DWLP_MSGRESULT.
    EXPECT_EQ(1, GetWindowLongPtr(page, DWLP_MSGRESULT));
    EXPECT_EQ(std::vector<WPARAM>{1}, g_child_told);

    // Cleared so that the 1 found after the query must have been written by the query.
    SetWindowLongPtr(page, DWLP_MSGRESULT, 0);
    dark_mode_dialog_follow(page, static_cast<WPARAM>(-1), 0, child);
    EXPECT_STREQ("DarkMode_", ui::detail::window_theme_name(page)) << "a query changes nothing";
    EXPECT_EQ(1, GetWindowLongPtr(page, DWLP_MSGRESULT)) << "a query is answered too";
    // Still the single entry from the first call: a query is not passed on to the child.
    EXPECT_EQ(std::vector<WPARAM>{1}, g_child_told);

    dark_mode_dialog_follow(page, 0, 0); // no child
    EXPECT_STREQ("", ui::detail::window_theme_name(page));
    DestroyWindow(child);
    DestroyWindow(page);
}

} // namespace

namespace {

class CheckImages : public PaintTest {};

} // namespace

// The tree draws the images in place of its own boxes, light or dark, and a
// new set destroys the one it replaces.
TEST_F(CheckImages, ATreeShowsTheLightOrDarkBoxesAndANewSetReplacesTheOld) {
    // The tree's window class has to exist before CreateWindowEx can name it.
    register_controls();
    HWND top = window(0, 0, 200, 100);
    HWND tree = CreateWindowEx(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES, 0, 0, 200, 100,
                               top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(tree);
    TVINSERTSTRUCT insert;
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_STATE;
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    // The state image index sits in bits 12 to 15, so 2 << 12 picks image 2, the checked box;
    // image 1 is the unchecked one.
    insert.item.state = 2 << 12;
    insert.item.pszText = const_cast<char*>("on");
    auto on = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
    ASSERT_TRUE(on);
    // TVM_GETITEMRECT reads the item's handle from the start of the rectangle it is about to fill,
    // so the handle goes in first.
    RECT row{};
    *reinterpret_cast<HTREEITEM*>(&row) = on;
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row)));

    // The check box's place: left of the label.
    RECT label{};
    *reinterpret_cast<HTREEITEM*>(&label) = on;
    SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
    const RECT box{label.left - 16, row.top, label.left, row.bottom};
    // Counts pixels in the dark palette's window colour within the box's place, pumping first so
    // that pending paints are included.
    auto painted = [&] {
        drv.pump();
        return count(top, box, dark_mode_sys_color(COLOR_WINDOW, {true}));
    };
    // The baseline, taken while the tree still draws its own boxes.
    const int dark_before = painted();

    ASSERT_TRUE(tree_view_set_check_images(tree, false));
    auto light = reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_GETIMAGELIST, TVSIL_STATE, 0));
    ASSERT_TRUE(light);
    // Three images, because index 0 means no state image and the boxes use 1 and 2.
    EXPECT_EQ(ImageList_GetImageCount(light), 3);
    EXPECT_EQ(painted(), dark_before) << "light boxes on a light tree";
    EXPECT_GT(count(top, box, dark_mode_sys_color(COLOR_WINDOWTEXT, {false})), 0) << "the check mark";

    ASSERT_TRUE(tree_view_set_check_images(tree, true));
    auto dark = reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_GETIMAGELIST, TVSIL_STATE, 0));
    ASSERT_TRUE(dark);
    EXPECT_NE(dark, light);
    // The old handle is used here just to see that its list is gone.
    EXPECT_EQ(ImageList_GetImageCount(light), -1) << "the replaced set is destroyed";
    EXPECT_GT(painted(), dark_before + 100) << "the box's background is the dark palette's";
    EXPECT_GT(count(top, box, dark_mode_sys_color(COLOR_WINDOWTEXT, {true})), 0) << "a light mark";

    EXPECT_FALSE(tree_view_set_check_images(nullptr, true));
    // Setting a null list hands back the one in use, which the test then destroys itself.
    ImageList_Destroy(reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_SETIMAGELIST, TVSIL_STATE, 0)));
    DestroyWindow(top);
}
