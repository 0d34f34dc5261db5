// The hit test before each mouse message, and the layer's move and size
// loop on a border-less pop-up that answers HTCAPTION for its client area
// and edge codes near its border, driven by the Driver's mouse.
#include "platform/ui/core/state.h"
#include "ui_test_support.h"

namespace ui_test {
namespace {

// The zone, in pixels from the border, that the test pop-up gives to its
// edges.
constexpr int zone = 4;

// Gives the hit code for a screen point packed in lparam. right and bottom are exclusive, so for
// the pop-up at {100, 100, 400, 300} the right zone is x from 396 to 399 and the bottom one y from
// 296 to 299. The corners are tested before the sides, or (398, 298) would answer HTRIGHT. A point
// in the left or the top zone alone counts as caption.
int popup_hit(HWND hwnd, LPARAM lparam) {
    RECT r;
    GetWindowRect(hwnd, &r);
    const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    const bool left = p.x < r.left + zone, right = p.x >= r.right - zone;
    const bool top = p.y < r.top + zone, bottom = p.y >= r.bottom - zone;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (top && left) return HTTOPLEFT;
    if (right) return HTRIGHT;
    if (bottom) return HTBOTTOM;
    return HTCAPTION;
}

// Sets up the pop-up and the mouse gestures of the tests. The pop-up's reaction answers the hit
// test and the size limits, and passes each proposed rectangle to on_step when a test has set one.
class SizeMove : public UiFixture {
protected:
    // A 300x200 pop-up at (100, 100) whose limits are 20x20 at the least;
    // on_step may change the proposed rectangle.
    HWND popup() {
        HWND w = make("popup", nullptr, WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300});
        react(w, [this](HWND hwnd, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
            if (msg == WM_NCHITTEST) return popup_hit(hwnd, lparam);
            if (msg == WM_GETMINMAXINFO) {
                reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{20, 20};
                return 0;
            }
            // on_step is looked up at each message, so a test can set it after popup() returns.
            // TRUE says that the message was handled; the rectangle may have been changed in
            // place.
            if ((msg == WM_MOVING || msg == WM_SIZING) && on_step) {
                on_step(hwnd, reinterpret_cast<RECT*>(lparam));
                return TRUE;
            }
            return std::nullopt;
        });
        driver.pump();
        g_seen.clear();
        return w;
    }

    // Presses at the screen point, moves by (dx, dy) in steps and, unless
    // told otherwise, releases there.
    void drag(POINT from, int dx, int dy, int steps, bool release = true) {
        // The press takes place where the pointer is, so the pointer has to be moved there first.
        driver.mouse_move(nullptr, from.x, from.y);
        driver.mouse_down();
        driver.pump();
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing makes the last step land on the full distance: 25 in 3
            // steps gives 8, 16 and 25. The pump after each move lets the loop take the steps one
            // by one.
            driver.mouse_move(nullptr, from.x + dx * i / steps, from.y + dy * i / steps);
            driver.pump();
        }
        if (release) {
            driver.mouse_up();
            driver.pump();
        }
    }

    // A click on the window of the bad-input cases that stands apart.
    void click_other() {
        g_seen.clear();
        driver.mouse_move(nullptr, 650, 650);
        driver.mouse_down();
        driver.mouse_up();
        driver.pump();
    }

    static RECT rect_of(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }

    std::function<void(HWND, RECT*)> on_step;
};

// The client mouse messages are in the set so that a trace shows it if the loop lets one through
// to the window.
const std::set<UINT> loop_messages{WM_ENTERSIZEMOVE, WM_MOVING,    WM_SIZING,   WM_EXITSIZEMOVE,
                                   WM_LBUTTONDOWN,   WM_LBUTTONUP, WM_MOUSEMOVE};

