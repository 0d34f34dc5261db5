// A native subwindow follows its window: made once, kept at the window's
// place inside the top-level window as the window or its parents move,
// mapped while the window shows, destroyed with it.
#include "platform/ui/core/native_subwindow.h"

#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui;
using namespace ui_test;

namespace {

// Keeps what a window system would show of each native subwindow.
class native_backend : public headless_backend {
public:
    // One record per window. rect is relative to top, and made counts how often a native window
    // was created for it, which must stay 1 while it is only moved or resized.
    struct child {
        HWND top = nullptr;
        RECT rect{};
        bool shown = false;
        unsigned long id = 0;
        int made = 0;
    };
    // Serves both creation and later updates: a record without an id is new and gets one, any
    // other keeps its id and takes the new place. calls also counts updates, so a test can show
    // that none was sent.
    unsigned long native_child(HWND hwnd, HWND top, const RECT& rect, bool shown) override {
        child& c = children[hwnd];
        if (!c.id) {
            c.id = ++next_id;
            ++c.made;
        }
        c.top = top;
        c.rect = rect;
        c.shown = shown;
        ++calls;
        return c.id;
    }
    // next_id is not turned back, so a window that gets a native child again gets a different id.
    void native_child_gone(HWND hwnd) override {
        children.erase(hwnd);
        ++gone;
    }
    std::string display_name() const override { return ":77"; }

    // A std::map keeps references to its elements valid until they are erased, so tests can hold a
    // record across updates.
    std::map<HWND, child> children;
    unsigned long next_id = 0x400000;
    int calls = 0;
    int gone = 0;
};

class NativeSubwindow : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<native_backend>();
        // The raw pointer is taken before the move, because the installed state owns the backend
        // from then on.
        back = b.get();
        detail::install_state(std::move(b), std::make_unique<manual_clock>(0));
        g_reactions.clear();
        g_any_reaction = nullptr;
        top = CreateWindowEx(0, test_class("UiTestWindow"), "Video", WS_POPUP | WS_VISIBLE, 100, 50, 800, 600,
                             nullptr, nullptr, nullptr, nullptr);
        panel = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 700, 500,
                               top, nullptr, nullptr, nullptr);
        canvas = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_CHILD | WS_VISIBLE, 10, 20, 640, 360, panel,
                                nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // A test may have destroyed top already; destroying it takes the windows below it along.
        if (IsWindow(top)) DestroyWindow(top);
    }

    platform::message_loop loop;
    native_backend* back = nullptr;
    HWND top = nullptr, panel = nullptr, canvas = nullptr;
};

} // namespace

// The left side is 5 for the panel, 1 for its border and 10 for the canvas, so 16; the top is 5 +
// 1 + 20 = 26. Adding 640x360 gives 656 and 386. Asking again must hand back the same id and not
// make a second native window.
TEST_F(NativeSubwindow, IsMadeOnceAtTheWindowsPlaceInsideTheTopLevelWindow) {
    const unsigned long id = native_subwindow(canvas);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(native_subwindow(canvas), id);
    const auto& c = back->children.at(canvas);
    EXPECT_EQ(c.made, 1);
    EXPECT_EQ(c.top, top);
    // The panel's border of one pixel lies between its place and its client area.
    EXPECT_EQ(c.rect, (RECT{16, 26, 656, 386}));
    EXPECT_TRUE(c.shown);
    EXPECT_EQ(native_subwindow_of(canvas), id);
    EXPECT_EQ(native_display_name(), ":77");
}

