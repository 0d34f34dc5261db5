// WM_CTLCOLORDLG: a dialog procedure's brush and DC colours reach the
// sender; without a handler the DC's colours stay as they were.
#include "dialog_fixture.h"

namespace dialog_test {
namespace {

class CtlColorDlg : public DialogTest {};

TEST_F(CtlColorDlg, HandlerAnswerIsTheBrushAndItsColoursStay) {
    HBRUSH brush = CreateSolidBrush(RGB(24, 24, 24));
    // The handler holds the local brush by reference, so it must be removed before the test
    // returns. Other messages get no value and fall through to the recorder's FALSE.
    g_react = [&](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        if (msg != WM_CTLCOLORDLG) return std::nullopt;
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(24, 24, 24));
        return reinterpret_cast<INT_PTR>(brush);
    };
    HWND d = open();
    HDC dc = GetDC(d);
    // Starts with black on white, the reverse of the handler's colours, so a match afterwards
    // proves that its settings survived the call.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    EXPECT_EQ(reinterpret_cast<LRESULT>(brush),
              SendMessage(d, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(d)));
    EXPECT_EQ(RGB(255, 255, 255), GetTextColor(dc));
    EXPECT_EQ(RGB(24, 24, 24), GetBkColor(dc));
    ReleaseDC(d, dc);
    g_react = nullptr;
    // The window goes before the brush it may still be painted with.
    DestroyWindow(d);
    DeleteObject(brush);
}

TEST_F(CtlColorDlg, WithoutHandlerTheFaceBrushAndTheDCUnchanged) {
    HWND d = open();
    HDC dc = GetDC(d);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    // With no reaction set the procedure answers FALSE, and the dialog's default supplies the
    // system brush without touching the DC.
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)),
              SendMessage(d, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(d)));
    EXPECT_EQ(RGB(0, 0, 0), GetTextColor(dc));
    EXPECT_EQ(RGB(255, 255, 255), GetBkColor(dc));
    ReleaseDC(d, dc);
}

} // namespace
} // namespace dialog_test
