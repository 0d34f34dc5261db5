// Focus, activation, keys and their state, characters, the mouse, capture,
// double clicks, mouse hooks and leave tracking.
#include "platform/ui/core/tests/ui_test_support.h"

#include <algorithm>

#include "platform/system/app_command.h"
#include "platform/ui/core/cursor.h"

using namespace ui_test;

namespace {

// Feeds keys, text and mouse events to the layer through the driver and checks the messages,
// return values and state that follow. Most driver calls only queue input, so pump() or advance()
// has to run before the result shows, while calls such as SetFocus and SetCapture send their
// messages before they return. Time comes from a clock the tests move by hand, which makes the
// double-click and hover limits exact. Hooks are plain functions and share their logs and answers
// with the tests through globals, which a test sets before it relies on them.
class Input : public UiFixture {};

// trace() lists the messages of such a set in order of arrival, so a comparison also fails on an
// extra or repeated message of the same kind.
const std::set<UINT> focus_messages = {WM_SETFOCUS, WM_KILLFOCUS, WM_ACTIVATE};
const std::set<UINT> key_messages = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP};
const std::set<UINT> mouse_messages = {WM_MOUSEMOVE,   WM_LBUTTONDOWN, WM_LBUTTONUP,      WM_LBUTTONDBLCLK,
                                       WM_RBUTTONDOWN, WM_RBUTTONUP,   WM_CAPTURECHANGED, WM_MOUSELEAVE};

std::vector<std::string> g_hook_log;
// Non-zero makes mouse_hook answer the message itself, which drops it; zero lets it pass on.
LRESULT g_hook_answer = 0;
HHOOK g_inner_hook = nullptr;
HHOOK g_outer_hook = nullptr;

// For a mouse hook the message number comes in wparam. Without the call to CallNextHookEx the
// chain would end here.
LRESULT inner_hook(int code, WPARAM wparam, LPARAM lparam) {
    g_hook_log.push_back("inner " + message_name(static_cast<UINT>(wparam)));
    return CallNextHookEx(g_inner_hook, code, wparam, lparam);
}

LRESULT outer_hook(int code, WPARAM wparam, LPARAM lparam) {
    g_hook_log.push_back("outer " + message_name(static_cast<UINT>(wparam)));
    return CallNextHookEx(g_outer_hook, code, wparam, lparam);
}

LRESULT mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
    g_hook_log.push_back(window_name(info->hwnd) + ":" + message_name(static_cast<UINT>(wparam)));
    EXPECT_EQ(code, HC_ACTION);
    // Returning without CallNextHookEx keeps both older hooks and the window from getting the
    // message.
    if (g_hook_answer) return g_hook_answer;
    return CallNextHookEx(g_inner_hook, code, wparam, lparam);
}

} // namespace

TEST_F(Input, SetFocusMovesTheFocusWithKillThenSet) {
    HWND top = make("Top");
    HWND a = make("A", top, WS_VISIBLE, {0, 0, 10, 10});
    HWND b = make("B", top, WS_VISIBLE, {20, 0, 30, 10});
    SetFocus(a);
    g_seen.clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(trace(focus_messages), (std::vector<std::string>{"A:WM_KILLFOCUS", "B:WM_SETFOCUS"}));
    // Each message names the other side of the change: WM_KILLFOCUS the window that gets the
    // focus, WM_SETFOCUS the one that lost it. The indexes count all recorded messages, so nothing
    // else may come before these two.
    EXPECT_EQ(g_seen[0].wparam, reinterpret_cast<WPARAM>(b));
    EXPECT_EQ(g_seen[1].wparam, reinterpret_cast<WPARAM>(a));
    EXPECT_EQ(GetFocus(), b);
    g_seen.clear();
    EXPECT_EQ(SetFocus(b), b);
    EXPECT_TRUE(g_seen.empty()) << "focusing the focus window sends nothing";
}

TEST_F(Input, FocusInAnInactiveTopLevelWindowActivatesItFirst) {
    HWND first = make("First");
    HWND second = make("Second");
    HWND edit = make("Edit", second, WS_VISIBLE, {0, 0, 10, 10});
    SetFocus(first);
    g_seen.clear();
    // One call causes the whole sequence below: the activation moves from First to Second, and
    // only then does the focus go to the edit window inside Second.
    SetFocus(edit);
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), edit);
    // Default processing of the activation focuses the window itself before
    // the focus goes on to the child asked for.
    EXPECT_EQ(trace(focus_messages),
              (std::vector<std::string>{"First:WM_ACTIVATE", "Second:WM_ACTIVATE", "First:WM_KILLFOCUS",
                                        "Second:WM_SETFOCUS", "Second:WM_KILLFOCUS", "Edit:WM_SETFOCUS"}));
    // The low word of wparam tells losing from gaining the activation. Both messages have to be
    // the very first ones recorded.
    EXPECT_EQ(LOWORD(g_seen[0].wparam), WA_INACTIVE);
    EXPECT_EQ(LOWORD(g_seen[1].wparam), WA_ACTIVE);
}

