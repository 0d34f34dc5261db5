// The up-down control with a buddy edit.
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/common/up_down.h"

namespace dialog_test {
namespace {

// Ties an up-down control to an edit and checks the text it writes there, the position it keeps
// and what the parent hears. UpDownTest records the edit's rectangle before making it the buddy,
// because that step moves its right edge. It then sets the range 0 to 1000 and clears the commands
// recorded so far, so that changes() counts only what a test itself causes.
constexpr int kSpinDialog = 133;
constexpr int kBuddy = 70;
constexpr int kSpin = 71;

constexpr DialogItem kSpinItems[] = {
    {kBuddy, "Edit", "", 10, 10, 60, 12, WS_VISIBLE | WS_TABSTOP | ES_NUMBER},
    {kSpin, UPDOWN_CLASS, "", 70, 10, 10, 12, WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
};
constexpr DialogTemplate kSpinTemplate{
    .id = kSpinDialog, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Spin", .items = kSpinItems};

// Picks the buddy's EN_CHANGE out of all recorded commands; their number tells how often its text
// was rewritten.
std::vector<command> changes() {
    std::vector<command> out;
    for (const command& c : g_commands) {
        if (c.id == kBuddy && c.code == EN_CHANGE) out.push_back(c);
    }
    return out;
}

class UpDownTest : public DialogTest {
protected:
    UpDownTest() {
        register_dialog(module(), &kSpinTemplate);
        dlg = open(kSpinDialog);
        buddy = GetDlgItem(dlg, kBuddy);
        spin = GetDlgItem(dlg, kSpin);
        GetWindowRect(buddy, &buddy_before);
        SendMessage(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
        SendMessage(spin, UDM_SETRANGE32, 0, 1000);
        g_commands.clear();
    }
    HWND dlg = nullptr;
    HWND buddy = nullptr;
    HWND spin = nullptr;
    RECT buddy_before{};
};

TEST_F(UpDownTest, SetPosWritesTheBuddyWithThousandsSeparated) {
    // UDM_SETPOS32 returns the position before the call, which is still 0.
    EXPECT_EQ(SendMessage(spin, UDM_SETPOS32, 0, 700), 0);
    EXPECT_EQ(get_window_text(buddy), "700");
    SendMessage(spin, UDM_SETPOS32, 0, 1000);
    EXPECT_EQ(get_window_text(buddy), "1,000");
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 1000);
    SendMessage(spin, UDM_SETPOS32, 0, 5000);
    // 5000 lies above the range, so the position stops at 1000.
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 1000);
    SetWindowLongPtr(spin, GWL_STYLE, GetWindowLongPtr(spin, GWL_STYLE) | UDS_NOTHOUSANDS);
    // The position is the same as before, yet the text must be written again for the new style to
    // show.
    SendMessage(spin, UDM_SETPOS32, 0, 1000);
    EXPECT_EQ(get_window_text(buddy), "1000");
}

TEST_F(UpDownTest, UpInTheBuddyOrAClickOnTheUpperHalfStepsFromWhatItShows) {
    // Typing changes only the edit's text, so the step to 6 proves that the control reads its
    // buddy before stepping.
    drv.type(kBuddy, "5");
    // Drops the EN_CHANGE that the typing caused, leaving the one from the key.
    g_commands.clear();
    drv.key("Up");
    EXPECT_EQ(get_window_text(buddy), "6");
    EXPECT_EQ(changes().size(), 1u);
    RECT rc;
    GetClientRect(spin, &rc);
    // Two pixels from the top is the up half; two pixels from the bottom, further on, is the down
    // half.
    drv.mouse_move(spin, rc.right / 2, 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(get_window_text(buddy), "7");
    drv.mouse_move(spin, rc.right / 2, rc.bottom - 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(get_window_text(buddy), "6");
}

// The parent hears each step first: it may set the position and widen the
// step, or refuse it.
TEST_F(UpDownTest, TheParentMayChangeOrRefuseAStep) {
    std::vector<std::pair<int, int>> told;
    bool refuse = false;
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        auto* change = reinterpret_cast<NMUPDOWN*>(lparam);
        if (change->hdr.code != UDN_DELTAPOS || change->hdr.hwndFrom != spin) return std::nullopt;
        told.emplace_back(change->iPos, change->iDelta);
        if (refuse) {
            // A dialog procedure's own return value only says that the message was handled. The
            // answer to the notice goes through DWLP_MSGRESULT, where nonzero refuses the step.
            SetWindowLongPtr(dlg, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        // From 73 the remainder is 23, so the position is set to 50 and the step of 1 becomes 50,
        // giving 100. The step therefore has to start from the position set here and not from the
        // iPos that was sent.
        if (change->iPos % 50) SendMessage(spin, UDM_SETPOS32, 0, change->iPos - change->iPos % 50);
        change->iDelta *= 50;
        return FALSE;
    };
    drv.type(kBuddy, "73");
    drv.key("Up");
    EXPECT_EQ(get_window_text(buddy), "100");
    drv.key("Down");
    EXPECT_EQ(get_window_text(buddy), "50");
    refuse = true;
    drv.key("Up");
    EXPECT_EQ(get_window_text(buddy), "50");
    // The refused step is still announced, with the position it would have started from.
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{73, 1}, {100, -1}, {50, 1}}));
}

TEST_F(UpDownTest, AtTheTopUpChangesNothing) {
    SendMessage(spin, UDM_SETPOS32, 0, 1000);
    // Setting the position rewrote the edit, so its EN_CHANGE is dropped before the key is tried.
    g_commands.clear();
    SetFocus(buddy);
    drv.key("Up");
    EXPECT_EQ(get_window_text(buddy), "1,000");
    EXPECT_TRUE(changes().empty());
}

TEST_F(UpDownTest, AlignRightSitsAtTheBuddysRightEdgeAndNarrowsIt) {
    RECT b;
    GetWindowRect(buddy, &b);
    RECT s;
    GetWindowRect(spin, &s);
    EXPECT_EQ(b.right, s.left);
    EXPECT_EQ(s.right, buddy_before.right);
    // The spin control's width comes out of the edit: one 90 pixels wide with a spin of 15 is left
    // with 75.
    EXPECT_EQ(b.right - b.left, (buddy_before.right - buddy_before.left) - (s.right - s.left));
    EXPECT_EQ(s.top, b.top);
    EXPECT_EQ(s.bottom, b.bottom);
}

TEST_F(UpDownTest, AGoneBuddyIsWrittenNothing) {
    DestroyWindow(buddy);
    // Without a buddy the control still keeps its position, as the next line shows.
    EXPECT_EQ(SendMessage(spin, UDM_SETPOS32, 0, 30), 0);
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 30);
    EXPECT_EQ(GetDlgItem(dlg, kBuddy), nullptr);
}

} // namespace
} // namespace dialog_test
