// Tooltips: hovering with the delays on the fake clock, tracked tips and
// their placement, wrapping, prefixes, and tools that go away.
#include <cstdio>

#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/core/state.h"

namespace dialog_test {
namespace {

// Shows tooltip windows for a dialog and its button and reads the visible text through
// drv.tooltip(), with time moved by drv.advance instead of by waiting. Hover tests add a tool,
// rest the pointer on its window and advance the clock; tracking tests send TTM_TRACKACTIVATE
// themselves. hover_tool only fills in a TOOLINFO, while track_tool also adds it to the given tip
// window. Tests keep that TOOLINFO because its hwnd and uId are the key by which later messages
// find the tool.
class TooltipTest : public DialogTest {
protected:
    TooltipTest() {
        dlg = open();
        button = GetDlgItem(dlg, kPush);
        tips = make_tips(0);
    }

    // The size is left at zero because the tip measures its text and sizes itself each time it is
    // shown.
    HWND make_tips(DWORD style) {
        return CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP | style, 0, 0, 0, 0,
                              nullptr, nullptr, nullptr, nullptr);
    }

    TOOLINFO hover_tool(HWND window, const char* text) {
        TOOLINFO ti;
        // With this flag uId is a window handle and the whole of that window is the tool, so no
        // rectangle is needed.
        ti.uFlags = TTF_IDISHWND;
        ti.hwnd = dlg;
        ti.uId = reinterpret_cast<UINT_PTR>(window);
        ti.lpszText = const_cast<char*>(text);
        return ti;
    }

    TOOLINFO track_tool(HWND on, UINT flags, const char* text) {
        TOOLINFO ti;
        ti.uFlags = TTF_TRACK | flags;
        ti.hwnd = dlg;
        // Together with dlg this is the key of each tool made here, so a second one added to the
        // same tip window would replace the first.
        ti.uId = 7;
        ti.lpszText = const_cast<char*>(text);
        SendMessage(on, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        return ti;
    }

    RECT tip_rect(HWND t) {
        RECT r;
        GetWindowRect(t, &r);
        return r;
    }

    void rest_over(HWND window) {
        RECT rc;
        GetClientRect(window, &rc);
        drv.mouse_move(window, rc.right / 2, rc.bottom / 2);
        // Delivers the mouse move, which is what starts the initial delay; advancing the clock
        // before this would not count towards it.
        drv.pump();
    }

    HWND dlg = nullptr;
    HWND button = nullptr;
    HWND tips = nullptr;
};

TEST_F(TooltipTest, AHoverToolShowsAfterTheInitialDelayAndHidesWhenThePointerLeaves) {
    TOOLINFO ti = hover_tool(button, "Starts playback");
    ASSERT_TRUE(SendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    rest_over(button);
    // Stopping one millisecond short and then adding it pins the delay from both sides.
    drv.advance(tooltip_initial_ms - 1);
    EXPECT_EQ(drv.tooltip(), "");
    drv.advance(1);
    EXPECT_EQ(drv.tooltip(), "Starts playback");
    drv.mouse_move(dlg, 2, 2);
    drv.pump();
    EXPECT_EQ(drv.tooltip(), "");
    rest_over(button);
    drv.advance(tooltip_initial_ms);
    EXPECT_EQ(drv.tooltip(), "Starts playback");
    // The pointer has not moved, so it is the pop delay alone that hides the tip.
    drv.advance(tooltip_pop_ms);
    EXPECT_EQ(drv.tooltip(), "");
}

TEST_F(TooltipTest, ATrackedTipShowsOnlyWhenActivatedWhereItIsTold) {
    TOOLINFO ti = track_tool(tips, TTF_ABSOLUTE, "Balloon");
    // Hovering the window never shows a tracked tool.
    rest_over(dlg);
    drv.advance(tooltip_initial_ms * 2);
    EXPECT_EQ(drv.tooltip(), "");
    // Before activation this only stores the point. TTF_ABSOLUTE then makes the tip's corner land
    // on it exactly.
    SendMessage(tips, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 400));
    EXPECT_EQ(drv.tooltip(), "");
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(drv.tooltip(), "Balloon");
    EXPECT_EQ(tip_rect(tips).left, 300);
    EXPECT_EQ(tip_rect(tips).top, 400);
    SendMessage(tips, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(drv.tooltip(), "");
}

TEST_F(TooltipTest, PlacementCentresAndStaysInsideTheWorkArea) {
    HWND balloon = make_tips(TTS_BALLOON);
    TOOLINFO centred = track_tool(balloon, TTF_ABSOLUTE | TTF_CENTERTIP, "Centred on the point");
    SendMessage(balloon, TTM_TRACKPOSITION, 0, MAKELPARAM(500, 300));
    SendMessage(balloon, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&centred));
    RECT r = tip_rect(balloon);
    // Halving an odd width loses up to a pixel.
    EXPECT_NEAR((r.left + r.right) / 2, 500, 1);
    // The tip is showing now, so it moves at once. At this point it would cross the right and
    // bottom edges, and has to be pushed back inside.
    SendMessage(balloon, TTM_TRACKPOSITION, 0, MAKELPARAM(1915, 1030));
    r = tip_rect(balloon);
    EXPECT_LE(r.right, 1920);
    EXPECT_LE(r.bottom, 1040);
    // Shows that the tip was moved to fit and not squeezed.
    EXPECT_GT(r.right - r.left, 20);
}

TEST_F(TooltipTest, MaxTipWidthWrapsLongTexts) {
    const char* text = "A rather long explanation that cannot possibly fit on one line of two hundred pixels";
    TOOLINFO ti = track_tool(tips, TTF_ABSOLUTE, text);
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    const RECT one_line = tip_rect(tips);
    SendMessage(tips, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
    // Returns the limit that was set before; -1 stands for none.
    EXPECT_EQ(SendMessage(tips, TTM_SETMAXTIPWIDTH, 0, 200), -1);
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    const RECT wrapped = tip_rect(tips);
    EXPECT_GT(one_line.right - one_line.left, 200);
    // The limit holds for the text alone; the 8 is the padding of 4 on each side.
    EXPECT_LE(wrapped.right - wrapped.left, 200 + 8);
    EXPECT_GT(wrapped.bottom - wrapped.top, 2 * (one_line.bottom - one_line.top) - 8);
}

TEST_F(TooltipTest, NoPrefixShowsTheAmpersand) {
    HWND plain = make_tips(TTS_NOPREFIX);
    TOOLINFO a = track_tool(tips, TTF_ABSOLUTE, "Rock&Roll");
    TOOLINFO b = track_tool(plain, TTF_ABSOLUTE, "Rock&Roll");
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&a));
    SendMessage(plain, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&b));
    // Without TTS_NOPREFIX the ampersand only marks the next letter and takes no width, so the
    // same text comes out narrower.
    EXPECT_GT(tip_rect(plain).right - tip_rect(plain).left, tip_rect(tips).right - tip_rect(tips).left);
}

