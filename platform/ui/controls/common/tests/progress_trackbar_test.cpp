// The progress bar and the trackbar in a small dialog.
#include <vector>

#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/common/trackbar.h"

namespace dialog_test {
namespace {

// Drives a progress bar and a trackbar in one dialog, the first checked by its pixels and its
// replies, the second by its position and the WM_HSCROLL messages its parent gets. The fixture
// installs g_react, which records each of these in g_scrolls, so a test acts on the trackbar and
// then compares the list. Tests that need a known starting position set it first, which adds
// nothing to the list.
constexpr int kBarDialog = 130;
constexpr int kProgress = 40;
constexpr int kTrack = 41;

constexpr DialogItem kBarItems[] = {
    {kProgress, PROGRESS_CLASS, "", 10, 10, 200, 12, WS_VISIBLE},
    {kTrack, TRACKBAR_CLASS, "", 10, 30, 200, 20, WS_VISIBLE | WS_TABSTOP},
};
constexpr DialogTemplate kBarTemplate{
    .id = kBarDialog, .cx = 220, .cy = 60, .style = WS_POPUP, .caption = "Bars", .items = kBarItems};

// One WM_HSCROLL taken apart: the low word of wparam is the code, the high word the position, and
// lparam the control that sent it.
struct scroll {
    WORD code;
    WORD pos;
    HWND from;
    friend bool operator==(const scroll&, const scroll&) = default;
};

std::vector<scroll> g_scrolls;

class BarsTest : public DialogTest {
protected:
    BarsTest() {
        register_dialog(module(), &kBarTemplate);
        // The list is global and outlives a test, so leftovers of the previous one are dropped
        // before the dialog opens.
        g_scrolls.clear();
        g_react = [](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_HSCROLL) return std::nullopt;
            g_scrolls.push_back({LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)});
            return TRUE;
        };
        dlg = open(kBarDialog);
        track = GetDlgItem(dlg, kTrack);
        progress = GetDlgItem(dlg, kProgress);
        // The range travels as two 16-bit words, minimum low and maximum high. A minimum of 5
        // instead of 0 makes clamping at the lower end visible.
        SendMessage(track, TBM_SETRANGE, TRUE, MAKELPARAM(5, 3000));
    }

    // Samples the middle row at a share of the width inside a one-pixel frame: in a bar 202 wide,
    // 0.25 reads the column 1 + 50 from its left edge.
    COLORREF progress_pixel(double fraction) {
        RECT bar;
        GetWindowRect(progress, &bar);
        RECT d;
        GetWindowRect(dlg, &d);
        const int x = bar.left - d.left + 1 + static_cast<int>((bar.right - bar.left - 2) * fraction);
        return pixel(dlg, x, (bar.top + bar.bottom) / 2 - d.top);
    }

    HWND dlg = nullptr;
    HWND track = nullptr;
    HWND progress = nullptr;
};

TEST_F(BarsTest, ProgressFillsItsShareClampsAndColoursItsState) {
    SendMessage(progress, PBM_SETRANGE32, 0, 5000);
    EXPECT_EQ(SendMessage(progress, PBM_SETPOS, 2500, 0), 0);
    drv.pump();
    const COLORREF empty = progress_pixel(0.75);
    const COLORREF normal = progress_pixel(0.25);
    EXPECT_NE(normal, empty);
    EXPECT_EQ(progress_pixel(0.45), normal);
    // 2500 of 5000 fills half, so samples at 0.45 and 0.55 pin the edge of the fill from both
    // sides.
    EXPECT_EQ(progress_pixel(0.55), empty);
    // PBM_SETPOS returns the position before the call, here 2500; the clamped value shows only in
    // PBM_GETPOS.
    EXPECT_EQ(SendMessage(progress, PBM_SETPOS, 6000, 0), 2500);
    EXPECT_EQ(SendMessage(progress, PBM_GETPOS, 0, 0), 5000);
    SendMessage(progress, PBM_SETPOS, 2500, 0);
    EXPECT_EQ(SendMessage(progress, PBM_SETSTATE, PBST_PAUSED, 0), static_cast<LRESULT>(PBST_NORMAL));
    drv.pump();
    EXPECT_NE(progress_pixel(0.25), normal);
    // The state recolours the filled part only; the empty part keeps its colour.
    EXPECT_EQ(progress_pixel(0.75), empty);
}