// An owned window (a question over a dialog) that goes while active leaves
// the activation to its owner, so keys reach the dialog again; an owner that
// cannot take input is left alone, and so is an owner going in the same tree.
TEST_F(Input, DestroyingAnActiveOwnedWindowActivatesItsOwner) {
    // With WS_POPUP in place of WS_CHILD the parent argument of CreateWindowEx names an owner, not
    // a parent. EXPECT_NE is used since ASSERT_NE cannot return from a lambda that gives back a
    // window.
    auto owned = [](HWND owner) {
        HWND w = CreateWindowEx(0, test_class("UiTestWindow"), "Owned", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                owner, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    };
    HWND owner = make("Owner", nullptr, WS_POPUP | WS_VISIBLE);
    HWND other = make("Other", nullptr, WS_POPUP | WS_VISIBLE);
    HWND box = owned(owner);
    SetActiveWindow(box);
    ASSERT_EQ(GetActiveWindow(), box);
    DestroyWindow(box);
    EXPECT_EQ(GetActiveWindow(), owner);

    box = owned(owner);
    SetActiveWindow(box);
    // A disabled owner cannot take the activation. It then goes to nobody: Other is visible and
    // enabled, yet the active window is null.
    EnableWindow(owner, FALSE);
    DestroyWindow(box);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EnableWindow(owner, TRUE);

    // The owner taking the activation stays below what it owns: a click
    // where both lie reaches the owned window.
    box = owned(owner);
    HWND second = owned(owner);
    // Other is activated in between so that the next call really changes the activation and would
    // raise Owner if activation ignored ownership.
    SetActiveWindow(other);
    SetActiveWindow(owner);
    // Both owned windows cover 0 to 50, and the later one lies on top. Once it is destroyed the
    // same point reaches the first one.
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), second);
    DestroyWindow(second);
    EXPECT_EQ(GetActiveWindow(), owner) << "an inactive owned window hands nothing on";
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), box);
    DestroyWindow(box);

    // A window that is not owned hands nothing on.
    SetActiveWindow(other);
    DestroyWindow(other);
    // Owner is still there and enabled at this point, but it does not own Other and so gets
    // nothing.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    DestroyWindow(owner);
}

// The control that had the focus has it again when its window is active
// again: after an owned dialog closes, and after another window was in
// front; not a control gone or hidden meanwhile.
TEST_F(Input, TheActivatedWindowGivesTheFocusBackToTheControlThatHadIt) {
    HWND main = make("Main", nullptr, WS_POPUP | WS_VISIBLE);
    HWND first = make("First", main, WS_VISIBLE, {0, 0, 10, 10});
    HWND list = make("List", main, WS_VISIBLE, {0, 20, 10, 30});
    // The second of two controls is chosen, so that merely focusing the first child would not
    // pass.
    SetFocus(list);
    HWND dialog = CreateWindowEx(0, test_class("UiTestWindow"), "Dialog", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                 main, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    SetActiveWindow(dialog);
    // Activating the dialog moves the focus to the dialog itself, so Main has to remember the list
    // to give the focus back later.
    ASSERT_EQ(GetFocus(), dialog);
    DestroyWindow(dialog);
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), list);

    HWND other = make("Other", nullptr, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(other);
    SetActiveWindow(main);
    EXPECT_EQ(GetFocus(), list);
    // Takes activation and focus away without giving them to another window of the program; the
    // remembered control has to survive this as well.
    input_deactivate();
    ASSERT_EQ(GetFocus(), nullptr);
    SetActiveWindow(main);
    EXPECT_EQ(GetFocus(), list);

    SetActiveWindow(other);
    // Hidden while its window is inactive. On activation the focus then falls to Main itself, not
    // to the other control that is still visible.
    ShowWindow(list, SW_HIDE);
    SetActiveWindow(main);
    EXPECT_EQ(GetFocus(), main);
    ShowWindow(list, SW_SHOW);
    SetFocus(list);
    SetActiveWindow(other);
    // The remembered control is gone here, so its handle must not be used when Main becomes active
    // again.
    DestroyWindow(list);
    SetActiveWindow(main);
    EXPECT_EQ(GetFocus(), main);
    SetFocus(first);
    DestroyWindow(other);
    DestroyWindow(main);
}

TEST_F(Input, KeyStateFollowsTheKeyMessagesTaken) {
    HWND a = make("A");
    SetFocus(a);
    // Both start with the value that would fail the checks below: 0 is not below zero and -1 is
    // not at least zero. A handler that never ran is thus noticed.
    SHORT ctrl_in_k = 0;
    SHORT ctrl_after_up = -1;
    react(a, [&](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
        // A negative SHORT has its top bit set, which means the key is down.
        if (msg == WM_KEYDOWN && wparam == 'K') ctrl_in_k = GetKeyState(VK_CONTROL);
        if (msg == WM_KEYUP && wparam == VK_CONTROL) ctrl_after_up = GetKeyState(VK_CONTROL);
        return std::nullopt;
    });
    driver.key_down(VK_CONTROL);
    driver.key_down('K');
    driver.key_up('K');
    driver.key_up(VK_CONTROL);
    // The state changes when a key message is taken from the queue, not when it is put in. A
    // handler of K thus sees Ctrl as it was when K was pressed, even if Ctrl has been released in
    // the queue behind it.
    EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "queued, not yet taken";
    driver.pump();
    EXPECT_LT(ctrl_in_k, 0);
    EXPECT_GE(ctrl_after_up, 0);
    // In order: Ctrl down, K down, the character of Ctrl+K, K up, Ctrl up. Ctrl itself gives no
    // character.
    EXPECT_EQ(trace(key_messages), (std::vector<std::string>{"A:WM_KEYDOWN", "A:WM_KEYDOWN", "A:WM_CHAR",
                                                             "A:WM_KEYUP", "A:WM_KEYUP"}));
    auto first_key =
        std::find_if(g_seen.begin(), g_seen.end(), [](const seen_message& m) { return m.msg == WM_KEYDOWN; });
    ASSERT_NE(first_key, g_seen.end());
    EXPECT_EQ(first_key->wparam, VK_CONTROL);
}

