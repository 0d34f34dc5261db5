// The topmost band of top-level windows, and windows that a click never
// activates.
#include "ui_test_support.h"

namespace ui_test {
namespace {

// The top-level windows of the thread from the top, by their names.
std::vector<std::string> stack_of(HWND top) {
    std::vector<std::string> out;
    // GW_HWNDNEXT goes one window down the stack, so the list runs from top to bottom and ends at
    // the null after the lowest window. Starting below the top would leave out the windows above.
    for (HWND w = top; w; w = GetWindow(w, GW_HWNDNEXT))
        out.push_back(window_name(w));
    return out;
}

// Climbs from any top-level window to the highest one, so a test can pass whichever window it
// holds without knowing the current order.
HWND topmost_of(HWND any) {
    HWND w = any;
    while (HWND above = GetWindow(w, GW_HWNDPREV))
        w = above;
    return w;
}

// With these flags SetWindowPos ignores the zeros passed for position and size and activates
// nothing, so only the place in the stack changes.
constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;

class WindowKinds : public UiFixture {};

TEST_F(WindowKinds, ATopmostWindowStaysAboveWindowsActivatedAfterIt) {
    HWND tip = make("tip", nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
    HWND main = make("main", nullptr, WS_VISIBLE, RECT{100, 100, 300, 300});
    HWND other = make("other", nullptr, WS_VISIBLE, RECT{200, 200, 400, 400});
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, keep);
    EXPECT_TRUE(GetWindowLongPtr(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Gives main the activation first, so that the click on other has something to take away.
    SetActiveWindow(main);
    driver.mouse_move(other, 150, 150); // a click activates the other
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(other, GetActiveWindow());
    EXPECT_EQ((std::vector<std::string>{"tip", "other", "main"}), stack_of(topmost_of(main)));
    // A window made later, and one raised to the top, stay below it too.
    make("later", nullptr, WS_VISIBLE, RECT{0, 0, 10, 10});
    // HWND_TOP raises main only to the top of the ordinary windows. Before this call the order is
    // tip, later, other, main; afterwards main stands directly under tip.
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, keep);
    EXPECT_EQ((std::vector<std::string>{"tip", "main", "later", "other"}), stack_of(topmost_of(main)));

    // HWND_NOTOPMOST drops it back: to the top of the others, and the next
    // activation goes above it.
    SetWindowPos(tip, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    EXPECT_FALSE(GetWindowLongPtr(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The same order as before the call: leaving the band clears the style bit but does not move
    // tip below the others. The difference shows in the next activation, which lifts other from
    // the bottom to above tip.
    EXPECT_EQ((std::vector<std::string>{"tip", "main", "later", "other"}), stack_of(topmost_of(main)));
    SetActiveWindow(other);
    EXPECT_EQ((std::vector<std::string>{"other", "tip", "main", "later"}), stack_of(topmost_of(main)));
}

TEST_F(WindowKinds, TopmostWindowsKeepTheirOrderAmongThemselvesAndTheirOwnedAboveThem) {
    HWND a = make("a", nullptr, WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, WS_EX_TOPMOST);
    HWND b = make("b", nullptr, WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, WS_EX_TOPMOST);
    HWND plain = make("plain", nullptr, WS_VISIBLE, RECT{0, 0, 50, 50});
    // b was made after a and so stands above it, while plain, made last of all, still starts below
    // both.
    EXPECT_EQ((std::vector<std::string>{"b", "a", "plain"}), stack_of(topmost_of(a)))
        << "made topmost, a window is made in the band";
    // Activation still reorders windows inside the band: a passes b, and plain stays last.
    SetActiveWindow(a);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "plain"}), stack_of(topmost_of(a)));
    // A dialog that a topmost window owns stands in the band above it.
    HWND owned = CreateWindowEx(0, test_class("UiTestWindow"), "owned", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20,
                                a, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owned);
    // The window was made without the fixture's make, which would add WS_CHILD because a parent is
    // given. Its name must therefore be entered here, or the stack would show "?".
    g_names[owned] = "owned";
    // Raises plain only as far as the top of the ordinary windows. The owned window has no topmost
    // style of its own in its creation call; it stands in the band through its owner.
    SetActiveWindow(plain);
    EXPECT_EQ((std::vector<std::string>{"owned", "a", "b", "plain"}), stack_of(topmost_of(b)));
}

TEST_F(WindowKinds, AClickOnANoActivateWindowReachesItAndMovesNeitherActivationNorFocus) {
    HWND main = make("main", nullptr, WS_VISIBLE, RECT{0, 0, 300, 300});
    HWND field = make("field", main, WS_VISIBLE, RECT{10, 10, 100, 30});
    SetFocus(field);
    // Made without WS_VISIBLE, so that showing it is a separate step that can ask for no
    // activation.
    HWND pop = make("pop", nullptr, WS_POPUP, RECT{400, 400, 500, 450}, nullptr, WS_EX_NOACTIVATE);
    ShowWindow(pop, SW_SHOWNOACTIVATE);
    EXPECT_EQ(main, GetActiveWindow());
    // Drops the activation messages of the setup, so the zero counts of WM_ACTIVATE below speak
    // for the click alone.
    g_seen.clear();
    driver.mouse_move(pop, 20, 20);
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(1, count(pop, WM_LBUTTONDOWN));
    EXPECT_EQ(1, count(pop, WM_LBUTTONUP));
    EXPECT_EQ(main, GetActiveWindow());
    EXPECT_EQ(field, GetFocus());
    EXPECT_EQ(0, count(pop, WM_ACTIVATE));
    EXPECT_EQ(0, count(main, WM_ACTIVATE));
    // Shown again without activation, it still takes none.
    ShowWindow(pop, SW_HIDE);
    ShowWindow(pop, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(pop));
    EXPECT_EQ(main, GetActiveWindow());
}

} // namespace
} // namespace ui_test

namespace ui_test {
namespace {

class Reparent : public UiFixture {};

TEST_F(Reparent, AChildBecomesTopLevelOnTheScreenAndGoesBackIntoItsParent) {
    HWND parent = make("parent", nullptr, WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
    HWND child = make("child", parent, WS_VISIBLE, RECT{10, 20, 110, 70});
    // The backend holds no entry for a child window; this is the starting state that the second
    // half must return to.
    EXPECT_EQ(driver.backend().find(child), nullptr);

    // SetParent returns the previous parent: the parent window here, and nullptr on the way back,
    // when the child is top-level.
    EXPECT_EQ(SetParent(child, nullptr), parent);
    // SetParent does not swap WS_CHILD and WS_POPUP, so the caller does it, and does the reverse
    // when the child goes back.
    SetWindowLongPtr(child, GWL_STYLE, (GetWindowLongPtr(child, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
    SetWindowPos(child, HWND_TOPMOST, 0, 0, 1920, 1080, SWP_FRAMECHANGED);
    driver.pump();
    EXPECT_EQ(GetParent(child), nullptr);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    const auto* shown = driver.backend().find(child);
    ASSERT_NE(shown, nullptr) << "the window system knows the new top-level window";
    EXPECT_TRUE(shown->visible);
    RECT r{};
    GetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 1920);

    EXPECT_EQ(SetParent(child, parent), nullptr);
    SetWindowLongPtr(child, GWL_STYLE, (GetWindowLongPtr(child, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
    SetWindowPos(child, HWND_NOTOPMOST, 0, 0, 400, 300, SWP_FRAMECHANGED);
    driver.pump();
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
    EXPECT_EQ(driver.backend().find(child), nullptr);
    GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates: the parent's left edge at 100 plus the child's
    // 0 gives 100.
    EXPECT_EQ(r.left, 100) << "in the parent's client coordinates again";
    EXPECT_EQ(r.right - r.left, 400);
}

TEST_F(Reparent, AParentInsideTheWindowOrAnInvalidOneIsRefused) {
    HWND top = make("top", nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 300});
    HWND inner = make("inner", top, WS_VISIBLE, RECT{0, 0, 100, 100});
    // inner is a child of top, so this move would close a loop in the window tree; making a window
    // its own parent is the shortest such loop.
    EXPECT_EQ(SetParent(top, inner), nullptr);
    EXPECT_EQ(SetParent(top, top), nullptr);
    // A move that succeeded would return top, the present parent, so nullptr here means refusal.
    EXPECT_EQ(SetParent(inner, reinterpret_cast<HWND>(uintptr_t{0x7777})), nullptr);
    EXPECT_EQ(SetParent(nullptr, top), nullptr);
    EXPECT_EQ(GetParent(inner), top) << "nothing moved";
}

} // namespace
} // namespace ui_test
