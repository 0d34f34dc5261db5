// Window kinds as a person meets them under openbox: a border-less pop-up
// moved and sized by the mouse under the layer's own loop, a topmost pop-up
// the manager keeps above, a pop-up that a click never activates and that
// stays off the task bar, a mirrored dialog that shows on the screen as
// a headless session paints it, and a dark title bar asked of the manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/input.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/theme/theme.h"

// Last: Xlib's macros (None, True, Status) would change the names above.
#include "platform/ui/backend/gtk/tests/window_manager.h"

using namespace ui;

namespace {

using desktop_test::active_window;
using desktop_test::atom;
using desktop_test::has_state;
using desktop_test::x_list;
using desktop_test::xdisplay;
using desktop_test::xdotool;

struct seen {
    HWND hwnd;
    UINT msg;
};
std::vector<seen> g_seen;
constexpr int zone = 6; // the pop-up's resize zone at its bottom-right corner

// What a test window's GWLP_USERDATA makes of it.
enum mode : LONG_PTR {
    plain = 0,          // the default hit test
    dragged,            // HTCAPTION in its client area, HTBOTTOMRIGHT in its corner zone
    caption_everywhere, // HTCAPTION wherever asked, its scroll bars too
    gone_in_a_step,     // dragged, and destroys itself at its first WM_MOVING
    held_in_place,      // dragged, and keeps its place at each WM_MOVING
};
RECT g_proposed{}; // the rectangle of the last WM_MOVING

// Paints its client area the face colour, and answers the hit test and the
// loop's steps as its mode says.
LRESULT kinds_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    g_seen.push_back({hwnd, msg});
    const LONG_PTR how = GetWindowLongPtr(hwnd, GWLP_USERDATA);
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    if (msg == WM_NCHITTEST && how == caption_everywhere) return HTCAPTION;
    if (msg == WM_NCHITTEST && how != plain) {
        RECT r;
        GetWindowRect(hwnd, &r);
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        return x >= r.right - zone && y >= r.bottom - zone ? HTBOTTOMRIGHT : HTCAPTION;
    }
    if (msg == WM_MOVING) {
        RECT* r = reinterpret_cast<RECT*>(lparam);
        g_proposed = *r;
        if (how == gone_in_a_step) {
            DestroyWindow(hwnd);
            return TRUE;
        }
        if (how == held_in_place) {
            GetWindowRect(hwnd, r); // the loop's rectangles are the screen's
            return TRUE;
        }
    }
    if (msg == WM_GETMINMAXINFO) {
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{20, 20};
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// A text property of the window (UTF8_STRING); empty when absent.
std::string x_text(Window w, const char* property) {
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(xdisplay(), w, atom(property), 0, 1024, False, atom("UTF8_STRING"), &actual,
                           &format, &n, &after, &data) == Success &&
        data)
        out.assign(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
    return out;
}

// Where the window stands in the manager's stacking list (bottom first);
// -1 when not listed. A managed window is listed by its own X window.
int stacking_place(Window w) {
    const std::vector<unsigned long> list =
        x_list(DefaultRootWindow(xdisplay()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    auto it = std::find(list.begin(), list.end(), w);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Where the window's top ancestor below the root stands among the root's
// children, bottom first (the X server's own stacking); -1 when not found.
int x_stacking_place(Window w) {
    Display* d = xdisplay();
    const Window root_window = DefaultRootWindow(d);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // Up to the child of the root that holds it (a manager's frame).
    for (Window at = w; at;) {
        if (!XQueryTree(d, at, &root, &parent, &children, &n)) return -1;
        if (children) XFree(children);
        if (parent == root_window) {
            w = at;
            break;
        }
        at = parent;
    }
    if (!XQueryTree(d, root_window, &root, &parent, &children, &n)) return -1;
    int place = -1;
    for (unsigned int i = 0; i < n; ++i)
        if (children[i] == w) place = static_cast<int>(i);
    if (children) XFree(children);
    return place;
}

int count(HWND w, UINT msg) {
    int n = 0;
    for (const seen& s : g_seen)
        n += s.hwnd == w && s.msg == msg;
    return n;
}

std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A window of another X client (the test's own connection to the server),
// put where it is asked outside any manager, that tells whether a button
// press reached it.
class foreign_window {
public:
    foreign_window(int x, int y, int width, int height) {
        Display* d = xdisplay();
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = ButtonPressMask;
        a.background_pixel = BlackPixel(d, DefaultScreen(d));
        w_ = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
        XMapRaised(d, w_);
        XFlush(d);
    }
    ~foreign_window() {
        XDestroyWindow(xdisplay(), w_);
        XFlush(xdisplay());
    }
    foreign_window(const foreign_window&) = delete;
    foreign_window& operator=(const foreign_window&) = delete;

    bool shown() const {
        return desktop_test::pump_until([&] {
            XWindowAttributes a{};
            XGetWindowAttributes(xdisplay(), w_, &a);
            return a.map_state == IsViewable;
        });
    }
    // Whether a press reached it since last asked.
    bool pressed() const {
        XSync(xdisplay(), False);
        XEvent e;
        bool any = false;
        while (XCheckTypedWindowEvent(xdisplay(), w_, ButtonPress, &e))
            any = true;
        return any;
    }

private:
    Window w_ = 0;
};

// What another client is told when it asks for the pointer now: GrabSuccess
// (and it lets go at once) or AlreadyGrabbed while someone holds it.
int foreign_grab() {
    Display* d = xdisplay();
    const int answer = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, 0, 0, CurrentTime);
    if (answer == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return answer;
}

// The pointer is free once nobody holds it, and the next click lands on
// the foreign window.
void next_click_reaches(const foreign_window& other, const std::string& at) {
    EXPECT_TRUE(desktop_test::pump_until([] { return foreign_grab() == GrabSuccess; }))
        << "a hold on the pointer outlived the loop";
    other.pressed();
    xdotool("mousemove " + at + " click 1");
    EXPECT_TRUE(desktop_test::pump_until([&] { return other.pressed(); })) << "the click did not reach it";
}

pid_t g_wm = -1;

class WindowKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(g_wm); }

    void SetUp() override {
        ASSERT_TRUE(xdisplay()) << "no X server";
        ASSERT_TRUE(desktop_test::manager_runs()) << "openbox did not start";
        desktop_test::start(kinds_proc, "WindowKindsTest");
        g_seen.clear();
    }
    void TearDown() override {
        for (HWND w : made_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        desktop_test::pump_until([] { return false; }, 0);
    }

    HWND make(DWORD style, DWORD ex_style, RECT r, int show = SW_SHOW) {
        HWND w = CreateWindowEx(ex_style, "WindowKindsTest", "kinds", style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, w);
        ShowWindow(w, show);
        made_.push_back(w);
        return w;
    }

    // Waits until the X server has the window mapped at the layer's place.
    static bool shown_where_the_layer_has_it(HWND w) {
        std::string last;
        return desktop_test::pump_until([&] {
                   const Window x = gtk::native_window(w);
                   if (!x) return false;
                   XWindowAttributes a{};
                   XGetWindowAttributes(xdisplay(), x, &a);
                   RECT r;
                   GetWindowRect(w, &r);
                   last = text(desktop_test::x_content(x)) + " against " + text(r);
                   return a.map_state == IsViewable && desktop_test::x_content(x) == r;
               }) ||
               (ADD_FAILURE() << last, false);
    }

    // Waits until the manager has framed a captioned window and the X
    // server shows it, so that a click there lands on it.
    static bool framed_and_shown(HWND w) {
        return desktop_test::pump_until([&] {
                   const Window x = gtk::native_window(w);
                   if (!x) return false;
                   XWindowAttributes a{};
                   XGetWindowAttributes(xdisplay(), x, &a);
                   return a.map_state == IsViewable && desktop_test::manager_extents(x).top > 0;
               }) ||
               (ADD_FAILURE() << "not framed", false);
    }

    platform::message_loop loop;
    std::vector<HWND> made_;
};

} // namespace

TEST_F(WindowKinds, ABorderlessPopupMovesAndGrowsByTheMouseUnderTheLayersLoop) {
    HWND pop = make(WS_POPUP, 0, RECT{300, 300, 600, 500});
    SetWindowLongPtr(pop, GWLP_USERDATA, dragged);
    ASSERT_TRUE(shown_where_the_layer_has_it(pop));
    const Window x = gtk::native_window(pop);

    // Dragged by its client area, 40 px right and 20 down in four steps.
    xdotool("mousemove 450 400");
    desktop_test::pump_until([] { return false; }, 0);
    xdotool("mousedown 1");
    for (int i = 1; i <= 4; ++i) {
        xdotool("mousemove " + std::to_string(450 + 10 * i) + " " + std::to_string(400 + 5 * i));
        desktop_test::pump_until([&] { return count(pop, WM_MOVING) >= i; }, 5);
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_EXITSIZEMOVE) == 1; }));
    EXPECT_EQ(1, count(pop, WM_ENTERSIZEMOVE));
    EXPECT_EQ(4, count(pop, WM_MOVING)) << "one step each pointer move";
    EXPECT_TRUE(desktop_test::pump_until([&] {
        return desktop_test::x_content(x) == RECT{340, 320, 640, 520};
    })) << text(desktop_test::x_content(x));

    // Dragged by its bottom-right zone, it grows.
    g_seen.clear();
    xdotool("mousemove 637 517");
    desktop_test::pump_until([] { return false; }, 0);
    xdotool("mousedown 1");
    for (int i = 1; i <= 3; ++i) {
        xdotool("mousemove " + std::to_string(637 + 20 * i) + " " + std::to_string(517 + 10 * i));
        desktop_test::pump_until([&] { return count(pop, WM_SIZING) >= i; }, 5);
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_EXITSIZEMOVE) == 1; }));
    EXPECT_EQ(3, count(pop, WM_SIZING));
    EXPECT_EQ(0, count(pop, WM_MOVING));
    EXPECT_TRUE(desktop_test::pump_until([&] {
        return desktop_test::x_content(x) == RECT{340, 320, 700, 550};
    })) << text(desktop_test::x_content(x));

    // The loop let go of the pointer: a click elsewhere reaches another
    // window.
    HWND other = make(WS_POPUP, 0, RECT{900, 300, 1000, 400});
    ASSERT_TRUE(shown_where_the_layer_has_it(other));
    g_seen.clear();
    xdotool("mousemove 950 350 click 1");
    EXPECT_TRUE(desktop_test::pump_until([&] { return count(other, WM_LBUTTONUP) == 1; }));
    EXPECT_EQ(0, count(pop, WM_NCLBUTTONDOWN));
}