TEST_F(Input, CharactersComeFromTranslateMessageOnAUsLayout) {
    HWND a = make("A");
    SetFocus(a);
    struct case_t {
        std::vector<UINT> held;
        UINT key;
        WPARAM expected; // 0: no character
    };
    // Ctrl with a letter gives the letter's place in the alphabet: K is the eleventh, so 0x0B. The
    // left Shift key counts as Shift, and an arrow key gives no character.
    const case_t cases[] = {
        {{}, 'K', 'k'},        {{VK_SHIFT}, 'K', 'K'}, {{VK_CONTROL}, 'K', 0x0B},
        {{}, '2', '2'},        {{VK_SHIFT}, '2', '@'}, {{VK_SHIFT}, VK_OEM_1, ':'},
        {{}, VK_RETURN, '\r'}, {{}, VK_LEFT, 0},       {{VK_LSHIFT}, 'Q', 'Q'},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.key);
        g_seen.clear();
        for (UINT k : c.held)
            driver.key_down(k);
        driver.key_down(c.key);
        driver.key_up(c.key);
        // Releasing the held keys returns the key state to none held; otherwise a Shift of one
        // case would change the character of the next.
        for (UINT k : c.held)
            driver.key_up(k);
        driver.pump();
        std::vector<WPARAM> chars;
        for (const seen_message& m : g_seen)
            if (m.msg == WM_CHAR) chars.push_back(m.wparam);
        // Compares the whole list, so a second character fails as much as a missing or wrong one.
        EXPECT_EQ(chars, c.expected ? std::vector<WPARAM>{c.expected} : std::vector<WPARAM>{});
    }
}

TEST_F(Input, WithoutTranslateMessageNoCharacterArrives) {
    HWND a = make("A");
    SetFocus(a);
    driver.key_down('K');
    MSG msg;
    // A loop of its own in place of driver.pump(), since leaving out TranslateMessage is the point
    // of the test.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(count(a, WM_KEYDOWN), 1);
    EXPECT_EQ(count(a, WM_CHAR), 0);
}

TEST_F(Input, TypedTextArrivesAsOneCharacterPerCodePoint) {
    HWND a = make("A");
    SetFocus(a);
    // The four characters take one, two, three and four bytes in UTF-8, ten in all, yet arrive as
    // four messages. The last is above 0xFFFF and still comes as one WM_CHAR, not as a surrogate
    // pair.
    driver.chr("aé€😀");
    driver.pump();
    std::vector<WPARAM> chars;
    for (const seen_message& m : g_seen)
        if (m.msg == WM_CHAR) chars.push_back(m.wparam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9, 0x20AC, 0x1F600}));
}

TEST_F(Input, MouseGoesToTheWindowUnderThePointerOrToTheCapture) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 300, 300});
    HWND left = make("Left", top, WS_VISIBLE, {0, 0, 100, 100});
    HWND right = make("Right", top, WS_VISIBLE, {150, 0, 250, 100});
    // Takes whatever creating the windows queued, so that only the driver's input is counted after
    // the clear.
    driver.pump();
    g_seen.clear();
    driver.mouse_move(left, 10, 20);
    driver.mouse_down();
    driver.pump();
    EXPECT_EQ(trace(mouse_messages), (std::vector<std::string>{"Left:WM_MOUSEMOVE", "Left:WM_LBUTTONDOWN"}));
    EXPECT_EQ(g_seen.back().lparam, MAKELPARAM(10, 20));
    // The button just pressed already counts as held in its own down message.
    EXPECT_EQ(g_seen.back().wparam & MK_LBUTTON, MK_LBUTTON);
    // GetMessagePos gives screen coordinates; they match the client ones because Top and Left both
    // start at 0, 0.
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELPARAM(10, 20)));

    SetCapture(left);
    g_seen.clear();
    // The point 5, 5 in Right is 150 + 5 = 155 for Left, beyond Left's own width of 100. The
    // capture still brings it there.
    driver.mouse_move(right, 5, 5);
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(trace(mouse_messages), (std::vector<std::string>{"Left:WM_MOUSEMOVE", "Left:WM_LBUTTONUP"}));
    EXPECT_EQ(g_seen.back().lparam, MAKELPARAM(155, 5)) << "in the capture window's coordinates";
    g_seen.clear();
    EXPECT_TRUE(ReleaseCapture());
    // No pump is needed: WM_CAPTURECHANGED is sent while ReleaseCapture runs.
    EXPECT_EQ(trace(mouse_messages), (std::vector<std::string>{"Left:WM_CAPTURECHANGED"}));
    EXPECT_EQ(GetCapture(), nullptr);
    driver.mouse_move(right, 6, 6);
    driver.pump();
    EXPECT_EQ(count(right, WM_MOUSEMOVE), 1);
}

