// Window timers on the driver's clock, and on the real clock without one.
#include <thread>

#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

class Timers : public UiFixture {
protected:
    // Matches g_seen and times_ by index, so call it only for a window that watch_times covers.
    // Each message to that window grows times_ to the trace's length, which keeps times_[i] in
    // range for its ticks.
    std::vector<uint64_t> tick_times(HWND hwnd, UINT_PTR id) {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < g_seen.size(); ++i) {
            if (g_seen[i].hwnd == hwnd && g_seen[i].msg == WM_TIMER && g_seen[i].wparam == id)
                out.push_back(times_[i]);
        }
        return out;
    }
    // The clock at each message, kept beside the trace.
    void watch_times(HWND hwnd) {
        react(hwnd, [this](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // recording_proc appends to g_seen before it calls the reaction, so the last slot
            // belongs to this message. Messages that went to other windows in between get 0.
            times_.resize(g_seen.size(), 0);
            times_.back() = driver.clock().now_ms();
            return std::nullopt;
        });
    }
    std::vector<uint64_t> times_;
};

} // namespace

TEST_F(Timers, AdvanceStopsAtEveryDueTime) {
    HWND a = make("A");
    driver.pump();
    g_seen.clear();
    watch_times(a);
    const uint64_t start = driver.clock().now_ms();
    EXPECT_EQ(SetTimer(a, 7, 100), 7u);
    // The dues fall at 100, 200 and 300; the next, at 400, lies past the end. One jump of 350
    // would instead give a single merged tick.
    driver.advance(350);
    EXPECT_EQ(tick_times(a, 7), (std::vector<uint64_t>{start + 100, start + 200, start + 300}));
    EXPECT_EQ(driver.clock().now_ms(), start + 350);
}

TEST_F(Timers, TicksMissedWhileBusyMergeIntoOne) {
    HWND a = make("A");
    SetTimer(a, 7, 100);
    driver.pump();
    g_seen.clear();
    // Moves the clock alone, with no pump, so the tick due at 100 is only taken at 350. The next
    // is then due at 450: 99 more reaches 449 and gives nothing, 1 more gives the second tick.
    driver.clock().advance(350);
    driver.pump();
    EXPECT_EQ(count(a, WM_TIMER), 1);
    driver.advance(99);
    EXPECT_EQ(count(a, WM_TIMER), 1) << "the next is due a period after the merged one was taken";
    driver.advance(1);
    EXPECT_EQ(count(a, WM_TIMER), 2);
}

TEST_F(Timers, SettingTheSameIdAgainRestartsThePeriod) {
    HWND a = make("A");
    SetTimer(a, 7, 100);
    driver.advance(90);
    // At 90 this moves the due time from 100 to 190, so the checks below fall at 180 and 190. The
    // later call with 300 moves it to 490, and 299 more ends at 489.
    SetTimer(a, 7, 100);
    driver.advance(90);
    EXPECT_EQ(count(a, WM_TIMER), 0);
    driver.advance(10);
    EXPECT_EQ(count(a, WM_TIMER), 1);
    SetTimer(a, 7, 300);
    driver.advance(299);
    EXPECT_EQ(count(a, WM_TIMER), 1) << "the new period holds";
}

TEST_F(Timers, KillTimerInTheHandlerStopsFurtherTicks) {
    HWND a = make("A");
    react(a, [](HWND self, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_TIMER) {
            // The timer was already rearmed when its message was taken, so it is still in the list
            // here and KillTimer finds it. The call after the loop of ticks finds nothing and
            // returns FALSE.
            EXPECT_TRUE(KillTimer(self, wparam));
        }
        return std::nullopt;
    });
    SetTimer(a, 7, 100);
    driver.advance(1000);
    EXPECT_EQ(count(a, WM_TIMER), 1);
    EXPECT_FALSE(KillTimer(a, 7));
}

TEST_F(Timers, DestroyingTheWindowKillsItsTimersAndOthersTick) {
    HWND a = make("A");
    HWND b = make("B");
    SetTimer(a, 1, 100);
    SetTimer(a, 2, 100);
    // Same id as one of A's timers: a timer is known by window and id together, so destroying A
    // must leave this one.
    SetTimer(b, 1, 100);
    DestroyWindow(a);
    driver.advance(100);
    EXPECT_EQ(count(a, WM_TIMER), 0);
    EXPECT_EQ(count(b, WM_TIMER), 1);
}

TEST_F(Timers, TimersComeLastAndStillTickForHiddenWindows) {
    HWND hidden = make("Hidden", nullptr, 0);
    HWND message_only = make("MessageOnly", HWND_MESSAGE, WS_CHILD | WS_VISIBLE);
    SetTimer(hidden, 1, 50);
    SetTimer(message_only, 1051, 100);
    driver.advance(100);
    EXPECT_EQ(count(hidden, WM_TIMER), 2);
    EXPECT_EQ(count(message_only, WM_TIMER), 1);
    EXPECT_EQ(SetTimer(hidden, 0, 10), 0u);
    EXPECT_EQ(SetTimer(nullptr, 1, 10), 0u);
}

// Without a driver the thread's real clock drives the timers: the loop sleeps
// on one descriptor until the earliest is due.
TEST(TimersOnTheRealClock, GetMessageWakesForTheTimer) {
    platform::message_loop loop;
    // No fixture here, so the shared trace and reactions are emptied by hand.
    g_seen.clear();
    g_reactions.clear();
    g_any_reaction = nullptr;
    HWND a = CreateWindowEx(0, test_class("UiTestWindow"), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(a, nullptr);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "creating a window posts nothing";
    ASSERT_EQ(SetTimer(a, 3, 20), 3u);
    for (int ticks = 0; ticks < 2;) {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        // Other messages may arrive between ticks; they are dispatched but not counted.
        if (msg.message == WM_TIMER && msg.hwnd == a) ++ticks;
        DispatchMessage(&msg);
    }
    KillTimer(a, 3);
    DestroyWindow(a);
}
