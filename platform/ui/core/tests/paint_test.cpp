// Paint requests: update regions, WM_PAINT, erasing and painting at once.
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

// Checks when and how windows are asked to paint. The usual path is to make a window, pump until
// its first paint is over, clear g_seen, invalidate something, and then pump again or paint at
// once; the recorded messages are counted or compared in order. A reaction set with react stands
// in for the window's own handling, and returning nullopt from it leaves the message to default
// processing. The region type that holds the invalid area is also tested on its own.
class Paint : public UiFixture {
protected:
    // A visible window whose first paint is done.
    HWND painted(const std::string& name, HWND parent = nullptr, DWORD style = WS_VISIBLE,
                 RECT r = {0, 0, 100, 100}) {
        HWND hwnd = make(name, parent, style, r);
        driver.pump();
        return hwnd;
    }
};

} // namespace

TEST_F(Paint, TwoInvalidRectanglesGiveOnePaintOfExactlyTheirUnion) {
    HWND a = painted("A");
    g_seen.clear();
    RECT update{};
    region seen_region;
    PAINTSTRUCT ps{};
    react(a, [&](HWND self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_PAINT) return std::nullopt;
        // Read before BeginPaint, which validates the window and leaves nothing to read.
        GetUpdateRect(self, &update, FALSE);
        seen_region = get_update_region(self);
        BeginPaint(self, &ps);
        EndPaint(self, &ps);
        return 0;
    });
    const RECT r1{0, 0, 10, 10}, r2{20, 20, 30, 30};
    InvalidateRect(a, &r1, FALSE);
    InvalidateRect(a, &r2, FALSE);
    driver.pump();
    EXPECT_EQ(count(a, WM_PAINT), 1);
    EXPECT_EQ(update, (RECT{0, 0, 30, 30}));
    EXPECT_EQ(ps.rcPaint, (RECT{0, 0, 30, 30}));
    // The bounds alone would cover 900 pixels; the two squares cover 200, and the region must hold
    // just those.
    region expected(r1);
    expected.add(r2);
    EXPECT_TRUE(seen_region.same_area(expected)) << "area " << seen_region.area();
    EXPECT_FALSE(GetUpdateRect(a, &update, FALSE));
    driver.pump();
    EXPECT_EQ(count(a, WM_PAINT), 1) << "validated by BeginPaint";
}

// Answering 0 without BeginPaint leaves the area invalid, so the next pump paints again and the
// count reaches 2. Default processing validates it, so the count stays 1.
TEST_F(Paint, UnvalidatedPaintComesBackOnTheNextPumpUnlessDefaultProcessingHadIt) {
    struct case_t {
        const char* name;
        bool answer_zero;
        int paints_after_two_pumps;
    };
    for (const case_t& c : {case_t{"answered 0", true, 2}, case_t{"default processing", false, 1}}) {
        SCOPED_TRACE(c.name);
        HWND a = painted(c.name);
        g_seen.clear();
        const bool answer_zero = c.answer_zero;
        react(a, [answer_zero](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_PAINT && answer_zero) return 0;
            return std::nullopt;
        });
        InvalidateRect(a, nullptr, FALSE);
        driver.pump();
        EXPECT_EQ(count(a, WM_PAINT), 1) << "one paint per pump";
        driver.pump();
        EXPECT_EQ(count(a, WM_PAINT), c.paints_after_two_pumps);
        DestroyWindow(a);
    }
}

// fErase tells the painter that the background is still to be erased, so it is the opposite of the
// answer to WM_ERASEBKGND: 0 gives TRUE, 1 gives FALSE. Without a request to erase, no such
// message is sent and fErase is FALSE.
TEST_F(Paint, BeginPaintErasesWhenAskedAndReportsWhetherTheEraseWasDone) {
    struct case_t {
        const char* name;
        BOOL erase;
        LRESULT erase_answer;
        int erase_messages;
        BOOL f_erase;
    };
    const case_t cases[] = {
        {"erase not done", TRUE, 0, 1, TRUE},
        {"erase done", TRUE, 1, 1, FALSE},
        {"no erase asked", FALSE, 0, 0, FALSE},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        HWND a = painted(c.name);
        g_seen.clear();
        PAINTSTRUCT ps{};
        const LRESULT answer = c.erase_answer;
        react(a, [&ps, answer](HWND self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_ERASEBKGND) return answer;
            if (msg != WM_PAINT) return std::nullopt;
            EXPECT_NE(BeginPaint(self, &ps), nullptr);
            EndPaint(self, &ps);
            return 0;
        });
        InvalidateRect(a, nullptr, c.erase);
        driver.pump();
        EXPECT_EQ(count(a, WM_ERASEBKGND), c.erase_messages);
        EXPECT_EQ(ps.fErase, c.f_erase);
        // Ends the window before ps goes out of scope, since the reaction refers to it.
        DestroyWindow(a);
    }
}

