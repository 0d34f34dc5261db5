// The GTK backend under a window manager (openbox, started by the test on the
// private X server before GTK opens it): a window with a caption wears the
// manager's frame and the layer's rectangles follow it, the manager's moves,
// sizes and close button reach the window as messages, owned windows are
// transient for their owners, the desktop stacks the windows as the layer
// does, and a disabled owner takes no input while its dialog runs; a
// worker thread's windows are framed, owned and take drops from another
// program as the main thread's do. The X server's own records (properties,
// geometry) are the other side of each check.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/worker_windows.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/file_drag_peer.h"
#include "platform/ui/backend/gtk/tests/peer_process.h"
#include "platform/ui/backend/gtk/tests/window_manager.h"

// Last: Xlib's macros (None, True, Status) would change the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>

using namespace ui;

namespace {

struct seen {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};
std::vector<seen> g_seen;
POINT g_min_track{0, 0}; // WM_GETMINMAXINFO's answer when set
// The worker windows' WM_GETMINMAXINFO answer when set; set before the
// worker thread starts.
POINT g_worker_min_track{0, 0}, g_worker_max_track{0, 0};

// Paints the client area in the colour kept in GWLP_USERDATA.
LRESULT coloured_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    g_seen.push_back({hwnd, msg, wparam, lparam});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hwnd, GWLP_USERDATA)));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_GETMINMAXINFO && g_min_track.x > 0) {
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = g_min_track;
        return 0;
    }
    if (msg == WM_CLOSE) return 0; // the test closes its windows itself
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

using desktop_test::atom;
using desktop_test::manager_extents;
using desktop_test::manager_runs;
using desktop_test::x_content;
using desktop_test::xdisplay;

pid_t g_wm = -1;