TEST_F(WindowKinds, AMoveLoopWhoseWindowGoesInAStepEndsAndLeavesThePointerFree) {
    foreign_window other(1300, 700, 200, 200);
    ASSERT_TRUE(other.shown());
    HWND witness = make(WS_POPUP, 0, RECT{900, 300, 1000, 400});
    ASSERT_TRUE(shown_where_the_layer_has_it(witness));
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child ? "a child's loop" : "a pop-up's loop");
        HWND pop = make(WS_POPUP, 0, RECT{300, 300, 600, 500});
        HWND mover = child ? CreateWindowEx(0, "WindowKindsTest", "child", WS_CHILD | WS_VISIBLE, 50, 50, 200,
                                            100, pop, nullptr, nullptr, nullptr)
                           : pop;
        SetWindowLongPtr(mover, GWLP_USERDATA, gone_in_a_step);
        ASSERT_TRUE(shown_where_the_layer_has_it(pop));
        g_seen.clear();
        xdotool("mousemove 400 400");
        desktop_test::pump_until([] { return false; }, 0);
        xdotool("mousedown 1");
        xdotool("mousemove 420 410");
        ASSERT_TRUE(desktop_test::pump_until([&] { return !IsWindow(mover); }));
        EXPECT_EQ(nullptr, GetCapture());
        // More steps and the release, with nobody left to hear them.
        xdotool("mousemove 440 420");
        xdotool("mouseup 1");
        next_click_reaches(other, "1400 800");
        // Whatever the server still had for the program comes before this.
        const int witnessed = count(witness, WM_LBUTTONUP);
        xdotool("mousemove 950 350 click 1");
        EXPECT_TRUE(desktop_test::pump_until([&] { return count(witness, WM_LBUTTONUP) == witnessed + 1; }));
        if (child) {
            // The pop-up that held the child still takes clicks.
            const int before = count(pop, WM_LBUTTONDOWN);
            xdotool("mousemove 500 480 click 1");
            EXPECT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_LBUTTONDOWN) == before + 1; }));
        }
        EXPECT_EQ(1, count(mover, WM_MOVING));
        const auto last =
            std::find_if(g_seen.rbegin(), g_seen.rend(), [&](const seen& s) { return s.hwnd == mover; });
        ASSERT_NE(last, g_seen.rend());
        EXPECT_EQ(WM_NCDESTROY, last->msg) << "a message reached the window after it went";
    }
}

