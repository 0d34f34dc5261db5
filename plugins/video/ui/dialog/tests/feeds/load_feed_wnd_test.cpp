// The load-feed window as a user meets it: the limit typed and what load it
// starts, the limit shown next time, the arrows' steps of 50, an empty
// address, the history of ten addresses, quiet mode and two windows at once.
#include "plugins/video/ui/feeds/load_feed_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace ui;
using namespace zu::feed;

// Puts a recorder in place of the function that starts a load, then types into the window and
// compares what would have been started. open() makes the newest window the driver's current one,
// and load() fills in and confirms that window. The limit is typed in items but started and
// remembered in portions of 50, so the tests check both forms. Starter, setting and quiet mode are
// shared by the process; SetUp and TearDown reset them around each test.
struct Started {
    std::string url;
    std::size_t portions;
    std::string destination; // serialised
    bool operator==(const Started&) const = default;
};

// The destination expected of a load from this window, in the serialised form that lets Started
// compare it as a plain string.
std::string new_playlist() {
    pb::Destination d;
    d.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    return d.SerializeAsString();
}

class LoadFeedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core().quiet_mode = false;
        settings::ui_load_feed_portions.reset();
        saved = TheLoadFeedStarter();
        TheLoadFeedStarter() = [this](const std::string& url, std::size_t portions,
                                      const pb::Destination& d) {
            started.push_back({url, portions, d.SerializeAsString()});
        };
    }
    void TearDown() override {
        // Windows closed with OK or Cancel are still in this list, so each handle is checked
        // first. All are gone before the recorder, which refers to this fixture, is taken out.
        for (HWND w : opened)
            if (IsWindow(w)) DestroyWindow(w);
        TheLoadFeedStarter() = saved;
        settings::ui_load_feed_portions.reset();
        video_test::core().quiet_mode = false;
    }
    HWND open() {
        HWND w = OpenLoadFeedWindow();
        // A refused window is null; the driver then keeps the window it had.
        if (w) {
            opened.push_back(w);
            drv.use(w);
            drv.pump();
        }
        return w;
    }
    // Types the address and the limit and presses OK.
    void load(const std::string& url, const std::string& limit) {
        // Acts on the window opened last. With a usable address OK closes it, so each further load
        // needs a new open().
        SetDlgItemText(drv.current(), kLoadFeedUrl, url.c_str());
        SetDlgItemText(drv.current(), kLoadFeedLimit, limit.c_str());
        drv.click(IDOK);
    }

    test::Driver drv;
    LoadFeedStarter saved;
    std::vector<Started> started;
    std::vector<HWND> opened;
};

