// Menu bars: a window's bar menu, the frame row it takes and paints, the
// popups its presses open with their notifications, and the activation calls
// a main window uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"

using namespace ui;

namespace {

// UINT as the underlying type lets the ids go straight to AppendMenu. The log writes a command
// with its decimal id, so "command 302" in an expectation is Stop and "command 202" is Exit.
enum : UINT { kOpen = 201, kExit = 202, kPlay = 301, kStop = 302 };

// One log for every window of the test class: bar_proc appends to it whichever window the message
// came to, so a test with a child or a second frame reads the lines of all of them in one order.
std::vector<std::string> g_log;
HWND g_window = nullptr;
// Built afresh at each WM_INITMENU, as a main window does.
int g_builds = 0;
// Makes bar_proc destroy the window from inside WM_INITMENUPOPUP, which arrives while
// menu_bar_open is still running on that window.
bool g_destroy_on_open = false;
// Off unless a test asks for it, so that activation changes don't add lines to logs that are
// compared whole.
bool g_log_activation = false;

// Returns a new bar with its two popups on each call; the caller owns it. The order of the top
// items matters to the tests: File is index 0 and Playback index 1.
HMENU build_bar() {
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kOpen, "&Open...");
    AppendMenu(file, MF_STRING, kExit, "E&xit");
    HMENU playback = CreatePopupMenu();
    AppendMenu(playback, MF_STRING, kPlay, "&Play");
    // The check mark tells the builds apart: the fixture's bar is made with g_builds at 0 and has
    // Stop unchecked, while a bar made in WM_INITMENU has it checked.
    AppendMenu(playback, MF_STRING | (g_builds > 0 ? MF_CHECKED : 0), kStop, "&Stop");
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(playback), "&Playback");
    return bar;
}

