// A window's own scroll bars: shown in the non-client area by their range
// and page, taking their width off the client area, drawn by the classic
// painter and telling the window what the user does on them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// One message as scrolled_proc saw it. For WM_SIZE, wparam holds the message's lparam, the packed
// client size, so that a test can compare it.
struct seen_message {
    UINT msg;
    WPARAM wparam;
    int track; // SIF_TRACKPOS while the message was handled
    friend bool operator==(const seen_message&, const seen_message&) = default;
};

// Shared by all windows that use scrolled_proc, because a window procedure has no fixture to write
// to. Tests clear it after any setup that sends messages.
std::vector<seen_message> g_seen;

// Records the messages of interest and answers 0 without doing anything, so a bar keeps its
// position whatever the user does on it.
LRESULT scrolled_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_SIZE:
    case WM_LBUTTONDOWN:
    case WM_MOUSEHWHEEL:
        g_seen.push_back({msg, msg == WM_SIZE ? static_cast<WPARAM>(lparam) : wparam, 0});
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        SCROLLINFO si;
        si.fMask = SIF_TRACKPOS;
        // The bar asked has to match the message, since each bar has its own track position.
        GetScrollInfo(hwnd, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, &si);
        g_seen.push_back({msg, wparam, si.nTrackPos});
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

class WindowScrollBar : public ::testing::Test {
protected:
    WindowScrollBar() {
        g_seen.clear();
        // A class name can be registered only once, while the fixture is built for every test.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = scrolled_proc;
            wc.lpszClassName = "WindowScrollBarTest";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        register_controls();
        top = CreateWindowEx(0, "WindowScrollBarTest", "Top", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
        // Both bar styles are set, yet neither bar shows until set gives it a range larger than
        // its page. The client area starts at the full 200 by 150.
        view = CreateWindowEx(0, "WindowScrollBarTest", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                              10, 10, 200, 150, top, nullptr, nullptr, nullptr);
        drv.pump();
        // Creating the windows may already have sent WM_SIZE; the tests count from here.
        g_seen.clear();
    }

    // Ranges start at 0, so a bar shows when max + 1 exceeds page.
    int set(int bar, int max, UINT page, int pos) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        si.nMax = max;
        si.nPage = page;
        si.nPos = pos;
        return SetScrollInfo(view, bar, &si, TRUE);
    }

    RECT client() {
        RECT r;
        GetClientRect(view, &r);
        return r;
    }

    // What the pointer did on the bar, in the order the window was told.
    std::vector<WORD> codes() {
        std::vector<WORD> out;
        for (const seen_message& s : g_seen) {
            // Drops WM_SIZE and other entries, which set may have caused between gestures.
            if (s.msg == WM_VSCROLL || s.msg == WM_HSCROLL) out.push_back(LOWORD(s.wparam));
        }
        return out;
    }

