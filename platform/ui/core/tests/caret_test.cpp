// The thread's caret: one at a time, owned by a window, hidden until shown
// as often as it was hidden, gone with its window; the backend hears where
// it is on the screen.
#include "platform/ui/core/caret.h"

#include "platform/ui/core/tests/ui_test_support.h"

namespace ui_test {
namespace {

// Top sits at screen (100,200) and child at (10,20) inside it, so the child's client origin is
// screen (110,220). The tests read the caret three ways: GetCaretPos in client coordinates, the
// backend's rectangle in screen coordinates, and detail::caret() for the state kept inside.
class Caret : public UiFixture {
protected:
    std::pair<HWND, RECT> heard() { return driver.backend().caret(); }
    // Starts from (-1,-1), so a call that fails cannot pass for a caret at the origin.
    static POINT pos() {
        POINT p{-1, -1};
        EXPECT_TRUE(GetCaretPos(&p));
        return p;
    }

    HWND top = make("top", nullptr, WS_POPUP | WS_VISIBLE, RECT{100, 200, 400, 400});
    HWND child = make("child", top, WS_VISIBLE, RECT{10, 20, 110, 60});
};

TEST_F(Caret, MovesInItsWindowAndTheBackendHearsItOnTheScreen) {
    POINT p;
    EXPECT_FALSE(GetCaretPos(&p)) << "no caret yet";
    EXPECT_FALSE(SetCaretPos(1, 1));

    ASSERT_TRUE(CreateCaret(child, nullptr, 2, 14));
    EXPECT_EQ(pos(), (POINT{0, 0}));
    EXPECT_EQ(heard().first, child);
    // Left and top are the child's screen origin; 110+2 and 220+14 give right and bottom.
    EXPECT_EQ(heard().second, (RECT{110, 220, 112, 234}));

    ASSERT_TRUE(SetCaretPos(30, 5));
    EXPECT_EQ(pos(), (POINT{30, 5}));
    // 110+30 and 220+5 move the corner, and the 2 by 14 size stays.
    EXPECT_EQ(heard().second, (RECT{140, 225, 142, 239}));

    // A size of 0 is one pixel.
    ASSERT_TRUE(CreateCaret(top, nullptr, 0, 0));
    EXPECT_EQ(pos(), (POINT{0, 0})) << "a new caret starts at the origin";
    // Created while the child still had a caret, this one replaces it without a DestroyCaret in
    // between.
    EXPECT_EQ(heard(), (std::pair<HWND, RECT>{top, RECT{100, 200, 101, 201}}));
    EXPECT_EQ(detail::caret().window, top);

    ASSERT_TRUE(DestroyCaret());
    EXPECT_FALSE(DestroyCaret()) << "only one to destroy";
    EXPECT_FALSE(GetCaretPos(&p));
    // The backend learns of the end through an empty rectangle; the window is still named.
    EXPECT_EQ(heard(), (std::pair<HWND, RECT>{top, RECT{0, 0, 0, 0}}));
    EXPECT_FALSE(CreateCaret(nullptr, nullptr, 1, 1));
}

TEST_F(Caret, ShowsOnlyOnceEveryHideIsUndone) {
    ASSERT_TRUE(CreateCaret(child, nullptr, 1, 10));
    EXPECT_FALSE(detail::caret().shown) << "a new caret is hidden";
    // The rows act on one caret, so their order matters. The hide count starts at 1, the first
    // show makes it 0 and a further show leaves it there. Two hides make 2, so two shows are
    // needed. A null window means whichever window has the caret.
    const struct {
        const char* step;
        BOOL (*call)(HWND);
        HWND window;
        BOOL answer;
        bool shown;
    } steps[] = {
        {"show", ShowCaret, child, TRUE, true},
        {"show again changes nothing", ShowCaret, nullptr, TRUE, true},
        {"hide", HideCaret, nullptr, TRUE, false},
        {"hide twice", HideCaret, child, TRUE, false},
        {"one show is not enough", ShowCaret, child, TRUE, false},
        {"another window's caret", ShowCaret, top, FALSE, false},
        {"the second show", ShowCaret, nullptr, TRUE, true},
        {"another window cannot hide it", HideCaret, top, FALSE, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(s.call(s.window), s.answer);
        EXPECT_EQ(detail::caret().shown, s.shown);
    }
}

TEST_F(Caret, GoesWithItsWindow) {
    ASSERT_TRUE(CreateCaret(child, nullptr, 1, 10));
    ASSERT_TRUE(SetCaretPos(5, 5));
    // No DestroyCaret is called: destroying the window alone must clear the state and tell the
    // backend.
    DestroyWindow(child);
    POINT p;
    EXPECT_FALSE(GetCaretPos(&p));
    EXPECT_EQ(detail::caret().window, nullptr);
    EXPECT_EQ(heard().second, (RECT{0, 0, 0, 0}));
    EXPECT_FALSE(HideCaret(nullptr));
}

} // namespace
} // namespace ui_test