TEST_F(Input, TheSideButtonsArriveAsXButtonMessagesNamingTheButton) {
    struct case_t {
        ui::test::button button;
        WORD which;
        WPARAM flag;
    };
    // The class needs CS_DBLCLKS, or the second press below would arrive as another
    // WM_XBUTTONDOWN.
    HWND a = make("A", nullptr, WS_VISIBLE, {0, 0, 100, 100}, test_class("UiXButtonClass", CS_DBLCLKS));
    driver.pump();
    for (const case_t& c : {case_t{ui::test::button::x1, XBUTTON1, MK_XBUTTON1},
                            case_t{ui::test::button::x2, XBUTTON2, MK_XBUTTON2}}) {
        SCOPED_TRACE(c.which);
        driver.clock().advance(1000); // no double click with the case before
        g_seen.clear();
        driver.mouse_move(a, 30, 40);
        driver.mouse_down(c.button);
        driver.pump();
        ASSERT_EQ(trace({WM_XBUTTONDOWN}), (std::vector<std::string>{"A:WM_XBUTTONDOWN"}));
        // The high word names the button that changed, the low word holds the flags of the buttons
        // held. On release the low word is empty while the high word still names the button.
        EXPECT_EQ(g_seen.back().wparam, (static_cast<WPARAM>(c.which) << 16) | c.flag) << "held while down";
        EXPECT_EQ(g_seen.back().lparam, MAKELPARAM(30, 40));
        EXPECT_LT(GetKeyState(c.which == XBUTTON1 ? VK_XBUTTON1 : VK_XBUTTON2), 0);
        driver.mouse_up(c.button);
        // The clock has not moved since the first press and the pointer has not either, so this
        // press is a double click and takes the place of the down message.
        driver.mouse_down(c.button);
        driver.mouse_up(c.button);
        driver.pump();
        EXPECT_EQ(trace({WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK}),
                  (std::vector<std::string>{"A:WM_XBUTTONDOWN", "A:WM_XBUTTONUP", "A:WM_XBUTTONDBLCLK",
                                            "A:WM_XBUTTONUP"}));
        // Searches from the end to get the latest release, as two of them have been recorded.
        const auto up = std::find_if(g_seen.rbegin(), g_seen.rend(),
                                     [](const seen_message& m) { return m.msg == WM_XBUTTONUP; });
        ASSERT_NE(up, g_seen.rend());
        EXPECT_EQ(up->wparam, static_cast<WPARAM>(c.which) << 16) << "released: no flag";
    }
}

// Released, a side button is the back or forward command of the window
// under it, which goes up to the parent that takes it.
TEST_F(Input, AReleasedSideButtonIsTheBackOrForwardCommandForTheParents) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 200, 200});
    HWND child = make("Child", top, WS_VISIBLE, {10, 10, 110, 110});
    driver.pump();
    for (const auto& [button, command] : {std::pair{ui::test::button::x1, 1}, std::pair{ui::test::button::x2, 2}}) {
        // Moves the clock beyond the double-click time, so the presses of the two rounds do not
        // pair.
        driver.clock().advance(1000);
        g_seen.clear();
        driver.mouse_move(child, 30, 40);
        driver.mouse_down(button);
        driver.mouse_up(button);
        driver.pump();
        // Neither window answers, so default processing passes the command from the child to its
        // parent.
        EXPECT_EQ(trace({platform::WM_APPCOMMAND}),
                  (std::vector<std::string>{"Child:0x0319", "Top:0x0319"}));
        ASSERT_FALSE(g_seen.empty());
        const seen_message& last = g_seen.back();
        // wparam goes on naming the window under the pointer after the command has moved up, so a
        // parent can tell where it began.
        EXPECT_EQ(last.wparam, reinterpret_cast<WPARAM>(child));
        // The command is in the lower twelve bits of the high word; the four bits above it do not
        // belong to the command and are masked off. The cast to an unsigned type keeps a set top
        // bit from being extended by the shift.
        EXPECT_EQ((static_cast<uint32_t>(last.lparam) >> 16) & 0xFFF, static_cast<uint32_t>(command));
    }
}