// A request to the manager about a window, as pagers and task bars send it.
void ask_manager(Window w, const char* what, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(what);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(xdisplay(), DefaultRootWindow(xdisplay()), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(xdisplay());
}

using desktop_test::run_beside;
using desktop_test::screen_pixel;
using desktop_test::start_child;

constexpr COLORREF red = RGB(210, 20, 30), green = RGB(20, 170, 60), blue = RGB(30, 40, 200);

class WindowManager : public ::testing::Test {
protected:
    // The manager starts before GTK first looks for one.
    static void SetUpTestSuite() { g_wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(g_wm); }

    void SetUp() override {
        ASSERT_TRUE(xdisplay()) << "no X server";
        ASSERT_TRUE(manager_runs()) << "openbox did not start";
        desktop_test::start(coloured_proc, "ManagedTestWindow");
        g_seen.clear();
        g_min_track = POINT{0, 0};
        g_worker_min_track = g_worker_max_track = POINT{0, 0};
    }

    void TearDown() override {
        for (HWND w : made_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        pump_until([] { return false; }, 0);
    }

    HWND make(const char* title, RECT r, COLORREF colour, DWORD style = WS_OVERLAPPEDWINDOW, HWND owner = nullptr) {
        HWND w = CreateWindowEx(0, "ManagedTestWindow", title, style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, owner, nullptr, nullptr, nullptr);
        SetWindowLongPtr(w, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
        ShowWindow(w, SW_SHOW);
        made_.push_back(w);
        return w;
    }

    template <class Done> bool pump_until(Done done, int seconds = 20) {
        return desktop_test::pump_until(done, seconds);
    }

    // Waits until the manager has framed the window and the layer knows the
    // frame: the window's rectangle reaches past its client area on top.
    bool framed(HWND w) {
        std::string last;
        return pump_until([&] {
            const Window x = gtk::native_window(w);
            if (!x) return false;
            const RECT e = manager_extents(x);
            RECT wr;
            GetWindowRect(w, &wr);
            POINT o{0, 0};
            ClientToScreen(w, &o);
            last = "extents " + std::to_string(e.left) + "," + std::to_string(e.top) + " layer " +
                   std::to_string(o.x - wr.left) + "," + std::to_string(o.y - wr.top);
            return e.top > 0 && o.y - wr.top == e.top && o.x - wr.left == e.left;
        }) || (ADD_FAILURE() << last, false);
    }

    bool saw(HWND w, UINT msg) const {
        for (const seen& s : g_seen) {
            if (s.hwnd == w && s.msg == msg) return true;
        }
        return false;
    }

    platform::message_loop loop;
    std::vector<HWND> made_;
};

} // namespace

TEST_F(WindowManager, ACaptionWindowWearsTheManagersFrameAndItsRectanglesTellTheTruth) {
    g_min_track = POINT{300, 220};
    HWND w = make("Framed", RECT{300, 200, 700, 500}, red);
    // Painted before the manager's frame arrives: the frame's thicknesses
    // move the client part, which is painted again.
    UpdateWindow(w);
    ASSERT_TRUE(framed(w));
    const Window x = gtk::native_window(w);

    // The layer's rectangles are the X server's: the client area is the
    // GTK window, the window rectangle the manager's frame round it.
    auto truthful = [&] {
        const RECT e = manager_extents(x);
        const RECT c = x_content(x);
        RECT wr, cr;
        GetWindowRect(w, &wr);
        GetClientRect(w, &cr);
        POINT o{0, 0};
        ClientToScreen(w, &o);
        return cr.right == c.right - c.left && cr.bottom == c.bottom - c.top && o.x == c.left && o.y == c.top &&
               wr == RECT{c.left - e.left, c.top - e.top, c.right + e.right, c.bottom + e.bottom};
    };
    EXPECT_TRUE(pump_until(truthful));
    RECT client;
    GetClientRect(w, &client);
    POINT o{0, 0};
    ClientToScreen(w, &o);
    // The client area shows the layer's pixels; above it is the manager's
    // title bar, not a frame the layer painted.
    EXPECT_TRUE(pump_until([&] { return screen_pixel(o.x + 5, o.y + 5) == red; }));
    const RECT e = manager_extents(x);
    EXPECT_NE(screen_pixel(o.x + 5, o.y - e.top / 2), red);
    // A second window of the kind is laid out with the frame it will get.
    RECT adjusted{0, 0, 200, 100};
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(adjusted, (RECT{-e.left, -e.top, 200 + e.right, 100 + e.bottom}));

    // The window's smallest size is the manager's size hint.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(pump_until([&] {
        return XGetWMNormalHints(xdisplay(), x, &hints, &supplied) && (hints.flags & PMinSize) &&
               hints.min_width == 300 - e.left - e.right;
    })) << hints.min_width;
    EXPECT_EQ(hints.min_height, 220 - e.top - e.bottom);

    // The manager moves and sizes it: the layer hears WM_MOVE and WM_SIZE
    // and its rectangles follow; a size below the smallest is not taken.
    g_seen.clear();
    constexpr long move_resize = (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (2 << 12);
    ask_manager(x, "_NET_MOVERESIZE_WINDOW", move_resize, 500, 300, 350, 250);
    ASSERT_TRUE(pump_until([&] {
        GetClientRect(w, &client);
        return client.right == 350 && client.bottom == 250 && truthful();
    })) << client.right << "x" << client.bottom;
    EXPECT_TRUE(saw(w, WM_SIZE));
    EXPECT_TRUE(saw(w, WM_MOVE));
    EXPECT_TRUE(saw(w, WM_WINDOWPOSCHANGED));
    ask_manager(x, "_NET_MOVERESIZE_WINDOW", move_resize, 500, 300, 100, 100);
    pump_until([] { return false; }, 1);
    GetClientRect(w, &client);
    EXPECT_GE(client.right, 300 - e.left - e.right);
    EXPECT_GE(client.bottom, 220 - e.top - e.bottom);
    EXPECT_TRUE(truthful());

    // The manager's close button asks the window to close.
    g_seen.clear();
    ask_manager(x, "_NET_CLOSE_WINDOW", CurrentTime, 2);
    EXPECT_TRUE(pump_until([&] { return saw(w, WM_CLOSE); }));
}

// A framed window opens where the program made it, and stays there once
// the manager has framed it: what the X server reports of the window
// before it is mapped (GTK makes it at the screen's corner and sizes it
// there) is not taken for the manager's placing.
TEST_F(WindowManager, AFramedWindowOpensWhereTheProgramMadeIt) {
    const RECT made{300, 450, 700, 750};
    HWND w = make("Made here", made, green);
    ASSERT_TRUE(framed(w));
    const Window x = gtk::native_window(w);
    const RECT e = manager_extents(x);
    // Whatever the layer was going to make of the first reports has been
    // done by now.
    pump_until([] { return false; }, 1);
    const RECT c = x_content(x);
    EXPECT_EQ(c.left, made.left + e.left) << "on X " << c.left << "," << c.top;
    EXPECT_EQ(c.top, made.top + e.top) << "on X " << c.left << "," << c.top;
    RECT wr;
    GetWindowRect(w, &wr);
    EXPECT_EQ(wr, (RECT{c.left - e.left, c.top - e.top, c.right + e.right, c.bottom + e.bottom}));
    EXPECT_TRUE(pump_until([&] { return screen_pixel(made.left + e.left + 5, made.top + e.top + 5) == green; }));
}