TEST_F(WindowKinds, AWindowAnsweringCaptionOnItsScrollBarsMovesByThemAndLetsGoAtTheRelease) {
    foreign_window other(1300, 700, 200, 200);
    ASSERT_TRUE(other.shown());
    HWND pop = make(WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, RECT{300, 300, 600, 500});
    SetWindowLongPtr(pop, GWLP_USERDATA, caption_everywhere);
    register_controls(); // the window's own bars
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = 99;
    si.nPage = 10;
    SetScrollInfo(pop, SB_VERT, &si, TRUE);
    SetScrollInfo(pop, SB_HORZ, &si, TRUE);
    ASSERT_TRUE(shown_where_the_layer_has_it(pop));
    const Window x = gtk::native_window(pop);
    // The points pressed are on its bars by the default hit test.
    ASSERT_EQ(HTVSCROLL, DefWindowProc(pop, WM_NCHITTEST, 0, MAKELPARAM(597, 350)));
    ASSERT_EQ(HTHSCROLL, DefWindowProc(pop, WM_NCHITTEST, 0, MAKELPARAM(400, 497)));

    // Dragged by its vertical bar, 30 px right and down in three steps.
    g_seen.clear();
    xdotool("mousemove 597 350");
    desktop_test::pump_until([] { return false; }, 0);
    xdotool("mousedown 1");
    for (int i = 1; i <= 3; ++i) {
        xdotool("mousemove " + std::to_string(597 + 10 * i) + " " + std::to_string(350 + 10 * i));
        desktop_test::pump_until([&] { return count(pop, WM_MOVING) >= i; }, 5);
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_EXITSIZEMOVE) == 1; }));
    EXPECT_EQ(1, count(pop, WM_ENTERSIZEMOVE));
    EXPECT_EQ(3, count(pop, WM_MOVING));
    EXPECT_EQ(0, count(pop, WM_VSCROLL)) << "the bar took the press";
    EXPECT_TRUE(desktop_test::pump_until([&] {
        return desktop_test::x_content(x) == RECT{330, 330, 630, 530};
    })) << text(desktop_test::x_content(x));

    // A click on its horizontal bar starts the loop and its release ends it.
    g_seen.clear();
    xdotool("mousemove 430 527 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_EXITSIZEMOVE) == 1; }));
    EXPECT_EQ(1, count(pop, WM_ENTERSIZEMOVE));
    EXPECT_EQ(0, count(pop, WM_MOVING));
    EXPECT_EQ(0, count(pop, WM_HSCROLL));
    EXPECT_EQ(desktop_test::x_content(x), (RECT{330, 330, 630, 530}));
    next_click_reaches(other, "1400 800");
}