// F1 asks for help about the window with the focus: a child that gives none
// lets its parent give it, and the first that answers ends the walk.
TEST_F(Input, F1AsksTheFocusedWindowForHelpAndUnansweredItGoesUpToTheParents) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 200, 200});
    HWND child = make("Child", top, WS_VISIBLE | WS_CHILD, {10, 10, 110, 110});
    SetWindowLongPtr(child, GWLP_ID, 1234);
    driver.pump();
    HELPINFO asked;
    g_reactions[top] = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
        if (msg != WM_HELP) return std::nullopt;
        // Copies the structure, since the pointer in lparam is only good while the message is
        // handled.
        asked = *reinterpret_cast<const HELPINFO*>(lparam);
        return TRUE;
    };
    SetFocus(child);
    g_seen.clear();
    driver.key("F1");
    EXPECT_EQ(trace({WM_HELP}), (std::vector<std::string>{"Child:0x0053", "Top:0x0053"}));
    EXPECT_EQ(asked.cbSize, sizeof(HELPINFO));
    EXPECT_EQ(asked.iContextType, HELPINFO_WINDOW);
    // The details describe the child with the focus although Top is the one that answers.
    EXPECT_EQ(asked.iCtrlId, 1234);
    EXPECT_EQ(asked.hItemHandle, child);

    // Answered by the child, it goes no further; other keys ask for nothing.
    g_reactions[child] = [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Top's reaction is still set, so its absence from the trace shows that the child's answer
        // ended the walk.
        return msg == WM_HELP ? std::optional<LRESULT>(TRUE) : std::nullopt;
    };
    g_seen.clear();
    driver.key("F1");
    driver.key("F2");
    driver.key("Shift+F10");
    EXPECT_EQ(trace({WM_HELP}), (std::vector<std::string>{"Child:0x0053"}));
}

TEST_F(Input, TakingTheCaptureFromAnotherWindowTellsIt) {
    HWND a = make("A");
    HWND b = make("B");
    SetCapture(a);
    g_seen.clear();
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(trace(mouse_messages), (std::vector<std::string>{"A:WM_CAPTURECHANGED"}));
    // lparam names the new holder, so the window losing the capture can tell who took it.
    EXPECT_EQ(g_seen[0].lparam, reinterpret_cast<LPARAM>(b));
}

TEST_F(Input, TwoQuickPressesAreADoubleClickOnlyOnADoubleClickClass) {
    struct case_t {
        const char* name;
        UINT class_style;
        uint64_t gap_ms;
        int dx;
        bool same_button;
        UINT second;
    };
    // The limits are inclusive: 500 ms after the first press is still in time and 501 is not, and
    // 2 pixels to the side still count while 3 do not.
    const case_t cases[] = {
        {"double-click class", CS_DBLCLKS, 100, 0, true, WM_LBUTTONDBLCLK},
        {"plain class", 0, 100, 0, true, WM_LBUTTONDOWN},
        {"too slow", CS_DBLCLKS, 501, 0, true, WM_LBUTTONDOWN},
        {"just in time", CS_DBLCLKS, 500, 0, true, WM_LBUTTONDBLCLK},
        {"inside the rectangle", CS_DBLCLKS, 100, 2, true, WM_LBUTTONDBLCLK},
        {"outside the rectangle", CS_DBLCLKS, 100, 3, true, WM_LBUTTONDOWN},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A class keeps the style it was registered with, so each style needs a class name of its
        // own.
        const std::string cls = std::string("UiClickClass") + std::to_string(c.class_style);
        HWND a = make("A", nullptr, WS_VISIBLE, {0, 0, 100, 100}, test_class(cls.c_str(), c.class_style));
        driver.pump();
        g_seen.clear();
        driver.mouse_move(a, 50, 50);
        driver.mouse_down();
        driver.mouse_up();
        driver.pump();
        // The gap is measured on the test's clock, which stands still otherwise, so the time
        // between the presses is exactly this value.
        driver.clock().advance(c.gap_ms);
        driver.mouse_move(a, 50 + c.dx, 50);
        driver.mouse_down();
        driver.mouse_up();
        driver.pump();
        // Releases are left out of the filter. The first press is expected as a plain one in each
        // case, even though the clock does not move between cases.
        EXPECT_EQ(trace({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
                  (std::vector<std::string>{"A:WM_LBUTTONDOWN", "A:" + message_name(c.second)}));
        DestroyWindow(a);
    }
}

TEST_F(Input, MouseHooksSeeMessagesFirstAndCanDropThem) {
    HWND a = make("A");
    driver.pump();
    g_hook_log.clear();
    g_hook_answer = 0;
    HHOOK hook = SetWindowsHookEx(WH_MOUSE, mouse_hook, nullptr, 0);
    ASSERT_NE(hook, nullptr);
    react(a, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The window writes to the same log as the hook, so one list shows which of them came
        // first.
        if (msg == WM_LBUTTONDOWN) g_hook_log.push_back("window");
        return std::nullopt;
    });
    driver.mouse_move(a, 5, 5);
    driver.mouse_down();
    driver.pump();
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"A:WM_MOUSEMOVE", "A:WM_LBUTTONDOWN", "window"}));

    g_hook_log.clear();
    g_hook_answer = 1;
    g_seen.clear();
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"A:WM_LBUTTONUP"}));
    EXPECT_EQ(count(a, WM_LBUTTONUP), 0) << "dropped by the hook";
    // The release was dropped before the window saw it, yet the button must not go on counting as
    // held.
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0) << "the button state follows the input taken";
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    // A handle can be removed once; the second try reports failure.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    g_hook_log.clear();
    driver.mouse_move(a, 6, 6);
    driver.pump();
    EXPECT_TRUE(g_hook_log.empty());
}

