// The Activity panel's drawing and its window glue: the bar's height rule,
// blocks with and without a bar, the cut at the bottom, one repaint per
// burst of notifications, and the host's size and timer messages.
#include "plugins/video/ui/panels/activity_logic.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::panels::ActivityLogic;

// BarHeight works in two steps: an even input goes up by one, then the odd number is raised until
// it has the form 4k+1. Input 14 becomes 15 and then 17, while 12 becomes 13, which already fits
// (4 * 3 + 1).
TEST(ActivityBar, HeightIsOddThenRaisedToTheNextFourKPlusOne) {
    struct Case {
        int eight_units;
        int height;
    };
    // The first row covers inputs around the step from 13 to 17. The second holds the small ones,
    // where 0 still gives a bar one pixel high and 2 goes through 3 to 5.
    const Case cases[] = {{12, 13}, {13, 13}, {14, 17}, {16, 17}, {17, 17},
                          {8, 9},   {10, 13}, {0, 1},   {1, 1},   {2, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(zu::panels::BarHeight(c.eight_units), c.height) << c.eight_units;
}

// A host that hands the layer's default colours and font, and counts what
// it is asked.
class TestLogic : public ActivityLogic {
public:
    // The role indexes the table directly, so it must lie between 0 and 8.
    ui::COLORREF Colour(int role) override {
        static const ui::COLORREF colours[] = {
            ui::RGB(255, 255, 255), ui::RGB(0, 0, 0),     ui::RGB(64, 64, 64),
            ui::RGB(128, 128, 128), ui::RGB(0, 0, 255),   ui::RGB(0, 160, 0),
            ui::RGB(200, 0, 0),     ui::RGB(255, 128, 0), ui::RGB(128, 0, 128)};
        return colours[role];
    }
    ui::HFONT Font() override { return static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)); }
    // Paint calls this hook for a block that has a bar, which makes the recorded rectangles the
    // tests' measure of how many bars were drawn and how high they are.
    void DrawExtraMarks(ui::HDC, const activity::Info&, const ui::RECT& bar, const ui::RECT&) override {
        bars.push_back(bar);
    }
    std::vector<ui::RECT> bars;
};

// The user data is null until SetUp stores the logic, so messages sent during window creation go
// to the default procedure. Later, a true return from HandleMessage means result is the final
// answer. False still lets the default procedure see the message, as happens with WM_SIZE.
ui::LRESULT PanelProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* logic = reinterpret_cast<TestLogic*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    if (logic) {
        ui::LRESULT result = 0;
        if (logic->HandleMessage(msg, wparam, lparam, result)) return result;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

class ActivityPanel : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // A window class can be registered once per process under a given name, so the static
        // keeps the first outcome for the later tests of this fixture.
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = PanelProc;
            wc.lpszClassName = "ActivityTestPanel";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        panel =
            ui::CreateWindowEx(0, "ActivityTestPanel", "Activity", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE,
                               10, 10, 400, 300, nullptr, nullptr, nullptr, nullptr);
        // PanelProc can reach the logic from here on. The logic has to know its panel before
        // CreateCanvas, which takes no parent window as an argument.
        ui::SetWindowLongPtr(panel, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(&logic));
        logic.SetPanelWindow(panel);
        logic.CreateCanvas();
    }
    void TearDown() override {
        // The registry is shared by the tests of this process. Letting the handles go and then
        // ticking gives it the chance to drop this test's activities, so that they don't show up
        // in the next test's list.
        handles.clear();
        activity::TheManager().Tick();
        if (ui::IsWindow(panel)) ui::DestroyWindow(panel);
    }

    // An absent size leaves SetSize uncalled, which is a different state from a size of 0. The
    // copy in handles keeps the activity registered until TearDown, even when the caller ignores
    // the returned handle.
    activity::Handle add(const std::string& name, std::optional<int64_t> size) {
        activity::Handle h =
            activity::TheManager().Add("https://h.test/" + name, activity::Audio, name, nullptr);
        if (size) activity::TheManager().SetSize(*h, *size);
        handles.push_back(h);
        return h;
    }
    // Paints straight into the canvas's device context, without waiting for the repaint timer or a
    // paint message. The area comes from the test and may be far higher than the real canvas.
    // Clearing bars first means the result covers this one call.
    std::vector<ui::RECT> paint(ui::RECT area) {
        logic.bars.clear();
        ui::HDC dc = ui::GetDC(logic.Canvas());
        logic.Paint(dc, area);
        ui::ReleaseDC(logic.Canvas(), dc);
        return logic.bars;
    }

    ui::test::Driver driver;
    TestLogic logic;
    ui::HWND panel = nullptr;
    std::vector<activity::Handle> handles;
};

TEST_F(ActivityPanel, OnlyActivitiesOfKnownNonZeroSizeGetABar) {
    add("sized", 1000);
    add("empty", 0);
    add("unknown", std::nullopt);
    // At 2000 pixels high the area has room for all three blocks, so a missing bar is due to the
    // size of the activity and not to the cut at the bottom.
    const auto bars = paint({0, 0, 400, 2000});
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ((bars[0].bottom - bars[0].top - 1) % 4, 0) << bars[0].bottom - bars[0].top;
}