TEST_F(WindowKinds, TheLoopHoldsThePointerForItsLength) {
    foreign_window other(1300, 700, 200, 200);
    ASSERT_TRUE(other.shown());
    HWND pop = make(WS_POPUP, 0, RECT{300, 300, 600, 500});
    SetWindowLongPtr(pop, GWLP_USERDATA, held_in_place);
    ASSERT_TRUE(shown_where_the_layer_has_it(pop));
    const Window x = gtk::native_window(pop);
    // A step to the foreign window, 950 right and 400 down of the press.
    const RECT there{1250, 700, 1550, 900};

    // Dragged with the button held: another client cannot take the pointer,
    // and a step far outside the window (which keeps its place) reaches the
    // loop, not the window under it.
    g_seen.clear();
    xdotool("mousemove 450 400");
    desktop_test::pump_until([] { return false; }, 0);
    xdotool("mousedown 1");
    xdotool("mousemove 460 405");
    ASSERT_TRUE(desktop_test::pump_until([&] {
        return g_proposed == RECT{310, 305, 610, 505};
    })) << text(g_proposed);
    EXPECT_EQ(AlreadyGrabbed, foreign_grab());
    xdotool("mousemove 1400 800");
    EXPECT_TRUE(desktop_test::pump_until([&] { return g_proposed == there; })) << text(g_proposed);
    xdotool("mouseup 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_EXITSIZEMOVE) == 1; }));
    EXPECT_FALSE(other.pressed());
    EXPECT_EQ(desktop_test::x_content(x), (RECT{300, 300, 600, 500}));
    next_click_reaches(other, "1400 800");

    // Started by the window's move command with no button held, only the
    // loop's own hold brings it the pointer; the click that ends the loop is
    // the loop's.
    g_seen.clear();
    g_proposed = RECT{};
    xdotool("mousemove 450 400");
    // The loop starts from where the program last saw the pointer.
    ASSERT_TRUE(desktop_test::pump_until([] {
        POINT p;
        return GetCursorPos(&p) && p.x == 450 && p.y == 400;
    }));
    SendMessage(pop, WM_SYSCOMMAND, SC_MOVE, 0);
    ASSERT_EQ(1, count(pop, WM_ENTERSIZEMOVE));
    EXPECT_EQ(AlreadyGrabbed, foreign_grab());
    xdotool("mousemove 1400 800");
    EXPECT_TRUE(desktop_test::pump_until([&] { return g_proposed == there; })) << text(g_proposed);
    xdotool("click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_EXITSIZEMOVE) == 1; }));
    EXPECT_FALSE(other.pressed()) << "the click that ended the loop went past it";
    next_click_reaches(other, "1400 800");
}

TEST_F(WindowKinds, AFramedWindowMovesAndSizesByTheManagersFrameWithoutTheLayersLoop) {
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{200, 200, 600, 500});
    ASSERT_TRUE(framed_and_shown(main));
    const Window x = gtk::native_window(main);
    const RECT e = desktop_test::manager_extents(x);
    const RECT c = desktop_test::x_content(x);
    auto drag = [&](int from_x, int from_y, int dx, int dy) {
        xdotool("mousemove " + std::to_string(from_x) + " " + std::to_string(from_y));
        desktop_test::pump_until([] { return false; }, 0);
        xdotool("mousedown 1");
        for (int i = 1; i <= 5; ++i) {
            xdotool("mousemove " + std::to_string(from_x + dx * i / 5) + " " +
                    std::to_string(from_y + dy * i / 5));
            desktop_test::pump_until([] { return false; }, 0);
        }
        xdotool("mouseup 1");
    };

    // By its title bar, away from the manager's buttons.
    g_seen.clear();
    drag(c.left + 80, c.top - e.top / 2, 100, 60);
    const RECT moved{c.left + 100, c.top + 60, c.right + 100, c.bottom + 60};
    EXPECT_TRUE(desktop_test::pump_until([&] { return desktop_test::x_content(x) == moved; }))
        << text(desktop_test::x_content(x));
    RECT r{};
    EXPECT_TRUE(desktop_test::pump_until([&] {
        GetWindowRect(main, &r);
        return r ==
               RECT{moved.left - e.left, moved.top - e.top, moved.right + e.right, moved.bottom + e.bottom};
    })) << text(r);
    EXPECT_GE(count(main, WM_MOVE), 1);
    EXPECT_EQ(0, count(main, WM_ENTERSIZEMOVE) + count(main, WM_MOVING) + count(main, WM_EXITSIZEMOVE));

    // By the grip at its bottom-right corner.
    g_seen.clear();
    drag(moved.right + e.right - 3, moved.bottom + e.bottom - 2, 60, 40);
    const RECT grown{moved.left, moved.top, moved.right + 60, moved.bottom + 40};
    EXPECT_TRUE(desktop_test::pump_until([&] { return desktop_test::x_content(x) == grown; }))
        << text(desktop_test::x_content(x));
    EXPECT_TRUE(desktop_test::pump_until([&] {
        GetClientRect(main, &r);
        return r == RECT{0, 0, grown.right - grown.left, grown.bottom - grown.top};
    })) << text(r);
    EXPECT_GE(count(main, WM_SIZE), 1);
    EXPECT_EQ(0, count(main, WM_ENTERSIZEMOVE) + count(main, WM_SIZING) + count(main, WM_EXITSIZEMOVE));
    EXPECT_TRUE(desktop_test::pump_until([] { return foreign_grab() == GrabSuccess; }));
}

TEST_F(WindowKinds, ATopmostPopupStaysAboveAWindowActivatedAfterIt) {
    HWND top = make(WS_POPUP, WS_EX_TOPMOST, RECT{100, 100, 300, 200});
    ASSERT_TRUE(shown_where_the_layer_has_it(top));
    const Window xt = gtk::native_window(top);
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xt, "_NET_WM_STATE_ABOVE"); }));
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{150, 120, 550, 420});
    ASSERT_TRUE(framed_and_shown(main));
    // The other window is activated from outside, by a click on it.
    xdotool("mousemove 450 350 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }));
    // The manager lists a framed window by its own X window's frame parent:
    // its client is what the list names.
    const Window xm = gtk::native_window(main);
    ASSERT_TRUE(desktop_test::pump_until([&] { return stacking_place(xm) >= 0 && stacking_place(xt) >= 0; }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return stacking_place(xt) > stacking_place(xm); }))
        << stacking_place(xt) << " " << stacking_place(xm);
    EXPECT_TRUE(has_state(xt, "_NET_WM_STATE_ABOVE"));

    // HWND_NOTOPMOST takes the state away.
    SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(desktop_test::pump_until([&] { return !has_state(xt, "_NET_WM_STATE_ABOVE"); }));
}