// Before any window of its kind has been framed, a resizable window and a
// dialog of fixed size are each laid out with the frame the manager then
// gives them: the manager's word on both kinds, asked for when the desktop
// opened, is read for the kind it was asked for.
TEST_F(WindowManager, TheFirstWindowOfEachKindIsLaidOutWithTheFrameItGets) {
    struct kind {
        const char* title;
        DWORD style;
        RECT made;
    };
    const kind kinds[] = {
        {"Resizable", WS_OVERLAPPEDWINDOW, RECT{300, 200, 700, 500}},
        {"Fixed dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{800, 200, 1100, 400}},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.title);
        // Laid out before the window exists, from what the manager said.
        RECT expected{0, 0, 200, 100};
        AdjustWindowRectEx(&expected, k.style, FALSE, 0);
        HWND w = make(k.title, k.made, green, k.style);
        ASSERT_TRUE(framed(w));
        const RECT e = manager_extents(gtk::native_window(w));
        EXPECT_EQ(expected, (RECT{-e.left, -e.top, 200 + e.right, 100 + e.bottom}))
            << "the frame given is " << e.left << "," << e.top << "," << e.right << "," << e.bottom;
    }
}

// A framed window moved and sized at once by the program goes there, frame
// and all, and keeps what it asked for.
TEST_F(WindowManager, AFramedWindowTakesThePlaceAndSizeTheProgramAsksFor) {
    HWND w = make("Placed", RECT{300, 200, 700, 500}, red);
    ASSERT_TRUE(framed(w));
    const Window x = gtk::native_window(w);
    const RECT e = manager_extents(x);
    const RECT asked{150, 120, 850, 640};
    SetWindowPos(w, nullptr, asked.left, asked.top, asked.right - asked.left, asked.bottom - asked.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT c{};
    EXPECT_TRUE(pump_until([&] {
        c = x_content(x);
        return c == RECT{asked.left + e.left, asked.top + e.top, asked.right - e.right, asked.bottom - e.bottom};
    })) << "on X " << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
    RECT wr;
    GetWindowRect(w, &wr);
    EXPECT_EQ(wr, asked);
    const POINT corner{asked.right - e.right - 5, asked.bottom - e.bottom - 5};
    EXPECT_TRUE(pump_until([&] { return screen_pixel(corner.x, corner.y) == red; }));
}

TEST_F(WindowManager, OwnedWindowsAreTransientAndTheDesktopStacksTheWindowsAsTheLayerDoes) {
    HWND a = make("A", RECT{100, 100, 500, 400}, blue);
    HWND b = make("B", RECT{250, 200, 650, 500}, green);
    ASSERT_TRUE(framed(a));
    ASSERT_TRUE(framed(b));
    POINT overlap{300, 300}; // in both client areas
    ASSERT_TRUE(pump_until([&] { return screen_pixel(overlap.x, overlap.y) == green; }));

    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(pump_until([&] { return screen_pixel(overlap.x, overlap.y) == blue; }));
    EXPECT_EQ(WindowFromPoint(overlap), a);
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(pump_until([&] { return screen_pixel(overlap.x, overlap.y) == green; }));
    EXPECT_EQ(WindowFromPoint(overlap), b);

    // An owned window is transient for its owner.
    HWND owned = make("Owned", RECT{800, 100, 1100, 300}, red, WS_POPUP | WS_CAPTION | WS_SYSMENU, a);
    ASSERT_TRUE(framed(owned));
    Window for_whom = 0;
    ASSERT_TRUE(XGetTransientForHint(xdisplay(), gtk::native_window(owned), &for_whom));
    EXPECT_EQ(for_whom, gtk::native_window(a));
}

TEST_F(WindowManager, ADisabledOwnerTakesNoInputWhileItsDialogRuns) {
    HWND owner = make("Owner", RECT{100, 100, 600, 500}, blue);
    HWND dialog = make("Dialog", RECT{800, 100, 1100, 300}, green, WS_POPUP | WS_CAPTION | WS_SYSMENU, owner);
    ASSERT_TRUE(framed(owner));
    ASSERT_TRUE(framed(dialog));
    // The click goes to a part of the owner the dialog does not cover: the
    // manager may have placed the dialog over its owner.
    RECT covered;
    GetWindowRect(dialog, &covered);
    auto under_dialog = [&](POINT p) {
        return p.x >= covered.left && p.x < covered.right && p.y >= covered.top && p.y < covered.bottom;
    };
    POINT inside{0, 0};
    for (POINT at : {POINT{100, 100}, POINT{400, 300}, POINT{400, 100}, POINT{100, 300}}) {
        inside = POINT{0, 0};
        ClientToScreen(owner, &inside);
        inside.x += at.x;
        inside.y += at.y;
        if (!under_dialog(inside)) break;
    }
    ASSERT_FALSE(under_dialog(inside));
    ASSERT_TRUE(pump_until([&] { return screen_pixel(inside.x, inside.y) == blue; }));
    const std::string click =
        "xdotool mousemove " + std::to_string(inside.x) + " " + std::to_string(inside.y) + " click 1";

    // What a modal dialog does: its owner is disabled while it runs.
    EnableWindow(owner, FALSE);
    SetActiveWindow(dialog);
    g_seen.clear();
    ASSERT_EQ(std::system(click.c_str()), 0);
    ask_manager(gtk::native_window(owner), "_NET_CLOSE_WINDOW", CurrentTime, 2);
    pump_until([] { return false; }, 2);
    EXPECT_FALSE(saw(owner, WM_LBUTTONDOWN));
    EXPECT_FALSE(saw(owner, WM_CLOSE));
    EXPECT_EQ(GetActiveWindow(), dialog) << "the dialog stays the active window";

    // Enabled again, the same click and close reach it.
    EnableWindow(owner, TRUE);
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(pump_until([&] { return saw(owner, WM_LBUTTONDOWN); }));
    ask_manager(gtk::native_window(owner), "_NET_CLOSE_WINDOW", CurrentTime, 2);
    EXPECT_TRUE(pump_until([&] { return saw(owner, WM_CLOSE); }));
}

// The manager moving the focus between two of the program's windows (as a
// click on a frame or a window going full screen does) moves the layer's
// activation with it: the keys typed then reach the window the manager
// focused, at the control that had the focus in it.
TEST_F(WindowManager, TheWindowTheManagerFocusesIsActivatedAndTakesTheKeysAtTheControlThatHadTheFocus) {
    HWND first = make("First", RECT{100, 100, 500, 400}, blue);
    HWND second = make("Second", RECT{700, 100, 1100, 400}, green);
    HWND field = CreateWindowEx(0, "ManagedTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 30, first, nullptr,
                                nullptr, nullptr);
    SetWindowLongPtr(field, GWLP_USERDATA, static_cast<LONG_PTR>(red));
    ASSERT_TRUE(framed(first));
    ASSERT_TRUE(framed(second));
    const std::string activate_first = "xdotool windowactivate --sync " + std::to_string(gtk::native_window(first));
    const std::string activate_second = "xdotool windowactivate --sync " + std::to_string(gtk::native_window(second));
    ASSERT_EQ(std::system(activate_first.c_str()), 0);
    ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == first; }));
    SetFocus(field);

    auto escape_reaches = [&](HWND w) {
        g_seen.clear();
        if (std::system("xdotool key Escape") != 0) return false;
        return pump_until([&] {
            for (const seen& s : g_seen)
                if (s.msg == WM_KEYDOWN && s.wparam == VK_ESCAPE) return s.hwnd == w;
            return false;
        });
    };
    ASSERT_EQ(std::system(activate_second.c_str()), 0);
    EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == second && GetFocus() == second; }))
        << "active " << GetActiveWindow() << " focus " << GetFocus();
    EXPECT_TRUE(escape_reaches(second));

    ASSERT_EQ(std::system(activate_first.c_str()), 0);
    EXPECT_TRUE(pump_until([&] { return GetActiveWindow() == first && GetFocus() == field; }))
        << "active " << GetActiveWindow() << " focus " << GetFocus();
    EXPECT_TRUE(escape_reaches(field));
}

