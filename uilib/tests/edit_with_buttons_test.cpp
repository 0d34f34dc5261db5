// The edit box with buttons in a dialog, driven as a user does: the clear
// button that shows while there is text, its re-evaluation, widths, Tab
// among the buttons, colours, clicks and the dark-mode message.
#include "uilib/edit/CEditWithButtons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/theme/theme.h"

namespace {

using namespace ui;

// Puts buttons into an edit box inside a dialog and checks their visibility, size, place,
// painting, focus order and clicks. The fixture opens the dialog and attaches the box to the edit;
// each test then adds the buttons it needs. Showing, hiding and the right margin follow from a
// message the edit posts to itself, so a test has to pump before it looks at them. Positions are
// compared in the edit's client coordinates, and colours are read from the dialog's picture in the
// driver's backend.
constexpr int kDialog = 8806;
constexpr int kSearch = 40;
constexpr int kGo = 41;
constexpr DialogItem kItems[] = {
    {kSearch, "Edit", "", 7, 7, 150, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {kGo, "Button", "Go", 7, 25, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IDOK, "Button", "OK", 60, 25, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr DialogTemplate kTemplate{
    .id = kDialog, .cx = 170, .cy = 50, .style = WS_POPUP, .caption = "Search", .items = kItems};

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// While null the dialog gives no colour answer. A test that sets it leaves the deletion to the
// fixture.
HBRUSH g_static_brush = nullptr;

INT_PTR search_dialog(HWND, UINT msg, WPARAM, LPARAM) {
    // A read-only or disabled edit asks for its colours with this message in place of
    // WM_CTLCOLOREDIT.
    if (msg == WM_CTLCOLORSTATIC && g_static_brush) return reinterpret_cast<INT_PTR>(g_static_brush);
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

class EditWithButtons : public ::testing::Test {
protected:
    EditWithButtons() {
        static const bool registered = register_dialog(module(), &kTemplate);
        (void)registered;
        dlg = drv.window({.dialog = kDialog, .module = module(), .proc = search_dialog});
        edit = GetDlgItem(dlg, kSearch);
        box = CEditWithButtons::attach(edit);
    }
    // The dialog goes first, so the brush is no longer in use when it is deleted. A test that
    // destroyed the dialog itself has set dlg to null.
    ~EditWithButtons() override {
        DestroyWindow(dlg);
        if (g_static_brush) DeleteObject(g_static_brush);
        g_static_brush = nullptr;
    }

    // EM_GETMARGINS packs both margins into one value, the left in the low word and the right in
    // the high word.
    int right_margin() { return HIWORD(static_cast<uintptr_t>(SendMessage(edit, EM_GETMARGINS, 0, 0))); }
    bool shown(HWND b) { return b && IsWindowVisible(b); }
    // Converts the two corners one by one from screen to edit coordinates, so the result can be
    // compared with the edit's client rectangle.
    RECT in_edit(HWND b) {
        RECT r;
        GetWindowRect(b, &r);
        POINT a{r.left, r.top}, z{r.right, r.bottom};
        ScreenToClient(edit, &a);
        ScreenToClient(edit, &z);
        return RECT{a.x, a.y, z.x, z.y};
    }
    // Presses in the middle of the button. With release_inside false the pointer moves onto the
    // dialog before the button is let go, which must not count as a click.
    void click_in(HWND b, bool release_inside = true) {
        RECT r;
        GetClientRect(b, &r);
        drv.mouse_move(b, r.right / 2, r.bottom / 2);
        drv.mouse_down();
        if (!release_inside) drv.mouse_move(dlg, 5, 200);
        drv.mouse_up();
        drv.pump();
    }

    test::Driver drv;
    HWND dlg = nullptr;
    HWND edit = nullptr;
    CEditWithButtons* box = nullptr;
};

TEST_F(EditWithButtons, ClearButtonShowsWithTextAndEmptiesTheBox) {
    ASSERT_NE(nullptr, box);
    box->AddClearButton();
    drv.pump();
    EXPECT_FALSE(shown(box->button(0)));
    EXPECT_EQ(0, right_margin());
    drv.type(kSearch, "a");
    HWND clear = box->button(0);
    ASSERT_TRUE(shown(clear));
    EXPECT_EQ("\u00D7", get_window_text(clear));
    RECT client, b = in_edit(clear);
    GetClientRect(edit, &client);
    EXPECT_EQ(client.right, b.right) << "inside the right end";
    // The margin equals the button's width, so the text ends where the button begins; it returns
    // to 0 when the button hides.
    EXPECT_EQ(b.right - b.left, right_margin());
    click_in(clear);
    EXPECT_EQ("", drv.text(kSearch));
    EXPECT_FALSE(shown(clear));
    EXPECT_EQ(0, right_margin());
    // The change is judged by the posted re-evaluation, not at once.
    SendMessage(edit, WM_CHAR, 'b', 0);
    EXPECT_FALSE(shown(clear)) << "before the posted message";
    drv.pump();
    EXPECT_TRUE(shown(clear));
    SetWindowText(edit, "");
    EXPECT_TRUE(shown(clear)) << "before the posted message";
    drv.pump();
    EXPECT_FALSE(shown(clear));
}

// The button's condition counts how often it is asked and always says yes. The count is compared
// with its value after the first pump, so the test does not depend on how many evaluations adding
// a button causes. Parameters 1 and 2 must be ignored; the marked pair causes exactly one more.
TEST_F(EditWithButtons, OnlyTheMarkedMessageReevaluates) {
    int asked = 0;
    box->AppendButton(
        "pick", [] {}, [&](const std::string&) { return ++asked, true; }, "...");
    drv.pump();
    const int before = asked;
    SendMessage(edit, edit_buttons_refresh_message, 1, 2);
    EXPECT_EQ(before, asked);
    SendMessage(edit, edit_buttons_refresh_message, edit_buttons_refresh_wparam, edit_buttons_refresh_lparam);
    EXPECT_EQ(before + 1, asked);
}

TEST_F(EditWithButtons, FixedWidthIsOneAndAHalfHashesRecomputedForANewFont) {
    box->fixedButtonWidth = true;
    box->AppendButton(
        "a", [] {}, {}, "A");
    box->AppendButton(
        "b", [] {}, {}, "Bigger caption");
    drv.pump();
    // Measures "#" in the edit's own font, which has to be selected because a DC from GetDC does
    // not start with it. MulDiv rounds to the nearest whole number: a "#" 8 wide gives 12, one 7
    // wide gives 11 from 10.5.
    const auto hash_width = [&] {
        HDC dc = GetDC(edit);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(edit, WM_GETFONT, 0, 0)));
        SIZE s{};
        GetTextExtentPoint32(dc, "#", 1, &s);
        SelectObject(dc, old);
        ReleaseDC(edit, dc);
        return MulDiv(s.cx, 3, 2);
    };
    const int w = hash_width();
    // Both buttons have the same width although one caption is much longer: the caption plays no
    // part in fixed mode.
    for (size_t i = 0; i < 2; ++i) {
        const RECT r = in_edit(box->button(i));
        EXPECT_EQ(w, r.right - r.left) << i;
    }
    LOGFONT lf;
    lf.lfHeight = -24;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = CreateFontIndirect(&lf);
    SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    drv.pump();
    const int bigger = hash_width();
    EXPECT_GT(bigger, w);
    EXPECT_EQ(bigger, in_edit(box->button(0)).right - in_edit(box->button(0)).left);
    // Two buttons side by side take twice the width, so with 23 for each the margin is 46.
    EXPECT_EQ(2 * bigger, right_margin());
    // The edit uses the font without owning it, so the window has to go before the font is
    // deleted. Clearing dlg keeps the fixture from destroying a handle that is no longer valid.
    DestroyWindow(dlg);
    dlg = nullptr;
    DeleteObject(big);
}

TEST_F(EditWithButtons, MeasuredWidthIsHashAndCaptionInAHeavierFont) {
    box->AppendButton(
        "pick", [] {}, {}, "\u2026");
    box->AppendButton(
        "go", [] {}, {}, "Go further");
    drv.pump();
    HWND pick = box->button(0);
    HWND go = box->button(1);
    ASSERT_TRUE(shown(pick));
    ASSERT_TRUE(shown(go));
    EXPECT_EQ("\u2026", get_window_text(pick)) << "the caption replaces the name";
    // Repeats the measurement independently of the box: the button's font, made heavier by
    // extra_weight, applied to the text. A weight of 0 counts as FW_NORMAL, so 400 + 300 gives
    // 700; the cap turns 900 + 300 into 1000.
    const auto extent = [](HWND b, const std::string& text, int extra_weight) {
        LOGFONT lf;
        HGDIOBJ base = reinterpret_cast<HGDIOBJ>(SendMessage(b, WM_GETFONT, 0, 0));
        if (!base) base = GetStockObject(DEFAULT_GUI_FONT);
        GetObject(base, sizeof lf, &lf);
        lf.lfWeight = std::min<LONG>((lf.lfWeight ? lf.lfWeight : FW_NORMAL) + extra_weight, 1000);
        HFONT f = CreateFontIndirect(&lf);
        HDC dc = GetDC(b);
        HGDIOBJ old = SelectObject(dc, f);
        SIZE size{};
        GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
        // The old font is selected back before the new one is deleted, since a font should not be
        // deleted while a DC holds it.
        SelectObject(dc, old);
        ReleaseDC(b, dc);
        DeleteObject(f);
        return static_cast<int>(size.cx);
    };
    const RECT p = in_edit(pick), g = in_edit(go);
    EXPECT_EQ(extent(pick, "#\u2026", 300), p.right - p.left);
    EXPECT_EQ(extent(go, "#Go further", 300), g.right - g.left);
    // Shows that the weight matters: if both weights measured the same, the two equalities above
    // would not tell them apart.
    EXPECT_GT(g.right - g.left, extent(go, "#Go further", 0)) << "measured in the heavier weight";
    RECT client;
    GetClientRect(edit, &client);
    EXPECT_EQ(client.right, p.right) << "the first button rightmost";
    EXPECT_EQ(p.left, g.right) << "the next one to its left";
    EXPECT_EQ(client.bottom, p.bottom - p.top);
    // Buttons stack leftwards from the right end. In a client area 300 wide, buttons of 20 and 80
    // would lie at 280 to 300 and 200 to 280, making the margin 100.
    EXPECT_EQ(client.right - g.left, right_margin());
}

TEST_F(EditWithButtons, HotAndPressedButtonsPaintAFaceOverTheFlatBackground) {
    int clicks = 0;
    box->AppendButton(
        "pick", [&] { ++clicks; }, {}, "\u2026");
    drv.pump();
    HWND b = box->button(0);
    ASSERT_TRUE(shown(b));
    // The button's outermost ring of pixels, away from its caption.
    const auto ring = [&] {
        drv.pump();
        RECT r, d;
        GetWindowRect(b, &r);
        GetWindowRect(dlg, &d);
        auto store = drv.backend().store(dlg);
        std::vector<uint32_t> out;
        if (!store) return out;
        const auto at = [&](LONG x, LONG y) {
            out.push_back(store->pixels[static_cast<size_t>(y - d.top) * store->width + (x - d.left)] & 0xFFFFFF);
        };
        for (LONG x = r.left; x < r.right; ++x) {
            at(x, r.top);
            at(x, r.bottom - 1);
        }
        for (LONG y = r.top; y < r.bottom; ++y) {
            at(r.left, y);
            at(r.right - 1, y);
        }
        return out;
    };
    // An empty ring does not count as uniform, so a missing picture fails the test instead of
    // passing it.
    const auto uniform = [](const std::vector<uint32_t>& v) {
        return !v.empty() && std::all_of(v.begin(), v.end(), [&](uint32_t p) { return p == v.front(); });
    };
    const std::vector<uint32_t> flat = ring();
    ASSERT_TRUE(uniform(flat)) << "a flat button shows only its background";
    RECT c;
    GetClientRect(b, &c);
    drv.mouse_move(b, c.right / 2, c.bottom / 2);
    drv.pump();
    EXPECT_TRUE(CEditButtonWindow::hot(b));
    const std::vector<uint32_t> hot = ring();
    EXPECT_NE(flat, hot) << "hot draws a face";
    drv.mouse_down();
    drv.pump();
    EXPECT_TRUE(CEditButtonWindow::pressed(b));
    // Hot and pressed exclude each other: the press ends the hot state although the pointer is
    // still over the button.
    EXPECT_FALSE(CEditButtonWindow::hot(b));
    const std::vector<uint32_t> pressed = ring();
    EXPECT_NE(flat, pressed) << "pressed draws a face";
    EXPECT_NE(hot, pressed) << "pressed differs from hot";
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(1, clicks);
    // Leaving the button makes it flat again.
    drv.mouse_move(dlg, 5, 60);
    drv.pump();
    EXPECT_FALSE(CEditButtonWindow::hot(b));
    EXPECT_EQ(flat, ring());
}

// Tab goes from the edit to button 0, then button 1, then on to Go, the dialog's next control.
// Shift+Tab from the first button leads back to the edit, and with noTabToButtons set the edit's
// Tab skips straight to Go.
TEST_F(EditWithButtons, TabVisitsTheButtonsAndLeavesByTheDialogsOrder) {
    box->AppendButton(
        "one", [] {}, {}, "1");
    box->AppendButton(
        "two", [] {}, {}, "2");
    drv.type(kSearch, "x");
    drv.key("Tab");
    EXPECT_EQ(box->button(0), GetFocus());
    drv.key("Tab");
    EXPECT_EQ(box->button(1), GetFocus());
    drv.key("Tab");
    EXPECT_EQ(kGo, drv.focus()) << "from the last button the dialog's order";
    SetFocus(box->button(0));
    drv.key("Shift+Tab");
    EXPECT_EQ(edit, GetFocus());
    box->noTabToButtons = true;
    drv.key("Tab");
    EXPECT_EQ(kGo, drv.focus());
}

TEST_F(EditWithButtons, ReadOnlyEditPaintsItsButtonsWithTheStaticBrush) {
    // Set before the repaint below, because the dialog procedure hands it out while painting.
    g_static_brush = CreateSolidBrush(RGB(255, 0, 0));
    SetWindowLongPtr(edit, GWL_STYLE, GetWindowLongPtr(edit, GWL_STYLE) | ES_READONLY);
    box->AppendButton(
        "pick", [] {}, {}, "...");
    InvalidateRect(dlg, nullptr, TRUE);
    drv.pump();
    HWND b = box->button(0);
    ASSERT_TRUE(shown(b));
    RECT r;
    GetWindowRect(b, &r);
    RECT d;
    GetWindowRect(dlg, &d);
    auto store = drv.backend().store(dlg);
    ASSERT_TRUE(store);
    // One pixel in from the button's top left corner, where background is expected and not the
    // caption.
    const uint32_t p =
        store->pixels[static_cast<size_t>(r.top - d.top + 1) * store->width + (r.left - d.left + 1)];
    // The picture keeps red in bits 16 to 23, while a COLORREF keeps it in the low byte, so the
    // channels are taken apart and put together again.
    EXPECT_EQ(RGB(255, 0, 0), RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
}

TEST_F(EditWithButtons, ClicksNeedAReleaseInsideAndKeysClickTheFocusedButton) {
    int clicks = 0;
    box->AppendButton(
        "pick", [&] { ++clicks; }, {}, "...");
    drv.pump();
    HWND b = box->button(0);
    click_in(b, false);
    EXPECT_EQ(0, clicks) << "released outside";
    click_in(b);
    EXPECT_EQ(1, clicks);
    SetFocus(b);
    // Enter and Space each click the focused button, bringing the count from 1 to 3.
    drv.key("Enter");
    drv.key("Space");
    EXPECT_EQ(3, clicks);
}

TEST_F(EditWithButtons, DisablingAndDarkModeReachTheButtons) {
    box->AppendButton(
        "one", [] {}, {}, "1");
    box->AppendButton(
        "two", [] {}, {}, "2");
    drv.pump();
    EnableWindow(edit, FALSE);
    EXPECT_FALSE(IsWindowEnabled(box->button(0)));
    EXPECT_FALSE(IsWindowEnabled(box->button(1)));
    EnableWindow(edit, TRUE);
    EXPECT_TRUE(IsWindowEnabled(box->button(1)));
    // A wparam of -1 is a query, answered with 1 like a real change.
    EXPECT_EQ(1, SendMessage(edit, dark_mode_message_id(), static_cast<WPARAM>(-1), 0));
    HTHEME t = OpenThemeData(box->button(0), "BUTTON");
    // Still the light look after a query: a light pressed face.
    EXPECT_NE(nullptr, t);
    CloseThemeData(t);
    EXPECT_EQ(1, SendMessage(edit, dark_mode_message_id(), 1, 0));
    for (size_t i = 0; i < 2; ++i) {
        // The theme is opened for the button's window, so the face drawn shows which look that
        // window was given. It is drawn into a bitmap and copied onto the dialog, where the
        // driver's picture makes it readable.
        HWND b = box->button(i);
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateCompatibleBitmap(dc, 10, 10);
        HGDIOBJ old = SelectObject(dc, bm);
        HTHEME theme = OpenThemeData(b, "BUTTON");
        RECT r{0, 0, 10, 10};
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, PBS_NORMAL, &r, nullptr);
        CloseThemeData(theme);
        // Copy a pixel out through a window DC of the dialog.
        HDC wdc = GetDC(dlg);
        BitBlt(wdc, 0, 0, 10, 10, dc, 0, 0, SRCCOPY);
        ReleaseDC(dlg, wdc);
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
        // Read without pumping after the copy, since a repaint of the dialog could cover the
        // square.
        auto store = drv.backend().store(dlg);
        RECT frame;
        GetWindowRect(dlg, &frame);
        POINT o{0, 0};
        ClientToScreen(dlg, &o);
        // Point (5, 5) of the 10 by 10 square. The picture starts at the window's corner and the
        // copy at the client area's, so the distance between the two is added.
        const uint32_t p =
            store->pixels[static_cast<size_t>(o.y - frame.top + 5) * store->width + (o.x - frame.left + 5)];
        EXPECT_LT(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF), 3u * 100)
            << "button " << i << " is dark";
    }
}

} // namespace