// Another program's window the manager puts over a window of the layer
// takes the activation; the layer's window activated again comes back on
// top of the manager's stacking, though the layer's own order of its
// windows never changed.
TEST_F(WindowKinds, AWindowActivatedAgainComesBackOverAnotherProgramsWindow) {
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{100, 100, 500, 400});
    ASSERT_TRUE(framed_and_shown(main));
    xdotool("mousemove 300 300 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }, 60));
    const Window xm = gtk::native_window(main);

    // A managed window of another client (the test's own connection).
    Display* d = xdisplay();
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window other = XCreateWindow(d, DefaultRootWindow(d), 50, 50, 600, 500, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel, &a);
    XStoreName(d, other, "another program");
    XMapWindow(d, other);
    XFlush(d);
    ASSERT_TRUE(desktop_test::pump_until(
        [&] { return stacking_place(other) >= 0 && stacking_place(other) > stacking_place(xm); }, 60))
        << stacking_place(other) << " " << stacking_place(xm);
    // Its click takes the activation from the layer.
    xdotool("mousemove 620 520 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == nullptr; }, 60));

    SetForegroundWindow(main);
    EXPECT_TRUE(desktop_test::pump_until([&] { return stacking_place(xm) > stacking_place(other); }, 60))
        << stacking_place(xm) << " " << stacking_place(other);
    XDestroyWindow(d, other);
    XFlush(d);
}

TEST_F(WindowKinds, APopupMadeTopmostAfterItShowsStaysAboveAWindowActivatedAfterIt) {
    HWND tip = make(WS_POPUP, 0, RECT{120, 110, 320, 160});
    ASSERT_TRUE(shown_where_the_layer_has_it(tip));
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{100, 100, 500, 400});
    ASSERT_TRUE(framed_and_shown(main));
    xdotool("mousemove 400 350 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }));
    const Window xt = gtk::native_window(tip), xm = gtk::native_window(main);
    EXPECT_TRUE(desktop_test::pump_until([&] { return x_stacking_place(xt) > x_stacking_place(xm); }))
        << x_stacking_place(xt) << " " << x_stacking_place(xm);
}

TEST_F(WindowKinds, ANoActivateToolPopupTakesNoActivationAndNoTaskBarEntry) {
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{100, 100, 500, 400});
    ASSERT_TRUE(framed_and_shown(main));
    xdotool("mousemove 300 300 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }));
    ASSERT_TRUE(desktop_test::pump_until([&] { return active_window() != 0; }));
    const Window had = active_window();

    HWND pop =
        make(WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, RECT{700, 200, 900, 300}, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(shown_where_the_layer_has_it(pop));
    const Window xp = gtk::native_window(pop);
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xp, "_NET_WM_STATE_SKIP_TASKBAR"); }));
    EXPECT_EQ(had, active_window()) << "mapping it gave it nothing";
    g_seen.clear();
    xdotool("mousemove 800 250 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return count(pop, WM_LBUTTONUP) == 1; }));
    // Give the manager the time it takes to move the activation, if it were to.
    desktop_test::pump_until([] { return false; }, 1);
    EXPECT_EQ(had, active_window());
    EXPECT_EQ(main, GetActiveWindow());
    EXPECT_EQ(0, count(pop, WM_ACTIVATE));
}

