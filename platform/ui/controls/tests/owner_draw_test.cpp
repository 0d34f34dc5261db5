// Owner-drawn buttons: the parent draws them whole, told when they are
// pressed.
#include <vector>

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

constexpr int kOwnerDialog = 142;
constexpr int kOwnerButton = 93;

constexpr DialogItem kOwnerItems[] = {
    {kOwnerButton, "Button", "Logo", 7, 7, 60, 20, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW},
};
constexpr DialogTemplate kOwnerTemplate{
    .id = kOwnerDialog, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Owner", .items = kOwnerItems};

TEST_F(DialogTest, AnOwnerDrawnButtonIsDrawnByItsParentAndShowsThePress) {
    register_dialog(module(), &kOwnerTemplate);
    std::vector<DRAWITEMSTRUCT> draws;
    const COLORREF mark = RGB(10, 200, 30);
    g_react = [&](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_DRAWITEM) return std::nullopt;
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        EXPECT_EQ(wparam, static_cast<WPARAM>(kOwnerButton));
        draws.push_back(*d);
        HBRUSH b = CreateSolidBrush(mark);
        FillRect(d->hDC, &d->rcItem, b);
        DeleteObject(b);
        return TRUE;
    };
    HWND dlg = open(kOwnerDialog);
    HWND button = GetDlgItem(dlg, kOwnerButton);
    drv.pump();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, ODT_BUTTON);
    EXPECT_EQ(draws.back().CtlID, static_cast<UINT>(kOwnerButton));
    EXPECT_EQ(draws.back().itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(draws.back().hwndItem, button);
    // Nothing of the default face: the middle is the parent's colour.
    RECT b, d;
    GetWindowRect(button, &b);
    GetWindowRect(dlg, &d);
    EXPECT_EQ(pixel(dlg, b.left - d.left + 1, b.top - d.top + 1), mark);
    drv.mouse_move(button, 5, 5);
    drv.mouse_down();
    drv.pump();
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, ODS_SELECTED);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(draws.back().itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(g_commands.back(), (command{kOwnerButton, BN_CLICKED}));
}

} // namespace
} // namespace dialog_test