TEST_F(NativeSubwindow, FollowsSizesMovesOfParentsShowsAndHides) {
    native_subwindow(canvas);
    const auto& c = back->children.at(canvas);
    SetWindowPos(canvas, nullptr, 0, 0, 800, 450, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(c.rect, (RECT{16, 26, 816, 476}));
    // The panel goes to (0, 0), so the canvas is at 0 + 1 + 10 = 11 and 0 + 1 + 20 = 21, with its
    // size unchanged.
    SetWindowPos(panel, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(c.rect, (RECT{11, 21, 811, 471}));
    // Moving the top-level window moves nothing inside it.
    const int calls = back->calls;
    SetWindowPos(top, nullptr, 300, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(back->calls, calls);
    ShowWindow(canvas, SW_HIDE);
    EXPECT_FALSE(c.shown);
    ShowWindow(canvas, SW_SHOW);
    EXPECT_TRUE(c.shown);
    // A hidden parent hides it too.
    ShowWindow(panel, SW_HIDE);
    EXPECT_FALSE(c.shown);
    ShowWindow(panel, SW_SHOW);
    EXPECT_TRUE(c.shown);
}

TEST_F(NativeSubwindow, MovesIntoAnotherTopLevelWindowKeepingItsIdAndGoesWithTheWindow) {
    const unsigned long id = native_subwindow(canvas);
    HWND other = CreateWindowEx(0, test_class("UiTestWindow"), "Main", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400,
                                nullptr, nullptr, nullptr, nullptr);
    // other has no border, so the canvas's own position (10, 20) is its place there. The move has
    // to go through native_child under the old id, and gone stays 0.
    SetParent(canvas, other);
    ASSERT_EQ(back->children.count(canvas), 1u);
    EXPECT_EQ(back->children.at(canvas).top, other);
    EXPECT_EQ(back->children.at(canvas).rect, (RECT{10, 20, 650, 380}));
    EXPECT_EQ(back->children.at(canvas).made, 1);
    EXPECT_EQ(native_subwindow_of(canvas), id);
    EXPECT_EQ(back->gone, 0);
    // A child made a top-level window itself keeps it too.
    SetParent(canvas, nullptr);
    EXPECT_EQ(back->children.at(canvas).top, canvas);
    EXPECT_EQ(native_subwindow_of(canvas), id);
    SetParent(canvas, other);
    // Takes canvas along as its child, which must report the native window gone exactly once.
    DestroyWindow(other);
    EXPECT_EQ(back->children.count(canvas), 0u);
    EXPECT_EQ(back->gone, 1);
    EXPECT_EQ(native_subwindow_of(canvas), 0u);
}

TEST_F(NativeSubwindow, IsPublishedForOtherThreads) {
    const unsigned long id = native_subwindow(canvas);
    unsigned long seen = 0;
    // join makes the write to seen visible here, so the plain variable needs no lock.
    std::thread([&] { seen = native_subwindow_of(canvas); }).join();
    EXPECT_EQ(seen, id);
    DestroyWindow(canvas);
    std::thread([&] { seen = native_subwindow_of(canvas); }).join();
    EXPECT_EQ(seen, 0u);
}

TEST(NativeSubwindowHeadless, AnswersZero) {
    platform::message_loop loop;
    detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(0));
    HWND top = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                              nullptr, nullptr, nullptr);
    HWND canvas = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_CHILD | WS_VISIBLE, 10, 20, 100, 100, top,
                                 nullptr, nullptr, nullptr);
    EXPECT_EQ(native_subwindow(canvas), 0u);
    EXPECT_EQ(native_subwindow_of(canvas), 0u);
    // Nothing is asserted from here on: resizing and destroying a window without a native one just
    // has to run through.
    SetWindowPos(canvas, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    DestroyWindow(top);
}

TEST_F(NativeSubwindow, ReleasedIsGoneAndAskedAgainIsNew) {
    const unsigned long id = native_subwindow(canvas);
    release_native_subwindow(canvas);
    EXPECT_EQ(back->children.count(canvas), 0u);
    EXPECT_EQ(native_subwindow_of(canvas), 0u);
    // Released, it follows nothing any more.
    const int calls = back->calls;
    SetWindowPos(canvas, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(back->calls, calls);
    const unsigned long again = native_subwindow(canvas);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, id);
    // The size set while released is picked up by the new native window: 16 + 100 = 116 and 26 +
    // 100 = 126. The record is looked up afresh because the release erased the former one.
    EXPECT_EQ(back->children.at(canvas).rect, (RECT{16, 26, 116, 126}));
}