std::string name_of(UINT msg) {
    switch (msg) {
    case WM_ENTERSIZEMOVE:
        return "WM_ENTERSIZEMOVE";
    case WM_EXITSIZEMOVE:
        return "WM_EXITSIZEMOVE";
    case WM_MOVING:
        return "WM_MOVING";
    case WM_SIZING:
        return "WM_SIZING";
    default:
        return message_name(msg);
    }
}

std::vector<std::string> loop_trace() {
    std::vector<std::string> out;
    for (const seen_message& m : g_seen)
        if (loop_messages.count(m.msg)) out.push_back(name_of(m.msg));
    return out;
}

// 40 pixels in 4 steps propose left sides of 110, 120, 130 and 140. on_step only records each
// proposal and leaves it as it is, so the window ends where the last one says.
TEST_F(SizeMove, ADragOfTheClientAreaMovesTheWindowStepByStep) {
    HWND w = popup();
    std::vector<RECT> proposed;
    on_step = [&](HWND, RECT* r) { proposed.push_back(*r); };
    drag(POINT{250, 200}, 40, 0, 4);
    EXPECT_EQ((std::vector<std::string>{"WM_ENTERSIZEMOVE", "WM_MOVING", "WM_MOVING", "WM_MOVING",
                                        "WM_MOVING", "WM_EXITSIZEMOVE"}),
              loop_trace())
        << "the loop's mouse reaches the window as no client message";
    EXPECT_EQ((RECT{140, 100, 440, 300}), rect_of(w));
    ASSERT_EQ(4u, proposed.size());
    EXPECT_EQ((RECT{110, 100, 410, 300}), proposed[0]);
    EXPECT_EQ((RECT{140, 100, 440, 300}), proposed[3]);
    EXPECT_EQ(nullptr, GetCapture());
    for (const seen_message& m : g_seen) {
        if (m.msg == WM_NCHITTEST) EXPECT_EQ(MAKELPARAM(250, 200), m.lparam);
    }
    EXPECT_EQ(2, count(w, WM_NCHITTEST))
        << "the move there and the press; none while the loop holds the mouse";
}

TEST_F(SizeMove, TheWindowMayChangeWhereEachStepGoes) {
    HWND w = popup();
    // Snapped to the screen's left edge.
    on_step = [](HWND, RECT* r) {
        const LONG width = r->right - r->left;
        r->left = 0;
        r->right = width;
    };
    drag(POINT{250, 200}, 30, 25, 3);
    EXPECT_EQ((RECT{0, 125, 300, 325}), rect_of(w));
}

TEST_F(SizeMove, ADragOfTheCornerSizesWithinTheWindowsLimits) {
    HWND w = popup();
    std::vector<WPARAM> edges;
    // (398, 298) is 2 pixels inside both edges, so the press hits the corner. Each step takes 80
    // off the width: 220, 140, 60, then the limit of 20 twice, and WM_SIZING still comes for the
    // last two.
    drag(POINT{398, 298}, -400, -400, 5);
    for (const seen_message& m : g_seen)
        if (m.msg == WM_SIZING) edges.push_back(m.wparam);
    ASSERT_EQ(5u, edges.size());
    for (WPARAM e : edges)
        EXPECT_EQ(WMSZ_BOTTOMRIGHT, e);
    EXPECT_EQ((RECT{100, 100, 120, 120}), rect_of(w)) << "the top-left corner stays, the size stops at 20x20";
    EXPECT_EQ(0, count(w, WM_MOVING));

    // Growing from the top-left corner keeps the bottom-right.
    g_seen.clear();
    // The window now spans 100 to 120, so (101, 101) lies in the top-left zone and only left and
    // top follow, to 50 and 70.
    drag(POINT{101, 101}, -50, -30, 2);
    EXPECT_EQ((RECT{50, 70, 120, 120}), rect_of(w));
}