// The layer's activation can stand apart from the desktop's focus: the
// desktop did not follow an activation the program made (the manager keeps
// the focus where the user works), or its report is late. A key then comes
// from the window the desktop focuses, and goes there: Escape never closes
// the other window.
TEST_F(WindowManager, AKeyInTheWindowTheDesktopFocusesGoesThereWhenTheLayerHadAnotherActive) {
    HWND first = make("First", RECT{100, 100, 500, 400}, blue);
    HWND second = make("Second", RECT{700, 100, 1100, 400}, green);
    ASSERT_TRUE(framed(first));
    ASSERT_TRUE(framed(second));
    const Window second_x = gtk::native_window(second);
    const std::string activate_second = "xdotool windowactivate --sync " + std::to_string(second_x);
    ASSERT_EQ(std::system(activate_second.c_str()), 0);
    ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == second; }));

    // The layer activates the other window; the desktop's focus stays.
    SetActiveWindow(first);
    ASSERT_EQ(GetActiveWindow(), first);
    auto desktop_focus_in_second = [&] {
        Window focus = 0, root = 0, parent = 0, *children = nullptr;
        int revert = 0;
        unsigned n = 0;
        XGetInputFocus(xdisplay(), &focus, &revert);
        if (focus == second_x) return true;
        if (focus == None || focus == PointerRoot || !XQueryTree(xdisplay(), focus, &root, &parent, &children, &n))
            return false;
        if (children) XFree(children);
        return parent == second_x;
    };
    pump_until([] { return false; }, 0);
    ASSERT_TRUE(desktop_focus_in_second()) << "the desktop moved its focus with the layer's activation";
    ASSERT_EQ(GetActiveWindow(), first) << "the focus report was taken for a new activation";

    g_seen.clear();
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    HWND got = nullptr;
    EXPECT_TRUE(pump_until([&] {
        for (const seen& s : g_seen)
            if (s.msg == WM_KEYDOWN && s.wparam == VK_ESCAPE) got = s.hwnd;
        return got != nullptr;
    }));
    EXPECT_EQ(got, second) << "first " << first << " second " << second;
    EXPECT_EQ(GetActiveWindow(), second);
}

