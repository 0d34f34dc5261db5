// Dialogs owned by windows made outside the layer, dialogs driven through
// their platform window's dialog handler, and icon statics.
#include <gtest/gtest-spi.h>

#include "platform/system/window.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/core/state.h"
#include "platform/ui/theme/icons.h"

namespace dialog_test {
namespace {

platform::window bare_window() {
    return platform::window([](platform::window& w, uint32_t id, uintptr_t wp, intptr_t lp) {
        return platform::def_window_proc(w, id, wp, lp);
    });
}

HWND as_hwnd(const platform::window& w) {
    return detail::to_hwnd(w.handle());
}

TEST_F(DialogTest, AnOwnerFromOutsideTheLayerIsTakenAndTheDialogCentredInTheWorkArea) {
    platform::window outsider = bare_window();
    HWND dlg = CreateDialogParam(module(), kDialog, as_hwnd(outsider), recording_dialog, 0);
    ASSERT_TRUE(dlg);
    RECT r;
    GetWindowRect(dlg, &r);
    EXPECT_EQ((r.left + r.right) / 2, 960);
    EXPECT_NEAR((r.top + r.bottom) / 2, 520, 1);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, GetWindowAnswersTheOwnerOfAPopUpDialogWhileTheOwnerLives) {
    HWND owner = CreateDialogParam(module(), kDialog, nullptr, recording_dialog, 0);
    ASSERT_TRUE(owner);
    EXPECT_EQ(GetWindow(owner, GW_OWNER), nullptr);
    HWND owned = CreateDialogParam(module(), kDialog, owner, recording_dialog, 0);
    ASSERT_TRUE(owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    // Owned is not contained: it stays a top-level window.
    EXPECT_EQ(GetParent(owned), nullptr);
    // A child has a parent, not an owner.
    EXPECT_EQ(GetWindow(GetDlgItem(owned, kPush), GW_OWNER), nullptr);
    // A pop-up window made with a parent is owned by it too.
    HWND popup = CreateWindowEx(0, WC_DIALOG, "Popup", WS_POPUP, 0, 0, 50, 50, owner, nullptr, nullptr, nullptr);
    ASSERT_TRUE(popup);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
    EXPECT_EQ(GetParent(popup), nullptr);
    DestroyWindow(popup);
    // The modal box's owner is there while it runs.
    HWND modal_owner = nullptr;
    drv.expect_modal(kDialog, [&](ui::test::Driver& d) {
        (void)d;
        modal_owner = GetWindow(GetActiveWindow(), GW_OWNER);
        EndDialog(GetActiveWindow(), IDCANCEL);
    });
    DialogBoxParam(module(), kDialog, owned, recording_dialog, 0);
    EXPECT_EQ(modal_owner, owned);
    // A window that goes with its owner answers nothing afterwards; a
    // handle that outlived its owner answers no dead owner.
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_EQ(GetWindow(owned, GW_OWNER), nullptr);
}

TEST_F(DialogTest, GetAncestorWalksParentsToTheTopAndOwnersToTheRootOwner) {
    HWND main = CreateDialogParam(module(), kDialog, nullptr, recording_dialog, 0);
    ASSERT_TRUE(main);
    HWND owned = CreateDialogParam(module(), kDialog, main, recording_dialog, 0);
    ASSERT_TRUE(owned);
    HWND second = CreateDialogParam(module(), kDialog, owned, recording_dialog, 0);
    ASSERT_TRUE(second);
    HWND push = GetDlgItem(second, kPush);
    ASSERT_TRUE(push);
    struct row {
        HWND window;
        UINT flag;
        HWND expected;
    };
    // The chain runs push -> second (its parent) -> owned -> main (owners).
    const row rows[] = {
        {push, GA_PARENT, second},    {push, GA_ROOT, second},    {push, GA_ROOTOWNER, main},
        {second, GA_PARENT, nullptr}, {second, GA_ROOT, second},  {second, GA_ROOTOWNER, main},
        {owned, GA_ROOTOWNER, main},  {main, GA_ROOTOWNER, main}, {main, GA_ROOT, main},
        {push, 0, nullptr},           {push, 4, nullptr},         {nullptr, GA_ROOT, nullptr},
    };
    for (const row& r : rows)
        EXPECT_EQ(GetAncestor(r.window, r.flag), r.expected) << "flag " << r.flag;
    DestroyWindow(main);
}

TEST_F(DialogTest, AModalDialogOverAnOutsideOwnerRunsAndEnds) {
    platform::window outsider = bare_window();
    drv.expect_modal(kDialog, [](ui::test::Driver& d) { d.click(IDOK); });
    g_react = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
            EndDialog(hwnd, 7);
            return TRUE;
        }
        return std::nullopt;
    };
    EXPECT_EQ(DialogBoxParam(module(), kDialog, as_hwnd(outsider), recording_dialog, 0), 7);
    // Destroyed, it is no owner at all.
    HWND gone = as_hwnd(outsider);
    outsider.destroy();
    EXPECT_EQ(DialogBoxParam(module(), kDialog, gone, recording_dialog, 0), 0);
    EXPECT_EQ(CreateDialogParam(module(), kDialog, gone, recording_dialog, 0), nullptr);
}

TEST_F(DialogTest, ThePlatformDialogHandlerDrivesTheKeyboardNavigation) {
    HWND dlg = open();
    SetFocus(GetDlgItem(dlg, kPush));
    // As a program's modeless registry offers a message.
    const platform::message tab{detail::to_handle(GetDlgItem(dlg, kPush)), WM_KEYDOWN, VK_TAB, 0};
    EXPECT_TRUE(platform::is_dialog_message(detail::to_handle(dlg), tab));
    EXPECT_EQ(drv.focus(), kCheck);
    const platform::message escape{detail::to_handle(dlg), WM_KEYDOWN, VK_ESCAPE, 0};
    EXPECT_TRUE(platform::is_dialog_message(detail::to_handle(dlg), escape));
    EXPECT_EQ(g_commands, (std::vector<command>{{IDCANCEL, BN_CLICKED}}));
}

TEST_F(DialogTest, AnUnscriptedDialogModalOnItsOwnLoopFailsTheTestAndIsCancelled) {
    static HWND dlg;
    dlg = open();
    g_commands.clear();
    EXPECT_NONFATAL_FAILURE(detail::modal_idle(dlg, kDialog), "unexpected modal dialog 100");
    EXPECT_EQ(g_commands, (std::vector<command>{{IDCANCEL, BN_CLICKED}}));
}

constexpr int kIconId = 30;
constexpr DialogItem kIconItems[] = {
    {kIconId, "Static", "", 10, 10, 40, 40, WS_VISIBLE | SS_ICON},
};
constexpr DialogTemplate kIconTemplate{
    .id = 200, .cx = 100, .cy = 80, .style = WS_POPUP, .caption = "Icons", .items = kIconItems};

TEST_F(DialogTest, AnIconStaticTakesTheIconsSizeAndDrawsIt) {
    register_dialog(module(), &kIconTemplate);
    HWND dlg = open(200);
    HWND icon = GetDlgItem(dlg, kIconId);
    const COLORREF face = pixel(dlg, 0, 0);
    const struct {
        const char* name;
        const char* id;
    } cases[] = {{"information", IDI_ASTERISK},
                 {"question", IDI_QUESTION},
                 {"warning", IDI_EXCLAMATION},
                 {"error", IDI_HAND}};
    HICON before = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HICON h = LoadIcon(nullptr, c.id);
        ASSERT_TRUE(h);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(h), 0)),
                  before);
        before = h;
        RECT r;
        GetClientRect(icon, &r);
        EXPECT_EQ(r.right, system_icon_size);
        EXPECT_EQ(r.bottom, system_icon_size);
        drv.pump();
        RECT at;
        GetWindowRect(icon, &at);
        RECT dr;
        GetWindowRect(dlg, &dr);
        // The middle of the icon is drawn, its corner shows the face.
        EXPECT_NE(pixel(dlg, at.left - dr.left + 16, at.top - dr.top + 20), face);
        EXPECT_EQ(pixel(dlg, at.left - dr.left, at.top - dr.top), face);
    }
    EXPECT_EQ(LoadIcon(module(), IDI_QUESTION), nullptr);
    EXPECT_EQ(LoadIcon(nullptr, reinterpret_cast<const char*>(32517)), nullptr);
}

