// Popup menus: the model, TrackPopupMenu's answers and notifications, its
// placement, and the context-menu requests of windows.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"

using namespace ui;

namespace {

// Runs popup menus from start to finish and checks what they answer, what they tell their owner
// window and where they appear. A test first hands the driver a script with expect_menu, then
// calls TrackPopupMenu. That call returns only once the menu has closed, so the script runs inside
// it, while the menu is on the screen. Messages to the owner go through owner_proc into g_seen and
// on to the handler in g_on. Both are globals that the fixture resets for each test.
enum : UINT { kPlay = 101, kRemove = 102, kShuffle = 103, kByTitle = 104, kAdded = 105 };

// The raw parameters as they arrived. For WM_MEASUREITEM and WM_DRAWITEM lparam points to a
// structure of the sender, so a test that needs its contents copies them in g_on while the message
// is being handled.
struct seen {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

std::vector<seen> g_seen;
// Lets a test act in the middle of a message, for instance to change the menu or destroy the
// owner. Empty means that messages are only recorded.
std::function<void(UINT, WPARAM, LPARAM)> g_on;

// The recorded messages are answered with 0 and do not reach DefWindowProc. Others do, and the
// context-menu test relies on that: default handling turns a right-button release into
// WM_CONTEXTMENU.
LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITMENUPOPUP || msg == WM_MENUSELECT || msg == WM_COMMAND || msg == WM_CONTEXTMENU ||
        msg == WM_MEASUREITEM || msg == WM_DRAWITEM) {
        g_seen.push_back({msg, wparam, lparam});
        if (g_on) g_on(msg, wparam, lparam);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Gives each test a visible owner and a five-item menu. Separators count as positions: Play 0,
// separator 1, Remove 2, Shuffle 3, Sort 4. Several tests use these numbers directly.
class MenuTest : public ::testing::Test {
protected:
    MenuTest() {
        // A window class can be registered only once under its name, while the fixture is
        // constructed anew for each test. The static initializer therefore runs the registration a
        // single time.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = owner_proc;
            wc.lpszClassName = "MenuTestOwner";
            RegisterClass(&wc);
            return true;
        }();
        (void)registered;
        g_seen.clear();
        g_on = nullptr;
        // A WS_POPUP window without border or caption, so its client area starts at the window's
        // corner: client point (30, 40) is screen point (130, 140).
        owner = CreateWindowEx(0, "MenuTestOwner", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                               nullptr, nullptr, nullptr, nullptr);
        // The submenu must exist first, because its handle is passed as the item id when Sort is
        // appended. From then on it belongs to the parent menu.
        sort = CreatePopupMenu();
        AppendMenu(sort, MF_STRING, kByTitle, "By &title");
        menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, kPlay, "&Play\tEnter");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING | MF_GRAYED, kRemove, "&Remove");
        AppendMenu(menu, MF_STRING | MF_CHECKED, kShuffle, "&Shuffle");
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sort), "S&ort");
    }
    ~MenuTest() override {
        // Handlers capture locals of the test body by reference, and those are gone by now.
        // Clearing g_on first keeps a late message from calling into them.
        g_on = nullptr;
        // Destroys the submenu as well, so sort needs no call of its own.
        DestroyMenu(menu);
    }

    // Picks the messages of one kind in their order of arrival, so that tests can index them.
    std::vector<seen> of(UINT msg) const {
        std::vector<seen> out;
        for (const seen& s : g_seen) {
            if (s.msg == msg) out.push_back(s);
        }
        return out;
    }

    // Declared before the handles and thus constructed before the constructor body creates the
    // window and menus. It also outlives the destructor body.
    test::Driver drv;
    HWND owner = nullptr;
    HMENU sort = nullptr;
    HMENU menu = nullptr;
};