TEST_F(SizeMove, EscapePutsTheWindowBack) {
    HWND w = popup();
    drag(POINT{250, 200}, 60, 60, 3, false);
    EXPECT_EQ((RECT{160, 160, 460, 360}), rect_of(w));
    driver.key_down(VK_ESCAPE);
    driver.pump();
    EXPECT_EQ((RECT{100, 100, 400, 300}), rect_of(w));
    const std::vector<std::string> t = loop_trace();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ("WM_EXITSIZEMOVE", t.back());
    EXPECT_EQ(nullptr, GetCapture());
    // The rest of the gesture is an ordinary one again.
    driver.key_up(VK_ESCAPE);
    g_seen.clear();
    // The button was still held from the drag. With the loop over, a move over the caption is
    // reported as WM_NCMOUSEMOVE and moves nothing.
    driver.mouse_up();
    driver.mouse_move(nullptr, 250, 200);
    driver.pump();
    EXPECT_EQ(0, count(w, WM_MOVING));
    EXPECT_EQ(0, count(w, WM_EXITSIZEMOVE));
    EXPECT_EQ(1, count(w, WM_NCMOUSEMOVE));
}

// The thick frame is 4 pixels wide, so the sides of w take 100 to 103 and 296 to 299 across, and
// (296, 196) is the innermost point of the bottom-right corner. The thin border of plain is no
// sizing edge, so it answers HTBORDER.
TEST_F(SizeMove, AThickFramesDefaultHitTestNamesItsSides) {
    HWND w = make("framed", nullptr, WS_POPUP | WS_THICKFRAME | WS_VISIBLE, RECT{100, 100, 300, 200});
    HWND plain = make("plain", nullptr, WS_POPUP | WS_BORDER | WS_VISIBLE, RECT{400, 100, 500, 200});
    struct row {
        HWND hwnd;
        POINT p;
        LRESULT hit;
    } rows[] = {
        {w, {101, 150}, HTLEFT},     {w, {150, 150}, HTCLIENT},     {w, {298, 150}, HTRIGHT},
        {w, {150, 100}, HTTOP},      {w, {150, 199}, HTBOTTOM},     {w, {102, 102}, HTTOPLEFT},
        {w, {299, 100}, HTTOPRIGHT}, {w, {100, 197}, HTBOTTOMLEFT}, {w, {296, 196}, HTBOTTOMRIGHT},
        {w, {50, 50}, HTNOWHERE},    {plain, {400, 150}, HTBORDER}, {plain, {450, 150}, HTCLIENT},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.hit, SendMessage(r.hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.p.x, r.p.y)))
            << r.p.x << "," << r.p.y;

    // The layer's own frame sizes the window under the loop.
    driver.mouse_move(nullptr, 101, 150);
    // The whole gesture goes in ahead of a single pump. 20 pixels to the left take the left edge
    // from 100 to 80 and leave the right one.
    driver.mouse_down();
    driver.mouse_move(nullptr, 81, 150);
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ((RECT{80, 100, 300, 200}), rect_of(w));
}

TEST_F(SizeMove, SysCommandsRunTheSameLoop) {
    HWND w = popup();
    // The commands measure from where the pointer stands, so it is placed before the first one.
    driver.mouse_move(nullptr, 150, 150);
    driver.pump();
    // The low bits beside SC_SIZE carry the edge. SendMessage returns with the loop still running,
    // and the messages pumped later drive it, which is why the capture can be checked right after.
    SendMessage(w, WM_SYSCOMMAND, SC_SIZE | WMSZ_RIGHT, 0);
    EXPECT_EQ(w, GetCapture());
    driver.mouse_move(nullptr, 170, 170);
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ((RECT{100, 100, 420, 300}), rect_of(w)) << "only the right edge follows";
    // The pointer is at (170, 170) by now, so going to (160, 140) moves the window by (-10, -30).
    SendMessage(w, WM_SYSCOMMAND, SC_MOVE, 0);
    driver.mouse_move(nullptr, 160, 140);
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ((RECT{90, 70, 410, 270}), rect_of(w));
}