namespace {

enum : int { kMirroredDialog = 190 };

constexpr DialogItem kMirroredItems[] = {
    {IDOK, "Button", "OK", 7, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 7, 25, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {100, "Static", "Name:", 70, 9, 60, 8, WS_VISIBLE | SS_LEFT},
    {101, "Button", "Remember", 70, 27, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
};
constexpr DialogTemplate kMirroredTemplate{.id = kMirroredDialog,
                                           .cx = 200,
                                           .cy = 100,
                                           .style = WS_POPUP | DS_SETFONT,
                                           .ex_style = WS_EX_LAYOUTRTL,
                                           .caption = "Mirrored",
                                           .font = "MS Shell Dlg",
                                           .point_size = 8,
                                           .items = kMirroredItems};

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

INT_PTR quiet_dialog(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

void pump_all() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The dialog's pixels (a border-less pop-up: its window is its client area).
bool pixels_of(HWND dialog, backing_store& out) {
    std::shared_ptr<backing_store> store = detail::state().backend().store(dialog);
    if (!store) return false;
    out = *store;
    return true;
}

} // namespace

TEST_F(WindowKinds, AMirroredDialogOnTheScreenIsItsHeadlessPicture) {
    static const bool registered = register_dialog(module(), &kMirroredTemplate);
    ASSERT_TRUE(registered);
    register_controls();
    // Painted by a headless session on a thread of its own.
    backing_store headless;
    std::thread([&] {
        platform::message_loop loop;
        detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(0));
        HWND d = CreateDialogParam(module(), kMirroredDialog, nullptr, quiet_dialog, 0);
        ShowWindow(d, SW_SHOW);
        pump_all();
        pixels_of(d, headless);
        DestroyWindow(d);
        pump_all();
    }).join();
    ASSERT_GT(headless.width, 0);

    HWND dialog = CreateDialogParam(module(), kMirroredDialog, nullptr, quiet_dialog, 0);
    ASSERT_NE(nullptr, dialog);
    made_.push_back(dialog);
    SetWindowPos(dialog, nullptr, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(shown_where_the_layer_has_it(dialog));
    backing_store painted;
    // Once the screen shows what the layer painted.
    RECT r;
    GetWindowRect(dialog, &r);
    ASSERT_TRUE(desktop_test::pump_until([&] {
        return pixels_of(dialog, painted) &&
               screen_pixels_differing(r.left, r.top, painted.width, painted.height, painted.pixels.data()) ==
                   0;
    }));
    backing_store screen;
    screen.width = painted.width;
    screen.height = painted.height;
    ASSERT_TRUE(screen_pixels_read(r.left, r.top, screen.width, screen.height, screen.pixels));

    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("mirrored-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string on_screen = (dir / "screen.png").string(), alone = (dir / "headless.png").string();
    ASSERT_TRUE(detail::write_png(screen, on_screen.c_str()));
    ASSERT_TRUE(detail::write_png(headless, alone.c_str()));
    // compare prints the number of differing pixels on its error output.
    EXPECT_EQ("0",
              desktop_test::output_of("compare -metric AE '" + on_screen + "' '" + alone + "' null: 2>&1"));
    std::filesystem::remove_all(dir);
}

namespace {

// A menu of three columns, the last after a bar.
HMENU column_menu() {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1, "A long item of the first column");
    AppendMenu(menu, MF_STRING, 2, "Two");
    AppendMenu(menu, MF_STRING | MF_MENUBREAK, 3, "Three");
    AppendMenu(menu, MF_STRING | MF_MENUBARBREAK, 4, "Four, past a bar");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, 5, "Five");
    return menu;
}

} // namespace

// A menu in columns shows on the screen as a headless session paints it:
// the columns side by side and the bar between them.
TEST_F(WindowKinds, AMenuInColumnsOnTheScreenIsItsHeadlessPicture) {
    register_controls();
    backing_store headless;
    std::thread([&] {
        platform::message_loop loop;
        detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(0));
        HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
        HMENU menu = column_menu();
        detail::set_menu_idle_hook([&](HMENU shown) {
            const auto open = detail::open_menus();
            if (!open.empty()) pixels_of(open.front().second, headless);
            detail::choose_shown_item(shown, 1);
        });
        TrackPopupMenu(menu, TPM_RETURNCMD, 300, 200, 0, owner, nullptr);
        detail::set_menu_idle_hook(nullptr);
        DestroyMenu(menu);
        DestroyWindow(owner);
        pump_all();
    }).join();
    ASSERT_GT(headless.width, 0);

    HWND owner = make(WS_POPUP, 0, RECT{100, 100, 200, 200});
    ASSERT_TRUE(shown_where_the_layer_has_it(owner));
    HMENU menu = column_menu();
    // Once the menu shows, the screen is awaited until it shows what the
    // layer painted, then read, and the second item chosen.
    backing_store screen;
    bool matched = false;
    detail::set_menu_idle_hook([&](HMENU shown) {
        const auto open = detail::open_menus();
        if (open.empty()) return;
        const HWND w = open.front().second;
        RECT r;
        GetWindowRect(w, &r);
        backing_store painted;
        matched = desktop_test::pump_until([&] {
            return detail::open_menus().size() == 1 && pixels_of(w, painted) &&
                   screen_pixels_differing(r.left, r.top, painted.width, painted.height,
                                           painted.pixels.data()) == 0;
        });
        screen.width = painted.width;
        screen.height = painted.height;
        if (matched) screen_pixels_read(r.left, r.top, screen.width, screen.height, screen.pixels);
        detail::choose_shown_item(shown, 1);
    });
    const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 300, 200, 0, owner, nullptr);
    detail::set_menu_idle_hook(nullptr);
    DestroyMenu(menu);
    EXPECT_EQ(chosen, 2);
    ASSERT_TRUE(matched) << "the screen never showed the menu as painted";

    // Kept beside the test program's build folder, the demonstration of the case.
    const std::filesystem::path dir = std::filesystem::current_path() / "test-output";
    std::filesystem::create_directories(dir);
    const std::string on_screen = (dir / "MenuColumns.screen.png").string(),
                      alone = (dir / "MenuColumns.headless.png").string();
    ASSERT_TRUE(detail::write_png(screen, on_screen.c_str()));
    ASSERT_TRUE(detail::write_png(headless, alone.c_str()));
    EXPECT_EQ("0",
              desktop_test::output_of("compare -metric AE '" + on_screen + "' '" + alone + "' null: 2>&1"));
}