TEST_F(MenuTest, ItemsShowTheirTextsAndStates) {
    std::vector<test::menu_item_state> items;
    drv.expect_menu([&](test::Menu& m) {
        items = m.items();
        m.dismiss();
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr);
    // The fields are the text, then the flags for separator, grayed, checked and submenu. The text
    // keeps its ampersand but loses the part after the tab: "&Play\tEnter" is listed as "&Play".
    EXPECT_EQ(items, (std::vector<test::menu_item_state>{{"&Play", false, false, false, false},
                                                         {"", true, false, false, false},
                                                         {"&Remove", false, true, false, false},
                                                         {"&Shuffle", false, false, true, false},
                                                         {"S&ort", false, false, false, true}}));
}

// The open menu's window on the screen.
RECT shown_menu_rect() {
    // Stays all zero if no menu window is found. The placement test checks for a positive height
    // so that this case can't pass for a real position.
    RECT found{};
    // The callback has no captures, so the result travels through the LPARAM. Returning FALSE
    // stops the enumeration at the first visible window of class "#32768", the system's class name
    // for menus.
    EnumThreadWindows(
        0,
        [](HWND w, LPARAM out) -> BOOL {
            char name[16] = {};
            GetClassName(w, name, sizeof name);
            if (std::string(name) != "#32768" || !IsWindowVisible(w)) return TRUE;
            GetWindowRect(w, reinterpret_cast<RECT*>(out));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Near the work area's bottom a menu opened below a control ends at the
// control's top when the control is excluded, and at the point otherwise.
TEST_F(MenuTest, AMenuThatDoesNotFitBelowEndsAboveTheExcludedRectangle) {
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{300, 300}, MONITOR_DEFAULTTONEAREST), &info));
    const int bottom = info.rcWork.bottom;
    // Placed relative to the work area so that only 8 pixels remain below the control, too few for
    // the menu. With a work area ending at 1040, the control would span 1010 to 1032.
    const RECT control{200, bottom - 30, 360, bottom - 8};
    RECT plain{}, excluded{};
    drv.expect_menu([&](test::Menu& m) {
        plain = shown_menu_rect();
        m.dismiss();
    });
    TrackPopupMenuEx(menu, TPM_RETURNCMD, control.left, control.bottom, owner, nullptr);
    TPMPARAMS params;
    params.rcExclude = control;
    drv.expect_menu([&](test::Menu& m) {
        excluded = shown_menu_rect();
        m.dismiss();
    });
    TrackPopupMenuEx(menu, TPM_RETURNCMD, control.left, control.bottom, owner, &params);
    ASSERT_GT(plain.bottom, plain.top) << "no menu window was seen";
    EXPECT_EQ(plain.bottom, control.bottom) << "without exclusion it ends at the point";
    EXPECT_EQ(excluded.bottom, control.top) << "it ends at the control's top";
    EXPECT_EQ(excluded.left, control.left);
    // Equal heights show that the menu was moved up as a whole, not cut to the space above the
    // control.
    EXPECT_EQ(excluded.bottom - excluded.top, plain.bottom - plain.top);
    // Where it fits below, the exclusion changes nothing.
    RECT roomy{};
    params.rcExclude = RECT{200, 200, 360, 222};
    drv.expect_menu([&](test::Menu& m) {
        roomy = shown_menu_rect();
        m.dismiss();
    });
    TrackPopupMenuEx(menu, TPM_RETURNCMD, 200, 222, owner, &params);
    EXPECT_EQ(roomy.top, 222);
}

// By position separators count, and each deletion moves the later items up. Removing Shuffle and
// the separator leaves Play 0, Remove 1 and Sort 2, which is why position 2 takes the submenu
// below.
TEST_F(MenuTest, DeleteMenuRemovesAnItemByPositionOrCommand) {
    EXPECT_TRUE(DeleteMenu(menu, kShuffle, MF_BYCOMMAND));
    EXPECT_TRUE(DeleteMenu(menu, 1, MF_BYPOSITION)) << "the separator";
    EXPECT_FALSE(DeleteMenu(menu, kShuffle, MF_BYCOMMAND)) << "already gone";
    EXPECT_FALSE(DeleteMenu(menu, 9, MF_BYPOSITION));
    // The submenu's item is not the menu's own: by command it stays.
    EXPECT_FALSE(DeleteMenu(menu, kByTitle, MF_BYCOMMAND));
    std::vector<std::string> texts;
    for (const auto& item : detail::menu_items(menu))
        texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&Play", "&Remove", "S&ort"}));
    EXPECT_TRUE(DeleteMenu(menu, 2, MF_BYPOSITION));
    // An item count of -1 is the answer for a handle that is no longer a menu, as opposed to 0 for
    // an empty one.
    EXPECT_EQ(GetMenuItemCount(sort), -1) << "a removed submenu is destroyed with its item";
    EXPECT_EQ(GetMenuItemCount(menu), 2);
}

TEST_F(MenuTest, ReturnCmdGivesTheChosenIdAndPostsNothing) {
    drv.expect_menu([](test::Menu& m) { m.choose("Shuffle"); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kShuffle));
    // Delivers anything still queued. Without this, a wrongly posted WM_COMMAND would go unnoticed
    // by the check that follows.
    drv.pump();
    EXPECT_TRUE(of(WM_COMMAND).empty());
}

TEST_F(MenuTest, WithoutReturnCmdTheOwnerGetsTheCommand) {
    // The item sits in the Sort submenu, so the command of a nested item must reach the same
    // owner.
    drv.expect_menu([](test::Menu& m) { m.choose("By title"); });
    // Without TPM_RETURNCMD the result only tells success from failure; the id arrives in the
    // posted WM_COMMAND, hence the pump before looking.
    EXPECT_NE(TrackPopupMenu(menu, 0, 200, 200, 0, owner, nullptr), 0);
    drv.pump();
    const auto commands = of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wparam), kByTitle);
    // A high word of 0 marks a menu as the source of the command; an accelerator would give 1.
    EXPECT_EQ(HIWORD(commands[0].wparam), 0);
}

