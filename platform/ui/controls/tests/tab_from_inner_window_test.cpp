// Tab order from a window that lives inside a control (a button within an
// edit box): it moves on as from the control that holds it.
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

TEST_F(DialogTest, AWindowInsideAControlTabsOnFromThatControl) {
    HWND dlg = open();
    HWND push = GetDlgItem(dlg, kPush);
    HWND inner =
        CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, push, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(GetDlgItem(dlg, kCheck), GetNextDlgTabItem(dlg, inner, FALSE));
    EXPECT_EQ(GetDlgItem(dlg, IDCANCEL), GetNextDlgTabItem(dlg, inner, TRUE));
}

} // namespace
} // namespace dialog_test
