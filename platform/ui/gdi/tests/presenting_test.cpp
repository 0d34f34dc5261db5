// What a top-level window's backend is told to present: the area of a window
// DC that drew, when it is released (a DC that only measured, or a paint
// that only validated, changed no pixel), and the moment every paint due on
// the thread is done, after the last window of a change has painted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace {

using namespace ui;

// One call the backend had: painted(window, rect), or paints_done().
struct presented {
    // Null, with an empty rect, in the entries that paints_done adds.
    HWND window = nullptr;
    RECT rect{};
    bool done = false;
};

// Holds the calls in the order they came, which is what the last test judges. It is cleared before
// each step whose calls are to be looked at alone.
std::vector<presented> g_log;
// While empty, a WM_PAINT only validates. SetUp and TearDown both reset it, so that one test's
// drawing does not run in another.
std::function<void(HWND)> g_on_paint; // what WM_PAINT does between BeginPaint and EndPaint

struct presenting_backend : headless_backend {
    void painted(HWND window, const RECT& rect) override { g_log.push_back({window, rect, false}); }
    void paints_done() override { g_log.push_back({nullptr, {}, true}); }
};

// BeginPaint and EndPaint run even when there is nothing to draw: they validate the window.
// Without them WM_PAINT would stay due and the loop in pump would not come to an end.
LRESULT paint_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wp, lp);
    PAINTSTRUCT ps{};
    BeginPaint(hwnd, &ps);
    if (g_on_paint) g_on_paint(hwnd);
    EndPaint(hwnd, &ps);
    return 0;
}

void fill(HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Sets up a visible top-level window with one child, on a backend that records its calls. Tests
// start with the creation paints already handled and an empty log.
class Presenting : public ::testing::Test {
protected:
    void SetUp() override {
        // A thread that already has a loop keeps it; otherwise the fixture owns one for as long as
        // it lives.
        if (!platform::message_loop::current()) loop_ = std::make_unique<platform::message_loop>();
        // Goes in before the windows are created, so that they belong to the state with the
        // recording backend.
        detail::install_state(std::make_unique<presenting_backend>(), std::make_unique<manual_clock>(1000));
        WNDCLASS wc;
        wc.lpfnWndProc = paint_proc;
        wc.lpszClassName = "PresentingTestWindow";
        RegisterClass(&wc);
        g_on_paint = nullptr;
        top_ = CreateWindowEx(0, "PresentingTestWindow", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 10,
                              10, 200, 100, nullptr, nullptr, nullptr, nullptr);
        child_ = CreateWindowEx(0, "PresentingTestWindow", "child", WS_CHILD | WS_VISIBLE, 20, 30, 50, 40,
                                top_, nullptr, nullptr, nullptr);
        pump();
        // Must follow the pump, or the first paints of the two new windows would count as part of
        // the test.
        g_log.clear();
    }
    void TearDown() override {
        g_on_paint = nullptr;
        // Takes the child with it. This comes before the state is replaced, while the backend the
        // windows were made under is still there.
        DestroyWindow(top_);
        pump();
        // Leaves a plain headless state behind for whatever runs next in the process.
        detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(1000));
        g_log.clear();
    }
    static void pump() {
        MSG m;
        // PeekMessage does not wait, so the loop ends as soon as nothing is due.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    static std::vector<presented> painted_only() {
        std::vector<presented> out;
        for (const presented& p : g_log)
            if (!p.done) out.push_back(p);
        return out;
    }

    HWND top_ = nullptr;
    HWND child_ = nullptr;

private:
    std::unique_ptr<platform::message_loop> loop_;
};

TEST_F(Presenting, AWindowDcPresentsItsAreaOnlyWhenItDrew) {
    struct case_t {
        const char* name;
        std::function<void(HDC)> use;
        bool presents;
    };
    // A lambda cannot capture a member by its name alone, so the handle is copied to a local
    // first.
    const HWND child = child_;
    const case_t cases[] = {
        {"text measured",
         [](HDC dc) {
             SIZE size{};
             GetTextExtentPoint32(dc, "Row 1234", 8, &size);
         },
         false},
        {"nothing done", [](HDC) {}, false},
        {"filled", [child](HDC dc) { fill(child, dc); }, true},
        {"text drawn",
         [](HDC dc) {
             RECT r{0, 0, 50, 20};
             DrawText(dc, "Row", 3, &r, DT_LEFT);
         },
         true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        HDC dc = GetDC(child_);
        c.use(dc);
        ReleaseDC(child_, dc);
        // Read only after ReleaseDC, because the release is what presents the drawn area.
        const std::vector<presented> seen = painted_only();
        if (!c.presents) {
            EXPECT_TRUE(seen.empty()) << seen.size() << " presented";
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        // The top-level window's pixels, where the child lies in them.
        EXPECT_EQ(seen[0].window, top_);
        // The child's place (20, 30) plus its size 50 x 40 gives (70, 70). The text case expects
        // the same rectangle though its text is confined to the top 20 rows: the DC's whole area
        // is presented, not just the part drawn.
        EXPECT_EQ(seen[0].rect, (RECT{20, 30, 70, 70}));
    }
}

TEST_F(Presenting, APaintThatOnlyValidatesPresentsNothing) {
    InvalidateRect(child_, nullptr, FALSE);
    pump();
    EXPECT_TRUE(painted_only().empty());
    RECT update{};
    // Proves that the paint did run; without this, an empty log could also mean that no WM_PAINT
    // came.
    EXPECT_FALSE(GetUpdateRect(child_, &update, FALSE)) << "validated all the same";
}

TEST_F(Presenting, AChangeInSeveralWindowsIsDoneOnlyAfterTheLastOfThemPainted) {
    // Each window draws through a DC of its own and releases it inside its WM_PAINT, so each adds
    // one painted entry to the log.
    g_on_paint = [](HWND hwnd) {
        HDC dc = GetDC(hwnd);
        fill(hwnd, dc);
        ReleaseDC(hwnd, dc);
    };
    InvalidateRect(top_, nullptr, FALSE);
    InvalidateRect(child_, nullptr, FALSE);
    pump();
    size_t last_painted = 0, painted = 0;
    for (size_t i = 0; i < g_log.size(); ++i) {
        if (g_log[i].done) continue;
        last_painted = i;
        ++painted;
    }
    // Also guards the loops below: with no painted entry, last_painted would still be 0 and point
    // at nothing meaningful.
    ASSERT_EQ(painted, 2u) << "the window and its child";
    for (size_t i = 0; i < last_painted; ++i)
        EXPECT_FALSE(g_log[i].done) << "done at " << i << ", before the child's paint at " << last_painted;
    bool done_after = false;
    for (size_t i = last_painted + 1; i < g_log.size(); ++i)
        done_after = done_after || g_log[i].done;
    EXPECT_TRUE(done_after) << "nothing left to paint: what was painted is to be presented";
}

} // namespace