TEST_F(WindowKinds, ADarkTitleBarAsksTheManagerForTheDarkFrameVariant) {
    // Made dark before it first shows, and after.
    HWND early = CreateWindowEx(0, "WindowKindsTest", "early", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    made_.push_back(early);
    const BOOL on = TRUE, off = FALSE;
    ASSERT_EQ(DwmSetWindowAttribute(early, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &on, sizeof on), S_OK);
    ShowWindow(early, SW_SHOW);
    ASSERT_TRUE(framed_and_shown(early));
    const Window xe = gtk::native_window(early);
    EXPECT_TRUE(desktop_test::pump_until([&] { return x_text(xe, "_GTK_THEME_VARIANT") == "dark"; }))
        << x_text(xe, "_GTK_THEME_VARIANT");

    HWND late = make(WS_OVERLAPPEDWINDOW, 0, RECT{500, 100, 800, 300});
    ASSERT_TRUE(framed_and_shown(late));
    const Window xl = gtk::native_window(late);
    EXPECT_EQ(x_text(xl, "_GTK_THEME_VARIANT"), "");
    ASSERT_EQ(DwmSetWindowAttribute(late, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &on, sizeof on), S_OK);
    EXPECT_TRUE(desktop_test::pump_until([&] { return x_text(xl, "_GTK_THEME_VARIANT") == "dark"; }));
    ASSERT_EQ(DwmSetWindowAttribute(late, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &off, sizeof off), S_OK);
    EXPECT_TRUE(desktop_test::pump_until([&] { return x_text(xl, "_GTK_THEME_VARIANT").empty(); }));
}

// What xprop, from outside the program, reads of the window's hints:
// whether the urgency bit is set.
bool urgent_by_xprop(Window w) {
    const std::string hints = desktop_test::output_of("xprop -id " + std::to_string(w) + " WM_HINTS");
    return hints.find("urgency hint bit is set") != std::string::npos;
}

// The window system draws the captions: a flashed one is the urgency hint,
// set while flashed and cleared when given back, and openbox, which draws
// its attention, marks a window that has not the focus as demanding it.
TEST_F(WindowKinds, AFlashedCaptionIsTheUrgencyHintWhileFlashed) {
    // Flashed before it first shows.
    HWND early = CreateWindowEx(0, "WindowKindsTest", "early", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    made_.push_back(early);
    EXPECT_EQ(FlashWindow(early, TRUE), FALSE);
    ShowWindow(early, SW_SHOW);
    ASSERT_TRUE(framed_and_shown(early));
    const Window xe = gtk::native_window(early);
    EXPECT_TRUE(desktop_test::pump_until([&] { return urgent_by_xprop(xe); }))
        << desktop_test::output_of("xprop -id " + std::to_string(xe) + " WM_HINTS");
    EXPECT_EQ(FlashWindow(early, FALSE), TRUE);
    EXPECT_TRUE(desktop_test::pump_until([&] { return !urgent_by_xprop(xe); }));

    // Flashed from a child while another window has the focus, and turned
    // back by a second flash.
    HWND late = make(WS_OVERLAPPEDWINDOW, 0, RECT{500, 100, 800, 300});
    ASSERT_TRUE(framed_and_shown(late));
    HWND child = CreateWindowEx(0, "WindowKindsTest", "child", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, late,
                                nullptr, nullptr, nullptr);
    const Window xl = gtk::native_window(late);
    EXPECT_FALSE(urgent_by_xprop(xl));
    // A click gives the first window the focus, as a person does.
    RECT first;
    GetWindowRect(early, &first);
    xdotool("mousemove " + std::to_string((first.left + first.right) / 2) + " " +
            std::to_string((first.top + first.bottom) / 2) + " click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return active_window() == xe; })) << "the focus stayed away";
    FlashWindow(child, TRUE);
    EXPECT_TRUE(desktop_test::pump_until([&] { return urgent_by_xprop(xl); }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(xl, "_NET_WM_STATE_DEMANDS_ATTENTION"); }));
    EXPECT_FALSE(urgent_by_xprop(xe));
    FlashWindow(late, TRUE);
    EXPECT_TRUE(desktop_test::pump_until([&] { return !urgent_by_xprop(xl); }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return !has_state(xl, "_NET_WM_STATE_DEMANDS_ATTENTION"); }));
}

namespace {

// The same kinds on a server where no window manager runs: nothing reads
// the manager's hints, and the X server stacks the windows as the layer
// does.
class KindsWithoutManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xdisplay()) << "no X server";
        ASSERT_FALSE(desktop_test::manager_runs()) << "a window manager runs";
        desktop_test::start(kinds_proc, "KindsAloneTest");
        g_seen.clear();
    }
    void TearDown() override {
        for (HWND w : made_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        desktop_test::pump_until([] { return false; }, 0);
    }

    HWND make(DWORD style, DWORD ex_style, RECT r, int show = SW_SHOW) {
        HWND w = CreateWindowEx(ex_style, "KindsAloneTest", "kinds", style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, w);
        ShowWindow(w, show);
        made_.push_back(w);
        return w;
    }

    static bool shown(HWND w) {
        return desktop_test::pump_until([&] {
                   const Window x = gtk::native_window(w);
                   if (!x) return false;
                   XWindowAttributes a{};
                   XGetWindowAttributes(xdisplay(), x, &a);
                   RECT r;
                   GetWindowRect(w, &r);
                   return a.map_state == IsViewable && desktop_test::x_content(x) == r;
               }) ||
               (ADD_FAILURE() << "not shown where the layer has it", false);
    }

    // Whether the X server has a above b, as the layer has them.
    static bool x_above(HWND a, HWND b) {
        return x_stacking_place(gtk::native_window(a)) > x_stacking_place(gtk::native_window(b));
    }
    static bool layer_above(HWND a, HWND b) {
        for (HWND w = GetWindow(a, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
            if (w == b) return true;
        return false;
    }

    platform::message_loop loop;
    std::vector<HWND> made_;
};

} // namespace

TEST_F(KindsWithoutManager, ATopmostPopupStaysAboveAWindowActivatedAfterItByTheLayersStackingAlone) {
    HWND top = make(WS_POPUP, WS_EX_TOPMOST, RECT{100, 100, 300, 200});
    ASSERT_TRUE(shown(top));
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{150, 120, 550, 420});
    ASSERT_TRUE(shown(main));
    xdotool("mousemove 450 350 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }));
    EXPECT_TRUE(layer_above(top, main));
    EXPECT_TRUE(desktop_test::pump_until([&] { return x_above(top, main); }));
    // Where they overlap the screen shows the topmost pop-up: a click there
    // reaches it.
    g_seen.clear();
    xdotool("mousemove 200 150 click 1");
    EXPECT_TRUE(desktop_test::pump_until([&] { return count(top, WM_LBUTTONUP) == 1; }));
    EXPECT_EQ(0, count(main, WM_LBUTTONDOWN));

    // Out of the band, it goes below the window activated next.
    SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(0, GetWindowLongPtr(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    xdotool("mousemove 450 350 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return layer_above(main, top) && x_above(main, top); }));
    g_seen.clear();
    xdotool("mousemove 200 150 click 1");
    EXPECT_TRUE(desktop_test::pump_until([&] { return count(main, WM_LBUTTONUP) == 1; }));
    EXPECT_EQ(0, count(top, WM_LBUTTONDOWN));

    // Put in the band after it shows, it rises above the active window.
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(desktop_test::pump_until([&] { return layer_above(top, main) && x_above(top, main); }));
    EXPECT_EQ(main, GetActiveWindow());
}

TEST_F(KindsWithoutManager, ANoActivateToolPopupTakesClicksButNeitherTheActivationNorTheFocus) {
    HWND main = make(WS_OVERLAPPEDWINDOW, 0, RECT{100, 100, 500, 400});
    ASSERT_TRUE(shown(main));
    xdotool("mousemove 200 300 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return GetActiveWindow() == main; }));
    const HWND focus = GetFocus();

    HWND tool =
        make(WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, RECT{400, 200, 600, 300}, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(shown(tool));
    EXPECT_EQ(main, GetActiveWindow());
    EXPECT_TRUE(layer_above(tool, main));
    EXPECT_TRUE(desktop_test::pump_until([&] { return x_above(tool, main); }));
    // Clicked where it covers the active window, and where it does not.
    for (const char* at : {"450 250", "550 250"}) {
        SCOPED_TRACE(at);
        g_seen.clear();
        xdotool(std::string("mousemove ") + at + " click 1");
        ASSERT_TRUE(desktop_test::pump_until([&] { return count(tool, WM_LBUTTONUP) == 1; }));
        EXPECT_EQ(0, count(main, WM_LBUTTONDOWN));
        EXPECT_EQ(main, GetActiveWindow());
        EXPECT_EQ(focus, GetFocus());
        EXPECT_EQ(0, count(tool, WM_ACTIVATE));
        EXPECT_TRUE(x_above(tool, main)) << "a click that activates nothing raises nothing";
    }
}

// A topmost pop-up is the manager's to stack, and so to make full screen.
TEST_F(WindowKinds, ATopmostPopupCoveringTheMonitorIsFullScreenUntilItShrinks) {
    HWND w = make(WS_POPUP, WS_EX_TOPMOST, RECT{100, 100, 740, 460});
    ASSERT_TRUE(shown_where_the_layer_has_it(w));
    const Window x = gtk::native_window(w);
    EXPECT_FALSE(has_state(x, "_NET_WM_STATE_FULLSCREEN"));
    SetWindowPos(w, nullptr, 0, 0, 1920, 1080, SWP_NOZORDER);
    EXPECT_TRUE(desktop_test::pump_until([&] { return has_state(x, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return desktop_test::x_content(x) == RECT{0, 0, 1920, 1080}; }))
        << text(desktop_test::x_content(x));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{0, 0, 1920, 1080}));
    // Back to a window's size: no longer full screen, where the layer has it.
    SetWindowPos(w, nullptr, 100, 100, 640, 360, SWP_NOZORDER);
    EXPECT_TRUE(desktop_test::pump_until([&] { return !has_state(x, "_NET_WM_STATE_FULLSCREEN"); }));
    EXPECT_TRUE(shown_where_the_layer_has_it(w));
}