    // Reads a pixel of the top window's backing store, in its coordinates. Outside the store, or
    // without one, the result is CLR_INVALID, which equals no real colour.
    COLORREF pixel(int x, int y) {
        auto store = drv.backend().store(top);
        if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
        // Rows lie one after another, width pixels each. Red is in bits 16 to 23 of the stored
        // value but in the low byte of a COLORREF, so the channels are taken apart and put
        // together again.
        const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // Declared before the windows, and as a member it is ready before the constructor's body
    // creates them.
    ui::test::Driver drv;
    HWND top = nullptr;
    HWND view = nullptr;
};

TEST_F(WindowScrollBar, ShowsWhileTheRangeExceedsThePageAndResizesTheClientArea) {
    EXPECT_EQ(200, client().right);
    EXPECT_EQ(150, client().bottom);
    set(SB_VERT, 299, 150, 0);
    // The bar takes 17 pixels: 200 - 17 = 183.
    EXPECT_EQ(183, client().right);
    EXPECT_EQ(150, client().bottom);
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ((seen_message{WM_SIZE, static_cast<WPARAM>(MAKELPARAM(183, 150)), 0}), g_seen[0]);
    // A change of position alone sends nothing.
    set(SB_VERT, 299, 150, 40);
    EXPECT_EQ(1u, g_seen.size());
    set(SB_HORZ, 399, 183, 0);
    // The horizontal bar takes the same off the height: 150 - 17 = 133.
    EXPECT_EQ(133, client().bottom);
    // 0, 0, 0 hides; so does a page that holds the whole range.
    set(SB_VERT, 0, 0, 0);
    EXPECT_EQ(200, client().right);
    set(SB_HORZ, 99, 200, 0);
    EXPECT_EQ(150, client().bottom);
    // One WM_SIZE for each bar shown and each bar hidden, and none for the change of position.
    EXPECT_EQ(4u, g_seen.size());
    EXPECT_EQ(static_cast<WPARAM>(MAKELPARAM(200, 150)), g_seen.back().wparam);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    // A hidden bar still keeps its values. Of the page of 200 only 100 remain, the count of values
    // from 0 to 99.
    ASSERT_TRUE(GetScrollInfo(view, SB_HORZ, &si));
    EXPECT_EQ(99, si.nMax);
    EXPECT_EQ(100u, si.nPage); // at most the range
}

TEST_F(WindowScrollBar, AWindowWithoutTheStyleShowsNoBar) {
    // WS_VSCROLL is missing here, so even a range far larger than the page must not take room from
    // the client area.
    HWND plain = CreateWindowEx(0, "WindowScrollBarTest", "", WS_CHILD | WS_VISIBLE, 220, 10, 100, 100, top,
                                nullptr, nullptr, nullptr);
    g_seen.clear();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = 999;
    si.nPage = 10;
    SetScrollInfo(plain, SB_VERT, &si, TRUE);
    RECT r;
    GetClientRect(plain, &r);
    EXPECT_EQ(100, r.right);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowScrollBar, TheSizeMessageReEntersTheWindowsOwnHandler) {
    // A window that shows its bar from inside WM_SIZE gets the nested
    // WM_SIZE while the outer one still runs.
    static int depth = 0;
    // Static because the subclass procedure is a lambda without captures, which is the only kind
    // that converts to a function pointer.
    static std::vector<int> depths;
    depths.clear();
    SetWindowSubclass(
        view,
        [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) -> LRESULT {
            if (msg == WM_SIZE) {
                ++depth;
                depths.push_back(depth);
                // Only the outer size has a width of 150. The nested one arrives with 133, so the
                // handler does not set the bar again and the nesting ends at depth 2.
                if (LOWORD(lparam) == 150) {
                    SCROLLINFO si;
                    si.fMask = SIF_RANGE | SIF_PAGE;
                    si.nMax = 999;
                    si.nPage = 100;
                    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
                }
                --depth;
                // Answered here, so these size messages do not reach scrolled_proc.
                return 0;
            }
            return DefSubclassProc(hwnd, msg, wparam, lparam);
        },
        1, 0);
    SetWindowPos(view, nullptr, 0, 0, 150, 120, SWP_NOMOVE | SWP_NOZORDER);
    // The 2 shows that the second message came before the first had returned; one after the other
    // would give 1, 1.
    EXPECT_EQ((std::vector<int>{1, 2}), depths);
    EXPECT_EQ(133, client().right);
}

TEST_F(WindowScrollBar, ArrowsTrackAndThumbTellTheWindow) {
    set(SB_VERT, 999, 150, 0);
    g_seen.clear();
    // Bars lie outside the client area, so a point on one has a coordinate past the client edge.
    // Eight pixels in is about the middle of the 17.
    const int bar_x = client().right + 8;
    const int bottom = client().bottom;
    // The lower arrow: one line, then the end.
    drv.mouse_move(view, bar_x, bottom - 3);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<WORD>{SB_LINEDOWN, SB_ENDSCROLL}), codes());
    g_seen.clear();
    // The track below the thumb: a page.
    drv.mouse_move(view, bar_x, bottom / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<WORD>{SB_PAGEDOWN, SB_ENDSCROLL}), codes());
    g_seen.clear();
    // A held arrow repeats until the release.
    drv.mouse_move(view, bar_x, bottom - 3);
    drv.mouse_down();
    drv.pump();
    // Time moves only by this call: 650 ms with the button down. The check asks for at least three
    // line codes and the end, not for an exact count.
    drv.advance(400 + 5 * 50);
    drv.mouse_up();
    drv.pump();
    std::vector<WORD> held = codes();
    ASSERT_GE(held.size(), 4u);
    EXPECT_EQ(SB_ENDSCROLL, held.back());
    // The end code is taken off so that the loop can ask the same code of all the rest.
    held.pop_back();
    for (WORD c : held)
        EXPECT_EQ(SB_LINEDOWN, c);
    g_seen.clear();
    drv.advance(1000);
    EXPECT_TRUE(codes().empty()) << "the repeat outlived the release";
    // The thumb dragged to the bottom: tracking with the track position, then
    // the position at the release.
    set(SB_VERT, 999, 150, 0);
    // With the position at 0 the thumb starts just below the upper arrow, so 17 + 3 is on the
    // thumb.
    drv.mouse_move(view, bar_x, 17 + 3);
    drv.mouse_down();
    drv.mouse_move(view, bar_x, bottom / 2);
    // Far past the end of the bar, to drive the position to its maximum.
    drv.mouse_move(view, bar_x, bottom + 100);
    drv.mouse_up();
    drv.pump();
    ASSERT_GE(g_seen.size(), 3u);
    const seen_message first = g_seen.front();
    EXPECT_EQ(SB_THUMBTRACK, LOWORD(first.wparam));
    // The message has room for 16 bits of position. The values here stay at or below 850, so both
    // ways of reading it have to agree.
    EXPECT_EQ(static_cast<int>(HIWORD(first.wparam)), first.track);
    const std::vector<WORD> c = codes();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(SB_THUMBPOSITION, c[c.size() - 2]);
    EXPECT_EQ(SB_ENDSCROLL, c.back());
    // The last entry is the end code, so the one before it carries the release position: 850, the
    // last place where a page of 150 fits.
    EXPECT_EQ(999 - 150 + 1, static_cast<int>(HIWORD(g_seen[g_seen.size() - 2].wparam)));
    // The window itself saw no button of all this.
    for (const seen_message& s : g_seen)
        EXPECT_NE(static_cast<UINT>(WM_LBUTTONDOWN), s.msg);
    // The horizontal bar's left arrow.
    set(SB_HORZ, 999, 100, 10);
    // Showing the horizontal bar has just changed the client size, and its WM_SIZE would otherwise
    // be the front entry.
    g_seen.clear();
    // Below the client area and 3 pixels from the left, which is on the left arrow.
    drv.mouse_move(view, 3, client().bottom + 8);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(static_cast<UINT>(WM_HSCROLL), g_seen.front().msg);
    EXPECT_EQ((std::vector<WORD>{SB_LINELEFT, SB_ENDSCROLL}), codes());
}