namespace {

// What a worker thread's windows know of themselves, kept where the main
// thread reads it (a window's record is its own thread's alone).
struct worker_view {
    RECT window{};
    POINT client_origin{};
    RECT client{};
    bool iconic = false;
};
std::mutex g_worker_mutex;
std::map<HWND, worker_view> g_worker_views;

// A drop target that records what was dropped, where, and on
// which thread.
struct dropped {
    std::vector<std::string> paths;
    DWORD offered = 0;
    POINTL at{-1, -1};
    std::thread::id thread;
};
dropped g_dropped; // guarded by g_worker_mutex

class recording_drop_target : public ref_counted<recording_drop_target, IDropTarget> {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_dropped.offered = *effect;
        g_dropped.at = pt;
        g_dropped.thread = std::this_thread::get_id();
        std::vector<BYTE> bytes;
        if (read_data(data, CF_HDROP, bytes)) g_dropped.paths = paths_from_hdrop(bytes);
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
};

constexpr UINT end_worker = WM_USER + 1;
// ShowWindow with wParam's command, on the worker's own thread.
constexpr UINT show_worker = WM_USER + 2;

LRESULT worker_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == end_worker) {
        PostQuitMessage(0);
        return 0;
    }
    if (msg == show_worker) ShowWindow(hwnd, static_cast<int>(wparam));
    LRESULT r = 0;
    if (msg == WM_GETMINMAXINFO && g_worker_min_track.x > 0) {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lparam);
        mmi->ptMinTrackSize = g_worker_min_track;
        mmi->ptMaxTrackSize = g_worker_max_track;
    } else if (msg == WM_PAINT) {
        // Painted here: coloured_proc's record of messages is the main
        // thread's.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c;
        GetClientRect(hwnd, &c);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hwnd, GWLP_USERDATA)));
        FillRect(dc, &c, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
    } else {
        r = DefWindowProc(hwnd, msg, wparam, lparam);
    }
    if (IsWindow(hwnd)) {
        worker_view v;
        GetWindowRect(hwnd, &v.window);
        ClientToScreen(hwnd, &v.client_origin);
        GetClientRect(hwnd, &v.client);
        v.iconic = IsIconic(hwnd) != 0;
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_worker_views[hwnd] = v;
    }
    return r;
}

worker_view view_of(HWND w) {
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    auto it = g_worker_views.find(w);
    return it == g_worker_views.end() ? worker_view{} : it->second;
}

// Whether the manager frames a worker's window and the worker's own
// rectangles are the X server's; last says what was seen.
bool framed_truthfully(HWND w, std::string& last) {
    const Window x = gtk::native_window(w);
    if (!x) return false;
    const RECT e = manager_extents(x);
    const RECT c = x_content(x);
    const worker_view v = view_of(w);
    last = "extents " + std::to_string(e.left) + "," + std::to_string(e.top) + " client at " +
           std::to_string(v.client_origin.x) + "," + std::to_string(v.client_origin.y) + " on X " +
           std::to_string(c.left) + "," + std::to_string(c.top);
    return e.top > 0 && v.client_origin.x == c.left && v.client_origin.y == c.top &&
           v.client.right == c.right - c.left && v.client.bottom == c.bottom - c.top &&
           v.window == RECT{c.left - e.left, c.top - e.top, c.right + e.right, c.bottom + e.bottom};
}

