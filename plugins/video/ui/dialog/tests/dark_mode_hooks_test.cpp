// The plug-in's dark-mode hooks on a test dialog holding one control of each
// class its table treats its own way, dark meaning the configuration fake
// answers colour 0: the group box, combo, size grip and tree view, the title
// bar, a control that manages its own look, and switches from the
// configuration and the dark-mode message.
#include "plugins/video/sdk/ui/dark_mode_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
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
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

std::vector<WPARAM> g_told;

LRESULT self_dark_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == dark_mode_message_id()) {
        if (wparam != static_cast<WPARAM>(-1)) g_told.push_back(wparam);
        return 1;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kGroup = 101, kCheck = 102, kCombo = 103, kGrip = 104, kTree = 105, kSpin = 106, kSelf = 107,
              kEdit = 108;
constexpr DialogItem kItems[] = {
    {kCheck, "Button", "Check", 10, 14, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kCombo, "ComboBox", "", 10, 30, 80, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
    {kTree, "SysTreeView32", "", 100, 10, 80, 50, WS_VISIBLE | WS_BORDER},
    {kEdit, "Edit", "7", 10, 48, 30, 12, WS_VISIBLE | WS_BORDER},
    {kSpin, "msctls_updown32", "", 40, 48, 10, 12, WS_VISIBLE},
    {kSelf, "TestPluginSelfDark", "", 60, 48, 20, 12, WS_VISIBLE},
    {kGrip, "ScrollBar", "", 180, 62, 10, 10, WS_VISIBLE | SBS_SIZEGRIP},
    {kGroup, "Button", "Group", 4, 4, 90, 60, WS_VISIBLE | BS_GROUPBOX},
};
constexpr DialogTemplate kDialog{.id = 8821,
                                 .cx = 190,
                                 .cy = 72,
                                 .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 .caption = "Dark hooks",
                                 .items = kItems};

INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class PluginDarkHooks : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = self_dark_proc;
            wc.lpszClassName = "TestPluginSelfDark";
            detail::register_up_down();
            return RegisterClass(&wc) != 0 && register_dialog(module(), &kDialog) != FALSE;
        }();
        ASSERT_TRUE(registered);
        g_told.clear();
        dialog = drv.window({.dialog = 8821, .module = module(), .proc = plain_dialog});
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        hooks.release();
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    void attach() {
        hooks = new service_impl_t<deridod_sdk::CDarkModeHooks>(&config);
        hooks->attach_dialog(dialog);
        repaint();
    }
    void repaint() {
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        drv.pump();
    }
    HWND item(int id) { return GetDlgItem(dialog, id); }
    std::string theme(int id) {
        const char* name = detail::window_theme_name(item(id));
        return name ? name : "(none)";
    }
    RECT area(int id) {
        RECT outer, inner;
        GetWindowRect(dialog, &outer);
        GetWindowRect(item(id), &inner);
        return RECT{inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
                    inner.bottom - outer.top};
    }
    COLORREF pixel(int x, int y) {
        auto store = drv.backend().store(dialog);
        if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
        const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    int count(const RECT& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += pixel(x, y) == c;
        return n;
    }
    // Pixels lighter than mid-grey inside r (text drawn smoothed), and
    // pixels of a mid grey near the disabled text's.
    int count_light(const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = pixel(x, y);
                n += c != CLR_INVALID && GetRValue(c) > 150 && GetGValue(c) > 150 && GetBValue(c) > 150;
            }
        return n;
    }
    COLORREF tree_colour(UINT msg) { return static_cast<COLORREF>(SendMessage(item(kTree), msg, 0, 0)); }

    test::Driver drv;
    dark_test::switchable_config config;
    HWND dialog = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> hooks;
};

constexpr COLORREF kBack = RGB(32, 32, 32);
constexpr COLORREF kText = RGB(192, 192, 192);
constexpr COLORREF kNone = static_cast<COLORREF>(-1);

TEST_F(PluginDarkHooks, DarkControlsTakeThePluginsLook) {
    config.dark = true;
    attach();
    EXPECT_EQ(theme(kGroup), "") << "a group box has no visual style";
    HWND last = GetWindow(dialog, GW_CHILD);
    while (HWND next = GetWindow(last, GW_HWNDNEXT)) last = next;
    EXPECT_EQ(last, item(kGroup)) << "the group box ends at the bottom of the z-order";
    EXPECT_EQ(theme(kCombo), "DarkMode_CFD");
    EXPECT_EQ(tree_colour(TVM_GETTEXTCOLOR), kText);
    EXPECT_EQ(tree_colour(TVM_GETLINECOLOR), kText);
    EXPECT_EQ(tree_colour(TVM_GETBKCOLOR), kBack);
    EXPECT_EQ(theme(kTree), "DarkMode_Explorer");
    EXPECT_TRUE(detail::dark_title_bar(dialog));
    EXPECT_EQ(g_told, std::vector<WPARAM>{1}) << "the self-managing control is only told";
    EXPECT_EQ(theme(kSelf), "(none)");

    const RECT grip = area(kGrip);
    EXPECT_EQ(count(grip, kBack), (grip.right - grip.left) * (grip.bottom - grip.top)) << "the grip is filled";
    const RECT check = area(kCheck);
    EXPECT_GT(count_light(check), 0) << "the check box's text";
    EXPECT_GT(count(check, kBack), 0);
    EXPECT_GT(count(area(kSpin), RGB(51, 51, 51)), 0) << "the up-down's face";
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
    EXPECT_EQ(g_told, std::vector<WPARAM>{0});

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
    EXPECT_TRUE(hooks->is_dark());
    SendMessage(dialog, dark_mode_message_id(), 0, 0);
    EXPECT_FALSE(hooks->is_dark());
    EXPECT_FALSE(detail::dark_title_bar(dialog));
    EXPECT_EQ(tree_colour(TVM_GETBKCOLOR), kNone);
    EXPECT_EQ(g_told, (std::vector<WPARAM>{0, 1, 0}));
}

TEST_F(PluginDarkHooks, AControlDestroyedBeforeASwitchIsSkipped) {
    attach();
    DestroyWindow(item(kTree));
    DestroyWindow(item(kGrip));
    config.set(true);
    repaint();
    EXPECT_EQ(theme(kCombo), "DarkMode_CFD");
}

} // namespace