TEST_F(WindowScrollBar, TheClassicPainterDrawsTheBarBesideTheClientArea) {
    set(SB_VERT, 999, 150, 0);
    drv.pump();
    // View at (10, 10) of the top-level window; the bar at x 183..200.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The middle of the view, offset by the view's own place in the top window.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), pixel(10 + 100, 10 + 75));
    EXPECT_EQ(face, pixel(10 + 183 + 8, 10 + 8)); // the upper arrow
    set(SB_VERT, 0, 0, 0);
    drv.pump();
    // The same pixel as the arrow above: once the bar hides, the client background has to cover
    // it.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), pixel(10 + 183 + 8, 10 + 8));
}

// Turns the wheel over a window that never asked for the focus or a bar.
TEST(WindowHorizontalWheel, ComesToTheWindowUnderThePointer) {
    ui::test::Driver drv;
    g_seen.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = scrolled_proc;
    // A class of its own: the fixture's class paints a background.
    wc.lpszClassName = "WindowHorizontalWheelTest";
    RegisterClass(&wc);
    HWND top = CreateWindowEx(0, "WindowHorizontalWheelTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
    drv.pump();
    g_seen.clear();
    // The wheel message goes to the window under the pointer, so the pointer has to be there
    // first.
    drv.mouse_move(top, 50, 50);
    drv.hwheel(-2);
    drv.pump();
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(static_cast<UINT>(WM_MOUSEHWHEEL), g_seen[0].msg);
    // One notch is 120, so two to the left are -240. The high word is unsigned and reads 65296,
    // hence the cast to short.
    EXPECT_EQ(-240, static_cast<short>(HIWORD(g_seen[0].wparam)));
}

} // namespace

#include "platform/ui/core/cursor.h"
#include "platform/ui/theme/theme.h"

namespace {

// The inner block ends the driver's life before the last check, which then reads the setting
// without one.
TEST(WheelSettings, ThreeLinesAndCharactersUnlessTheDriverSetsThem) {
    UINT lines = 0, chars = 0;
    {
        ui::test::Driver drv;
        ASSERT_TRUE(SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
        ASSERT_TRUE(SystemParametersInfo(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0));
        EXPECT_EQ(3u, lines);
        EXPECT_EQ(3u, chars);
        // WHEEL_PAGESCROLL is not a count but the special value for a page per notch, and it has
        // to come back unchanged.
        drv.set_wheel_scroll(WHEEL_PAGESCROLL, 5);
        SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        SystemParametersInfo(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0);
        EXPECT_EQ(WHEEL_PAGESCROLL, lines);
        EXPECT_EQ(5u, chars);
        // Without a place to put the answer the call has to fail and not write.
        EXPECT_FALSE(SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, nullptr, 0));
    }
    SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    EXPECT_EQ(3u, lines); // the driver's end put it back
}

// Siblings are walked from top to bottom. The child created first is the upper one, so the order
// starts as a, b.
TEST(WindowNeighbours, GetWindowWalksTheParentsZOrder) {
    ui::test::Driver drv;
    register_controls();
    HWND top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    HWND a = CreateWindowEx(0, "Static", "", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
    HWND b = CreateWindowEx(0, "Static", "", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
    EXPECT_EQ(a, GetWindow(top, GW_CHILD));
    EXPECT_EQ(b, GetWindow(a, GW_HWNDNEXT));
    EXPECT_EQ(a, GetWindow(b, GW_HWNDPREV));
    EXPECT_EQ(nullptr, GetWindow(a, GW_HWNDPREV));
    EXPECT_EQ(nullptr, GetWindow(top, GW_HWNDNEXT)); // the only top-level window has none below it
    // Moves b above a, so the parent's first child changes from a to b.
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(b, GetWindow(top, GW_CHILD));
    EXPECT_NE(nullptr, LoadCursor(nullptr, IDC_SIZEALL));
    // The children a and b go with their parent.
    DestroyWindow(top);
}

} // namespace