// A worker thread with one window of worker_proc's, shown, until the
// object ends (the thread then destroys it and ends).
class worker_with_window {
public:
    worker_with_window(const char* title, RECT r, DWORD style, COLORREF colour) {
        thread_ = std::thread([this, title, r, style, colour] {
            platform::message_loop own;
            HWND w = CreateWindowEx(0, "ManagedWorkerWindow", title, style, r.left, r.top, r.right - r.left,
                                    r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
            SetWindowLongPtr(w, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
            ShowWindow(w, SW_SHOW);
            window_ = w;
            MSG m;
            while (GetMessage(&m, nullptr, 0, 0) > 0) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            DestroyWindow(w);
            ended_ = true;
        });
    }
    ~worker_with_window() {
        if (window_.load()) PostMessage(window_.load(), end_worker, 0, 0);
        // The desktop shows the window until the thread's goodbye arrives.
        desktop_test::pump_until([this] { return ended_.load(); });
        thread_.join();
    }
    // Null until the thread made it.
    HWND window() const { return window_.load(); }

private:
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

void register_worker_class() {
    WNDCLASS wc;
    wc.lpfnWndProc = worker_proc;
    wc.lpszClassName = "ManagedWorkerWindow";
    RegisterClass(&wc);
}


// Another program (a peer of this test program) drags two files to a point
// of the screen on the window `over` and ends once the drop is over; the
// loop is pumped meanwhile.
void drag_two_files_to(POINT drop, HWND over) {
    desktop_test::file_drag_peer peer;
    ASSERT_TRUE(peer.shown()) << "the other program did not show its window";
    EXPECT_EQ(peer.drag_to(drop, gtk::native_window(over)), "");
    EXPECT_TRUE(desktop_test::pump_until([&] {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        return !g_dropped.paths.empty();
    })) << "nothing dropped";
    EXPECT_TRUE(desktop_test::pump_until([&] { return peer.ended(); })) << "the peer did not end";
}

} // namespace

// A worker thread's caption windows are framed by the manager as the main
// thread's are and their rectangles follow the frame on their own thread;
// the owned one is transient for its owner; files another program drops
// on it reach its drop target on its thread, at the point of the drop.
TEST_F(WindowManager, AWorkerThreadsWindowsWearTheFrameKeepTheirOwnerAndTakeDrops) {
    register_worker_class();
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_worker_views.clear();
        g_dropped = dropped{};
    }
    std::atomic<HWND> owner{nullptr}, owned{nullptr};
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        platform::message_loop own;
        HWND a = CreateWindowEx(0, "ManagedWorkerWindow", "Worker owner", WS_OVERLAPPEDWINDOW, 100, 450, 450, 350,
                                nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(a, GWLP_USERDATA, static_cast<LONG_PTR>(blue));
        ShowWindow(a, SW_SHOW);
        HWND b = CreateWindowEx(0, "ManagedWorkerWindow", "Worker dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 700,
                                450, 350, 250, a, nullptr, nullptr, nullptr);
        SetWindowLongPtr(b, GWLP_USERDATA, static_cast<LONG_PTR>(red));
        ShowWindow(b, SW_SHOW);
        auto* target = new recording_drop_target;
        RegisterDragDrop(b, target);
        target->Release();
        owner = a;
        owned = b;
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        RevokeDragDrop(b);
        DestroyWindow(b);
        DestroyWindow(a);
        ended = true;
    });
    struct end_at_end {
        std::thread& t;
        std::atomic<HWND>& w;
        ~end_at_end() {
            if (w.load()) PostMessage(w.load(), end_worker, 0, 0);
            if (t.joinable()) t.join();
        }
    } ender{worker, owned};
    ASSERT_TRUE(pump_until([&] { return owned.load() != nullptr; }));

    // Framed, and the worker's own rectangles are the X server's.
    for (HWND w : {owner.load(), owned.load()}) {
        std::string last;
        EXPECT_TRUE(pump_until([&] { return framed_truthfully(w, last); })) << last;
    }
    const worker_view v = view_of(owned);
    const RECT e = manager_extents(gtk::native_window(owned));
    EXPECT_TRUE(pump_until([&] { return screen_pixel(v.client_origin.x + 5, v.client_origin.y + 5) == red; }))
        << "the client area shows the worker's pixels";
    EXPECT_NE(screen_pixel(v.client_origin.x + 5, v.client_origin.y - e.top / 2), red)
        << "the manager's title bar stands above it";

    Window for_whom = 0;
    ASSERT_TRUE(XGetTransientForHint(xdisplay(), gtk::native_window(owned), &for_whom));
    EXPECT_EQ(for_whom, gtk::native_window(owner));

    // Another program drags two files onto the framed window.
    const POINT drop{v.client_origin.x + 60, v.client_origin.y + 40};
    ASSERT_FALSE(drop.x >= 1200 && drop.x < 1400 && drop.y >= 100 && drop.y < 300) << "under the peer";
    drag_two_files_to(drop, owned);
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        EXPECT_EQ(g_dropped.paths, (std::vector<std::string>{"/tmp/dropped one.wav", "/tmp/two.flac"}));
        EXPECT_EQ(g_dropped.offered & DROPEFFECT_COPY, DROPEFFECT_COPY);
        EXPECT_EQ(g_dropped.at.x, drop.x);
        EXPECT_EQ(g_dropped.at.y, drop.y);
        EXPECT_EQ(g_dropped.thread, worker.get_id()) << "answered on the window's own thread";
    }

    ASSERT_TRUE(PostMessage(owned.load(), end_worker, 0, 0));
    owned = nullptr;
    ASSERT_TRUE(pump_until([&] { return ended.load(); }));
    worker.join();
}