TEST_F(Paint, UpdateWindowPaintsAtOnceOnlyWhenSomethingIsInvalid) {
    HWND a = painted("A");
    g_seen.clear();
    EXPECT_TRUE(UpdateWindow(a));
    EXPECT_EQ(count(a, WM_PAINT), 0);
    const RECT r{5, 5, 6, 6};
    InvalidateRect(a, &r, FALSE);
    EXPECT_TRUE(UpdateWindow(a));
    EXPECT_EQ(count(a, WM_PAINT), 1) << "sent before UpdateWindow returned";
    driver.pump();
    EXPECT_EQ(count(a, WM_PAINT), 1);
}

// The walk goes depth first in the order of creation, so G is painted after its parent C1 and
// before C1's sibling C2.
TEST_F(Paint, RedrawWindowUpdateNowPaintsTheWindowThenItsChildrenBeforeReturning) {
    HWND p = painted("P", nullptr, WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 200, 200});
    HWND c1 = make("C1", p, WS_VISIBLE, {0, 0, 50, 50});
    HWND c2 = make("C2", p, WS_VISIBLE, {60, 0, 110, 50});
    HWND grandchild = make("G", c1, WS_VISIBLE, {0, 0, 10, 10});
    driver.pump();
    g_seen.clear();
    EXPECT_TRUE(RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN));
    EXPECT_EQ(trace({WM_PAINT}),
              (std::vector<std::string>{"P:WM_PAINT", "C1:WM_PAINT", "G:WM_PAINT", "C2:WM_PAINT"}));
    (void)c2;
    (void)grandchild;
    driver.pump();
    EXPECT_EQ(trace({WM_PAINT}).size(), 4u) << "nothing left to paint";
}