TEST_F(TooltipTest, GoneToolsAreDroppedAndUnknownOnesChangeNothing) {
    TOOLINFO ti = hover_tool(button, "Gone soon");
    SendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    RECT where;
    GetWindowRect(button, &where);
    DestroyWindow(button);
    // The rectangle was taken in screen coordinates while the button still existed, so the pointer
    // goes where it used to be.
    drv.mouse_move(nullptr, (where.left + where.right) / 2, (where.top + where.bottom) / 2);
    drv.advance(tooltip_initial_ms * 2);
    EXPECT_EQ(drv.tooltip(), "");

    TOOLINFO tracked = track_tool(tips, TTF_ABSOLUTE, "Stays");
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tracked));
    TOOLINFO unknown;
    unknown.hwnd = dlg;
    // No tool has this id, so the delete must leave the tip on screen alone.
    unknown.uId = 12345;
    SendMessage(tips, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&unknown));
    EXPECT_EQ(drv.tooltip(), "Stays");
    SendMessage(tips, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tracked));
    EXPECT_EQ(drv.tooltip(), "");
}

TEST_F(TooltipTest, ACallbackToolAsksItsWindowEachTimeAndHearsShowAndPop) {
    // Static variables can be used by a lambda without captures, but they keep their values
    // between runs, hence the reset below.
    static int asked;
    static std::vector<UINT> heard;
    asked = 0;
    heard.clear();
    g_react = [](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        auto* h = reinterpret_cast<NMHDR*>(lparam);
        heard.push_back(h->code);
        if (h->code == TTN_GETDISPINFO) {
            auto* info = reinterpret_cast<NMTTDISPINFO*>(lparam);
            std::snprintf(info->szText, sizeof(info->szText), "Asked %d", ++asked);
        }
        return TRUE;
    };
    TOOLINFO ti = track_tool(tips, TTF_ABSOLUTE, LPSTR_TEXTCALLBACK);
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(drv.tooltip(), "Asked 1");
    SendMessage(tips, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
    SendMessage(tips, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(drv.tooltip(), "Asked 2");
    // The text is asked for before each showing, and the pop comes from the deactivation between
    // them.
    EXPECT_EQ(heard, (std::vector<UINT>{TTN_GETDISPINFO, TTN_SHOW, TTN_POP, TTN_GETDISPINFO, TTN_SHOW}));
}

} // namespace
} // namespace dialog_test