TEST_F(MenuTest, AGrayedItemCannotBeChosen) {
    static HMENU s_menu;
    static HWND s_owner;
    static BOOL s_result;
    s_menu = menu;
    s_owner = owner;
    drv.expect_menu([](test::Menu& m) {
        // Catches the failure that choose reports for a grayed item and fails itself unless
        // exactly one such failure, containing "grayed", occurs.
        EXPECT_NONFATAL_FAILURE(m.choose("Remove"), "grayed");
        m.dismiss();
    });
    s_result = TrackPopupMenu(s_menu, TPM_RETURNCMD, 200, 200, 0, s_owner, nullptr);
    EXPECT_EQ(s_result, 0);
}

TEST_F(MenuTest, KeysWalkTheItemsAndEscapeAnswersZero) {
    // Enter on the grayed Remove must leave the menu open with its highlight in place, otherwise
    // the next Down could not arrive at Shuffle.
    drv.expect_menu([this](test::Menu&) {
        drv.key("Down");  // Play
        drv.key("Down");  // Remove: the separator is skipped
        drv.key("Enter"); // grayed: nothing
        drv.key("Down");  // Shuffle
        drv.key("Enter");
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kShuffle));
    drv.expect_menu([this](test::Menu&) { drv.key("Escape"); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), 0);
    // With nothing highlighted, Up starts at the last item. Had Escape closed the whole menu, the
    // call would answer 0; instead the second Right opens Sort again and Enter takes its first
    // item.
    drv.expect_menu([this](test::Menu&) {
        drv.key("Up"); // wraps to Sort
        drv.key("Right");
        drv.key("Escape"); // closes the submenu only
        drv.key("Right");
        drv.key("Enter");
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kByTitle));
}

// The key is the letter after the ampersand, not the first letter: S picks "&Shuffle" although
// "S&ort" also starts with S, O opens Sort, and T picks "By &title" in the submenu.
TEST_F(MenuTest, AccessKeysChooseItemsAndOpenSubmenus) {
    drv.expect_menu([this](test::Menu&) { drv.key("S"); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kShuffle));
    drv.expect_menu([this](test::Menu&) {
        drv.key("R"); // grayed: nothing
        drv.key("O");
        drv.key("T");
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kByTitle));
}