// What the user sees first: the address to type, focused, the limit of one
// portion and the default OK. The desktop cases compare the screen with
// this picture.
TEST_F(LoadFeedWindow, AsFirstOpened) {
    HWND w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(drv.title(), "Load channel or playlist...");
    EXPECT_EQ(drv.text(kLoadFeedUrl), "");
    EXPECT_EQ(drv.text(kLoadFeedLimitLabel), "Limit");
    EXPECT_EQ(drv.text(kLoadFeedLimit), "50");
    EXPECT_EQ(drv.text(IDOK), "OK");
    EXPECT_EQ(drv.text(IDCANCEL), "Cancel");
    EXPECT_TRUE(GetWindowLongPtr(drv.item(IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);
    HWND url = drv.item(kLoadFeedUrl);
    HWND focus = GetFocus();
    // The focus may be on the address control itself or on an edit field inside it; typing reaches
    // the address either way.
    EXPECT_TRUE(focus == url || GetParent(focus) == url) << "the address takes the typing";
    drv.snapshot(w, "LoadFeedWindow.AsFirstOpened");
    drv.lint_layout();
    drv.click(IDCANCEL);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(started.empty());
}

TEST_F(LoadFeedWindow, TheLimitGivesThePortionsAndTheNextWindowShowsTheirItems) {
    // The limit is divided by 50 and rounded down, then kept between 1 and 20000 portions: 120
    // gives 2, which the next window shows as 100. Zero and an empty field give one portion.
    // 5000000 would be 100000 portions and is cut to 20000, or 1000000 items, and so is a number
    // too long for 64 bits.
    const struct {
        const char* typed;
        std::size_t portions;
        const char* next;
    } cases[] = {
        {"120", 2, "100"},
        {"0", 1, "50"},
        {"", 1, "50"},
        {"5000000", 20000, "1000000"},
        {"99999999999999999999", 20000, "1000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        started.clear();
        HWND w = open();
        ASSERT_NE(w, nullptr);
        load("https://feed.test/list", c.typed);
        EXPECT_FALSE(IsWindow(w)) << "OK closes the window";
        EXPECT_EQ(started, (std::vector<Started>{{"https://feed.test/list", c.portions, new_playlist()}}));
        EXPECT_EQ(settings::ui_load_feed_portions.get(), c.portions);
        // A new window reads the remembered portions, so it shows the corrected limit and not the
        // text that was typed.
        open();
        EXPECT_EQ(drv.text(kLoadFeedLimit), c.next);
        DestroyWindow(drv.current());
    }
}

TEST_F(LoadFeedWindow, AnEmptyAddressLeavesTheWindowOpenAndStartsNothing) {
    HWND w = open();
    EXPECT_EQ(drv.title(), "Load channel or playlist...");
    EXPECT_EQ(drv.text(kLoadFeedLimit), "50");
    // The limit is valid, so only the empty address can be what keeps OK from working.
    load("", "100");
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(started.empty());
    drv.snapshot(w);
    drv.lint_layout();
    drv.click(IDCANCEL);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(started.empty());
}

TEST_F(LoadFeedWindow, TheArrowsStepInPortionsWithinTheirRange) {
    open();
    int low = 0, high = 0;
    SendMessage(drv.item(kLoadFeedSpin), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 50);
    EXPECT_EQ(high, 1000000);
    // 73 lies between two steps, and Up goes to the next multiple of 50 instead of adding 50: 100,
    // then 150. Three times Down gives 100, 50 and again 50.
    SetDlgItemText(drv.current(), kLoadFeedLimit, "73");
    SetFocus(drv.item(kLoadFeedLimit));
    drv.key("Up");
    EXPECT_EQ(drv.text(kLoadFeedLimit), "100");
    drv.key("Up");
    EXPECT_EQ(drv.text(kLoadFeedLimit), "150");
    drv.key("Down");
    drv.key("Down");
    drv.key("Down");
    EXPECT_EQ(drv.text(kLoadFeedLimit), "50") << "not below the range";
}

TEST_F(LoadFeedWindow, TheHistoryKeepsTheTenNewestAddresses) {
    // One load more than the history holds, so address 0 drops out and 10 down to 1 remain, newest
    // first.
    for (int i = 0; i < 11; ++i) {
        open();
        load("https://feed.test/" + std::to_string(i), "50");
    }
    open();
    std::vector<std::string> want;
    for (int i = 10; i >= 1; --i)
        want.push_back("https://feed.test/" + std::to_string(i));
    EXPECT_EQ(drv.rows(kLoadFeedUrl), want);
}

TEST_F(LoadFeedWindow, AMebibyteAddressIsLoadedAndOfferedAgain) {
    // 1048576 letters after the prefix. Neither the edit field, the start of the load nor the
    // stored history may cut them short.
    const std::string huge = "https://feed.test/" + std::string(1 << 20, 'a');
    open();
    load(huge, "50");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].url.size(), huge.size());
    open();
    const std::vector<std::string> offered = drv.rows(kLoadFeedUrl);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), huge);
    drv.click(IDCANCEL);
}

TEST_F(LoadFeedWindow, QuietModeOpensNothingAndTwoCommandsOpenTwoWindows) {
    video_test::core().quiet_mode = true;
    // Calls the function directly, as there is no window to hand to the driver.
    EXPECT_EQ(OpenLoadFeedWindow(), nullptr);
    video_test::core().quiet_mode = false;
    // The second call must not bring the first window back, unlike the auto-update window, of
    // which there is only one.
    HWND first = open(), second = open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_TRUE(IsWindowVisible(second));
}

} // namespace