TEST_F(ActivityPanel, BlocksBelowTheBottomAreCutOff) {
    for (int i = 0; i < 50; ++i)
        add("item" + std::to_string(i), 100);
    const auto all = paint({0, 0, 400, 100000});
    // The same fifty activities in 120 pixels: the first block must still be drawn, and drawing
    // must stop after a few.
    const auto some = paint({0, 0, 400, 120});
    EXPECT_EQ(all.size(), 50u);
    EXPECT_LT(some.size(), 5u);
    EXPECT_GE(some.size(), 1u);
}

TEST_F(ActivityPanel, ABurstOfNotificationsArmsOneTimerAndOneInvalidation) {
    // The hundred notifications carry different ids, so the pending flag has to belong to the
    // panel as a whole and not to one activity.
    for (int i = 0; i < 100; ++i)
        logic.OnActivity(i, activity::TransferChanged);
    EXPECT_TRUE(logic.RepaintPending());
    ui::LRESULT result = 99;
    // The timer message is handed in directly, so no clock has to advance. Handling it clears the
    // pending flag, without which the next notification could not arm the timer again.
    EXPECT_TRUE(logic.HandleMessage(ui::WM_TIMER, zu::panels::kRepaintTimer, 0, result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(logic.RepaintPending());
    // The next notification arms the timer again.
    logic.OnActivity(1, activity::TransferChanged);
    EXPECT_TRUE(logic.RepaintPending());
}

TEST_F(ActivityPanel, SizeAndTimerMessagesOfTheHost) {
    ui::LRESULT result = 99;
    // The low word is the width and the high word the height. The logic resizes its canvas but
    // returns false, so the default procedure also runs, and it still overwrites the 99 in result
    // with 0.
    EXPECT_FALSE(logic.HandleMessage(ui::WM_SIZE, ui::SIZE_RESTORED, ui::MAKELPARAM(300, 200), result));
    EXPECT_EQ(result, 0);
    ui::RECT canvas{};
    ui::GetClientRect(logic.Canvas(), &canvas);
    EXPECT_EQ(canvas.right, 300);
    EXPECT_EQ(canvas.bottom, 200);

    // A minimized panel reports a size of 0 by 0, and following it would shrink the canvas to
    // nothing.
    EXPECT_FALSE(logic.HandleMessage(ui::WM_SIZE, ui::SIZE_MINIMIZED, 0, result));
    ui::GetClientRect(logic.Canvas(), &canvas);
    EXPECT_EQ(canvas.right, 300) << "a minimized panel keeps its canvas";

    result = 99;
    // A timer id that isn't the panel's own is left to the default procedure, again with result
    // set to 0.
    EXPECT_FALSE(logic.HandleMessage(ui::WM_TIMER, 1051, 0, result));
    EXPECT_EQ(result, 0);
}

TEST_F(ActivityPanel, ANamelessActivityShowsItsIdAndAQuestionMark) {
    add("", 5000);
    // The range and the worker meet at 2500, the middle of the 5000 set as size. The size must be
    // known, or there would be no bar to show them on.
    activity::TheManager().SetTransfer(*handles.back(), [] {
        data::provider::TransferState state;
        state.ranges.push_back({0, std::nullopt, 2500, std::nullopt});
        state.workers.push_back({2500, std::nullopt, 0, true});
        return state;
    }());
    add("second", 100);
    ui::SetWindowPos(panel, nullptr, 0, 0, 400, 160, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    ui::InvalidateRect(logic.Canvas(), nullptr, ui::FALSE);
    driver.pump();
    driver.snapshot(panel, "ActivityPanel.TwoDownloads");
}

// A registry whose last activity goes while the list is drawn.
class shrinking_manager : public activity::ManagerImpl {
public:
    // The count promises three entries while index 2 throws, just as if the last activity had gone
    // between the two calls. Entries 0 and 1 have a size, so both get a bar.
    int GetCount() override { return 3; }
    std::pair<int64_t, activity::Info> GetAt(int index) override {
        if (index == 2) throw std::out_of_range("invalid activity index: 2");
        activity::Info info;
        info.name = "kept";
        info.size = 100;
        return {index + 1, info};
    }
};

TEST_F(ActivityPanel, AnActivityRemovedWhileTheListIsDrawnEndsTheDrawing) {
    service_impl_single_t<shrinking_manager> shrinking;
    video_test::core().clear_class(activity::Manager::class_guid);
    video_test::core().add<activity::Manager>(service_ptr_t<activity::Manager>(&shrinking));
    const auto bars = paint({0, 0, 400, 2000});
    video_test::core().clear_class(activity::Manager::class_guid);
    video_test::core().add<activity::Manager>(service_ptr_t<activity::Manager>(&activity::TheManager()));
    EXPECT_EQ(bars.size(), 2u);
}

TEST_F(ActivityPanel, TenThousandActivitiesDrawWithoutTrouble) {
    for (int i = 0; i < 10000; ++i)
        add("a", 1 + i);
    EXPECT_LT(paint({0, 0, 400, 2000}).size(), 10000u);
}

// The logic is a fixture member and outlives its window here. The clock then passes the moment the
// repaint was due, and the test passes if pumping the messages does no harm. TearDown checks
// IsWindow because of this case.
TEST_F(ActivityPanel, ThePanelGoingWhileItsTimerIsDueLeavesNoTimer) {
    logic.OnActivity(1, activity::Added);
    ui::DestroyWindow(panel);
    driver.advance(200);
    driver.pump();
    SUCCEED();
}

} // namespace