TEST_F(Paint, RedrawWindowFrameSendsNcPaintBeforeTheErase) {
    HWND a = painted("A");
    g_seen.clear();
    RedrawWindow(a, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    EXPECT_EQ(trace({WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}),
              (std::vector<std::string>{"A:WM_PAINT", "A:WM_NCPAINT", "A:WM_ERASEBKGND"}));
}

// The invalid square reaches to (20, 20) and the child starts at (10, 10), so its part is {0, 0,
// 10, 10} in its own coordinates. WS_CLIPCHILDREN on the parent keeps the child out; Away is not
// touched in either case.
TEST_F(Paint, ChildrenShareTheParentsInvalidationUnlessClipped) {
    struct case_t {
        DWORD parent_style;
        int child_paints;
    };
    for (const case_t& c : {case_t{WS_VISIBLE, 1}, case_t{WS_VISIBLE | WS_CLIPCHILDREN, 0}}) {
        SCOPED_TRACE(c.parent_style);
        HWND p = painted("P", nullptr, c.parent_style, {0, 0, 200, 200});
        HWND child = make("C", p, WS_VISIBLE, {10, 10, 60, 60});
        HWND away = make("Away", p, WS_VISIBLE, {100, 100, 150, 150});
        driver.pump();
        g_seen.clear();
        const RECT r{0, 0, 20, 20};
        InvalidateRect(p, &r, FALSE);
        EXPECT_EQ(get_update_region(child).bounds(), c.child_paints ? (RECT{0, 0, 10, 10}) : RECT{});
        driver.pump();
        EXPECT_EQ(count(child, WM_PAINT), c.child_paints);
        EXPECT_EQ(count(away, WM_PAINT), 0);
        DestroyWindow(p);
    }
}

TEST_F(Paint, HiddenWindowsAreNeverPainted) {
    HWND hidden = make("Hidden", nullptr, 0);
    HWND shown = make("Shown", nullptr, WS_VISIBLE);
    // Visible by its own style but under a hidden parent, so it must not be painted until that
    // parent is shown.
    HWND in_hidden = make("InHidden", hidden, WS_VISIBLE, {0, 0, 10, 10});
    HWND message_only = make("MessageOnly", HWND_MESSAGE, WS_VISIBLE | WS_CHILD);
    driver.pump();
    g_seen.clear();
    for (HWND h : {hidden, shown, in_hidden, message_only}) {
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
        // Without RDW_ERASE the second paint of Shown brings no erase message.
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    driver.pump();
    // Once for UpdateWindow (with the erase asked for), once for RedrawWindow.
    EXPECT_EQ(trace({WM_PAINT, WM_ERASEBKGND}),
              (std::vector<std::string>{"Shown:WM_PAINT", "Shown:WM_ERASEBKGND", "Shown:WM_PAINT"}));
    EXPECT_FALSE(IsWindowVisible(message_only));
    g_seen.clear();
    ShowWindow(hidden, SW_SHOW);
    driver.pump();
    EXPECT_EQ(count(hidden, WM_PAINT), 1);
    EXPECT_EQ(count(in_hidden, WM_PAINT), 1);
}

TEST_F(Paint, ValidateRectRemovesOnlyItsPart) {
    HWND a = painted("A");
    const RECT all{0, 0, 40, 40}, left{0, 0, 20, 40};
    InvalidateRect(a, &all, FALSE);
    ValidateRect(a, &left);
    EXPECT_EQ(get_update_region(a).bounds(), (RECT{20, 0, 40, 40}));
    ValidateRect(a, nullptr);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(a, &r, FALSE));
    g_seen.clear();
    driver.pump();
    EXPECT_EQ(count(a, WM_PAINT), 0);
}

// Two 10x10 squares overlap in 5x5, so the area is 100 + 100 - 25 = 175; adding the first again
// changes nothing.
TEST(Region, AddingOverlappingRectanglesKeepsTheExactArea) {
    region r;
    r.add(RECT{0, 0, 10, 10});
    r.add(RECT{5, 5, 15, 15});
    r.add(RECT{0, 0, 10, 10});
    EXPECT_EQ(r.area(), 175);
    EXPECT_EQ(r.bounds(), (RECT{0, 0, 15, 15}));
    EXPECT_TRUE(r.contains(POINT{12, 12}));
    // Inside the bounds but in neither square, so contains must go by the exact shape.
    EXPECT_FALSE(r.contains(POINT{12, 2}));
    // Rows 0 to 6 go: 10 x 7 from the first square and, in rows 5 and 6, the 5 columns that only
    // the second covers. 95 are left.
    r.subtract(RECT{0, 0, 15, 7});
    EXPECT_EQ(r.area(), 175 - 10 * 7 - 5 * 2);
    // Left of x = 8 remain 8 columns in rows 7 to 9 and 3 columns in rows 10 to 14, 39 in all.
    // other is built from just these two pieces, so same_area must not depend on how a region was
    // put together.
    r.clip(RECT{0, 0, 8, 100});
    EXPECT_EQ(r.area(), 8 * 3 + 3 * 5);
    region other(RECT{0, 7, 8, 10});
    other.add(RECT{5, 10, 8, 15});
    EXPECT_TRUE(r.same_area(other));
}

TEST_F(Paint, AChildMovedInAFramedParentUncoversExactlyTheRectangleItLeft) {
    // The parent's frame (4 pixels a side) must not shift what is repainted.
    HWND parent = painted("Framed", nullptr, WS_VISIBLE | WS_THICKFRAME, RECT{0, 0, 200, 200});
    HWND child = painted("Child", parent, WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60});
    ASSERT_TRUE(child);
    // Clears anything still invalid from the set-up, so that only the move can add to the update
    // region.
    ValidateRect(parent, nullptr);
    SetWindowPos(child, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(parent, &update, FALSE));
    // A shift by the frame would show up as 6 or 14 in place of 10.
    EXPECT_EQ(update, (RECT{10, 10, 60, 60}));
}