// The procedure of every test window. menu_bar_key sees each message first, and a key it takes
// never reaches the log; that is how the tests tell a key of the bar from one of the window. It
// also sees WM_ACTIVATE and WM_KILLFOCUS here, which it acts on but never takes.
LRESULT bar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (menu_bar_key(hwnd, msg, wparam)) return 0;
    switch (msg) {
    case WM_KEYDOWN:
        g_log.push_back("key " + std::to_string(wparam));
        return 0;
    case WM_INITMENU: {
        // Counted before build_bar runs, so the bar built here already sees a count above 0.
        ++g_builds;
        g_log.push_back("initmenu");
        HMENU old = GetMenu(hwnd);
        // The new bar is set before the old one is destroyed, so the window never refers to a
        // destroyed menu. The opening code reads the bar again after this message and goes on with
        // the new one.
        SetMenu(hwnd, build_bar());
        DestroyMenu(old);
        return 0;
    }
    case WM_INITMENUPOPUP:
        g_log.push_back("initmenupopup");
        if (g_destroy_on_open) DestroyWindow(hwnd);
        return 0;
    case WM_COMMAND:
        g_log.push_back("command " + std::to_string(LOWORD(wparam)));
        return 0;
    case WM_LBUTTONDOWN:
        g_log.push_back("client press " + std::to_string(GET_Y_LPARAM(lparam)));
        return 0;
    case WM_NCLBUTTONDOWN:
        g_log.push_back("nc press " + std::to_string(wparam));
        // The press is only logged here; the default procedure has to get it as well, since that
        // is the way it reaches menu_bar_press. Returning 0 instead would leave every popup
        // closed.
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_SIZE:
        g_log.push_back("size " + std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ACTIVATE:
        // The low word is WA_INACTIVE, which is 0, when the window loses activation.
        if (g_log_activation) g_log.push_back(LOWORD(wparam) ? "activate" : "deactivate");
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

// Gives each test a visible frame of 400x300 at screen point (100, 100) with a bar already set,
// the globals reset and an empty log. The exact coordinates in the tests follow from this place
// and size.
class MenuBarTest : public ::testing::Test {
protected:
    MenuBarTest() {
        // The static runs the registration once for the process; the constructor runs again for
        // every test, and a class name can be registered only once.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = bar_proc;
            wc.lpszClassName = "MenuBarTestFrame";
            RegisterClass(&wc);
            return true;
        }();
        (void)registered;
        g_log.clear();
        g_builds = 0;
        g_destroy_on_open = false;
        g_log_activation = false;
        window = CreateWindowEx(0, "MenuBarTestFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                400, 300, nullptr, nullptr, nullptr, nullptr);
        g_window = window;
        SetMenu(window, build_bar());
        driver.pump();
        // Creating the window and giving it a bar send messages of their own, such as the WM_SIZE
        // for the bar's row. Clearing after the pump keeps them out of the tests' logs.
        g_log.clear();
    }

    // Declared as a member, so it is constructed before the constructor's body creates the window
    // and pumps.
    test::Driver driver;
    HWND window = nullptr;
};

// Reads one painted pixel of a top-level window, counted from the frame's corner and not from the
// client area. The stored value has red in bits 16 to 23, so the bytes are taken apart and put
// together again as a COLORREF. CLR_INVALID stands for a window without a store or a point outside
// it.
COLORREF pixel(test::Driver& driver, HWND top, int x, int y) {
    auto store = driver.backend().store(top);
    if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
    const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

TEST_F(MenuBarTest, TheBarTakesARowOfTheFrameAboveTheClientArea) {
    // The frame: 4 pixels a side, the bar's 20 on top; the client area below.
    EXPECT_EQ(menu_bar_height(window), 20);
    RECT client;
    GetClientRect(window, &client);
    // Width 400 - 2 * 4 = 392; height 300 - 2 * 4 - 20 = 272.
    EXPECT_EQ(client, (RECT{0, 0, 392, 272}));
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, 104);
    EXPECT_EQ(origin.y, 124);
    RECT adjusted{0, 0, 392, 272};
    AdjustWindowRect(&adjusted, WS_OVERLAPPEDWINDOW, TRUE);
    EXPECT_EQ(adjusted, (RECT{-4, -24, 396, 276}));

    const auto items = driver.menu_bar(window).items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "&File");
    EXPECT_TRUE(items[1].submenu);
    const RECT file = detail::menu_bar_item_rect(window, 0);
    const RECT playback = detail::menu_bar_item_rect(window, 1);
    EXPECT_EQ(file.left, 0);
    EXPECT_EQ(file.top, -20);
    EXPECT_EQ(file.bottom, 0);
    EXPECT_EQ(playback.left, file.right);
    // More than the padding of 8 on both sides, so the text's measured width is part of the item.
    EXPECT_GT(file.right, 16);
    EXPECT_EQ(detail::menu_bar_item_rect(window, 2).right, 0);

    MENUBARINFO bar;
    ASSERT_TRUE(GetMenuBarInfo(window, OBJID_MENU, 0, &bar));
    // The row is (0, -20, 392, 0) in client coordinates; moved by the client origin (104, 124) it
    // becomes this rectangle.
    EXPECT_EQ(bar.rcBar, (RECT{104, 104, 496, 124}));
    EXPECT_EQ(bar.hMenu, GetMenu(window));
    EXPECT_FALSE(bar.fBarFocused);
    // Items count from 1 here because 0 asks for the whole bar, so 2 is the item that
    // menu_bar_item_rect knows as index 1.
    ASSERT_TRUE(GetMenuBarInfo(window, OBJID_MENU, 2, &bar));
    EXPECT_EQ(bar.rcBar, (RECT{104 + playback.left, 104, 104 + playback.right, 124}));
    EXPECT_FALSE(GetMenuBarInfo(window, OBJID_MENU, 3, &bar));
    EXPECT_FALSE(GetMenuBarInfo(window, 0, 0, &bar));

    // The row is painted with the frame: the menu colour beside the items,
    // the window's own colour at the client area's top line.
    EXPECT_EQ(pixel(driver, window, 390, 10), GetSysColor(COLOR_MENU));
    EXPECT_EQ(pixel(driver, window, 390, 24), GetSysColor(COLOR_WINDOW));

    // A press at the client area's top line is the window's own, with client
    // coordinates; one on the bar comes as a non-client press on HTMENU.
    driver.mouse_move(window, 300, 0);
    driver.mouse_down();
    driver.mouse_up();
    // The row spans y from -20 to -1, and x 300 lies to the right of both items. The press is
    // therefore the bar's but opens no popup, and no "initmenu" follows it in the log.
    driver.mouse_move(window, 300, -10);
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"client press 0", "nc press 5"}));

    // Without the bar the client area takes its row back.
    g_log.clear();
    EXPECT_TRUE(SetMenu(window, nullptr));
    EXPECT_EQ(menu_bar_height(window), 0);
    // 272 + 20 = 292. The log is read without a pump, so WM_SIZE has to arrive within SetMenu
    // itself.
    EXPECT_EQ(g_log, std::vector<std::string>{"size 392x292"});
    EXPECT_FALSE(GetMenuBarInfo(window, OBJID_MENU, 0, &bar));
    EXPECT_FALSE(SetMenu(nullptr, CreateMenu()));
}

