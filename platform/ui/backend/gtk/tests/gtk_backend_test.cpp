// The GTK backend on a real X server (the test is started under scripts/xvfb_run.sh):
// windows show their pixels, the desktop's mouse, wheel and keys reach the
// layer as messages, GTK's events wake the thread's loop, and a post from
// another thread wakes it without a timer. Peers: xdotool types and clicks.
// Without a display that opens, the choice stays headless.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "platform/system/main_loop.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/private_x_server.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/file_drag_peer.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/peer_process.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"

using namespace ui;

namespace {

// Drives the backend from outside with xdotool, xclip and helper processes, and checks it by
// screen pixels, by what the peers print and by the messages that windows receive. recording_proc
// logs messages in g_seen, paints with g_colour and calls g_on_message, through which a test runs
// code inside a message handler. The Gtk fixture clears the log and the hook before each test, and
// its tests pump the loop while they wait, because messages are dispatched only then. The
// DISABLED_ tests are the bodies of child processes, started by name from the enabled tests.
struct seen {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

// Holds raw message parameters. An lparam that points at something is good only while its message
// is handled, so tests that need the data behind it, such as the list view's notices, read it in
// g_on_message and not from this log.
std::vector<seen> g_seen;
// The colour is not reset between tests: the first test leaves it green. Tests therefore compare
// the screen with g_colour itself, or set it first, and do not count on the starting value.
COLORREF g_colour = RGB(200, 30, 40);
// Called for each message to a window that uses recording_proc, before the painting and the
// default handling. The tests' lambdas capture locals by reference, so the hook must be empty
// before a message can arrive after those locals are gone.
std::function<void(HWND, UINT, WPARAM, LPARAM)> g_on_message;

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Logged before the hook is called, so a hook that runs a loop of its own can already find the
    // current message here.
    g_seen.push_back({msg, wparam, lparam});
    if (g_on_message) g_on_message(hwnd, msg, wparam, lparam);
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint marks the invalid part as painted. A handler that returned without it would
        // leave the window invalid and be asked to paint again and again.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(g_colour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

using desktop_test::run_beside;
using desktop_test::screen_pixel;
using desktop_test::start_child;
using desktop_test::xdotool;

class Gtk : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_test::start(recording_proc, "GtkTestWindow");
        g_seen.clear();
        g_on_message = nullptr;
    }

    void TearDown() override {
        // The test body has returned by now, so its locals are gone. The hook is cleared first
        // because DestroyWindow sends messages that would otherwise call it.
        g_on_message = nullptr;
        // Some tests destroy their window themselves, so the handle is checked before it is used.
        if (window && IsWindow(window)) DestroyWindow(window);
    }

    // The rectangle holds screen corners and not a size: {100, 100, 300, 250} makes a window of
    // 200 by 150. Just the latest window is remembered for TearDown, so a test that makes others
    // destroys them itself. The focus is set so that typed keys have a window to go to.
    HWND make(RECT r) {
        window = CreateWindowEx(0, "GtkTestWindow", "gtk test", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        SetFocus(window);
        return window;
    }

    // Takes and dispatches messages (GTK's events among them) until done
    // says so; false after a generous wait.
    template <class Done> bool pump_until(Done done, int seconds = 20) {
        return desktop_test::pump_until(done, seconds);
    }

    bool saw(UINT msg) const {
        for (const seen& s : g_seen) {
            if (s.msg == msg) return true;
        }
        return false;
    }

    // Takes each WM_CHAR as a whole code point and joins them as UTF-8: a euro sign arrives as
    // 0x20AC and adds the three bytes E2 82 AC. Tests can thus compare with the text that xdotool
    // was told to type.
    std::string typed() const {
        std::string out;
        for (const seen& s : g_seen) {
            if (s.msg != WM_CHAR) continue;
            char bytes[8];
            out.append(bytes, zcl::utf8_put_char(static_cast<std::uint32_t>(s.wparam), bytes));
        }
        return out;
    }

    // A member, so it exists before SetUp runs and is still there when TearDown destroys the
    // window.
    platform::message_loop loop;
    HWND window = nullptr;
};

} // namespace

TEST_F(Gtk, WindowShowsItsPixelsWhereTheLayerPutsIt) {
    make(RECT{100, 100, 300, 250});
    ASSERT_TRUE(pump_until([] { return screen_pixel(150, 150) == g_colour; }))
        << std::hex << screen_pixel(150, 150);
    EXPECT_NE(gtk::native_window(window), 0u);

    // A repaint of part of the window is presented; so is a move.
    g_colour = RGB(20, 160, 60);
    InvalidateRect(window, nullptr, FALSE);
    ASSERT_TRUE(pump_until([] { return screen_pixel(150, 150) == g_colour; }));
    // The size stays 200 by 150 and the corner moves by (500, 300), so the probe moves from (150,
    // 150) to (650, 450) with it.
    SetWindowPos(window, nullptr, 600, 400, 200, 150, SWP_NOZORDER);
    ASSERT_TRUE(pump_until([] { return screen_pixel(650, 450) == g_colour; }));
    EXPECT_NE(screen_pixel(150, 150), g_colour) << "the old place is left";

    ShowWindow(window, SW_HIDE);
    EXPECT_TRUE(pump_until([] { return screen_pixel(650, 450) != g_colour; }));
}

TEST_F(Gtk, AChangePaintedByAWindowAndItsChildShowsWholeInTheFirstFrameAfterIt) {
    g_colour = RGB(200, 30, 40);
    // WS_CLIPCHILDREN keeps the parent's fill out of the child's area. The child covers 150 to 210
    // by 150 to 190 on the screen, so the probe (170, 170) takes the new colour only when the
    // child itself has painted. Without the style the parent's paint would colour it and hide a
    // late child.
    window = CreateWindowEx(0, "GtkTestWindow", "gtk test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100,
                            200, 150, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowEx(0, "GtkTestWindow", "child", WS_CHILD | WS_VISIBLE, 50, 50, 60, 40, window,
                                nullptr, nullptr, nullptr);
    const auto both = [] { return screen_pixel(120, 120) == g_colour && screen_pixel(170, 170) == g_colour; };
    ASSERT_TRUE(pump_until(both));
    GdkWindow* shown =
        gdk_x11_window_lookup_for_display(gdk_display_get_default(), gtk::native_window(window));
    ASSERT_TRUE(shown);
    // What the screen shows at each frame the window's toolkit paints.
    struct frame {
        COLORREF outside, inside;
    };
    std::vector<frame> frames;
    // The plus sign turns the lambda into a plain function pointer, which a GTK signal needs. It
    // can capture nothing, so the vector travels as the user data, and the handler has to be
    // disconnected while the vector still exists.
    const gulong watch = g_signal_connect(
        gdk_window_get_frame_clock(shown), "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer f) {
            static_cast<std::vector<frame>*>(f)->push_back({screen_pixel(120, 120), screen_pixel(170, 170)});
        }),
        &frames);
    // Past a frame interval since the last frame, the toolkit paints a
    // frame as soon as it is asked: one asked for by the window's own paint
    // would come before its child has painted.
    const auto idle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    pump_until([&] { return std::chrono::steady_clock::now() > idle; });
    g_colour = RGB(40, 60, 210);
    InvalidateRect(window, nullptr, FALSE);
    InvalidateRect(child, nullptr, FALSE);
    EXPECT_TRUE(pump_until(both));
    g_signal_handler_disconnect(gdk_window_get_frame_clock(shown), watch);
    ASSERT_FALSE(frames.empty());
    // The first frame is judged and not the last. pump_until(both) also succeeds when the child
    // follows one frame behind, and only frames[0] tells the two cases apart.
    EXPECT_EQ(frames[0].outside, g_colour) << std::hex << frames[0].outside;
    EXPECT_EQ(frames[0].inside, g_colour)
        << "the child's part came a frame later: " << std::hex << frames[0].inside;
}