TEST_F(BarsTest, TrackbarSettingsFromTheProgramTellNobodyAndClamp) {
    SendMessage(track, TBM_SETPOS, TRUE, 100);
    EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 100);
    SendMessage(track, TBM_SETPOS, TRUE, 1);
    EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 5);
    SendMessage(track, TBM_SETPOS, TRUE, 99999);
    EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 3000);
    EXPECT_TRUE(g_scrolls.empty());
}

TEST_F(BarsTest, TrackbarKeysMoveByLineAndPageAndEndTheTrack) {
    SendMessage(track, TBM_SETPOS, TRUE, 100);
    SetFocus(track);
    // The rows run in order and each starts where the last one ended. PageDown goes from 100 to
    // 699, a step of 599, which is a fifth of the range's 2995; PageUp takes it back to 100.
    const struct {
        const char* key;
        WORD code;
        LRESULT pos;
    } cases[] = {
        {"Right", TB_LINEDOWN, 101}, {"Left", TB_LINEUP, 100}, {"PageDown", TB_PAGEDOWN, 699},
        {"PageUp", TB_PAGEUP, 100},  {"End", TB_BOTTOM, 3000}, {"Home", TB_TOP, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        g_scrolls.clear();
        drv.key(c.key);
        EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), c.pos);
        // Each key gives two notices, the movement and then TB_ENDTRACK. Both carry position 0, as
        // only the thumb codes carry a position; the new one is read with TBM_GETPOS.
        EXPECT_EQ(g_scrolls, (std::vector<scroll>{{c.code, 0, track}, {TB_ENDTRACK, 0, track}}));
    }
}

TEST_F(BarsTest, DraggingTheThumbTracksThenSetsThePositionAtRelease) {
    // At the minimum the thumb is at the left end, so the press at x 13 lands on it and starts a
    // drag rather than a page step.
    SendMessage(track, TBM_SETPOS, TRUE, 5);
    RECT rc;
    GetClientRect(track, &rc);
    drv.mouse_move(track, 13, rc.bottom / 2);
    drv.mouse_down();
    drv.mouse_move(track, rc.right / 2, rc.bottom / 2);
    drv.mouse_move(track, rc.right - 13, rc.bottom / 2);
    drv.mouse_up();
    drv.pump();
    // The press itself sends nothing: two moves and the release make four notices. The assertion
    // stops the test here because the lines below index the list.
    ASSERT_EQ(g_scrolls.size(), 4u);
    EXPECT_EQ(g_scrolls[0].code, TB_THUMBTRACK);
    // The middle of the range 5 to 3000 is about 1502; the wide bounds leave room for pixel
    // rounding, while the far end must give exactly 3000.
    EXPECT_GT(g_scrolls[0].pos, 1000);
    EXPECT_LT(g_scrolls[0].pos, 2000);
    EXPECT_EQ(g_scrolls[1], (scroll{TB_THUMBTRACK, 3000, track}));
    EXPECT_EQ(g_scrolls[2], (scroll{TB_THUMBPOSITION, 3000, track}));
    EXPECT_EQ(g_scrolls[3], (scroll{TB_ENDTRACK, 0, track}));
}

TEST_F(BarsTest, AScrollHandlerSettingThePositionCausesNoFurtherNotice) {
    // Replaces the fixture's handler with one that sets the position while the notice is still
    // being handled. If TBM_SETPOS sent a notice of its own, the list would grow past the two a
    // key gives.
    g_react = [this](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_HSCROLL) return std::nullopt;
        g_scrolls.push_back({LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)});
        SendMessage(track, TBM_SETPOS, TRUE, 50);
        return TRUE;
    };
    SetFocus(track);
    drv.key("Right");
    EXPECT_EQ(g_scrolls.size(), 2u);
    // The handler's 50 wins over the step the key made, so the trackbar must not write its own
    // value back after the notice.
    EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 50);
}

} // namespace
} // namespace dialog_test
