// The caret of an edit on the desktop: typing and clicks from the X server
// move the layer's caret, the backend hands its rectangle to the input
// method (so the candidate window opens there), and Ctrl+Z undoes by the
// key that gives z on a German layout. Peer: xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/caret.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

// What the backend last gave an input context of its windows as the
// cursor location: the context class's own operation is wrapped.
GdkRectangle g_location{-1, -1, -1, -1};
int g_locations = 0;
void (*g_original)(GtkIMContext*, GdkRectangle*) = nullptr;

void recording_location(GtkIMContext* context, GdkRectangle* area) {
    g_location = *area;
    ++g_locations;
    if (g_original) g_original(context, area);
}

LRESULT plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

using desktop_test::text_of;
using desktop_test::xdotool;

class CaretOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_test::start(plain_proc, "CaretTestWindow");
        register_controls();
        auto* cls = static_cast<GtkIMContextClass*>(g_type_class_ref(gtk_im_multicontext_get_type()));
        if (cls->set_cursor_location != recording_location) {
            g_original = cls->set_cursor_location;
            cls->set_cursor_location = recording_location;
        }
        g_type_class_unref(cls);
        top = CreateWindowEx(0, "CaretTestWindow", "caret", WS_POPUP | WS_VISIBLE, 200, 200, 300, 100,
                             nullptr, nullptr, nullptr, nullptr);
        edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 20, 30, 200, 24, top,
                              nullptr, nullptr, nullptr);
    }

    void TearDown() override {
        if (IsWindow(top)) DestroyWindow(top);
    }

    // The caret's place in the top-level window, where the input method
    // is to open its candidates.
    RECT caret_in_window() const {
        const detail::caret_info c = detail::caret();
        POINT p{c.rect.left, c.rect.top};
        ClientToScreen(c.window, &p);
        RECT w;
        GetWindowRect(top, &w);
        return RECT{p.x - w.left, p.y - w.top, p.x - w.left + c.rect.right - c.rect.left,
                    p.y - w.top + c.rect.bottom - c.rect.top};
    }

    static bool told(const RECT& r) {
        return g_location.x == r.left && g_location.y == r.top && g_location.width == r.right - r.left &&
               g_location.height == r.bottom - r.top;
    }

    platform::message_loop loop;
    HWND top = nullptr;
    HWND edit = nullptr;
};

TEST_F(CaretOnTheDesktop, TypingAndClicksMoveTheCaretAndTheInputMethodHearsWhere) {
    // A German layout: its letters are typed, and its z sits where a US
    // keyboard has Y.
    struct us_again {
        ~us_again() { std::system("setxkbmap us"); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    // A click in the edit gives it the focus and the caret.
    ASSERT_TRUE(desktop_test::pump_until(
        [] { return desktop_test::screen_pixel(205, 205) == GetSysColor(COLOR_BTNFACE); }));
    xdotool("mousemove 300 242 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return detail::caret().window == edit; }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return told(caret_in_window()); }))
        << g_location.x << "," << g_location.y;
    EXPECT_EQ(caret_in_window().left, 20 + 1) << "an empty edit's caret stands at its margin";
    EXPECT_EQ(caret_in_window().top, 30);

    const struct {
        const char* keys;
        const char* text;
        size_t caret; // byte offset of the caret in the text
    } steps[] = {
        {"type --delay 30 'Gr\xC3\xBC\xC3\x9F"
         "e'",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         7},
        {"key Left Left",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         4},
        {"key End",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         7},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        xdotool(s.keys);
        ASSERT_TRUE(desktop_test::pump_until([&] {
            DWORD start = 0;
            SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            return text_of(edit) == s.text && start == s.caret;
        })) << text_of(edit);
        const RECT at = caret_in_window();
        EXPECT_GT(at.left, 20 + 1) << "past the margin";
        EXPECT_TRUE(desktop_test::pump_until([&] { return told(at); }))
            << g_location.x << " wanted " << at.left;
    }

    // A click at the edit's left end puts the caret first.
    const int before = g_locations;
    xdotool("mousemove 221 242 click 1");
    ASSERT_TRUE(desktop_test::pump_until([&] { return caret_in_window().left == 20 + 1; }))
        << caret_in_window().left;
    EXPECT_TRUE(desktop_test::pump_until([&] { return told(caret_in_window()); }));
    EXPECT_GT(g_locations, before);

    // Ctrl with the key that gives z on this layout takes the typing back.
    xdotool("key ctrl+z");
    EXPECT_TRUE(desktop_test::pump_until([&] { return text_of(edit).empty(); })) << text_of(edit);
    xdotool("key ctrl+z");
    EXPECT_TRUE(desktop_test::pump_until([&] {
        return text_of(edit) == "Gr\xC3\xBC\xC3\x9F"
                                "e";
    })) << text_of(edit);
}

// An edit of a worker thread's window: the main thread's input method
// hears where its caret stands in that window.
TEST_F(CaretOnTheDesktop, AWorkerThreadsCaretReachesTheInputMethod) {
    g_location = GdkRectangle{-1, -1, -1, -1};
    constexpr UINT end_worker = WM_USER + 1;
    std::mutex mutex;
    RECT expected{-1, -1, -1, -1}; // the worker's caret in its window, guarded by mutex
    std::atomic<HWND> made{nullptr};
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        platform::message_loop own;
        HWND w = CreateWindowEx(0, "CaretTestWindow", "worker caret", WS_POPUP | WS_VISIBLE, 650, 300, 300, 100,
                                nullptr, nullptr, nullptr, nullptr);
        HWND e = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 40, 30, 200, 24, w, nullptr,
                                nullptr, nullptr);
        SetFocus(e);
        const detail::caret_info c = detail::caret();
        if (c.window == e) {
            POINT p{c.rect.left, c.rect.top};
            ClientToScreen(c.window, &p);
            RECT r;
            GetWindowRect(w, &r);
            std::lock_guard<std::mutex> lock(mutex);
            expected = RECT{p.x - r.left, p.y - r.top, p.x - r.left + c.rect.right - c.rect.left,
                            p.y - r.top + c.rect.bottom - c.rect.top};
        }
        made = w;
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
            if (m.message == end_worker) break;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        DestroyWindow(w);
        ended = true;
    });
    struct end_at_end {
        std::thread& t;
        std::atomic<HWND>& w;
        ~end_at_end() {
            if (w.load()) PostMessage(w.load(), WM_USER + 1, 0, 0);
            if (t.joinable()) t.join();
        }
    } ender{worker, made};
    ASSERT_TRUE(desktop_test::pump_until([&] { return made.load() != nullptr; }));
    RECT at;
    {
        std::lock_guard<std::mutex> lock(mutex);
        at = expected;
    }
    ASSERT_EQ(at.left, 40 + 1) << "the worker's edit took the focus and its caret stands at its margin";
    EXPECT_EQ(at.top, 30);
    EXPECT_TRUE(desktop_test::pump_until([&] { return told(at); })) << g_location.x << "," << g_location.y;
    ASSERT_TRUE(PostMessage(made.load(), end_worker, 0, 0));
    made = nullptr;
    EXPECT_TRUE(desktop_test::pump_until([&] { return ended.load(); }));
    worker.join();
}

} // namespace