TEST_F(Gtk, ScreenShowsControlsPixelForPixelAsTheLayerPaintedThem) {
    register_controls();
    make(RECT{50, 50, 410, 250});
    const DWORD child = WS_CHILD | WS_VISIBLE;
    CreateWindowEx(0, "Button", "Push me", child | BS_PUSHBUTTON, 10, 10, 120, 28, window, nullptr, nullptr, nullptr);
    HWND check = CreateWindowEx(0, "Button", "Check", child | BS_AUTOCHECKBOX, 10, 50, 120, 20, window, nullptr,
                                nullptr, nullptr);
    // The literal is split before the e because a hexadecimal escape takes in all the hex digits
    // that follow it, and e is one.
    CreateWindowEx(0, "Edit", "Gr\xC3\xBC\xC3\x9F" "e", child | ES_AUTOHSCROLL, 150, 10, 180, 24, window, nullptr,
                   nullptr, nullptr);
    CreateWindowEx(0, "Static", "A label in the classic font", child, 150, 50, 200, 20, window, nullptr, nullptr,
                   nullptr);
    // The layer's own pixels for the window, the reference for the comparison. Each is one 32-bit
    // value with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    std::shared_ptr<backing_store> store = detail::state().backend().store(window);
    ASSERT_TRUE(store);
    // Counts the pixels in which screen and store differ. A grab that fails gives -1, so it can
    // never pass for the 0 of a perfect match. The size 360 by 200 and the corner (50, 50) repeat
    // the rectangle given to make above and have to change with it.
    auto differing = [&] {
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 50, 50, 360, 200);
        if (!pb) return -1;
        const int stride = gdk_pixbuf_get_rowstride(pb);
        const int channels = gdk_pixbuf_get_n_channels(pb);
        const guchar* px = gdk_pixbuf_get_pixels(pb);
        int off = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 360; ++x) {
                // Rows of a pixbuf may be padded, so a row starts at y times the stride and not at
                // y times the width. The step between pixels is the channel count, which is 4 when
                // there is alpha.
                const guchar* p = px + y * stride + x * channels;
                const uint32_t want = store->pixels[static_cast<size_t>(y) * 360 + x];
                // The comparison gives 0 or 1, so a pixel counts once however many of its channels
                // differ. A stored 0x00C81E28 has to show as red 200, green 30 and blue 40.
                off += p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF);
            }
        }
        g_object_unref(pb);
        return off;
    };
    // Kept outside the lambda so that the failure message can tell how many pixels differed at the
    // last try.
    int off = -1;
    EXPECT_TRUE(pump_until([&] { return (off = differing()) == 0; })) << off << " pixels differ";

    // A click on the checkbox on the screen toggles it, and the screen
    // shows it checked as the layer paints it.
    xdotool("mousemove 70 110 click 1");
    // The click at (70, 110) is (20, 60) in the window, which lies inside the checkbox's 10 to 130
    // by 50 to 70.
    EXPECT_TRUE(pump_until([&] { return SendMessage(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    EXPECT_TRUE(pump_until([&] { return (off = differing()) == 0; })) << off << " pixels differ";
}

// Paints 8-pixel cells whose colour names the cell and the round: a part
// shown at the wrong place, or one left from an earlier round, reads as
// other pixels.
int g_round = 0;

// Cell (2, 1) in round 1 is red 2 * 37 + 11 = 85, green 23 + 5 = 28 and blue 2 + 3 + 50 = 55.
// Neighbours across differ by 37 in red, neighbours down by 23 in green, and sums above 255 wrap
// round through the mask.
COLORREF cell_colour(int cx, int cy, int round) {
    return RGB((cx * 37 + round * 11) & 0xFF, (cy * 23 + round * 5) & 0xFF, (cx + cy * 3 + round * 50) & 0xFF);
}

LRESULT cells_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Starts at the cell that holds the part's edge, which may begin before it: a part from x =
    // 300 to 322 draws cells 37 to 40, that is 296 to 328. The pixels beyond the part are cut off
    // by the paint's clip.
    for (int cy = ps.rcPaint.top / 8; cy * 8 < ps.rcPaint.bottom; ++cy) {
        for (int cx = ps.rcPaint.left / 8; cx * 8 < ps.rcPaint.right; ++cx) {
            const RECT cell{cx * 8, cy * 8, cx * 8 + 8, cy * 8 + 8};
            HBRUSH brush = CreateSolidBrush(cell_colour(cx, cy, g_round));
            FillRect(dc, &cell, brush);
            DeleteObject(brush);
        }
    }
    EndPaint(hwnd, &ps);
    return 0;
}

TEST_F(Gtk, PartsPaintedAgainShowPixelForPixelWhereverTheyLieAndHoweverWide) {
    WNDCLASS wc;
    wc.lpfnWndProc = cells_proc;
    wc.lpszClassName = "GtkCellsWindow";
    RegisterClass(&wc);
    constexpr int left = 40, top = 40, width = 640, height = 900;
    g_round = 0;
    window = CreateWindowEx(0, "GtkCellsWindow", "cells", WS_POPUP | WS_VISIBLE, left, top, width, height, nullptr,
                            nullptr, nullptr, nullptr);
    std::shared_ptr<backing_store> store = detail::state().backend().store(window);
    ASSERT_TRUE(store);
    // The row length is used below to find pixels in the store, so the store has to be exactly as
    // wide as the window.
    ASSERT_EQ(store->width, width);
    int off = -1;
    auto shown = [&] { return (off = screen_pixels_differing(left, top, width, height, store->pixels.data())) == 0; };
    ASSERT_TRUE(pump_until(shown)) << off << " pixels differ";
    struct part {
        const char* what;
        RECT rect;
    };
    // The rectangles are in client coordinates. The row of all zeros is a marker that stands for
    // two separate rectangles, which the loop below fills in.
    const part parts[] = {
        {"a tall narrow column", {300, 4, 322, 896}},
        {"a wide band short of both sides", {5, 100, 600, 300}},
        {"a little less than half the width", {100, 500, 410, 700}},
        {"one pixel at the corner", {639, 899, 640, 900}},
        {"a thin row at the top", {0, 0, width, 1}},
        {"two parts at once", {0, 0, 0, 0}},
        {"the whole window", {0, 0, width, height}},
    };
    for (const part& p : parts) {
        SCOPED_TRACE(p.what);
        // Each part gets a round of its own, while the pixels outside it keep the colours of
        // earlier rounds. A screen that showed too much, too little or an old part would therefore
        // differ from the store.
        ++g_round;
        if (p.rect.right == 0) {
            const RECT a{8, 8, 24, 40}, b{560, 800, 632, 880};
            InvalidateRect(window, &a, FALSE);
            InvalidateRect(window, &b, FALSE);
        } else {
            InvalidateRect(window, &p.rect, FALSE);
        }
        // Paints at once, inside the call, so the store can be read on the next lines. The screen
        // is given time to follow in pump_until.
        UpdateWindow(window);
        // The part was painted again in the store.
        const RECT probe = p.rect.right == 0 ? RECT{560, 800, 632, 880} : p.rect;
        const uint32_t painted = store->pixels[static_cast<size_t>(probe.bottom - 1) * width + probe.right - 1] & 0xFFFFFF;
        const COLORREF want = cell_colour((probe.right - 1) / 8, (probe.bottom - 1) / 8, g_round);
        // COLORREF keeps red in its lowest byte and the store keeps blue there, so the expected
        // colour is put together anew in the store's order.
        ASSERT_EQ(painted, (uint32_t(GetRValue(want)) << 16) | (GetGValue(want) << 8) | GetBValue(want));
        EXPECT_TRUE(pump_until(shown)) << off << " pixels differ";
    }
}

TEST_F(Gtk, TrackbarThumbDraggedPastTheWindowsEdgeKeepsMovingWhileTheButtonIsHeld) {
    register_controls();
    make(RECT{100, 100, 400, 200});
    HWND bar = CreateWindowEx(0, TRACKBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 30, window, nullptr,
                              nullptr, nullptr);
    SendMessage(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    ASSERT_TRUE(pump_until([] { return screen_pixel(350, 150) == g_colour; }));
    auto pos = [&] { return SendMessage(bar, TBM_GETPOS, 0, 0); };
    // The thumb's centre at 0 is 13 pixels into the bar; the pointer ends
    // 200 pixels right of the window, then goes on below it.
    xdotool("mousemove 123 125 mousedown 1 mousemove 160 125 mousemove 400 125 mousemove 600 125");
    // The bar starts at x = 110 on the screen, so the press at 123 hits the thumb. The window ends
    // at x = 400, which makes the last move one outside it, and the position stops at the end of
    // the range, 100.
    EXPECT_TRUE(pump_until([&] { return pos() == 100; })) << pos();
    xdotool("mousemove 50 400 mousemove 60 410");
    EXPECT_TRUE(pump_until([&] { return pos() == 0; })) << pos() << ": back to its start while held";
    xdotool("mouseup 1");
    // Waits until the release has been handled: by then the bar has given up the capture, and its
    // parent has had at least one scroll message.
    ASSERT_TRUE(pump_until([&] { return saw(WM_HSCROLL) && GetCapture() == nullptr; }));
    xdotool("mousemove 600 125");
    // Nothing signals that a move was ignored, so the test gives a wrong move one second to show
    // itself.
    EXPECT_FALSE(pump_until([&] { return pos() != 0; }, 1)) << "the release ended the drag";
}

TEST_F(Gtk, DoubleClickOnAListItemNotifiesTheParent) {
    register_controls();
    make(RECT{100, 100, 400, 300});
    HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200, window,
                               nullptr, nullptr, nullptr);
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>("Title");
    col.cx = 200;
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
    for (const char* text : {"One", "Two", "Three"}) {
        // The item's text pointer is not const, so the literal is copied into a string that can be
        // written to.
        std::string t = text;
        LVITEM item;
        item.mask = LVIF_TEXT;
        // The current count as the index appends the item, so the three rows get 0, 1 and 2.
        item.iItem = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = t.data();
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    RECT second{};
    second.left = 0; // the whole row
    // Row 1 is "Two". A middle row shows an index that is off by one in either direction.
    ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    POINT at{30, (second.top + second.bottom) / 2};
    ClientToScreen(list, &at);
    std::vector<std::pair<UINT, int>> notes; // code, item
    // The notice is read here, inside the handler, because the structure belongs to the sender.
    // The code is checked through the common header first; iItem is read only for the two click
    // codes.
    g_on_message = [&](HWND, UINT msg, WPARAM, LPARAM lparam) {
        if (msg != WM_NOTIFY) return;
        const auto* n = reinterpret_cast<const NMITEMACTIVATE*>(lparam);
        if (n->hdr.code == NM_CLICK || n->hdr.code == NM_DBLCLK) notes.emplace_back(n->hdr.code, n->iItem);
    };
    // The list's empty part shows on the screen: the window is there to click.
    ASSERT_TRUE(pump_until([&] { return screen_pixel(350, 280) == GetSysColor(COLOR_WINDOW); }));
    // Both presses come from one xdotool call, 60 ms apart, so the time it takes to start a
    // program does not stretch the double click.
    xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat 2 --delay 60 1");
    ASSERT_TRUE(pump_until([&] {
        return std::any_of(notes.begin(), notes.end(), [](const auto& n) { return n.first == NM_DBLCLK; });
    })) << notes.size() << " notices";
    for (const auto& [code, item] : notes)
        EXPECT_EQ(item, 1) << "code " << static_cast<int>(code);
    // The hook refers to the local notes, so it goes before they do.
    g_on_message = nullptr;
}

TEST_F(Gtk, DesktopMouseAndWheelArriveAsMessagesInClientCoordinates) {
    make(RECT{200, 200, 500, 400});
    ASSERT_TRUE(pump_until([] { return screen_pixel(250, 250) == g_colour; }));
    // Drops what came with opening the window, so that only the messages of the click are looked
    // at.
    g_seen.clear();
    xdotool("mousemove 260 230 click 1");
    ASSERT_TRUE(pump_until([&] { return saw(WM_LBUTTONUP); }));
    for (const seen& s : g_seen) {
        if (s.msg == WM_LBUTTONDOWN) {
            // The window's corner is at (200, 200), so the screen point (260, 230) has to arrive
            // as (60, 30).
            EXPECT_EQ(GET_X_LPARAM(s.lparam), 60);
            EXPECT_EQ(GET_Y_LPARAM(s.lparam), 30);
        }
    }
    EXPECT_TRUE(saw(WM_LBUTTONDOWN));

    g_seen.clear();
    // X reports the wheel as buttons, 4 for up and 5 for down. Two steps down and one up add up to
    // -120 - 120 + 120 = -120, so a lost, doubled or reversed step changes the sum.
    xdotool("click 5 click 5 click 4");
    int total = 0;
    ASSERT_TRUE(pump_until([&] {
        // The condition is asked many times and walks the whole log each time, so the sum starts
        // again from zero.
        total = 0;
        for (const seen& s : g_seen) {
            // The delta is signed but sits in an unsigned half of wparam: -120 reads as 65416
            // until it is cast to SHORT.
            if (s.msg == WM_MOUSEWHEEL) total += static_cast<SHORT>(HIWORD(s.wparam));
        }
        return total == -WHEEL_DELTA;
    })) << total;

    // Buttons 6 and 7 scroll left and right: sideways wheel messages.
    g_seen.clear();
    xdotool("click 7 click 6 click 7 click 7");
    ASSERT_TRUE(pump_until([&] {
        total = 0;
        for (const seen& s : g_seen) {
            if (s.msg == WM_MOUSEHWHEEL) total += static_cast<SHORT>(HIWORD(s.wparam));
        }
        // Three steps to the right less one to the left leave two, so the sum is 3 * 120 - 120 =
        // 240. Right counts as positive.
        return total == 2 * WHEEL_DELTA;
    })) << total;
    for (const seen& s : g_seen)
        EXPECT_NE(s.msg, static_cast<UINT>(WM_MOUSEWHEEL)) << "nothing vertical";
}

TEST_F(Gtk, SideButtonsEightAndNineArriveAsTheFirstAndSecondXButton) {
    make(RECT{200, 200, 500, 400});
    ASSERT_TRUE(pump_until([] { return screen_pixel(250, 250) == g_colour; }));
    g_seen.clear();
    xdotool("mousemove 260 230 click 8 click 9");
    std::vector<std::pair<UINT, WORD>> sides;
    ASSERT_TRUE(pump_until([&] {
        // Rebuilt at each call, for the condition reads the log from its start every time.
        sides.clear();
        for (const seen& s : g_seen) {
            if (s.msg == WM_XBUTTONDOWN || s.msg == WM_XBUTTONUP) sides.push_back({s.msg, HIWORD(s.wparam)});
        }
        return sides.size() == 4;
    })) << sides.size();
    // The whole list is compared in order, so a swapped button, a release before its press or a
    // missing one fails. The high word of wparam names the button.
    EXPECT_EQ(sides, (std::vector<std::pair<UINT, WORD>>{
                         {WM_XBUTTONDOWN, XBUTTON1}, {WM_XBUTTONUP, XBUTTON1},
                         {WM_XBUTTONDOWN, XBUTTON2}, {WM_XBUTTONUP, XBUTTON2}}));
}

TEST_F(Gtk, TypedTextComesFromTheInputMethodOnce) {
    make(RECT{300, 300, 600, 500});
    ASSERT_TRUE(pump_until([] { return screen_pixel(350, 350) == g_colour; }));
    // The pointer goes into the window first, and its WM_MOUSEMOVE shows that desktop input
    // arrives before any key is pressed.
    xdotool("mousemove 400 400");
    ASSERT_TRUE(pump_until([&] { return saw(WM_MOUSEMOVE); }));

    // Keys carry their virtual key and the keyboard's scan code; Return gives
    // one carriage return.
    g_seen.clear();
    xdotool("key Return");
    ASSERT_TRUE(pump_until([&] { return saw(WM_KEYUP); }));
    bool found = false;
    for (const seen& s : g_seen) {
        if (s.msg == WM_KEYDOWN) {
            EXPECT_EQ(s.wparam, VK_RETURN);
            // Bits 16 to 23 of lparam carry the scan code, which is 0x1C for Return.
            EXPECT_EQ((s.lparam >> 16) & 0xFF, 0x1C);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // A key turned into text by both the key handling and the input method would give two carriage
    // returns here.
    EXPECT_EQ(typed(), "\r");

    // Alt with a letter gives the letter for access keys, as WM_SYSCHAR.
    g_seen.clear();
    xdotool("key alt+g");
    EXPECT_TRUE(pump_until([&] {
        for (const seen& s : g_seen)
            if (s.msg == WM_SYSCHAR && s.wparam == 'g') return true;
        return false;
    }));
    EXPECT_EQ(typed(), "") << "no text from the input method";

    // A German layout: its own letters, AltGr, a dead key, and the letter
    // that sits where a US keyboard has Y.
    struct us_again {
        // Runs however the test leaves, also after a failed assertion. The layout belongs to the X
        // server and not to this program, so without this the tests after it would type on German
        // keys.
        ~us_again() { std::system("setxkbmap us"); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    struct row {
        const char* keys;
        const char* text;
    };
    // The rows cover plain and AltGr characters, a dead key that joins with the next key into one
    // letter, and a letter whose key has moved. Each is typed into an empty log, so its text has
    // to match exactly and not merely be contained.
    const row rows[] = {
        {"type --delay 30 'Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC'", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"key --delay 30 dead_acute e", "\xC3\xA9"},
        {"key z", "z"},
    };
    for (const row& r : rows) {
        g_seen.clear();
        xdotool(r.keys);
        EXPECT_TRUE(pump_until([&] { return typed() == r.text; }, 10)) << r.keys << ": " << typed();
    }
    std::vector<WPARAM> keys;
    // The log still holds the last row, "key z", because it is cleared at the start of a row and
    // not at its end.
    for (const seen& s : g_seen) {
        if (s.msg == WM_KEYDOWN) keys.push_back(s.wparam);
    }
    EXPECT_EQ(keys, std::vector<WPARAM>{'Z'}) << "the key that gives z is VK_Z, for Ctrl+Z";
}

TEST_F(Gtk, NestedLoopTakesDesktopInputAndOtherThreadsPostsWakeTheWait) {
    make(RECT{100, 600, 400, 800});
    ASSERT_TRUE(pump_until([] { return screen_pixel(150, 650) == g_colour; }));
    xdotool("mousemove 150 650");

    // A modal loop inside a click handler gets the next click.
    bool nested_click = false;
    g_on_message = [&](HWND, UINT msg, WPARAM, LPARAM) {
        if (msg != WM_LBUTTONDOWN || nested_click) return;
        g_on_message = nullptr;
        // std::system returns only when xdotool has finished, so the right click is already made
        // when the nested loop starts to wait for it.
        std::system("xdotool click 3");
        platform::message m;
        // This loop runs inside the handler of the first click, as a modal dialog's would. It ends
        // when the release of the right button is in the log, which it can only see by taking
        // desktop input itself.
        while (!nested_click && loop.get_message(m)) {
            loop.dispatch_message(m);
            for (const seen& s : g_seen)
                nested_click = nested_click || s.msg == WM_RBUTTONUP;
        }
    };
    xdotool("click 1");
    // True only after the nested loop has ended and the outer handler has returned, so both levels
    // of the loop have worked.
    ASSERT_TRUE(pump_until([&] { return nested_click; }));

    // The loop sleeps in its wait until another thread posts.
    std::atomic<bool> stop{false};
    // get_message has no time limit, so a post that failed to wake it would hang the whole run.
    // After 600 naps of 100 ms, one minute, the watchdog ends the program with a message instead.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!stop) {
            std::fprintf(stderr, "the post did not wake the loop\n");
            std::abort();
        }
    });
    // The thread takes the handle by value and waits 200 ms, which gives the main thread time to
    // go to sleep in get_message before the post.
    std::thread poster([w = window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PostMessage(w, WM_USER + 7, 7, 0);
    });
    platform::message m;
    bool got = false;
    while (!got && loop.get_message(m)) {
        loop.dispatch_message(m);
        // The loop is left only on the posted message itself; whatever else arrives first is
        // dispatched and passed over.
        got = m.id == WM_USER + 7;
    }
    // Set before the joins: the watchdog looks at it every 100 ms and would otherwise run its full
    // minute and abort.
    stop = true;
    poster.join();
    watchdog.join();
    EXPECT_TRUE(got);
}

namespace {

// The layer's clipboard text as the window reads it; empty when it cannot.
std::string clipboard_text(HWND window) {
    std::optional<std::string> t;
    if (OpenClipboard(window)) {
        t = get_clipboard_text();
        CloseClipboard();
    }
    // A clipboard that did not open and one without text both give an empty string, so callers
    // wait for a definite text and not for an empty one.
    return t.value_or("");
}

} // namespace

TEST_F(Gtk, ClipboardIsSharedWithOtherPrograms) {
    make(RECT{100, 100, 200, 200});
    // xclip gets the text from this program, which can answer only while its loop runs. Each wait
    // for xclip therefore has to pump, or both sides would wait for each other.
    auto pump = [this](const std::function<bool()>& done) { return pump_until(done); };

    // The program copies text and a private format; xclip reads both.
    const UINT marker = RegisterClipboardFormat("Tamberlyne Marker");
    ASSERT_TRUE(OpenClipboard(window));
    // Everything set between EmptyClipboard and CloseClipboard forms one copy, so the text and the
    // private format are offered together.
    EmptyClipboard();
    set_clipboard_text("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    // The zero in the middle shows that the data is passed on by its length; anything that stopped
    // at a zero byte would lose the 250.
    const std::vector<BYTE> bytes{1, 2, 0, 250};
    SetClipboardData(marker, global_from_bytes(bytes));
    CloseClipboard();
    EXPECT_EQ(run_beside("xclip -o -selection clipboard", pump), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    const std::string targets = run_beside("xclip -o -selection clipboard -t TARGETS", pump);
    // Other programs see the private format under a MIME type made from its registered name, space
    // included, which is why the type is quoted for the shell further down.
    EXPECT_NE(targets.find("application/x-tamberlyne-Tamberlyne Marker"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    const std::string got =
        run_beside("xclip -o -selection clipboard -t 'application/x-tamberlyne-Tamberlyne Marker'", pump);
    EXPECT_EQ(std::vector<BYTE>(got.begin(), got.end()), bytes);

    // A file list: other programs read it as file URIs.
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    SetClipboardData(CF_HDROP, global_from_bytes(hdrop_bytes({"/tmp/dropped one.wav", "/tmp/two.flac"})));
    CloseClipboard();
    const std::string uris = run_beside("xclip -o -selection clipboard -t text/uri-list", pump);
    // The list format needs URIs and not paths: the space becomes %20, and each entry ends with a
    // carriage return and a line feed, the last one too.
    EXPECT_EQ(uris, "file:///tmp/dropped%20one.wav\r\nfile:///tmp/two.flac\r\n");

    // Another program copies: the layer's clipboard holds its text.
    ASSERT_EQ(std::system("printf 'from the desktop' | xclip -i -selection clipboard"), 0);
    auto text = [&] { return clipboard_text(window); };
    EXPECT_TRUE(pump_until([&] { return text() == "from the desktop"; })) << text();
    // The other program's copy replaces the whole clipboard and not just its text, so the private
    // format has to be gone as well.
    EXPECT_FALSE(IsClipboardFormatAvailable(marker));
}

// A copy is the desktop's once the clipboard closes: a program started right
// after it reads it, whether or not the loop ran in between. And another
// program's text that arrives after the program copied again leaves the
// program's copy as it is.
TEST_F(Gtk, ACopyIsTheDesktopsWhenTheClipboardClosesAndALateTextOfAnotherProgramLeavesIt) {
    make(RECT{100, 100, 200, 200});
    // A connection of its own asks the X server directly who owns the clipboard, so the answer
    // does not depend on what the backend or GDK has noticed so far.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Atom selection = XInternAtom(x, "CLIPBOARD", False);
    auto text = [&] { return clipboard_text(window); };
    auto copy = [&](const char* what) {
        ASSERT_TRUE(OpenClipboard(window));
        EmptyClipboard();
        set_clipboard_text(what);
        CloseClipboard();
    };

    // Another program holds the clipboard; the layer has taken its text.
    ASSERT_EQ(std::system("printf 'earlier' | xclip -i -selection clipboard"), 0);
    // Waits until the layer itself holds the other program's text, so that the copy below has to
    // replace a foreign owner.
    ASSERT_TRUE(pump_until([&] { return text() == "earlier"; })) << text();
    const Window other = XGetSelectionOwner(x, selection);
    ASSERT_NE(other, 0u);
    copy("first copy");
    // The loop has not run since copy returned, so the ownership can only have changed inside
    // CloseClipboard or before it.
    EXPECT_NE(XGetSelectionOwner(x, selection), other) << "the copy waits for the loop";
    EXPECT_EQ(run_beside("xclip -o -selection clipboard", [this](const std::function<bool()>& done) {
                  return pump_until(done);
              }),
              "first copy");

    // Another program copies, and its answer to the layer's question for the
    // text is held back (its process stopped) until the program has copied
    // again.
    const std::string file = std::string(::getenv("TMPDIR") ? ::getenv("TMPDIR") : "/tmp") + "/tam-late-" +
                             std::to_string(::getpid());
    std::ofstream(file) << "late";
    // With -quiet xclip stays in the foreground, so the process forked here is the one that owns
    // the clipboard and can be stopped. Otherwise it would move to the background under another
    // process id. The child leaves with _exit when xclip cannot be started, so it does not go on
    // running the tests.
    const pid_t late = ::fork();
    ASSERT_GE(late, 0);
    if (late == 0) {
        ::execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const Window first = XGetSelectionOwner(x, selection);
    EXPECT_TRUE(pump_until([&] { return XGetSelectionOwner(x, selection) != first; })) << "xclip took nothing";
    ::kill(late, SIGSTOP);
    pump_until([] { return false; }, 1); // the owner change reaches the layer, which asks for the text
    // Made while the stopped program still owes its answer. This sets up the case under test, an
    // answer to an old question that arrives when the clipboard has a new owner.
    copy("second copy");
    ::kill(late, SIGCONT);
    // The stopped program answers, then leaves once it hears it lost the
    // clipboard.
    int status = 0;
    // Asks for the child's end without blocking, so the loop keeps running in the meantime.
    EXPECT_TRUE(pump_until([&] { return ::waitpid(late, &status, WNOHANG) == late; }));
    pump_until([] { return false; }, 1); // its answer reaches the layer
    // Had the late answer been taken, the text here would be "late".
    EXPECT_EQ(text(), "second copy");
    if (::waitpid(late, &status, WNOHANG) == 0) {
        ::kill(late, SIGKILL);
        ::waitpid(late, &status, 0);
    }
    std::remove(file.c_str());
    XCloseDisplay(x);
}

TEST_F(Gtk, PopupMenuHoldsThePointerAndAClickOutsideClosesItUnseenByTheWindowThere) {
    make(RECT{100, 100, 400, 300});
    ASSERT_TRUE(pump_until([] { return screen_pixel(150, 150) == g_colour; }));
    HWND under = CreateWindowEx(0, "GtkTestWindow", "under", WS_POPUP | WS_VISIBLE, 1400, 800, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until([] { return screen_pixel(1500, 900) == g_colour; }));
    g_seen.clear();

    // One menu serves both rounds, so the second round also shows that a menu can be opened again
    // after it was closed from outside.
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1, "First");
    AppendMenu(menu, MF_STRING, 2, "Second");
    GdkDisplay* display = gdk_display_get_default();
    // The device is needed to ask GDK whether this program still holds the pointer.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // Clicks at a point until the menu is closed: on a window of the
    // program, and where the program has none (which only the menu's hold
    // on the pointer brings to the layer).
    for (const char* where : {"1500 900", "1000 900"}) {
        SCOPED_TRACE(where);
        std::atomic<bool> closed{false};
        // TrackPopupMenu does not return before the menu closes, so the clicks have to come from
        // another thread. 120 clicks a quarter of a second apart keep trying for at least 30
        // seconds.
        std::thread clicker([&] {
            for (int i = 0; i < 120 && !closed; ++i) {
                std::system((std::string("xdotool mousemove ") + where + " click 1").c_str());
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        g_seen.clear();
        // With TPM_RETURNCMD the result is the id of the chosen item, and 0 means that none was
        // chosen, which is why the items start at 1.
        const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 300, 200, 0, window, nullptr);
        // Copied before the loop runs again. A further click by the thread, made after the menu
        // closed, may rightly reach the window there and must not count.
        const std::vector<seen> during = g_seen;
        closed = true;
        clicker.join();
        EXPECT_EQ(chosen, 0);
        for (const seen& s : during)
            EXPECT_NE(s.msg, WM_LBUTTONDOWN) << "the click that closed the menu reached a window";
        EXPECT_TRUE(pump_until([&] { return !gdk_display_device_is_grabbed(display, pointer); }))
            << "the menu's hold outlived it";
    }
    DestroyMenu(menu);
    DestroyWindow(under);
}

TEST_F(Gtk, AWindowDestroyedWhileItsMenuOrItsDragRunsLeavesNoHoldAndTheNextClickReachesAnother) {
    HWND other = CreateWindowEx(0, "GtkTestWindow", "other", WS_POPUP | WS_VISIBLE, 1400, 800, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until([] { return screen_pixel(1500, 900) == g_colour; }));
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // Used after both cases. First the hold on the pointer has to be gone, then a real click in
    // the middle of the other window has to arrive there; a hold left behind would keep that click
    // away.
    auto next_click_reaches_other = [&] {
        EXPECT_TRUE(pump_until([&] { return !gdk_display_device_is_grabbed(display, pointer); }))
            << "a hold on the pointer outlived its window";
        bool reached = false;
        g_on_message = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
            reached = reached || (hwnd == other && msg == WM_LBUTTONDOWN);
        };
        xdotool("mousemove 1500 900 click 1");
        EXPECT_TRUE(pump_until([&] { return reached; }));
        // The hook refers to the local reached, so it is cleared before the lambda returns.
        g_on_message = nullptr;
    };

    // The menu's owner goes while the menu holds the pointer.
    {
        make(RECT{100, 100, 400, 300});
        ASSERT_TRUE(pump_until([] { return screen_pixel(150, 150) == g_colour; }));
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 1, "First");
        // The timer's message is dispatched by the menu's own loop, so the owner is destroyed
        // while TrackPopupMenu is still running on it.
        g_on_message = [](HWND hwnd, UINT msg, WPARAM, LPARAM) {
            if (msg == WM_TIMER) DestroyWindow(hwnd);
        };
        // 300 ms leaves the menu time to open and take the pointer before its owner goes.
        SetTimer(window, 1, 300);
        // Should the menu outlive its owner, a click outside closes it.
        std::atomic<bool> closed{false};
        // A way out for a failing run: after 100 naps of 100 ms, about ten seconds, it clicks
        // outside so that TrackPopupMenu returns. When the menu ends by itself, closed is set and
        // nothing is clicked.
        std::thread closer([&] {
            for (int i = 0; i < 100 && !closed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!closed) std::system("xdotool mousemove 1000 900 click 1");
        });
        TrackPopupMenu(menu, TPM_RETURNCMD, 300, 200, 0, window, nullptr);
        closed = true;
        closer.join();
        EXPECT_FALSE(IsWindow(window));
        DestroyMenu(menu);
        next_click_reaches_other();
    }

    // A window goes while it holds the pointer for a drag (the button is
    // still down).
    {
        make(RECT{100, 100, 400, 300});
        ASSERT_TRUE(pump_until([] { return screen_pixel(150, 150) == g_colour; }));
        bool pressed = false;
        g_on_message = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
            if (msg == WM_LBUTTONDOWN) {
                // The capture is taken inside the press, as a control does when a drag begins, so
                // the window holds the pointer when it is destroyed.
                SetCapture(hwnd);
                pressed = true;
            }
        };
        xdotool("mousemove 150 150 mousedown 1");
        ASSERT_TRUE(pump_until([&] { return pressed; }));
        xdotool("mousemove 300 300");
        // Cleared before the window goes, as in TearDown, since destroying it sends messages to
        // the procedure.
        g_on_message = nullptr;
        DestroyWindow(window);
        // Asked before the loop runs again, so destroying the window must itself give up the
        // capture.
        EXPECT_EQ(GetCapture(), nullptr);
        // Lets the button go on the desktop before the next click. While it is down the X server
        // keeps the pointer with the window of the press, and xdotool's next press would not be a
        // new one.
        xdotool("mouseup 1");
        next_click_reaches_other();
    }
    DestroyWindow(other);
}

TEST_F(Gtk, PopupMenuAskedForAtTheBottomRightCornerOpensInsideTheWorkArea) {
    make(RECT{100, 100, 400, 300});
    ASSERT_TRUE(pump_until([] { return screen_pixel(150, 150) == g_colour; }));
    HMENU menu = CreatePopupMenu();
    for (UINT id = 1; id <= 4; ++id)
        AppendMenu(menu, MF_STRING, id, ("Item number " + std::to_string(id)).c_str());
    // While the menu runs, a timer looks for its window, and for its pixels
    // on the screen where the layer put it.
    RECT placed{};
    bool shown = false;
    // The test's own code stands still inside TrackPopupMenu, but the menu's loop dispatches
    // timers, so the look at the menu is taken from there every 50 ms.
    SetTimer(window, 77, 50);
    g_on_message = [&](HWND, UINT msg, WPARAM wparam, LPARAM) {
        if (msg != WM_TIMER || wparam != 77 || shown) return;
        for (detail::window* t : detail::state().top_levels) {
            // "#32768" is the class name Windows gives to menu windows. The style check leaves out
            // a menu window that is not visible yet.
            if (detail::ascii_lower(t->cls->name) != "#32768" || !(t->style & WS_VISIBLE)) continue;
            std::shared_ptr<backing_store> store = detail::state().backend().store(t->hwnd);
            // A store that is missing or only a few pixels large belongs to a menu that is not
            // laid out yet; the next tick looks again.
            if (!store || store->width < 10 || store->height < 10) continue;
            const int x = store->width / 2, y = store->height / 2;
            const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
            placed = t->rect;
            // Compares the menu's middle pixel in the store with the same point on the screen.
            // Only a match ends the search, so placed is the rectangle of a menu that could be
            // seen there.
            shown = screen_pixel(t->rect.left + x, t->rect.top + y) == RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    };
    std::atomic<bool> closed{false};
    std::thread clicker([&] {
        for (int i = 0; i < 120 && !closed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // The menu is closed only after it was seen. (250, 200) lies in the owner window and
            // far from the corner where the menu opens.
            if (shown) std::system("xdotool mousemove 250 200 click 1");
        }
    });
    // On a screen of 1920 by 1080 this point leaves 5 pixels to the right and 5 below, too few for
    // four items, so the menu has to move both ways.
    TrackPopupMenu(menu, TPM_RETURNCMD, 1915, 1075, 0, window, nullptr);
    closed = true;
    clicker.join();
    KillTimer(window, 77);
    g_on_message = nullptr;
    DestroyMenu(menu);
    ASSERT_TRUE(shown) << "the menu never showed on the screen";
    const RECT work = detail::state().backend().monitors().front().work_area;
    EXPECT_GE(placed.left, work.left);
    EXPECT_GE(placed.top, work.top);
    EXPECT_LE(placed.right, work.right);
    EXPECT_LE(placed.bottom, work.bottom);
    // The limits above would also hold for a menu that was cut short at the corner. These two
    // checks show that it was moved.
    EXPECT_LT(placed.left, 1915) << "moved left";
    EXPECT_LT(placed.top, 1075) << "moved up";
}

TEST_F(Gtk, DarkThemeTurnsOnDarkModeAndWindowsHearOfTheChange) {
    make(RECT{100, 100, 200, 200});
    // A window never shown (the program's hidden windows) hears it too.
    HWND hidden = CreateWindowEx(0, "GtkTestWindow", "hidden", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    std::vector<std::string> hidden_heard;
    g_on_message = [&](HWND hwnd, UINT msg, WPARAM, LPARAM lparam) {
        // The text behind lparam is copied while the message is handled, for the pointer need not
        // be good afterwards. A null pointer is noted as an empty text, which then fails the
        // comparison below.
        if (hwnd == hidden && msg == 0x001A) hidden_heard.push_back(lparam ? reinterpret_cast<const char*>(lparam) : "");
    };
    GtkSettings* settings = gtk_settings_get_default();
    struct row {
        const char* theme;
        gboolean prefer_dark;
        bool dark;
    };
    // The expected mode changes with each row, from dark to light and back. A name that ends in
    // -dark and the preference each suffice for dark, while "darkness" only contains the word and
    // stays light.
    for (const row& r : {row{"Adwaita-dark", FALSE, true}, row{"Adwaita", FALSE, false}, row{"Adwaita", TRUE, true},
                         row{"darkness", FALSE, false}}) {
        g_seen.clear();
        g_object_set(settings, "gtk-theme-name", r.theme, "gtk-application-prefer-dark-theme", r.prefer_dark,
                     nullptr);
        EXPECT_TRUE(pump_until([&] { return saw(0x0015) && saw(0x001A); }, 10))
            << r.theme << ": WM_SYSCOLORCHANGE and WM_SETTINGCHANGE";
        EXPECT_EQ(desktop_dark_mode(), r.dark) << r.theme << " " << r.prefer_dark;
        EXPECT_TRUE(pump_until([&] { return !hidden_heard.empty(); }, 10));
        for (const std::string& text : hidden_heard)
            EXPECT_EQ(text, "ImmersiveColorSet") << "the change is the colour set's";
        // Emptied so that the next row waits for its own message and is not satisfied by this
        // one's.
        hidden_heard.clear();
    }
    g_on_message = nullptr;
    DestroyWindow(hidden);
}

TEST_F(Gtk, SystemColoursAreTheThemesAndFollowItsChanges) {
    make(RECT{100, 100, 200, 200});
    GtkSettings* settings = gtk_settings_get_default();
    // A GTK window that is never shown. Its style context supplies the theme's named colours,
    // against which the layer's system colours are checked.
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto named = [&](const char* name) {
        GdkRGBA c{};
        EXPECT_TRUE(gtk_style_context_lookup_color(gtk_widget_get_style_context(probe), name, &c)) << name;
        // GTK gives each channel as a fraction from 0 to 1. It is scaled by 255 and rounded to the
        // nearest: 0.5 becomes 127.5 and then 128. The comparison is exact, so the layer has to
        // round in the same way.
        return RGB(static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
                   static_cast<int>(std::lround(c.blue * 255)));
    };
    struct row {
        int index;
        const char* name;
    };
    // Pairs each system colour with the name the theme knows it by. A new pair also needs a name
    // that both variants of the theme define, or the lookup fails.
    const row rows[] = {{COLOR_WINDOW, "theme_base_color"},
                        {COLOR_WINDOWTEXT, "theme_text_color"},
                        {COLOR_BTNFACE, "theme_bg_color"},
                        {COLOR_BTNTEXT, "theme_fg_color"},
                        {COLOR_HIGHLIGHT, "theme_selected_bg_color"},
                        {COLOR_HIGHLIGHTTEXT, "theme_selected_fg_color"},
                        {COLOR_GRAYTEXT, "insensitive_fg_color"},
                        {COLOR_BTNSHADOW, "borders"}};
    std::vector<COLORREF> window_colour;
    // The theme's dark variant, then its light one.
    for (const gboolean dark : {gboolean{TRUE}, gboolean{FALSE}}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        g_seen.clear();
        g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", dark, nullptr);
        // The windows hear of it and are painted again.
        ASSERT_TRUE(pump_until([&] { return saw(0x0015) && saw(WM_PAINT); }, 10));
        for (const row& r : rows)
            EXPECT_EQ(GetSysColor(r.index), named(r.name)) << r.name;
        // The stock brush paints the new colour.
        HDC dc = GetDC(window);
        const RECT corner{0, 0, 4, 4};
        // The brush is asked for again in each round, so it has to carry the present theme's
        // colour and not the one it had when first used. It is a system brush and so is not
        // deleted.
        FillRect(dc, &corner, GetSysColorBrush(COLOR_WINDOW));
        ReleaseDC(window, dc);
        // The first pixel of the store is the window's top left one, inside the 4 by 4 corner just
        // filled. It is read from the store, so the test does not wait for the screen.
        const uint32_t px = detail::state().backend().store(window)->pixels[0];
        EXPECT_EQ(RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF), GetSysColor(COLOR_WINDOW));
        window_colour.push_back(GetSysColor(COLOR_WINDOW));
    }
    ASSERT_EQ(window_colour.size(), 2u);
    // 3 * 128 is the middle of the range for the sum of three channels. The dark variant has to
    // lie below it and the light one above, so the two rounds cannot both have read the same
    // theme.
    EXPECT_LT(GetRValue(window_colour[0]) + GetGValue(window_colour[0]) + GetBValue(window_colour[0]), 3 * 128)
        << "the dark theme's windows are dark";
    EXPECT_GT(GetRValue(window_colour[1]) + GetGValue(window_colour[1]) + GetBValue(window_colour[1]), 3 * 128);
    gtk_widget_destroy(probe);
}

TEST_F(Gtk, DragAndDoubleClickRulesFollowTheDesktopsSettings) {
    HWND window = make(RECT{100, 100, 300, 300});
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-dnd-drag-threshold", 10, "gtk-double-click-time", 250,
                 "gtk-double-click-distance", 6, nullptr);
    // Both count each way from the press.
    EXPECT_EQ(GetSystemMetrics(SM_CXDRAG), 10);
    EXPECT_EQ(GetSystemMetrics(SM_CYDRAG), 10);
    const pointer_gestures rules = detail::state().backend().gestures();
    EXPECT_EQ(rules.double_click_ms, 250u);
    // The setting counts 6 pixels to each side of the press, and the layer's rule is the full
    // width of 12.
    EXPECT_EQ(rules.double_click_distance, 12);

    // The next change holds from the next question on.
    g_object_set(settings, "gtk-dnd-drag-threshold", 3, nullptr);
    // The loop does not run between the change and the question, so the value has to be read from
    // the settings when it is asked for.
    EXPECT_EQ(GetSystemMetrics(SM_CXDRAG), 3);
    (void)window;
}

namespace {

// The layered tests make this colour transparent, so nothing else they put on the screen may use
// it.
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kSpot = RGB(0, 0, 230);

// A marker-like window: the key colour all over, a spot in the middle.
LRESULT keyed_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH key = CreateSolidBrush(kKey), spot = CreateSolidBrush(kSpot);
    FillRect(dc, &r, key);
    // The middle third each way. In a window of 150 pixels the spot covers 50 to 100, and the rest
    // is a margin in the key colour.
    const RECT middle{r.right / 3, r.bottom / 3, 2 * r.right / 3, 2 * r.bottom / 3};
    FillRect(dc, &middle, spot);
    DeleteObject(key);
    DeleteObject(spot);
    EndPaint(hwnd, &ps);
    return 0;
}

// A compositing manager on the test's X server while it lives.
struct compositor {
    pid_t pid = -1;
    // Returns as soon as the process is started and not when compositing has begun, so the tests
    // that use it wait for its effect on the screen. The child leaves with _exit if the program
    // cannot be run.
    compositor() {
        pid = ::fork();
        if (pid == 0) {
            ::execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Ends the manager and waits for it, so that no finished process is left over and the code
    // after the block does not have it running beside it.
    ~compositor() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Compares channel by channel with room for the compositor's rounding. Unblended colours are
// compared exactly instead.
bool near(COLORREF got, COLORREF want, int by) {
    return std::abs(GetRValue(got) - GetRValue(want)) <= by && std::abs(GetGValue(got) - GetGValue(want)) <= by &&
           std::abs(GetBValue(got) - GetBValue(want)) <= by;
}

} // namespace

TEST_F(Gtk, LayeredWindowsShowWhatLiesBelowThroughTheirKeyAndAreTranslucentWithAlpha) {
    make(RECT{400, 400, 700, 700});
    ASSERT_TRUE(pump_until([] { return screen_pixel(450, 450) == g_colour; }));
    WNDCLASS wc;
    wc.lpfnWndProc = keyed_proc;
    wc.lpszClassName = "GtkKeyedWindow";
    RegisterClass(&wc);
    auto layered = [](int x, int y) {
        return CreateWindowEx(WS_EX_LAYERED, "GtkKeyedWindow", "", WS_POPUP, x, y, 150, 150, nullptr, nullptr,
                              nullptr, nullptr);
    };
    HWND above = layered(420, 420);
    // Set while the window is still hidden, so its key already holds when it first appears.
    ASSERT_TRUE(SetLayeredWindowAttributes(above, kKey, 0, LWA_COLORKEY));
    ShowWindow(above, SW_SHOWNA);
    // The key's pixels show the window below; the spot is the marker's own.
    COLORREF through = 0, spot = 0;
    EXPECT_TRUE(pump_until([&] {
        // The window lies at (420, 420) with its spot at 470 to 520, so (425, 425) is in the
        // margin, where the key applies, and (495, 495) is in the spot.
        through = screen_pixel(425, 425);
        spot = screen_pixel(495, 495);
        return through == g_colour && spot == kSpot;
    })) << std::hex << through << " " << spot;

    // Alpha without a key: the key colour is a colour again, and the window
    // tells a compositor how opaque it is.
    ASSERT_TRUE(SetLayeredWindowAttributes(above, 0, 128, LWA_ALPHA));
    // No compositor has been started yet, so nothing blends the window and the margin reads as the
    // plain key colour, which is what shows that the key is off.
    EXPECT_TRUE(pump_until([&] { return (through = screen_pixel(425, 425)) == kKey; })) << std::hex << through;
    auto pump = [this](const std::function<bool()>& done) { return pump_until(done); };
    const std::string opacity = run_beside(
        "xprop -id " + std::to_string(gtk::native_window(above)) + " _NET_WM_WINDOW_OPACITY", pump);
    // The property stretches the alpha to 32 bits by repeating its byte: 128 is 0x80, which gives
    // 0x80808080. xprop prints it as a decimal number, 2155905152, and so does to_string.
    EXPECT_NE(opacity.find(std::to_string(0x80808080u)), std::string::npos) << opacity;

    // Where a compositor runs, the window is blended with what lies below,
    // and a colour-keyed window made then still shows the window below.
    {
        compositor running;
        // Weighs the upper colour by 128 and the lower by 127 out of 255, in whole numbers: 255
        // over 200 gives (32640 + 25400) / 255 = 227.
        auto half = [](int a, int b) { return (a * 128 + b * 127) / 255; };
        const COLORREF blend = RGB(half(GetRValue(kKey), GetRValue(g_colour)),
                                   half(GetGValue(kKey), GetGValue(g_colour)),
                                   half(GetBValue(kKey), GetBValue(g_colour)));
        EXPECT_TRUE(pump_until([&] { return near(through = screen_pixel(425, 425), blend, 12); }))
            << std::hex << through;
        // Placed so that the probe (660, 530) lies in its own margin and above the first window,
        // but outside the translucent one, which ends at x = 570. Otherwise that one's blend would
        // show through the key.
        HWND keyed = layered(520, 520);
        ASSERT_TRUE(SetLayeredWindowAttributes(keyed, kKey, 0, LWA_COLORKEY));
        ShowWindow(keyed, SW_SHOWNA);
        EXPECT_TRUE(pump_until([&] {
            through = screen_pixel(660, 530);
            spot = screen_pixel(595, 595);
            return through == g_colour && spot == kSpot;
        })) << std::hex << through << " " << spot;
        DestroyWindow(keyed);
    }
    DestroyWindow(above);
}

TEST_F(Gtk, ALayeredWindowGivenItsPixelsBlendsByTheirAlphaAndItsConstantAlpha) {
    make(RECT{400, 400, 700, 700});
    ASSERT_TRUE(pump_until([] { return screen_pixel(450, 450) == g_colour; }));
    WNDCLASS wc;
    wc.lpfnWndProc = keyed_proc; // never called to paint: the window's pixels are given
    wc.lpszClassName = "GtkKeyedWindow";
    RegisterClass(&wc);
    // Rows 0-49 opaque blue, rows 50-99 blue at alpha 128 (premultiplied).
    BITMAPINFO info;
    info.bmiHeader.biWidth = 100;
    // A negative height makes the rows run from the top down, so the first 50 * 100 values filled
    // below are the upper half of the picture.
    info.bmiHeader.biHeight = -100;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(nullptr, bits);
    auto* p = static_cast<uint32_t*>(bits);
    for (int i = 0; i < 100 * 100; ++i)
        p[i] = i < 50 * 100 ? 0xFF0000FFu : 0x80000080u;
    HDC source = CreateCompatibleDC(nullptr);
    SelectObject(source, bitmap);
    auto half = [](int a, int b) { return (a * 128 + b * 127) / 255; };
    // In premultiplied form the lower rows hold blue 128 at alpha 128, which stands for full blue
    // at half strength. That is why the expected colour mixes 255 and not 128 with the window
    // below.
    const COLORREF blended = RGB(half(0, GetRValue(g_colour)), half(0, GetGValue(g_colour)),
                                 half(255, GetBValue(g_colour)));
    {
        // A compositor blends each pixel by its alpha with what lies below.
        compositor running;
        // Windows made once the desktop knows of it get a visual with alpha.
        ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }));
        // Made small and at the corner on purpose, since UpdateLayeredWindow gives the window its
        // place and its size together with its pixels.
        HWND above = CreateWindowEx(WS_EX_LAYERED | WS_EX_NOACTIVATE, "GtkKeyedWindow", "", WS_POPUP, 0, 0, 10,
                                    10, nullptr, nullptr, nullptr, nullptr);
        const POINT at{420, 420}, from{0, 0};
        const SIZE size{100, 100};
        BLENDFUNCTION blend;
        blend.AlphaFormat = AC_SRC_ALPHA;
        ASSERT_TRUE(UpdateLayeredWindow(above, nullptr, &at, &size, source, &from, 0, &blend, ULW_ALPHA));
        ShowWindow(above, SW_SHOWNA);
        COLORREF top = 0, bottom = 0;
        EXPECT_TRUE(pump_until([&] {
            // With the picture at (420, 420), y = 430 is row 10, in the opaque half, and y = 500
            // is row 80, in the translucent half. The opaque half has to match exactly.
            top = screen_pixel(470, 430);
            bottom = screen_pixel(470, 500);
            return top == RGB(0, 0, 255) && near(bottom, blended, 12);
        })) << std::hex << top << " " << bottom;
        // The constant alpha scales every pixel's: the opaque rows blend as
        // the half-transparent ones did.
        blend.SourceConstantAlpha = 128;
        // Without a position, a size or a source the window keeps its place and its pixels, and
        // only the blending changes. The first call's picture must therefore still be there to be
        // scaled.
        ASSERT_TRUE(UpdateLayeredWindow(above, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &blend, ULW_ALPHA));
        EXPECT_TRUE(pump_until([&] {
            top = screen_pixel(470, 430);
            return near(top, blended, 12);
        })) << std::hex << top;
        DestroyWindow(above);
    }
    // The bitmap is still selected into this context, so the context goes first and the bitmap
    // after it.
    DeleteDC(source);
    DeleteObject(bitmap);
}

TEST_F(Gtk, MonitorsAreTheScreensOfTheServer) {
    const std::vector<monitor> ms = detail::state().backend().monitors();
    // One screen of 1920 by 1080 is also what the fixed points of other tests count on, such as
    // (1500, 900) for a click and (1915, 1075) for the menu. A server of another size breaks those
    // too.
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].area.right - ms[0].area.left, 1920);
    EXPECT_EQ(ms[0].area.bottom - ms[0].area.top, 1080);
    EXPECT_EQ(ms[0].dpi, 96u);
}

TEST(Choice, EnvironmentPicksTheBackend) {
    struct row {
        const char* override_name;
        const char* display;
        const char* wayland;
        gtk::backend_kind want;
    };
    // A known name given outright wins over the displays, in both directions. Without a name
    // either kind of display is enough, an empty variable counts as one that is not set, and an
    // unknown name gives headless.
    const row rows[] = {
        {nullptr, nullptr, nullptr, gtk::backend_kind::headless},
        {nullptr, "", "", gtk::backend_kind::headless},
        {nullptr, ":0", nullptr, gtk::backend_kind::gtk},
        {nullptr, nullptr, "wayland-0", gtk::backend_kind::gtk},
        {"headless", ":0", "wayland-0", gtk::backend_kind::headless},
        {"gtk", nullptr, nullptr, gtk::backend_kind::gtk},
        {"other", nullptr, nullptr, gtk::backend_kind::headless},
    };
    for (const row& r : rows) {
        EXPECT_EQ(gtk::wanted_backend(r.override_name, r.display, r.wayland), r.want)
            << (r.override_name ? r.override_name : "-") << " " << (r.display ? r.display : "-");
    }
}

TEST(Choice, DisplayThatDoesNotOpenSaysSoOnceAndStaysHeadless) {
    platform::message_loop loop;
    ::setenv("TAMBERLYNE_UI_BACKEND", "gtk", 1);
    testing::internal::CaptureStderr();
    // The variable asks for the desktop by name, so the backend is tried even where no display is
    // set. The test counts on running where none can be opened.
    const bool desktop = gtk::use_desktop_backend();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(desktop);
    EXPECT_NE(said.find("cannot open the display"), std::string::npos) << said;
    // One line break means one message: the failure is reported once and not at each layer it
    // passes.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Windows still work, without a screen.
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "HeadlessAfterAll";
    RegisterClass(&wc);
    HWND w = CreateWindowEx(0, "HeadlessAfterAll", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    EXPECT_TRUE(IsWindow(w));
    // A window without a desktop behind it has no X window, and 0 says so.
    EXPECT_EQ(gtk::native_window(w), 0u);
    DestroyWindow(w);
}

// Run by the test below in a process of its own, on an X server that the
// test then ends.
TEST(DisplayLost, DISABLED_Child) {
    platform::message_loop loop;
    std::string error;
    std::unique_ptr<backend> b = gtk::open_backend(error);
    ASSERT_TRUE(b) << error;
    detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
    // The handler leaves a file as its trace, since nothing in the process can report once the
    // program ends. The file's name comes from the parent, through the environment.
    gtk::on_display_lost([] {
        if (const char* mark = std::getenv("TAM_LOST_MARK")) std::ofstream(mark) << "saved";
    });
    WNDCLASS wc;
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "LostWindow";
    RegisterClass(&wc);
    CreateWindowEx(0, "LostWindow", "", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr, nullptr,
                   nullptr);
    std::printf("shown\n");
    // The output goes to a pipe, where it would stay in the buffer; the parent waits for this line
    // before it goes on.
    std::fflush(stdout);
    MSG m;
    // Nothing here ends the loop. The process is meant to leave from inside it when the connection
    // to the server breaks.
    while (GetMessage(&m, nullptr, 0, 0) > 0)
        DispatchMessage(&m);
}

TEST(DisplayLost, ServerEndsTheProgramSaysSoOnceAndLeavesWithAFailure) {
    // A private server, so the other tests' server stays.
    ui_testing::private_x_server server("640x480x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string display = server.display();

    // Named by this process, so that runs side by side keep apart.
    const std::string mark = testing::TempDir() + "display_lost_mark." + std::to_string(::getpid());
    std::remove(mark.c_str());
    const std::string err = testing::TempDir() + "display_lost_err." + std::to_string(::getpid());
    FILE* child = start_child("DISPLAY=" + display + " TAM_LOST_MARK=" + mark, "DisplayLost.DISABLED_Child", err);
    // The child has reported its window by now, so the server goes away under a program that is
    // already waiting in its loop.
    server.stop();
    ASSERT_TRUE(child) << "the child did not show its window";
    char line[256];
    // Reads until the pipe closes, which happens when the child has ended, so pclose does not wait
    // long for its status.
    while (std::fgets(line, sizeof line, child)) {
    }
    const int status = ::pclose(child);
    // Tells a program that left by itself from one killed by a signal; the exit status has a
    // meaning only in the first case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream said(err);
    std::string all((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    // The child's error output has to be this single message, without further complaints from the
    // toolkit about the broken connection.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
    EXPECT_NE(all.find("connection to the display was lost"), std::string::npos) << all;
    EXPECT_TRUE(std::ifstream(mark).good()) << "the program's handler ran";
}

// Run by the idle test below in a process of its own: one window on the
// desktop, then nothing but the loop.
TEST(Idle, DISABLED_Child) {
    platform::message_loop loop;
    std::string error;
    std::unique_ptr<backend> b = gtk::open_backend(error);
    ASSERT_TRUE(b) << error;
    detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
    WNDCLASS wc;
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "IdleWindow";
    RegisterClass(&wc);
    CreateWindowEx(0, "IdleWindow", "", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr, nullptr,
                   nullptr);
    MSG m;
    // Works through the messages of opening the window before reporting it. The limit of 20 keeps
    // a steady stream of messages from holding the report back for ever.
    for (int i = 0; i < 20 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessage(&m);
    // Written before "shown" is printed, so the parent finds the number complete once it has read
    // that line. The parent needs it because the stream it holds does not tell the child's process
    // id.
    if (const char* file = std::getenv("TAM_IDLE_PID")) std::ofstream(file) << ::getpid();
    std::printf("shown\n");
    std::fflush(stdout);
    while (GetMessage(&m, nullptr, 0, 0) > 0)
        DispatchMessage(&m);
}

TEST(Idle, AProgramWithAnOpenWindowSleepsInItsWaitWithoutATimeOut) {
    const std::string pid_file = testing::TempDir() + "idle_pid." + std::to_string(::getpid());
    std::remove(pid_file.c_str());
    FILE* child = start_child("TAM_IDLE_PID=" + pid_file, "Idle.DISABLED_Child", "/dev/null");
    ASSERT_TRUE(child) << "the child did not show its window";
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    std::remove(pid_file.c_str());
    // Also guards the kill below: an id of 0, left when the file could not be read, would send the
    // signal to this test's own process group.
    ASSERT_GT(pid, 0);
    struct ender {
        int pid;
        FILE* child;
        // Runs however the test leaves. The signal comes first because pclose waits for the child,
        // and its loop has no end of its own.
        ~ender() {
            ::kill(pid, SIGTERM);
            ::pclose(child);
        }
    } end{pid, child};
    // The main thread blocks in epoll_wait (232) or epoll_pwait (281) with
    // a time-out of -1, as the kernel reports its blocked system call: no
    // timer polls.
    auto blocked_for_ever = [&] {
        // For a blocked process the file lists the number of the system call and then its
        // arguments, so the time-out is the fifth word. A process that is running gives just one
        // word; the others stay empty and the answer is no.
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::string number, fd, events, max, timeout;
        in >> number >> fd >> events >> max >> timeout;
        const bool epoll = number == "232" || number == "281";
        // The time-out is an int, and -1 may appear in the register with 32 or with 64 bits set.
        return epoll && (timeout == "0xffffffff" || timeout == "0xffffffffffffffff");
    };
    bool waits = false;
    // Start-up work may still be going on, so the first sleep without a limit is given 400 looks
    // 50 ms apart, 20 seconds in all.
    for (int i = 0; i < 400 && !waits; ++i) {
        waits = blocked_for_ever();
        if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(waits) << "the loop never waited without a time-out";
    // Under 1 % of one core over 10 s: at most 10 clock ticks of 10 ms.
    auto cpu_ticks = [&] {
        // Fields 14 and 15 are the process's time in user and in kernel mode, in clock ticks. The
        // fields are counted by the spaces between them, so the program's name, which is field 2,
        // must not contain one.
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        long ticks = 0;
        for (int i = 1; i <= 15 && in >> field; ++i) {
            if (i >= 14) ticks += std::stol(field);
        }
        return ticks;
    };
    const long before = cpu_ticks();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_LE(cpu_ticks() - before, 10) << "clock ticks used while idle";
    // Looked at once more after the ten seconds: little use of the processor alone would also fit
    // a slow timer.
    EXPECT_TRUE(blocked_for_ever());
}

namespace {

void peer_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    // GTK wants the list to end with a null pointer. The %20 has to arrive in the drop target as a
    // plain space, which the test checks on the path.
    const gchar* uris[] = {"file:///tmp/dropped%20one.wav", "file:///tmp/two.flac", nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

// The test moves the pointer on once the drag has begun.
void peer_begin(GtkWidget*, GdkDragContext*, gpointer) {
    std::printf("dragging\n");
    std::fflush(stdout);
}

// Why a drag ended without a drop, for the test's message.
gboolean peer_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
    std::printf("failed %d\n", static_cast<int>(result));
    std::fflush(stdout);
    return FALSE;
}

void peer_end(GtkWidget*, GdkDragContext*, gpointer) {
    // Ends gtk_main and with it the child. Its output then closes, which is how the test learns
    // that the drag is over.
    gtk_main_quit();
}

// The other program's window at (1200, 100), 200 pixels square; it says
// "shown" once mapped.
gboolean peer_mapped(GtkWidget*, GdkEvent*, gpointer);
GtkWidget* peer_window() {
    // A popup window is not managed by a window manager, so it stands exactly where it is moved
    // to, and the tests can press at fixed points.
    GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(w), 1200, 100);
    gtk_window_resize(GTK_WINDOW(w), 200, 200);
    g_signal_connect(w, "map-event", G_CALLBACK(peer_mapped), nullptr);
    return w;
}

gboolean peer_mapped(GtkWidget*, GdkEvent*, gpointer) {
    std::printf("shown\n");
    std::fflush(stdout);
    return FALSE;
}

} // namespace

// Run by the drop test in a process of its own: another program's window at
// (1200, 100) whose contents can be dragged as two files.
TEST(DragPeer, DISABLED_Source) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* w = peer_window();
    // Pressing the left button and moving starts the drag, and only a copy is offered. The target
    // list starts empty, and the URI types are added on the next line.
    gtk_drag_source_set(w, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(w);
    g_signal_connect(w, "drag-data-get", G_CALLBACK(peer_data), nullptr);
    g_signal_connect(w, "drag-begin", G_CALLBACK(peer_begin), nullptr);
    g_signal_connect(w, "drag-failed", G_CALLBACK(peer_failed), nullptr);
    g_signal_connect(w, "drag-end", G_CALLBACK(peer_end), nullptr);
    // A test that failed before its drop does not leave it behind.
    g_timeout_add_seconds(90, [](gpointer) -> gboolean {
        std::printf("timed out\n");
        std::fflush(stdout);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_widget_show(w);
    gtk_main();
}

namespace {

class file_target : public ref_counted<file_target, IDropTarget> {
public:
    std::vector<std::string> paths;
    // The effects on offer when the drop came, saved before the target narrows them, so the test
    // can see that a copy was offered.
    DWORD offered = 0;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Keeps the copy if it is offered and takes away everything else. If no copy is on offer the
    // result is 0, no effect, which refuses the drag.
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        offered = *effect;
        std::vector<BYTE> bytes;
        // When the data holds no file list the paths stay empty, and the test sees that as a drop
        // that did not arrive.
        if (read_data(data, CF_HDROP, bytes)) paths = paths_from_hdrop(bytes);
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
};

} // namespace

TEST_F(Gtk, FilesDraggedFromAnotherProgramReachTheDropTarget) {
    make(RECT{300, 300, 600, 500});
    ASSERT_TRUE(pump_until([] { return screen_pixel(350, 350) == g_colour; }));
    auto* target = new file_target;
    ASSERT_EQ(RegisterDragDrop(window, target), S_OK);

    {
        // The inner block ends the peer, and joins its reading thread, before the target is taken
        // off the window.
        desktop_test::file_drag_peer peer;
        ASSERT_TRUE(peer.shown()) << "the other program did not show its window";
        // An empty answer means that the whole gesture worked; otherwise the text says which step
        // failed, and the comparison prints it.
        EXPECT_EQ(peer.drag_to(POINT{450, 400}, gtk::native_window(window)), "");
        EXPECT_TRUE(pump_until([&] { return !target->paths.empty(); }));
        EXPECT_EQ(target->paths, (std::vector<std::string>{"/tmp/dropped one.wav", "/tmp/two.flac"}));
        EXPECT_EQ(target->offered & DROPEFFECT_COPY, DROPEFFECT_COPY);
        // The peer hears the drop is over and ends.
        EXPECT_TRUE(pump_until([&] { return peer.ended(); }));
    }
    // The window gives up the target first. The test then drops the reference that it got from
    // new.
    RevokeDragDrop(window);
    target->Release();
}

namespace {

void target_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                     gpointer) {
    // The list is null when the data holds no URIs. "dropped" is still printed then, so the test
    // sees a drop without files and not silence.
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u)
            std::printf("uri %s\n", *u);
        g_strfreev(uris);
    }
    // Printed after the URIs, so a test that has read this line has already been sent all of them.
    std::printf("dropped\n");
    std::fflush(stdout);
    // Reports success without asking the source to delete its data, as fits a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    // Done once the source has heard of it.
    g_timeout_add(500, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

} // namespace

// Run by the drag test in a process of its own: another program's window at
// (1200, 100) that takes file lists dropped on it and prints them.
TEST(DragPeer, DISABLED_Target) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* w = peer_window();
    // With all the defaults GTK answers the drag's moves and asks for the data on a drop by
    // itself, so the handler for received data is enough.
    gtk_drag_dest_set(w, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(w);
    g_signal_connect(w, "drag-data-received", G_CALLBACK(target_received), nullptr);
    // A test that failed before its drop does not leave it behind.
    g_timeout_add_seconds(90, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_widget_show(w);
    gtk_main();
}

namespace {

// Goes on while the left button is held; Escape cancels.
class button_source : public ref_counted<button_source, IDropSource> {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        // Escape comes first: it cancels even while the button is still down, which is how the
        // tests press it.
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

} // namespace

TEST_F(Gtk, ADragFromTheLayerReachesAnotherProgramAndEscapeCancelsIt) {
    make(RECT{300, 300, 600, 500});
    ASSERT_TRUE(pump_until([] { return screen_pixel(350, 350) == g_colour; }));
    const std::string err = "/tmp/drag-target-" + std::to_string(::getpid());
    FILE* peer = start_child("", "DragPeer.DISABLED_Target", err);
    ASSERT_TRUE(peer) << "the other program did not show its window";
    std::vector<std::string> heard;
    std::mutex heard_lock;
    // fgets blocks until the other program prints, and the main thread has to keep its loop
    // running, so a second thread reads. The list is shared between the two and touched only under
    // the lock while this thread runs.
    std::thread reader([&] {
        char line[512];
        while (std::fgets(line, sizeof line, peer)) {
            std::lock_guard<std::mutex> hold(heard_lock);
            heard.emplace_back(line);
        }
    });
    auto peer_heard = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(heard_lock);
        return std::find(heard.begin(), heard.end(), what) != heard.end();
    };

    memory_data_object* data = memory_data_object::create();
    data->set(CF_HDROP, hdrop_bytes({"/tmp/first song.flac", "/tmp/second.wav"}));
    auto* source = new button_source;
    // E_FAIL stands for "not returned yet". The tests expect either a drop or a cancel from
    // DoDragDrop, so any other value means that it has come back.
    HRESULT result = E_FAIL;
    // Starts at a value that is no valid outcome, so the 0 expected after a cancel must have been
    // written by the call.
    DWORD effect = 0xFF;
    bool started = false;
    g_on_message = [&](HWND, UINT msg, WPARAM, LPARAM) {
        // DoDragDrop runs a loop of its own inside this handler. The flag keeps a further press
        // from starting a second drag within the first.
        if (msg != WM_LBUTTONDOWN || started) return;
        started = true;
        result = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    };
    auto pump = [this](const std::function<bool()>& done) { return pump_until(done); };

    // Escape over the other program: the drag ends cancelled and nothing
    // arrives there.
    run_beside("xdotool mousemove 350 350 mousedown 1 sleep 0.2 mousemove 700 300 sleep 0.3 mousemove 1250 150 "
               "sleep 0.3 mousemove 1260 160 sleep 0.3 key Escape sleep 0.3 mouseup 1",
               pump);
    EXPECT_TRUE(pump_until([&] { return result != E_FAIL; }));
    EXPECT_EQ(result, DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // Gives a wrongly delivered drop one second to show itself before it counts as absent.
    EXPECT_FALSE(pump_until([&] { return peer_heard("dropped\n"); }, 1));

    // Dropped there, the files arrive as URIs and the copy is the effect.
    started = false;
    result = E_FAIL;
    run_beside("xdotool mousemove 350 350 mousedown 1 sleep 0.2 mousemove 700 300 sleep 0.3 mousemove 1250 150 "
               "sleep 0.3 mousemove 1260 160 sleep 0.3 mouseup 1",
               pump);
    EXPECT_TRUE(pump_until([&] { return result != E_FAIL && peer_heard("dropped\n"); }));
    EXPECT_EQ(result, DRAGDROP_S_DROP);
    // Copy and move were both offered, but the other program takes only copies, so the effect
    // reported back has to be the copy alone.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // Lines are compared whole, with the line break that fgets keeps.
    EXPECT_TRUE(peer_heard("uri file:///tmp/first%20song.flac\n"));
    EXPECT_TRUE(peer_heard("uri file:///tmp/second.wav\n"));
    g_on_message = nullptr;

    // The other program ends after its drop.
    reader.join();
    ::pclose(peer);
    std::remove(err.c_str());
    source->Release();
    data->Release();
}

// The pointer pressed in one top-level window stays with it while the button
// is held (the X server's implicit grab), so the drag follows it into
// another window of the program by screen position, not by the window the
// events come from.
TEST_F(Gtk, ADragFromOneWindowDropsOnAnotherWindowOfTheProgramAndEscapeCancelsIt) {
    make(RECT{300, 300, 600, 500});
    // Stands 200 pixels to the right of the first window, which ends at x = 600, so the drag
    // crosses a gap that belongs to neither.
    HWND other = CreateWindowEx(0, "GtkTestWindow", "gtk test target", WS_POPUP | WS_VISIBLE, 800, 300, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until([] { return screen_pixel(350, 350) == g_colour && screen_pixel(950, 400) == g_colour; }));
    auto* target = new file_target;
    ASSERT_EQ(RegisterDragDrop(other, target), S_OK);

    memory_data_object* data = memory_data_object::create();
    data->set(CF_HDROP, hdrop_bytes({"/tmp/first song.flac", "/tmp/second.wav"}));
    auto* source = new button_source;
    HRESULT result = E_FAIL;
    DWORD effect = 0xFF;
    bool started = false;
    g_on_message = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
        // Both windows use the same procedure and the same hook, so the window is checked: only a
        // press in the first one starts a drag.
        if (msg != WM_LBUTTONDOWN || hwnd != window || started) return;
        started = true;
        result = DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    };
    auto pump = [this](const std::function<bool()>& done) { return pump_until(done); };
    // A press, a short move that begins the drag, a point in the gap between the windows and two
    // points over the target. The pauses give the program time to take each step in its own loop.
    const char* const over_the_other =
        "xdotool mousemove 350 350 mousedown 1 sleep 0.2 mousemove 360 356 sleep 0.2 mousemove 700 380 sleep 0.2 "
        "mousemove 950 400 sleep 0.2 mousemove 955 404 sleep 0.3 ";

    run_beside(std::string(over_the_other) + "key Escape sleep 0.3 mouseup 1", pump);
    EXPECT_TRUE(pump_until([&] { return result != E_FAIL; }));
    EXPECT_EQ(result, DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // The drag was over the target when it was cancelled, so the target may have been entered, but
    // Drop must not have been called.
    EXPECT_TRUE(target->paths.empty());

    started = false;
    result = E_FAIL;
    run_beside(std::string(over_the_other) + "mouseup 1", pump);
    EXPECT_TRUE(pump_until([&] { return result != E_FAIL; }));
    EXPECT_EQ(result, DRAGDROP_S_DROP);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // Source and target are in one program here, so the paths go in and come out as plain paths
    // and have to be equal to the ones set above.
    EXPECT_EQ(target->paths, (std::vector<std::string>{"/tmp/first song.flac", "/tmp/second.wav"}));
    EXPECT_EQ(target->offered & DROPEFFECT_COPY, DROPEFFECT_COPY);
    g_on_message = nullptr;

    // The target is taken off the window before the window goes, and the test's own references are
    // released last.
    RevokeDragDrop(other);
    DestroyWindow(other);
    source->Release();
    data->Release();
    target->Release();
}