TEST_F(Input, LeaveTrackingPostsOneMouseLeave) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 300, 300});
    HWND a = make("A", top, WS_VISIBLE, {0, 0, 100, 100});
    driver.mouse_move(a, 50, 50);
    driver.pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = a;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    driver.mouse_move(a, 60, 50);
    driver.pump();
    EXPECT_EQ(count(a, WM_MOUSELEAVE), 0);
    // Two moves outside the window but one message: the first uses up the request, and a new
    // TrackMouseEvent is needed for another.
    driver.mouse_move(top, 200, 200);
    driver.mouse_move(top, 210, 200);
    driver.pump();
    EXPECT_EQ(count(a, WM_MOUSELEAVE), 1);

    // Asked for while the pointer is elsewhere: at once.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // The pointer rests at 210, 200 in Top, so the message arrives without a further move.
    driver.pump();
    EXPECT_EQ(count(a, WM_MOUSELEAVE), 2);
}

TEST_F(Input, NewerHooksRunFirstAndPassOnThroughCallNextHookEx) {
    HWND a = make("A");
    driver.pump();
    g_hook_log.clear();
    // Set first and therefore called last. It logs only because the outer hook passes the message
    // on.
    g_inner_hook = SetWindowsHookEx(WH_MOUSE, inner_hook, nullptr, 0);
    g_outer_hook = SetWindowsHookEx(WH_MOUSE, outer_hook, nullptr, 0);
    driver.mouse_move(a, 1, 1);
    driver.pump();
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"outer WM_MOUSEMOVE", "inner WM_MOUSEMOVE"}));
    // Both hooks passed the message on, so the window still gets it, and only once.
    EXPECT_EQ(count(a, WM_MOUSEMOVE), 1);
    UnhookWindowsHookEx(g_outer_hook);
    UnhookWindowsHookEx(g_inner_hook);
    EXPECT_EQ(SetWindowsHookEx(WH_MOUSE + 1, inner_hook, nullptr, 0), nullptr) << "only mouse and CBT hooks";
}

struct cbt_call {
    HWND window;
    HWND was_active;
};
std::vector<cbt_call> g_cbt_calls;
HHOOK g_cbt_hook = nullptr;
// Null refuses nothing; set to a window, it makes cbt_hook keep that window from becoming active.
HWND g_cbt_refused = nullptr;

LRESULT cbt_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        const HWND window = reinterpret_cast<HWND>(wparam);
        // Recorded before the refusal is decided, so refused attempts are in the list too. The
        // fields are copied because the structure belongs to the caller.
        g_cbt_calls.push_back({window, reinterpret_cast<CBTACTIVATESTRUCT*>(lparam)->hWndActive});
        if (window == g_cbt_refused) return 1;
    }
    return CallNextHookEx(g_cbt_hook, code, wparam, lparam);
}

// A CBT hook hears each activation of a top-level window before it happens,
// with the window active until then, and a non-zero answer keeps that one.
TEST_F(Input, ACbtHookHearsEachActivationFirstAndCanRefuseIt) {
    HWND first = make("First");
    HWND second = make("Second");
    HWND child = make("Child", second, WS_VISIBLE, {0, 0, 10, 10});
    // Done before the hook is set, so this activation is not in the list and First is known to be
    // the active window.
    SetFocus(first);
    ASSERT_EQ(GetActiveWindow(), first);
    g_cbt_calls.clear();
    g_cbt_hook = SetWindowsHookEx(WH_CBT, cbt_hook, nullptr, 0);
    ASSERT_NE(g_cbt_hook, nullptr);
    g_seen.clear();
    SetFocus(child);
    ASSERT_EQ(g_cbt_calls.size(), 1u) << "once, for the top-level window, not the child";
    EXPECT_EQ(g_cbt_calls[0].window, second);
    EXPECT_EQ(g_cbt_calls[0].was_active, first);
    EXPECT_EQ(GetActiveWindow(), second);

    g_cbt_refused = first;
    g_seen.clear();
    // Null reports the failure here and not an absent focus, which GetFocus shows to be still on
    // the child.
    EXPECT_EQ(SetFocus(first), nullptr) << "the focus cannot go to a window kept inactive";
    EXPECT_EQ(GetFocus(), child);
    // The refused attempt was asked about once more, which makes two calls in all.
    EXPECT_EQ(g_cbt_calls.size(), 2u);
    EXPECT_EQ(GetActiveWindow(), second) << "refused";
    EXPECT_EQ(count(first, WM_ACTIVATE), 0);

    g_cbt_refused = nullptr;
    EXPECT_TRUE(UnhookWindowsHookEx(g_cbt_hook));
    EXPECT_FALSE(UnhookWindowsHookEx(g_cbt_hook));
    SetFocus(first);
    EXPECT_EQ(g_cbt_calls.size(), 2u) << "gone";
    EXPECT_EQ(GetActiveWindow(), first);
}