// A drop on a framed window of the main thread comes at the point of the
// drop: the manager's frame lies round the part GTK measures from.
TEST_F(WindowManager, AFramedWindowTakesADropAtThePointOfTheDrop) {
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_dropped = dropped{};
    }
    HWND w = make("Drop here", RECT{300, 450, 700, 750}, green);
    ASSERT_TRUE(framed(w));
    auto* target = new recording_drop_target;
    ASSERT_EQ(RegisterDragDrop(w, target), S_OK);
    target->Release();
    POINT drop{80, 50};
    ClientToScreen(w, &drop);
    ASSERT_TRUE(pump_until([&] { return screen_pixel(drop.x, drop.y) == green; }));
    drag_two_files_to(drop, w);
    std::lock_guard<std::mutex> lock(g_worker_mutex);
    EXPECT_EQ(g_dropped.paths, (std::vector<std::string>{"/tmp/dropped one.wav", "/tmp/two.flac"}));
    EXPECT_EQ(g_dropped.at.x, drop.x);
    EXPECT_EQ(g_dropped.at.y, drop.y);
    RevokeDragDrop(w);
}

// A resizable worker window's WM_GETMINMAXINFO reaches the manager as its
// size hints, counted without the frame, and the manager keeps to them.
TEST_F(WindowManager, AWorkerThreadsResizableWindowGivesTheManagerItsSizeLimits) {
    register_worker_class();
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_worker_views.clear();
    }
    g_worker_min_track = POINT{320, 240};
    g_worker_max_track = POINT{720, 560};
    worker_with_window worker("Worker sizable", RECT{200, 150, 700, 550}, WS_OVERLAPPEDWINDOW, green);
    ASSERT_TRUE(pump_until([&] { return worker.window() != nullptr; }));
    const HWND w = worker.window();
    std::string last;
    ASSERT_TRUE(pump_until([&] { return framed_truthfully(w, last); })) << last;
    const Window x = gtk::native_window(w);
    const RECT e = manager_extents(x);
    const int across = e.left + e.right, down = e.top + e.bottom;

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(pump_until([&] {
        return XGetWMNormalHints(xdisplay(), x, &hints, &supplied) && (hints.flags & PMinSize) &&
               (hints.flags & PMaxSize) && hints.min_width == 320 - across;
    })) << "smallest width hinted " << hints.min_width;
    EXPECT_EQ(hints.min_height, 240 - down);
    EXPECT_EQ(hints.max_width, 720 - across);
    EXPECT_EQ(hints.max_height, 560 - down);

    // Asked for sizes past either limit, the manager stops at the limit, and
    // the worker's rectangles follow.
    constexpr long move_resize = (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (2 << 12);
    struct asked {
        long width, height;
        LONG client_width, client_height;
    };
    for (const asked& a : {asked{100, 100, 320 - across, 240 - down}, asked{1200, 900, 720 - across, 560 - down}}) {
        ask_manager(x, "_NET_MOVERESIZE_WINDOW", move_resize, 300, 200, a.width, a.height);
        EXPECT_TRUE(pump_until([&] {
            const worker_view v = view_of(w);
            return v.client.right == a.client_width && v.client.bottom == a.client_height &&
                   framed_truthfully(w, last);
        })) << "asked " << a.width << "x" << a.height << ": " << view_of(w).client.right << "x"
            << view_of(w).client.bottom << ", " << last;
    }
}

// Worker threads hear at once when a window manager ends or starts: the
// next worker window is laid out with the frame the manager will give it,
// without a window of the main thread's being made meanwhile.
TEST_F(WindowManager, AWorkerWindowIsFramedByAManagerThatStartedAfterTheProgram) {
    register_worker_class();
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_worker_views.clear();
    }
    struct restart_manager {
        ~restart_manager() {
            if (!manager_runs()) g_wm = desktop_test::start_window_manager();
        }
    } restart;
    auto worker_frames = [] {
        RECT e{};
        return gtk::detail::desktop_frames(WS_OVERLAPPEDWINDOW, e);
    };
    ASSERT_TRUE(worker_frames());
    desktop_test::stop_window_manager(g_wm);
    EXPECT_TRUE(pump_until([&] { return !worker_frames(); })) << "the manager's end went unnoticed";

    g_wm = desktop_test::start_window_manager();
    ASSERT_TRUE(manager_runs());
    ASSERT_TRUE(pump_until(worker_frames)) << "the new manager went unnoticed";
    worker_with_window worker("Worker after", RECT{250, 200, 650, 500}, WS_OVERLAPPEDWINDOW, red);
    ASSERT_TRUE(pump_until([&] { return worker.window() != nullptr; }));
    std::string last;
    EXPECT_TRUE(pump_until([&] { return framed_truthfully(worker.window(), last); })) << last;
}

