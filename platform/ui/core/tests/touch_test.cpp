// One finger's touch as pan gestures: which window hears them, in what
// order, in which directions, and a touch that never pans being a click.
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

class Touch : public UiFixture {
protected:
    // Records every WM_GESTURE as "ID flags x,y" read through its handle.
    void record_gestures(HWND hwnd) {
        react(hwnd, [this](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
            if (msg != WM_GESTURE) return std::nullopt;
            const auto handle = reinterpret_cast<HGESTUREINFO>(lparam);
            GESTUREINFO gi;
            gi.cbSize = sizeof gi;
            if (!GetGestureInfo(handle, &gi)) {
                gestures.push_back("unreadable");
                return 0;
            }
            EXPECT_EQ(gi.dwID, wparam);
            const char* name = gi.dwID == GID_BEGIN ? "BEGIN" : gi.dwID == GID_PAN ? "PAN" : gi.dwID == GID_END ? "END" : "?";
            gestures.push_back(std::string(name) + " " + std::to_string(gi.dwFlags) + " " +
                               std::to_string(gi.ptsLocation.x) + "," + std::to_string(gi.ptsLocation.y));
            handles.push_back(handle);
            EXPECT_TRUE(CloseGestureInfoHandle(handle));
            return 0;
        });
    }
    // The list's configuration: a single finger pans vertically only.
    static void want_vertical_pan(HWND hwnd) {
        const GESTURECONFIG config{GID_PAN, GC_PAN_WITH_SINGLE_FINGER_VERTICALLY | GC_PAN_WITH_INERTIA,
                                   GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY | GC_PAN_WITH_GUTTER};
        EXPECT_TRUE(SetGestureConfig(hwnd, 0, 1, &config, sizeof config));
    }
    std::vector<std::string> gestures;
    std::vector<HGESTUREINFO> handles;
};

} // namespace

TEST_F(Touch, GestureInformationHasItsSystemSize) {
    EXPECT_EQ(sizeof(GESTUREINFO), 56u);
    EXPECT_EQ(sizeof(GESTURECONFIG), 12u);
}

// The finger comes down on a child of the window that asked: the window
// hears the begin, the pans once the finger has moved past the drag
// distance (the first one carrying where it is then), and the end.
TEST_F(Touch, AVerticalPanReachesTheWindowThatAskedWithEveryPlaceOfTheFinger) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 400, 400});
    HWND list = make("List", top, WS_VISIBLE, {10, 10, 310, 310});
    HWND row = make("Row", list, WS_VISIBLE, {0, 0, 300, 20});
    want_vertical_pan(list);
    record_gestures(list);
    record_gestures(row);

    EXPECT_TRUE(input_touch(touch_phase::begin, 7, POINT{50, 15}));
    EXPECT_TRUE(input_touch(touch_phase::update, 7, POINT{51, 17})); // within the drag distance
    EXPECT_TRUE(input_touch(touch_phase::update, 7, POINT{52, 40}));
    EXPECT_TRUE(input_touch(touch_phase::update, 7, POINT{60, 80})); // sideways on the way: no gutter
    EXPECT_TRUE(input_touch(touch_phase::end, 7, POINT{60, 90}));
    driver.pump();
    EXPECT_EQ(gestures, (std::vector<std::string>{"BEGIN 1 50,15", "PAN 1 52,40", "PAN 0 60,80", "PAN 4 60,90",
                                                  "END 0 60,90"}));
    EXPECT_EQ(count(list, WM_LBUTTONDOWN), 0) << "a pan is no click";
    // Handles read only while their message is handled.
    ASSERT_FALSE(handles.empty());
    GESTUREINFO gi;
    gi.cbSize = sizeof gi;
    EXPECT_FALSE(GetGestureInfo(handles.front(), &gi));
    EXPECT_FALSE(CloseGestureInfoHandle(handles.front()));
}

TEST_F(Touch, AFingerMovingFirstInADirectionTheWindowRefusesPansNothing) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 400, 400});
    want_vertical_pan(top);
    record_gestures(top);
    input_touch(touch_phase::begin, 1, POINT{100, 100});
    input_touch(touch_phase::update, 1, POINT{140, 105});
    input_touch(touch_phase::update, 1, POINT{150, 160});
    input_touch(touch_phase::end, 1, POINT{150, 160});
    driver.pump();
    EXPECT_EQ(gestures, (std::vector<std::string>{"BEGIN 1 100,100", "END 0 150,160"}));
    EXPECT_EQ(count(top, WM_LBUTTONDOWN), 0);

    // Sideways panning wanted: the same touch pans.
    gestures.clear();
    const GESTURECONFIG both{GID_PAN, GC_PAN, 0};
    ASSERT_TRUE(SetGestureConfig(top, 0, 1, &both, sizeof both));
    input_touch(touch_phase::begin, 2, POINT{100, 100});
    input_touch(touch_phase::update, 2, POINT{140, 105});
    input_touch(touch_phase::end, 2, POINT{140, 105});
    EXPECT_EQ(gestures, (std::vector<std::string>{"BEGIN 1 100,100", "PAN 1 140,105", "PAN 4 140,105",
                                                  "END 0 140,105"}));
}

TEST_F(Touch, ATouchThatNeverPansIsAClickAndOtherFingersAreIgnored) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 400, 400});
    want_vertical_pan(top);
    record_gestures(top);
    input_touch(touch_phase::begin, 1, POINT{30, 40});
    EXPECT_TRUE(input_touch(touch_phase::begin, 2, POINT{200, 40}));
    input_touch(touch_phase::update, 2, POINT{200, 240}); // the second finger
    input_touch(touch_phase::update, 1, POINT{32, 42});
    input_touch(touch_phase::end, 2, POINT{200, 240});
    input_touch(touch_phase::end, 1, POINT{32, 42});
    driver.pump();
    EXPECT_EQ(gestures, (std::vector<std::string>{"BEGIN 1 30,40", "END 0 32,42"}));
    EXPECT_EQ(trace({WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<std::string>{"Top:WM_LBUTTONDOWN", "Top:WM_LBUTTONUP"}));

    // Taken away (another program grabbed the touch): no click.
    g_seen.clear();
    input_touch(touch_phase::begin, 3, POINT{30, 40});
    input_touch(touch_phase::cancel, 3, POINT{30, 40});
    driver.pump();
    EXPECT_EQ(count(top, WM_LBUTTONDOWN), 0);
}

TEST_F(Touch, WindowsThatAskedNothingLeaveTheTouchToThePointer) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 400, 400});
    record_gestures(top);
    EXPECT_FALSE(input_touch(touch_phase::begin, 1, POINT{30, 40}));
    EXPECT_FALSE(input_touch(touch_phase::update, 1, POINT{30, 140}));
    EXPECT_FALSE(input_touch(touch_phase::end, 1, POINT{30, 140}));
    driver.pump();
    EXPECT_TRUE(gestures.empty());
    EXPECT_EQ(count(top, WM_LBUTTONDOWN), 0);

    const GESTURECONFIG pan{GID_PAN, GC_PAN, 0};
    EXPECT_FALSE(SetGestureConfig(top, 0, 1, &pan, sizeof pan + 1));
    EXPECT_FALSE(SetGestureConfig(top, 0, 1, nullptr, sizeof pan));
    EXPECT_FALSE(SetGestureConfig(nullptr, 0, 1, &pan, sizeof pan));
    GESTUREINFO small;
    small.cbSize = 40;
    EXPECT_FALSE(GetGestureInfo(nullptr, &small));
}