TEST_F(MenuTest, InitMenuPopupComesBeforeEachMenuShowsAndMenuSelectWithHighlights) {
    // Counted when the script starts. It must be 1: the top menu has announced itself already, and
    // the submenu does so only when choose opens it.
    size_t init_before_script = 0;
    drv.expect_menu([&](test::Menu& m) {
        init_before_script = of(WM_INITMENUPOPUP).size();
        m.choose("By title");
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr);
    EXPECT_EQ(init_before_script, 1u);
    const auto inits = of(WM_INITMENUPOPUP);
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(reinterpret_cast<HMENU>(inits[0].wparam), menu);
    EXPECT_EQ(reinterpret_cast<HMENU>(inits[1].wparam), sort);
    // The low word of lparam is the position of the opening item in its parent, here Sort at 4.
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(inits[1].lparam)), 4);
    const auto selects = of(WM_MENUSELECT);
    ASSERT_GE(selects.size(), 3u);
    // Sort (a submenu: its position), then By title, then the close.
    EXPECT_EQ(LOWORD(selects[0].wparam), 4);
    EXPECT_TRUE(HIWORD(selects[0].wparam) & MF_POPUP);
    EXPECT_EQ(reinterpret_cast<HMENU>(selects[0].lparam), menu);
    EXPECT_EQ(LOWORD(selects[1].wparam), kByTitle);
    EXPECT_TRUE(HIWORD(selects[1].wparam) & MF_HILITE);
    EXPECT_EQ(reinterpret_cast<HMENU>(selects[1].lparam), sort);
    // The close is reported as a last WM_MENUSELECT with all flag bits set and no menu, which
    // tells the owner that nothing is highlighted any more.
    EXPECT_EQ(HIWORD(selects.back().wparam), 0xFFFF);
    EXPECT_EQ(selects.back().lparam, 0);

    // Drops the first run's messages, so that the final check sees only what the run with
    // TPM_NONOTIFY sends.
    g_seen.clear();
    drv.expect_menu([](test::Menu& m) { m.choose("By title"); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 200, 200, 0, owner, nullptr),
              static_cast<BOOL>(kByTitle));
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(MenuTest, AnInitMenuPopupHandlerChangesWhatShows) {
    g_on = [this](UINT msg, WPARAM wparam, LPARAM) {
        // Ignores the message of any other menu, such as the Sort submenu, which would announce
        // itself to the same owner.
        if (msg != WM_INITMENUPOPUP || reinterpret_cast<HMENU>(wparam) != menu) return;
        MENUITEMINFO info;
        info.fMask = MIIM_STATE;
        info.fState = MFS_GRAYED;
        SetMenuItemInfo(menu, kPlay, FALSE, &info);
        // The count includes the separator, so 5 is the untouched menu. The test keeps a repeated
        // message from adding the item twice.
        if (GetMenuItemCount(menu) == 5) AppendMenu(menu, MF_STRING, kAdded, "Added");
    };
    std::vector<test::menu_item_state> items;
    drv.expect_menu([&](test::Menu& m) {
        items = m.items();
        m.choose("Added");
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kAdded));
    ASSERT_EQ(items.size(), 6u);
    EXPECT_TRUE(items[0].grayed);
    EXPECT_EQ(items[5].text, "Added");
}