namespace {
// ICCCM's state of a managed window as its manager records it: 1 normal,
// 3 iconic; 0 when it has none.
long wm_state(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = 0;
    if (XGetWindowProperty(xdisplay(), w, atom("WM_STATE"), 0, 2, False, atom("WM_STATE"), &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count >= 1)
        state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return state;
}
} // namespace

TEST_F(WindowManager, AMinimizedWindowIsIconifiedAndActivatingItGivesItBack) {
    HWND a = make("Minimized", RECT{100, 100, 500, 400}, blue);
    ASSERT_TRUE(framed(a));
    const Window x = gtk::native_window(a);
    ASSERT_TRUE(pump_until([&] { return wm_state(x) == 1; }));

    ShowWindow(a, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(a));
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 3; })) << "the manager iconified it";

    g_seen.clear();
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(x)).c_str()), 0);
    EXPECT_TRUE(pump_until([&] { return !IsIconic(a); })) << "the layer took the manager's restore";
    // The manager takes the window out of its hidden state before it records
    // it as normal again: the layer may hear the first before the second.
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 1; })) << "the manager recorded it normal";
    bool restored = false;
    for (const seen& s : g_seen)
        restored = restored || (s.hwnd == a && s.msg == WM_SIZE && s.wparam == SIZE_RESTORED);
    EXPECT_TRUE(restored);

    // The manager iconifying it by itself (a task bar's request) reaches the
    // layer as well.
    g_seen.clear();
    ask_manager(x, "WM_CHANGE_STATE", 3);
    EXPECT_TRUE(pump_until([&] { return IsIconic(a) != 0; }));
    EXPECT_TRUE(saw(a, WM_SIZE));
    ShowWindow(a, SW_RESTORE);
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 1; }));
}

// Given back from its icon, by the manager (as a task bar activates it) or
// by the program, while the program takes its events as they come, a
// window stands where it stood: the manager's frame on its way back from
// the icon is not a place given to it.
TEST_F(WindowManager, AWindowGivenBackFromItsIconStandsWhereItStood) {
    // Long enough for the manager to draw the frame's way to the icon or
    // back, taking the program's events the while.
    auto settle = [this] {
        const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        pump_until([&] { return std::chrono::steady_clock::now() > drawn; });
    };
    HWND a = make("Given back", RECT{120, 110, 520, 410}, blue);
    ASSERT_TRUE(framed(a));
    const Window x = gtk::native_window(a);
    ASSERT_TRUE(pump_until([&] { return wm_state(x) == 1; }));
    RECT placed;
    GetWindowRect(a, &placed);
    const RECT content = x_content(x);
    for (const bool by_manager : {true, false}) {
        SCOPED_TRACE(by_manager ? "activated through the manager" : "SW_RESTORE");
        ShowWindow(a, SW_MINIMIZE);
        ASSERT_TRUE(pump_until([&] { return wm_state(x) == 3; }));
        settle();
        if (by_manager) ask_manager(x, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
        else ShowWindow(a, SW_RESTORE);
        ASSERT_TRUE(pump_until([&] { return wm_state(x) == 1 && !IsIconic(a); }));
        settle();
        RECT now;
        GetWindowRect(a, &now);
        EXPECT_TRUE(now == placed) << "the layer has it at " << now.left << "," << now.top;
        const RECT shown = x_content(x);
        EXPECT_TRUE(shown == content) << "the screen has it at " << shown.left << "," << shown.top;
    }
}

// A worker thread's window minimized on its own thread is iconified by the
// main thread, and the manager's restore reaches the worker.
TEST_F(WindowManager, AWorkerThreadsMinimizedWindowIsIconifiedAndActivatingItGivesItBack) {
    register_worker_class();
    {
        std::lock_guard<std::mutex> lock(g_worker_mutex);
        g_worker_views.clear();
    }
    worker_with_window worker("Worker minimized", RECT{150, 150, 550, 450}, WS_OVERLAPPEDWINDOW, green);
    ASSERT_TRUE(pump_until([&] { return worker.window() != nullptr; }));
    const HWND w = worker.window();
    std::string last;
    ASSERT_TRUE(pump_until([&] { return framed_truthfully(w, last); })) << last;
    const Window x = gtk::native_window(w);
    ASSERT_TRUE(pump_until([&] { return wm_state(x) == 1; }));

    PostMessage(w, show_worker, SW_MINIMIZE, 0);
    EXPECT_TRUE(pump_until([&] { return view_of(w).iconic; }));
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 3; })) << "the manager iconified it";

    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(x)).c_str()), 0);
    EXPECT_TRUE(pump_until([&] { return !view_of(w).iconic; })) << "the worker took the manager's restore";
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 1; })) << "the manager recorded it normal";

    PostMessage(w, show_worker, SW_MINIMIZE, 0);
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 3; }));
    PostMessage(w, show_worker, SW_RESTORE, 0);
    EXPECT_TRUE(pump_until([&] { return wm_state(x) == 1 && !view_of(w).iconic; }));
}