// Bad input: each ends in an ended loop, and the next click reaches another
// window.
TEST_F(SizeMove, AWindowDestroyedInTheLoopEndsIt) {
    HWND other = make("other", nullptr, WS_POPUP | WS_VISIBLE, RECT{600, 600, 700, 700});
    HWND w = popup();
    // Destroyed at the first step, with three moves and the release still to come for a window
    // that no longer exists.
    on_step = [](HWND hwnd, RECT*) { DestroyWindow(hwnd); };
    drag(POINT{250, 200}, 40, 0, 4);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(nullptr, GetCapture());
    click_other();
    EXPECT_EQ(1, count(other, WM_LBUTTONDOWN));
    EXPECT_EQ(1, count(other, WM_LBUTTONUP));
}

TEST_F(SizeMove, CaptionEverywhereIncludingTheScrollBarsMovesTheWindow) {
    HWND other = make("other", nullptr, WS_POPUP | WS_VISIBLE, RECT{600, 600, 700, 700});
    HWND w = make("barred", nullptr, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
    // The window answers HTCAPTION over the bar too, and that answer must win: the press starts a
    // move and does not scroll.
    detail::show_scroll_bars(w, false, true);
    react(w, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_NCHITTEST) return HTCAPTION;
        return std::nullopt;
    });
    driver.pump();
    drag(POINT{292, 150}, 10, 10, 2); // on the vertical bar
    EXPECT_EQ((RECT{110, 110, 310, 210}), rect_of(w));
    EXPECT_EQ(nullptr, GetCapture());
    click_other();
    EXPECT_EQ(1, count(other, WM_LBUTTONDOWN));
}

TEST_F(SizeMove, TakingTheCaptureAwayEndsTheLoop) {
    HWND other = make("other", nullptr, WS_POPUP | WS_VISIBLE, RECT{600, 600, 700, 700});
    HWND w = popup();
    drag(POINT{250, 200}, 10, 0, 1, false);
    g_seen.clear();
    SetCapture(other);
    EXPECT_EQ(1, count(w, WM_EXITSIZEMOVE)) << "at once, not at the next step";
    driver.mouse_move(nullptr, 300, 200);
    driver.mouse_up();
    driver.pump();
    // Unlike Escape, losing the capture keeps the place reached so far; the later move to x = 300
    // adds nothing.
    EXPECT_EQ((RECT{110, 100, 410, 300}), rect_of(w));
    EXPECT_EQ(1, count(w, WM_EXITSIZEMOVE));
    EXPECT_EQ(1, count(other, WM_LBUTTONUP)) << "the capture's window has the mouse";
    ReleaseCapture();
}

// Non-client parts other than the caption and the edges are the window's
// own: their messages carry the code, and a press there does nothing.
TEST_F(SizeMove, OtherCodesComeAsNonClientMessages) {
    HWND w = make("bordered", nullptr, WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
    react(w, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // HTBORDER is neither caption nor a sizing edge, so the press must start no loop and the
        // window stays where it is.
        if (msg == WM_NCHITTEST) return HTBORDER;
        return std::nullopt;
    });
    driver.pump();
    g_seen.clear();
    driver.mouse_move(nullptr, 150, 150);
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(0, count(w, WM_LBUTTONDOWN));
    EXPECT_EQ(0, count(w, WM_MOUSEMOVE));
    EXPECT_EQ(1, count(w, WM_NCLBUTTONDOWN));
    for (const seen_message& m : g_seen) {
        if (m.msg == WM_NCLBUTTONDOWN || m.msg == WM_NCMOUSEMOVE)
            EXPECT_EQ(static_cast<WPARAM>(HTBORDER), m.wparam);
    }
    EXPECT_EQ(0, count(w, WM_ENTERSIZEMOVE));
    EXPECT_EQ((RECT{100, 100, 300, 200}), rect_of(w));
}

} // namespace
} // namespace ui_test
