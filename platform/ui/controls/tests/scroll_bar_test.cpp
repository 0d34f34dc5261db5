/*
 * Checks how a scroll bar control clamps its position and what it tells its parent, and that a
 * size grip tells it nothing. The ScrollTest fixture opens a dialog with both controls and
 * installs a reaction that appends each WM_VSCROLL to seen, together with the track position read
 * at that moment. The tests set the bar up with set, act through the driver, pump, and compare
 * seen, clearing it between gestures so that indexes count from the gesture's start. The reaction
 * never moves the bar.
 */
#include <string>

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

enum : int { kScrolls = 210, kBar = 50, kGrip = 51 };

constexpr DialogItem kScrollItems[] = {
    {kBar, "ScrollBar", "", 180, 5, 10, 100, WS_VISIBLE | SBS_VERT},
    {kGrip, "ScrollBar", "", 190, 110, 10, 10, WS_VISIBLE | SBS_SIZEGRIP | SBS_SIZEBOXBOTTOMRIGHTALIGN},
};

constexpr DialogTemplate kScrollTemplate{.id = kScrolls,
                                         .cx = 200,
                                         .cy = 120,
                                         .style = WS_POPUP | WS_THICKFRAME,
                                         .caption = "Scrolls",
                                         .items = kScrollItems};

struct scroll {
    WORD code;
    int pos;
    int track; // SIF_TRACKPOS asked while the message is handled
    friend bool operator==(const scroll&, const scroll&) = default;
};

void PrintTo(const scroll& s, std::ostream* os) {
    *os << "{" << s.code << ", " << s.pos << ", " << s.track << "}";
}

class ScrollTest : public DialogTest {
protected:
    ScrollTest() {
        // The fixture is built anew for each test, while the static makes the registration happen
        // once.
        static const bool registered = register_dialog(module(), &kScrollTemplate);
        (void)registered;
        // Installed before the dialog opens. An empty optional passes on all messages but
        // WM_VSCROLL.
        g_react = [this](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_VSCROLL) return std::nullopt;
            // The track position means something only during the drag, so it is asked here and not
            // after the gesture.
            SCROLLINFO si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(reinterpret_cast<HWND>(lparam), SB_CTL, &si);
            seen.push_back({LOWORD(wparam), static_cast<int>(HIWORD(wparam)), si.nTrackPos});
            return TRUE;
        };
        dlg = open(kScrolls);
        bar = GetDlgItem(dlg, kBar);
    }

    // Returns the position the bar took after clamping, which may differ from pos. Fields that
    // mask does not name are ignored.
    int set(int min, int max, UINT page, int pos, UINT mask = SIF_RANGE | SIF_PAGE | SIF_POS) {
        SCROLLINFO si;
        si.fMask = mask;
        si.nMin = min;
        si.nMax = max;
        si.nPage = page;
        si.nPos = pos;
        return SetScrollInfo(bar, SB_CTL, &si, TRUE);
    }

    SCROLLINFO get() {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(bar, SB_CTL, &si);
        return si;
    }

    std::vector<scroll> seen;
    HWND dlg = nullptr;
    HWND bar = nullptr;
};

TEST_F(ScrollTest, ThePositionStaysWhereAWholePageFits) {
    struct set_case {
        int min, max;
        UINT page;
        int pos;
        int want_pos;
        UINT want_page;
    };
    // The highest position is max - (page - 1), or max without a page: 99 - 9 = 90. A page of 50
    // over the ten values 0 to 9 is first cut to 10, which leaves 9 - 9 = 0 as the only position.
    const set_case cases[] = {
        {0, 99, 10, 95, 90, 10}, // the last full page
        {0, 99, 10, 50, 50, 10}, //
        {0, 99, 10, -5, 0, 10},  // below the range
        {0, 99, 0, 150, 99, 0},  // no page: up to the maximum
        {0, 9, 50, 3, 0, 10},    // a page larger than the range
        {10, 20, 1, 25, 20, 1},  // a range that does not start at 0
    };
    for (const set_case& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(c.want_pos, set(c.min, c.max, c.page, c.pos));
        const SCROLLINFO si = get();
        EXPECT_EQ(c.want_pos, si.nPos);
        EXPECT_EQ(c.want_page, si.nPage);
        EXPECT_EQ(c.min, si.nMin);
        EXPECT_EQ(c.max, si.nMax);
    }
    // Only what the mask names changes.
    set(0, 99, 10, 40);
    set(0, 0, 0, 60, SIF_POS);
    EXPECT_EQ(60, get().nPos);
    EXPECT_EQ(99, get().nMax);
    EXPECT_EQ(10u, get().nPage);
    // A window's own bar keeps its state too.
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 95;
    // 95 is clamped to 90 here as well, by the same rule as for the control.
    EXPECT_EQ(90, SetScrollInfo(dlg, SB_VERT, &si, FALSE));
}

TEST_F(ScrollTest, ArrowsPagesAndTheThumbTellTheParent) {
    set(0, 99, 10, 0);
    RECT rc;
    GetClientRect(bar, &rc);
    // The arrow at the bottom.
    drv.mouse_move(bar, rc.right / 2, rc.bottom - 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // Only the thumb codes carry a position; for the others the high word is 0.
    EXPECT_EQ((std::vector<scroll>{{SB_LINEDOWN, 0, 0}, {SB_ENDSCROLL, 0, 0}}), seen);
    seen.clear();
    // The track below the thumb.
    drv.mouse_move(bar, rc.right / 2, rc.bottom / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<scroll>{{SB_PAGEDOWN, 0, 0}, {SB_ENDSCROLL, 0, 0}}), seen);
    seen.clear();
    // The thumb dragged to the bottom: tracking, then the position at release.
    const int arrow = rc.right;
    // The arrow is as high as the bar is wide, and at position 0 the thumb begins right below it,
    // so two pixels further is on the thumb.
    drv.mouse_move(bar, rc.right / 2, arrow + 2);
    drv.mouse_down();
    drv.mouse_move(bar, rc.right / 2, rc.bottom / 2);
    // Beyond the end of the bar, so the position has to stop at 90.
    drv.mouse_move(bar, rc.right / 2, rc.bottom + 50);
    drv.mouse_up();
    drv.pump();
    // Two moves, the release position and the end make at least four messages.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(SB_THUMBTRACK, seen[0].code);
    EXPECT_EQ(seen[0].pos, seen[0].track);
    EXPECT_GT(seen[0].pos, 0);
    EXPECT_LT(seen[0].pos, 90);
    // Counted from the back, because the number of tracking messages may vary: last track,
    // position, end.
    EXPECT_EQ((scroll{SB_THUMBTRACK, 90, 90}), seen[seen.size() - 3]);
    EXPECT_EQ(SB_THUMBPOSITION, seen[seen.size() - 2].code);
    EXPECT_EQ(90, seen[seen.size() - 2].pos);
    EXPECT_EQ(SB_ENDSCROLL, seen.back().code);
    // The bar itself moves only when the parent sets it.
    EXPECT_EQ(0, get().nPos);
    drv.snapshot(dlg);
}

TEST_F(ScrollTest, TheSizeGripSendsNothing) {
    drv.click(kGrip);
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace dialog_test