TEST_F(Input, TheWheelGoesToTheWindowUnderThePointerAndUpToItsParent) {
    HWND top = make("top", nullptr, WS_VISIBLE, {0, 0, 200, 100});
    HWND child = make("child", top, WS_VISIBLE, {100, 0, 200, 100});
    HWND other = make("other", nullptr, WS_VISIBLE, {300, 0, 400, 100});
    // The focus is put in another top-level window to show that the wheel follows the pointer and
    // not the focus.
    SetFocus(other);
    driver.pump();
    g_seen.clear();
    driver.mouse_move(child, 5, 5);
    driver.key_down(VK_CONTROL);
    // Two notches of 120 each make the 240 expected below.
    driver.wheel(2);
    driver.key_up(VK_CONTROL);
    driver.pump();
    std::vector<std::string> seen;
    for (const seen_message& m : g_seen)
        if (m.msg == WM_MOUSEWHEEL)
            seen.push_back(window_name(m.hwnd) + " " + std::to_string(static_cast<SHORT>(HIWORD(m.wparam))) +
                           " " + std::to_string(LOWORD(m.wparam)) + " " +
                           std::to_string(GET_X_LPARAM(m.lparam)));
    EXPECT_EQ((std::vector<std::string>{"child 240 8 105", "top 240 8 105"}), seen);
}

TEST_F(Input, HoverTrackingPostsOneMouseHoverAfterTheRestTime) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 300, 300});
    HWND a = make("A", top, WS_VISIBLE, {0, 0, 100, 100});
    driver.mouse_move(a, 50, 50);
    driver.pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_HOVER;
    tme.hwndTrack = a;
    // The steps below fix the default at 400 ms: nothing after 300 + 99, the message after 1 more.
    tme.dwHoverTime = HOVER_DEFAULT;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    driver.advance(300);
    // Within the hover rectangle the time runs on.
    driver.mouse_move(a, 52, 51);
    driver.advance(99);
    EXPECT_EQ(count(a, WM_MOUSEHOVER), 0);
    driver.advance(1);
    ASSERT_EQ(count(a, WM_MOUSEHOVER), 1);
    for (const seen_message& m : g_seen) {
        // The position is where the pointer rests when the time is up, not where it was when
        // tracking was asked for.
        if (m.msg == WM_MOUSEHOVER) EXPECT_EQ(m.lparam, MAKELPARAM(52, 51));
    }
    driver.advance(2000);
    EXPECT_EQ(count(a, WM_MOUSEHOVER), 1) << "one message per request";

    // Moving beyond the rectangle starts the time again.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    driver.advance(300);
    driver.mouse_move(a, 60, 50);
    // 600 ms have passed since the request but only 300 since the move, so nothing comes yet; 100
    // more complete the rest time.
    driver.advance(300);
    EXPECT_EQ(count(a, WM_MOUSEHOVER), 1);
    driver.advance(100);
    EXPECT_EQ(count(a, WM_MOUSEHOVER), 2);

    // Leaving the window ends the request.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    driver.mouse_move(top, 200, 200);
    // Much longer than the rest time, so a request still alive would have sent its message by now.
    driver.advance(1000);
    EXPECT_EQ(count(a, WM_MOUSEHOVER), 2);
}

TEST_F(Input, SetCursorComesBeforeEachMouseMessageAndTheParentIsAskedFirst) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 300, 300});
    HWND a = make("A", top, WS_VISIBLE, {0, 0, 100, 100});
    driver.mouse_move(a, 50, 50);
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    // For each event WM_SETCURSOR goes to A, whose default processing asks Top before the class
    // cursor is used; only then does the mouse message itself arrive.
    EXPECT_EQ(trace({WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<std::string>{"A:WM_SETCURSOR", "Top:WM_SETCURSOR", "A:WM_MOUSEMOVE",
                                        "A:WM_SETCURSOR", "Top:WM_SETCURSOR", "A:WM_LBUTTONDOWN",
                                        "A:WM_SETCURSOR", "Top:WM_SETCURSOR", "A:WM_LBUTTONUP"}));
    for (const seen_message& m : g_seen) {
        if (m.msg != WM_SETCURSOR) continue;
        // The window under the pointer is named in the copy Top receives as well, so a parent
        // knows which child is meant.
        EXPECT_EQ(m.wparam, reinterpret_cast<WPARAM>(a));
        EXPECT_EQ(LOWORD(m.lparam), HTCLIENT);
    }
    std::vector<UINT> asked;
    for (const seen_message& m : g_seen) {
        // The high word names the mouse message that the question belongs to.
        if (m.msg == WM_SETCURSOR && m.hwnd == a) asked.push_back(HIWORD(m.lparam));
    }
    EXPECT_EQ(asked, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));

    // A parent that answers TRUE decides; the child's class cursor is not shown.
    const HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
    // Set beforehand, so that a class cursor shown by mistake would replace it and be noticed.
    SetCursor(hand);
    react(top, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_SETCURSOR) return TRUE;
        return std::nullopt;
    });
    driver.mouse_move(a, 60, 60);
    driver.pump();
    EXPECT_EQ(GetCursor(), hand);

    // While a window has the capture none is sent.
    react(top, nullptr);
    SetCapture(a);
    g_seen.clear();
    driver.mouse_move(a, 70, 60);
    driver.pump();
    EXPECT_EQ(count(a, WM_SETCURSOR), 0);
    ReleaseCapture();
}