// The point lies too near the right and bottom edges of the driver's screen for the menu to open
// right and down, so the point becomes the menu's bottom right corner.
TEST_F(MenuTest, AMenuNearTheCornerOpensLeftAndAboveThePoint) {
    RECT shown{};
    drv.expect_menu([&](test::Menu& m) {
        // Each entry of open_menus holds the menu's window as its second member. Only one menu is
        // open here, so front is the one wanted.
        GetWindowRect(ui::detail::open_menus().front().second, &shown);
        m.dismiss();
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, 1900, 1000, 0, owner, nullptr);
    EXPECT_EQ(shown.right, 1900);
    EXPECT_EQ(shown.bottom, 1000);
    EXPECT_GE(shown.left, 0);
    EXPECT_GE(shown.top, 0);
}

TEST_F(MenuTest, BadMenusAndOwnersShowNothing) {
    HMENU gone = CreatePopupMenu();
    DestroyMenu(gone);
    HWND dead =
        CreateWindowEx(0, "MenuTestOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(dead);
    // Each case has one bad argument, and the first keeps a live owner. That gives the empty
    // g_seen below its meaning: an owner able to receive messages got none, not even
    // WM_INITMENUPOPUP.
    const struct {
        const char* what;
        HMENU menu;
        HWND owner;
    } cases[] = {
        {"destroyed menu", gone, owner}, {"destroyed owner", menu, dead}, {"no owner", menu, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TrackPopupMenu(c.menu, TPM_RETURNCMD, 10, 10, 0, c.owner, nullptr), 0);
        EXPECT_EQ(TrackPopupMenu(c.menu, 0, 10, 10, 0, c.owner, nullptr), 0);
    }
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(GetMenuItemCount(gone), -1);
    EXPECT_FALSE(AppendMenu(gone, MF_STRING, 1, "x"));
}

TEST_F(MenuTest, DestroyingTheOwnerWhileTheMenuIsOpenClosesItAndAnswersZero) {
    // Starts as true so that the test also fails if the script never runs.
    bool menus_after = true;
    drv.expect_menu([&](test::Menu&) {
        DestroyWindow(owner);
        // Lets the menu react to the owner's end while the script is still running; the open menus
        // are looked at only afterwards.
        drv.pump();
        menus_after = !ui::detail::open_menus().empty();
    });
    EXPECT_EQ(TrackPopupMenu(menu, 0, 200, 200, 0, owner, nullptr), 0);
    EXPECT_FALSE(menus_after);
}

// The range 1 to 3 starts with item 1 checked. Choosing 2 moves the check within the range, while
// item 9, also checked, lies outside and keeps its mark: false, true, false, true.
TEST_F(MenuTest, CheckMenuRadioItemChecksOneOfTheRange) {
    HMENU m = CreatePopupMenu();
    for (UINT id = 1; id <= 3; ++id)
        AppendMenu(m, MF_STRING | (id == 1 ? MF_CHECKED : 0), id, "x");
    AppendMenu(m, MF_STRING | MF_CHECKED, 9, "outside");
    EXPECT_TRUE(CheckMenuRadioItem(m, 1, 3, 2, MF_BYCOMMAND));
    std::vector<bool> checked;
    for (const auto& i : ui::detail::menu_items(m))
        checked.push_back((i.state & MFS_CHECKED) != 0);
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(CheckMenuRadioItem(m, 0, 2, 0, MF_BYPOSITION));
    EXPECT_TRUE(ui::detail::menu_items(m)[0].state & MFS_CHECKED);
    // Item 7 is outside the range 1 to 3, so the call reports failure.
    EXPECT_FALSE(CheckMenuRadioItem(m, 1, 3, 7, MF_BYCOMMAND));
    DestroyMenu(m);
}

TEST_F(MenuTest, RightButtonReleaseAndShiftF10AskForAContextMenu) {
    drv.mouse_move(owner, 30, 40);
    drv.mouse_down(test::button::right);
    drv.mouse_up(test::button::right);
    drv.pump();
    // Keys go to the focused window, so the owner needs the focus before Shift+F10.
    SetFocus(owner);
    drv.key("Shift+F10");
    const auto asks = of(WM_CONTEXTMENU);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(reinterpret_cast<HWND>(asks[0].wparam), owner);
    // The request carries screen coordinates: the owner's corner (100, 100) plus the client point
    // (30, 40).
    EXPECT_EQ(GET_X_LPARAM(asks[0].lparam), 130);
    EXPECT_EQ(GET_Y_LPARAM(asks[0].lparam), 140);
    // An lparam of -1 marks a request from the keyboard, which has no pointer position.
    EXPECT_EQ(asks[1].lparam, -1);
}

TEST_F(MenuTest, AnUnscriptedMenuFailsTheTestAndIsDismissed) {
    static HMENU s_menu;
    static HWND s_owner;
    static BOOL s_result;
    s_menu = menu;
    s_owner = owner;
    // No script was set, so the driver reports the menu with its items joined by " | " and a
    // separator shown as "-". It then dismisses the menu, and the call returns 0 instead of
    // waiting.
    EXPECT_NONFATAL_FAILURE(s_result = TrackPopupMenu(s_menu, TPM_RETURNCMD, 200, 200, 0, s_owner, nullptr),
                            "unexpected popup menu: &Play | - | &Remove | &Shuffle | S&ort");
    EXPECT_EQ(s_result, 0);
}


TEST_F(MenuTest, OwnerDrawnItemsAreMeasuredOnceAndDrawnByTheOwner) {
    static int tag;
    enum : UINT { kCaption = 201, kPlain = 202 };
    HMENU od = CreatePopupMenu();
    // For an owner-drawn item the last argument is not text but a value of the caller's choice. It
    // comes back to the owner as itemData, so the address of tag serves as a recognizable mark.
    AppendMenu(od, MF_OWNERDRAW, kCaption, reinterpret_cast<const char*>(&tag));
    AppendMenu(od, MF_STRING, kPlain, "Plain");
    MENUITEMINFO info;
    info.fMask = MIIM_BITMAP | MIIM_DATA;
    // Leaves the text to the menu and only the bitmap to the owner. The item is therefore measured
    // and drawn through the owner too, with 7 as its data.
    info.hbmpItem = HBMMENU_CALLBACK;
    info.dwItemData = 7;
    ASSERT_TRUE(SetMenuItemInfo(od, kPlain, FALSE, &info));
    std::vector<MEASUREITEMSTRUCT> measures;
    std::vector<DRAWITEMSTRUCT> draws;
    g_on = [&](UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_MEASUREITEM) {
            EXPECT_EQ(wparam, 0u);
            // The owner answers by writing the size into the sender's structure. The copy is taken
            // after that, while the pointer is still valid.
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
            m->itemWidth = m->itemID == kCaption ? 150 : 12;
            m->itemHeight = m->itemID == kCaption ? 40 : 12;
            measures.push_back(*m);
        } else if (msg == WM_DRAWITEM) {
            draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lparam));
        }
    };
    // An item is drawn again when its state changes, so the latest entry tells how it looks now.
    // In the script it is asked before and after the pointer moves.
    auto last_draw_of = [&](UINT id) {
        DRAWITEMSTRUCT found;
        for (const auto& d : draws) {
            if (d.itemID == id) found = d;
        }
        return found;
    };
    RECT caption{};
    size_t measured_before_show = 0;
    drv.expect_menu([&](test::Menu& m) {
        measured_before_show = measures.size();
        HWND w = detail::open_menus().front().second;
        caption = detail::menu_item_rect(w, 0);
        const DRAWITEMSTRUCT first = last_draw_of(kCaption);
        EXPECT_EQ(first.CtlType, ODT_MENU);
        EXPECT_EQ(first.itemAction, ODA_DRAWENTIRE);
        EXPECT_EQ(first.itemState & ODS_SELECTED, 0u);
        EXPECT_EQ(first.itemData, reinterpret_cast<DWORD_PTR>(&tag));
        // For menus this field carries the menu's handle, not a window.
        EXPECT_EQ(first.hwndItem, reinterpret_cast<HWND>(od));
        // The callback bitmap: drawn in its measured size with its data.
        const DRAWITEMSTRUCT bitmap = last_draw_of(kPlain);
        EXPECT_EQ(bitmap.itemData, 7u);
        EXPECT_EQ(bitmap.rcItem.right - bitmap.rcItem.left, 12);
        EXPECT_EQ(bitmap.rcItem.bottom - bitmap.rcItem.top, 12);
        // Highlighted under the pointer.
        drv.mouse_move(w, (caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2);
        // The redraw with the new highlight has to be delivered before the last draw is looked at.
        drv.pump();
        EXPECT_EQ(last_draw_of(kCaption).itemState & ODS_SELECTED, ODS_SELECTED);
        m.choose("Plain");
    });
    EXPECT_EQ(TrackPopupMenuEx(od, TPM_RETURNCMD, 200, 200, owner, nullptr), static_cast<BOOL>(kPlain));
    // One measurement for the owner-drawn caption and one for the callback bitmap, both made
    // before the menu appears.
    EXPECT_EQ(measured_before_show, 2u);
    EXPECT_EQ(caption.bottom - caption.top, 40);
    EXPECT_EQ(caption.right - caption.left, 150);
    EXPECT_EQ(last_draw_of(kCaption).rcItem.bottom - last_draw_of(kCaption).rcItem.top, 40);
    // Shown again: not measured again.
    drv.expect_menu([](test::Menu& m) { m.dismiss(); });
    TrackPopupMenuEx(od, TPM_RETURNCMD, 200, 200, owner, nullptr);
    EXPECT_EQ(measures.size(), 2u);
    DestroyMenu(od);
}