constexpr int kRealSizeId = 31;
constexpr DialogItem kRealSizeItems[] = {
    {kRealSizeId, "Static", "", 10, 10, 10, 10, WS_VISIBLE | SS_ICON | SS_REALSIZECONTROL},
};
constexpr DialogTemplate kRealSizeTemplate{
    .id = 201, .cx = 60, .cy = 40, .style = WS_POPUP, .caption = "Small icons", .items = kRealSizeItems};

// A real-size icon static keeps the size its template gives and draws the
// whole icon shrunk into it: the round information icon's middle is drawn
// and the control's four corners, outside the circle, show the face (the
// icon's own corner cut from a 32-pixel picture would be inside it).
TEST_F(DialogTest, ARealSizeIconStaticKeepsItsSizeAndDrawsTheIconScaledToIt) {
    register_dialog(module(), &kRealSizeTemplate);
    HWND dlg = open(201);
    HWND icon = GetDlgItem(dlg, kRealSizeId);
    RECT before;
    GetClientRect(icon, &before);
    ASSERT_GT(before.right, 4);
    ASSERT_LT(before.right, system_icon_size) << "the case needs a control smaller than the icon";
    const COLORREF face = pixel(dlg, 0, 0);
    SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_INFORMATION)), 0);
    drv.pump();
    RECT after;
    GetClientRect(icon, &after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    RECT at, dr;
    GetWindowRect(icon, &at);
    GetWindowRect(dlg, &dr);
    const int x = at.left - dr.left, y = at.top - dr.top, w = after.right, h = after.bottom;
    EXPECT_NE(pixel(dlg, x + w / 2, y + h / 2), face);
    for (const auto& [cx, cy] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        EXPECT_EQ(pixel(dlg, x + cx, y + cy), face) << "corner " << cx << "," << cy;
    drv.snapshot(dlg);
}

} // namespace
} // namespace dialog_test