TEST_F(Input, TheSizingArrowsAreSharedCursorsTheBackendShows) {
    for (const char* name : {IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS}) {
        // These names are not text but numbers carried in a pointer, so they are cast back and
        // never read as strings.
        const auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
        SCOPED_TRACE(id);
        const HCURSOR shape = LoadCursor(nullptr, name);
        ASSERT_NE(shape, nullptr);
        SetCursor(shape);
        EXPECT_EQ(GetCursor(), shape);
        // The backend is given the same number the cursor was loaded by.
        EXPECT_EQ(driver.backend().cursor_shape(), id);
    }
    EXPECT_EQ(LoadCursor(nullptr, reinterpret_cast<const char*>(32641)), nullptr) << "one the layer lacks";
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(Input, ANullCursorHidesThePointerAndTheArrowShowsItAgain) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ASSERT_EQ(driver.backend().cursor_shape(), 32512u);
    // SetCursor returns the cursor before, so null here would mean that the arrow had not been
    // set.
    EXPECT_NE(SetCursor(nullptr), nullptr) << "the arrow was the one before";
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(driver.backend().cursor_shape(), 0u) << "no shape: the pointer is hidden";
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(driver.backend().cursor_shape(), 32512u);
}

TEST_F(Input, TickCountIsTheWindowClock) {
    const DWORD before = GetTickCount();
    driver.advance(1234);
    // The subtraction is unsigned, so the difference holds even if the tick count wraps around
    // between the two readings.
    EXPECT_EQ(GetTickCount() - before, 1234u);
}

namespace {

TEST_F(Input, AnotherProgramActivatedTellsEachTopLevelWindowAfterTheActiveOne) {
    HWND main = make("Main", nullptr, WS_POPUP | WS_VISIBLE);
    HWND other = make("Other", nullptr, WS_POPUP | WS_VISIBLE);
    HWND child = make("Child", main, WS_VISIBLE, {0, 0, 10, 10});
    SetActiveWindow(main);
    g_seen.clear();
    driver.activate_other_program();
    const auto seen = trace({WM_ACTIVATE, WM_ACTIVATEAPP});
    // One WM_ACTIVATE for Main and a WM_ACTIVATEAPP for each of the two top-level windows. Only
    // the first place is fixed below; the order of the other two is left open.
    ASSERT_EQ(seen.size(), 3u) << testing::PrintToString(seen);
    EXPECT_EQ(seen[0], "Main:" + message_name(WM_ACTIVATE));
    EXPECT_EQ(count(main, WM_ACTIVATEAPP), 1);
    EXPECT_EQ(count(other, WM_ACTIVATEAPP), 1);
    EXPECT_EQ(count(child, WM_ACTIVATEAPP), 0) << "top-level windows only";
    // FALSE says that the program is losing the activation.
    for (const seen_message& m : g_seen)
        if (m.msg == WM_ACTIVATEAPP) EXPECT_EQ(m.wparam, WPARAM(FALSE));
}

} // namespace

// The flash belongs to the top-level window whichever of its windows asks;
// the backend hears each change, and giving back a plain caption tells it
// nothing.
TEST_F(Input, FlashWindowTurnsTheTopLevelCaptionAndTellsTheBackend) {
    HWND top = make("Top");
    HWND child = make("Child", top, WS_VISIBLE, {0, 0, 10, 10});
    HWND other = make("Other");
    const auto& flashes = driver.backend().flashes();
    // The list may already hold entries, so later checks look only at what was added after this
    // point.
    const size_t before = flashes.size();
    EXPECT_EQ(FlashWindow(top, FALSE), FALSE);
    EXPECT_EQ(flashes.size(), before) << "a plain caption stays plain silently";
    // The return value is the state before the call. TRUE turns the state over and FALSE makes it
    // plain: Top goes on here through its child, off at the next call with TRUE, and on again at
    // the one after.
    EXPECT_EQ(FlashWindow(child, TRUE), FALSE);
    EXPECT_EQ(FlashWindow(other, TRUE), FALSE);
    EXPECT_EQ(FlashWindow(top, TRUE), TRUE);
    EXPECT_EQ(FlashWindow(top, TRUE), FALSE);
    EXPECT_EQ(FlashWindow(other, FALSE), TRUE);
    EXPECT_EQ(FlashWindow(other, FALSE), FALSE);
    using changes = std::vector<std::pair<HWND, bool>>;
    // Seven calls were made but only five changed something; the two with FALSE on a plain caption
    // are missing.
    const changes expected = {{top, true}, {other, true}, {top, false}, {top, true}, {other, false}};
    EXPECT_EQ(changes(flashes.begin() + static_cast<std::ptrdiff_t>(before), flashes.end()), expected);
    EXPECT_EQ(FlashWindow(nullptr, TRUE), FALSE);
    DestroyWindow(child);
    EXPECT_EQ(FlashWindow(child, TRUE), FALSE) << "a window that is gone";
    HWND hidden = make("Hidden", HWND_MESSAGE, 0);
    EXPECT_EQ(FlashWindow(hidden, TRUE), FALSE) << "a message-only window has no caption";
    // None of the last three calls, on null, a destroyed window and a message-only window, reached
    // the backend.
    EXPECT_EQ(flashes.size(), before + expected.size());
}