// No script is needed: the first draw destroys the owner, and the menu has to close on its own
// with a second item still waiting to be drawn.
TEST_F(MenuTest, AnOwnerDestroyedWhileDrawingClosesTheMenu) {
    HMENU od = CreatePopupMenu();
    AppendMenu(od, MF_OWNERDRAW, 301, nullptr);
    AppendMenu(od, MF_OWNERDRAW, 302, nullptr);
    g_on = [&](UINT msg, WPARAM, LPARAM lparam) {
        if (msg == WM_MEASUREITEM) reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = 20;
        if (msg == WM_DRAWITEM) DestroyWindow(owner);
    };
    EXPECT_EQ(TrackPopupMenu(od, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), 0);
    // Also proves that a draw request came at all, since only that handler destroys the owner.
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_TRUE(detail::open_menus().empty());
    DestroyMenu(od);
}

} // namespace

namespace {

// A system colour as the menu window's pixels hold it.
uint32_t pixel_of(int colour) {
    const COLORREF c = GetSysColor(colour);
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace

// Breaks set the columns side by side, each from the top and as wide as its
// own items, the bar break with a line in the gap before its column; a
// break on the first item starts nothing. The pointer finds the items
// where they are drawn.
TEST_F(MenuTest, BreaksStartColumnsAndABarBreakDrawsALineBeforeItsColumn) {
    enum : UINT { kLong = 301, kTwo, kThree, kFour, kFive };
    HMENU cols = CreatePopupMenu();
    AppendMenu(cols, MF_STRING | MF_MENUBREAK, kLong, "A long item of the first column");
    AppendMenu(cols, MF_STRING, kTwo, "Two");
    AppendMenu(cols, MF_STRING | MF_MENUBREAK, kThree, "Three");
    AppendMenu(cols, MF_STRING | MF_MENUBARBREAK, kFour, "Four, past a bar");
    AppendMenu(cols, MF_SEPARATOR, 0, nullptr);
    AppendMenu(cols, MF_STRING, kFive, "Five");
    std::vector<RECT> rects;
    RECT client{};
    // A copy, because the picture is examined after the call has returned and the menu's window is
    // closed.
    backing_store pixels;
    drv.expect_menu([&](test::Menu& m) {
        HWND w = detail::open_menus().front().second;
        for (int k = 0; k < 6; ++k)
            rects.push_back(detail::menu_item_rect(w, k));
        GetClientRect(w, &client);
        drv.snapshot(w, "MenuTest.Columns");
        if (const auto* shown = drv.backend().find(w); shown && shown->pixels) pixels = *shown->pixels;
        m.choose("Four, past a bar");
    });
    EXPECT_EQ(TrackPopupMenu(cols, TPM_RETURNCMD, 200, 200, 0, owner, nullptr), static_cast<BOOL>(kFour));
    DestroyMenu(cols);
    // Stops here if the script did not run, since the checks below index all six rectangles.
    ASSERT_EQ(rects.size(), 6u);
    // Columns: (long, two), (three), (four, separator, five).
    EXPECT_EQ(rects[1].left, rects[0].left);
    EXPECT_EQ(rects[1].top, rects[0].bottom);
    for (int k : {2, 3}) {
        EXPECT_EQ(rects[k].top, rects[0].top) << k;
    }
    EXPECT_GT(rects[2].left, rects[0].right);
    EXPECT_GT(rects[3].left, rects[2].right);
    EXPECT_EQ(rects[2].left - rects[0].right, rects[3].left - rects[2].right) << "one gap between columns";
    EXPECT_LT(rects[2].right - rects[2].left, rects[0].right - rects[0].left) << "a column of its own width";
    EXPECT_EQ(rects[4].top, rects[3].bottom);
    EXPECT_EQ(rects[4].left, rects[3].left);
    EXPECT_EQ(rects[5].top, rects[4].bottom);
    // The window holds the widest column's row and the tallest column.
    EXPECT_EQ(client.right, rects[3].right + 2);
    EXPECT_EQ(client.bottom, rects[5].bottom + 2);

    // The picture: the bar break's gap has a line from top to bottom, the
    // plain break's gap none.
    ASSERT_EQ(pixels.width, client.right);
    ASSERT_EQ(pixels.height, client.bottom);
    // Pixels lie row by row. In a picture 300 wide, x 5 and y 2 is element 605.
    const auto at = [&](int x, int y) { return pixels.pixels[static_cast<size_t>(y) * pixels.width + x]; };
    const uint32_t menu_colour = pixel_of(COLOR_MENU);
    const uint32_t line_colour = pixel_of(COLOR_BTNSHADOW);
    // If a theme gave both colours the same value, line and background could not be told apart and
    // the checks below would mean nothing.
    ASSERT_NE(menu_colour, line_colour);
    int line_x = -1;
    // Searches the gap before the bar break's column along the middle row. A rectangle's right
    // edge is exclusive, so the scan starts at the gap's first pixel.
    for (int x = rects[2].right; x < rects[3].left; ++x) {
        if (at(x, client.bottom / 2) == line_colour) line_x = x;
    }
    ASSERT_GE(line_x, 0) << "no line before the bar break's column";
    // Leaves out three rows at the top and bottom, near the window's edge. In every other row the
    // line must be unbroken and the plain break's gap must show only the menu colour.
    for (int y = 3; y < client.bottom - 3; ++y) {
        EXPECT_EQ(at(line_x, y), line_colour) << "the line stops at y " << y;
        for (int x = rects[0].right; x < rects[2].left; ++x)
            EXPECT_EQ(at(x, y), menu_colour) << "the plain break's gap at " << x << "," << y;
    }
}