TEST_F(MenuBarTest, AChildWindowHasNoBarAndAChildOfTheFrameLiesBelowIt) {
    HWND child = CreateWindowEx(0, "MenuBarTestFrame", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, window,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(child);
    HMENU menu = CreateMenu();
    // SetMenu refuses any window with WS_CHILD before it records anything, so the menu is still
    // the test's to destroy.
    EXPECT_FALSE(SetMenu(child, menu));
    EXPECT_EQ(GetMenu(child), nullptr);
    DestroyMenu(menu);
    // The child's client origin is the frame's client origin.
    POINT at{0, 0};
    ClientToScreen(child, &at);
    EXPECT_EQ(at.x, 104);
    EXPECT_EQ(at.y, 124);
    // Screen (110, 130) is client (6, 6), inside the child; (110, 110) is client y -14, in the
    // bar's row, which belongs to the frame.
    EXPECT_EQ(WindowFromPoint(POINT{110, 130}), child);
    EXPECT_EQ(WindowFromPoint(POINT{110, 110}), window);
}

TEST_F(MenuBarTest, ChoosingAnItemBuildsTheBarAfreshAndSendsTheCommand) {
    driver.menu_bar(window).open("Playback", [](test::Menu& m) {
        // The popup shows the menu built at WM_INITMENU: Stop checked there.
        const auto items = m.items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(items[1].checked);
        EXPECT_EQ(detail::menu_bar_open_index(g_window), 1);
        m.choose("Stop");
    });
    driver.pump();
    // The full path of a choice: the press on the bar, the rebuild, the popup's own notice, then
    // the command.
    EXPECT_EQ(g_log, (std::vector<std::string>{"nc press 5", "initmenu", "initmenupopup", "command 302"}));
    EXPECT_EQ(detail::menu_bar_open_index(window), -1);

    g_log.clear();
    driver.menu_bar(window).choose("File/Exit");
    driver.pump();
    EXPECT_EQ(g_log.back(), "command 202");
}

// No other key comes between down and up, so the bar still counts Alt as alone at its release and
// switches: in when the keyboard is outside, out when it is inside.
void press_alt(test::Driver& driver) {
    driver.key_down(VK_MENU);
    driver.key_up(VK_MENU);
    driver.pump();
}

TEST_F(MenuBarTest, AltAloneEntersTheBarWhereArrowsMoveAndEscapeOrAltLeaves) {
    SetFocus(window);
    press_alt(driver);
    EXPECT_EQ(detail::menu_bar_hot_index(window), 0);
    EXPECT_EQ(g_builds, 0) << "entering the bar opens no popup";
    struct step {
        const char* key;
        int hot;
    };
    // Starting from 0 with two items, the index wraps both ways: 0 to 1, (1 + 1) % 2 = 0, then -1
    // becomes 1.
    const step steps[] = {{"Right", 1}, {"Right", 0}, {"Left", 1}, {"Escape", -1}};
    for (const step& s : steps) {
        driver.key(s.key);
        EXPECT_EQ(detail::menu_bar_hot_index(window), s.hot) << s.key;
    }
    // The arrows reached the bar only while the keyboard was in it.
    EXPECT_TRUE(g_log.empty());
    driver.key("Down");
    EXPECT_EQ(g_log, std::vector<std::string>{"key " + std::to_string(VK_DOWN)});

    press_alt(driver);
    press_alt(driver);
    EXPECT_EQ(detail::menu_bar_hot_index(window), -1);
    // Alt with another key is a chord, not an entry into the bar.
    driver.key("Alt+X");
    EXPECT_EQ(detail::menu_bar_hot_index(window), -1);
    // X marks only Exit inside the File popup. Access keys are looked up among the top items
    // alone, so nothing opens and the bar isn't rebuilt.
    EXPECT_EQ(g_builds, 0);
}

TEST_F(MenuBarTest, TheKeyboardLeavesTheBarWhenTheWindowOrItsFocusGoesElsewhere) {
    HWND child = CreateWindowEx(0, "MenuBarTestFrame", "Child", WS_CHILD | WS_VISIBLE, 0, 40, 100, 100, window,
                                nullptr, nullptr, nullptr);
    HWND other = CreateWindowEx(0, "MenuBarTestFrame", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100,
                                200, 200, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(window);
    SetFocus(window);
    press_alt(driver);
    ASSERT_EQ(detail::menu_bar_hot_index(window), 0);
    // The focus moving inside the window keeps the bar.
    SetFocus(child);
    // The bar asks whether the new focus is the window or has it among its parents; the child
    // does.
    EXPECT_EQ(detail::menu_bar_hot_index(window), 0);
    // Another window made active takes the keyboard out of the bar.
    SetActiveWindow(other);
    driver.pump();
    EXPECT_EQ(detail::menu_bar_hot_index(window), -1);

    SetActiveWindow(window);
    SetFocus(window);
    press_alt(driver);
    ASSERT_EQ(detail::menu_bar_hot_index(window), 0);
    // The focus leaving for a window outside does too.
    SetFocus(other);
    // Climbing the parents of the other frame never meets this window, so WM_KILLFOCUS ends the
    // stay in the bar.
    EXPECT_EQ(detail::menu_bar_hot_index(window), -1);
    DestroyWindow(other);
}

TEST_F(MenuBarTest, AccessKeysOpenTopItemsAndArrowsSlideBetweenTheirPopups) {
    SetFocus(window);
    std::vector<int> opened;
    // The three handlers answer the popups in the order they are shown, and they must be in place
    // before Alt+P, because menu_bar_open returns only after the last slide. Alt+P opens index 1,
    // Left slides to 0, Right back to 1, and Escape ends the loop.
    driver.expect_menu([&](test::Menu&) {
        opened.push_back(detail::menu_bar_open_index(g_window));
        driver.key("Left");
    });
    driver.expect_menu([&](test::Menu& m) {
        opened.push_back(detail::menu_bar_open_index(g_window));
        EXPECT_EQ(m.items().front().text, "&Open...");
        driver.key("Right"); // Open has no submenu: on to the neighbour
    });
    driver.expect_menu([&](test::Menu&) {
        opened.push_back(detail::menu_bar_open_index(g_window));
        driver.key("Escape");
    });
    driver.key("Alt+P");
    EXPECT_EQ(opened, (std::vector<int>{1, 0, 1}));
    // Escape in the popup returns to the bar, its item highlighted.
    EXPECT_EQ(detail::menu_bar_hot_index(window), 1);

    // In the bar the letter alone opens; in the popup the letter chooses.
    driver.expect_menu([&](test::Menu&) { driver.key("x"); });
    driver.key("f");
    driver.pump();
    EXPECT_EQ(g_log.back(), "command 202");
    // Opening a popup first clears the highlight, and only an Escape brings it back; a chosen
    // command leaves the keyboard out of the bar.
    EXPECT_EQ(detail::menu_bar_hot_index(window), -1);

    // A letter no top item marks opens nothing, with or without Alt.
    const int builds = g_builds;
    driver.key("Alt+Q");
    EXPECT_EQ(g_builds, builds);
}

TEST_F(MenuBarTest, ThePointerOntoAnotherTopItemSlidesThePopupThere) {
    std::vector<int> opened;
    driver.menu_bar(window).open("File", [&](test::Menu&) {
        opened.push_back(detail::menu_bar_open_index(g_window));
        const RECT playback = detail::menu_bar_item_rect(g_window, 1);
        // Registered from inside the first popup, before the pointer moves, so that it is waiting
        // when the slide shows the second one.
        driver.expect_menu([&](test::Menu& m) {
            opened.push_back(detail::menu_bar_open_index(g_window));
            m.choose("Play");
        });
        driver.mouse_move(g_window, (playback.left + playback.right) / 2, (playback.top + playback.bottom) / 2);
        driver.pump();
    });
    driver.pump();
    EXPECT_EQ(opened, (std::vector<int>{0, 1}));
    EXPECT_EQ(g_log.back(), "command 301");
}

TEST_F(MenuBarTest, AWindowDestroyedWhileItsPopupOpensLeavesNoBarBehind) {
    g_destroy_on_open = true;
    const HMENU before = GetMenu(window);
    ASSERT_TRUE(before);
    // The window goes while its popup is being opened, so tracking reports FALSE and menu_bar_open
    // returns without a slide or a highlight.
    EXPECT_FALSE(menu_bar_open(window, 1));
    driver.pump();
    EXPECT_FALSE(IsWindow(window));
    // The bar's entry is keyed by the window handle and must go with the window, or a later window
    // given the same handle would inherit its menu.
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_FALSE(DrawMenuBar(window));
}

TEST_F(MenuBarTest, SetActiveWindowAndSetForegroundWindowActivateTheTopLevelWindow) {
    HWND other = CreateWindowEx(0, "MenuBarTestFrame", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                                100, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(other);
    ASSERT_EQ(GetActiveWindow(), other);
    g_log.clear();
    g_log_activation = true;
    EXPECT_TRUE(SetForegroundWindow(window));
    EXPECT_EQ(GetActiveWindow(), window);
    // Both frames share one procedure and one log, so this also proves the order: the old window
    // hears first.
    EXPECT_EQ(g_log, (std::vector<std::string>{"deactivate", "activate"}));
    EXPECT_EQ(SetActiveWindow(other), window);
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    // A null window activates nothing: the result is null and the other frame stays active.
    EXPECT_EQ(SetActiveWindow(nullptr), nullptr);
    EXPECT_EQ(GetActiveWindow(), other);
    DestroyWindow(other);
}

} // namespace

namespace {

TEST_F(MenuBarTest, APressAnywhereButOnATopItemTakesTheKeyboardOutOfTheBar) {
    HWND child = CreateWindowEx(0, "MenuBarTestFrame", "", WS_CHILD | WS_VISIBLE, 0, 100, 50, 50, window,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(child);
    driver.pump();
    g_log.clear();
    struct place {
        const char* name;
        HWND window; // client coordinates of this window; null: screen
        POINT at;
    };
    // The places take different ways out of the bar. The child and the border at x 101, within the
    // 4 pixels from 100, are caught by the mouse hook; the hook leaves the bar's own row alone,
    // and there menu_bar_press clears the highlight.
    const place places[] = {
        {"a child of the frame", child, {10, 10}},
        {"the frame's border", nullptr, {101, 150}},
        {"the bar beside its items", window, {380, -10}},
    };
    for (const place& p : places) {
        press_alt(driver);
        // Alt switches the state, so a round that left the keyboard in the bar would make the next
        // press_alt leave it; the assertion stops the loop there.
        ASSERT_EQ(detail::menu_bar_hot_index(window), 0) << p.name;
        driver.mouse_move(p.window, p.at.x, p.at.y);
        driver.mouse_down();
        driver.mouse_up();
        driver.pump();
        EXPECT_EQ(detail::menu_bar_hot_index(window), -1) << p.name;
    }
    // The child still had its press.
    EXPECT_EQ(g_log.front(), "client press 10");
    // Out of the bar, the keys are the window's again.
    g_log.clear();
    driver.key("Down");
    EXPECT_EQ(g_log, std::vector<std::string>{"key " + std::to_string(VK_DOWN)});
}

} // namespace
