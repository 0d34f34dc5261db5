// The options pages' drop-downs as a user meets them: a click, F4, Down or
// Alt+Down shows a menu of the entries in place of the list; a choice
// selects the entry and tells the parent; the click that closes the menu
// does not open it again.
#include "plugins/video/ui/options/combo_drop_down.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

constexpr int kCombo = 701;
constexpr DialogItem kItems[] = {
    {kCombo, "ComboBox", "", 10, 10, 100, 80, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0},
};
constexpr DialogTemplate kDialog{.id = 8891,
                                 .cx = 160,
                                 .cy = 100,
                                 .style = WS_POPUP | WS_CAPTION,
                                 .caption = "Drop-down",
                                 .items = kItems};

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

std::vector<WPARAM> g_commands;

INT_PTR dialog_proc(HWND, UINT msg, WPARAM wparam, LPARAM) {
    if (msg == WM_COMMAND) g_commands.push_back(wparam);
    return FALSE;
}

// The menu drop-down with what a subclass sees.
class Recording : public options::CComboBoxMenuDropDown {
public:
    std::vector<UINT> commands;
    bool take = false;
    int fills = 0;
    int changes = 0;

protected:
    void fill_menu(HMENU) override { ++fills; }
    bool on_menu_command(UINT id) override {
        commands.push_back(id);
        return take;
    }
    void after_change() override { ++changes; }
};

// The drop-down's reopening guard is one tick for all of them: each test's
// clock starts well after the last one's.
uint64_t next_start() {
    static uint64_t start = 50'000'000;
    return start += 1'000'000;
}

class DropDown : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = register_dialog(module(), &kDialog) != FALSE;
        ASSERT_TRUE(registered);
        g_commands.clear();
        dialog = drv.window({.dialog = kDialog.id, .module = module(), .proc = dialog_proc});
        ASSERT_NE(dialog, nullptr);
        combo = GetDlgItem(dialog, kCombo);
        for (const char* text : {"Red", "Green", "Blue"})
            SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        ASSERT_TRUE(drop_down.SubclassWindow(combo));
        drv.pump();
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    int selchanges() const {
        int n = 0;
        for (WPARAM w : g_commands)
            n += (LOWORD(w) == kCombo && HIWORD(w) == CBN_SELCHANGE) ? 1 : 0;
        return n;
    }
    std::string text() {
        char buffer[64] = {};
        GetWindowText(combo, buffer, sizeof buffer);
        return buffer;
    }

    test::Driver drv{next_start()};
    HWND dialog = nullptr, combo = nullptr;
    Recording drop_down;
};

TEST_F(DropDown, AClickShowsTheEntriesAsAMenuAndAChoiceSelectsIt) {
    std::vector<test::menu_item_state> items;
    std::vector<UINT> ids;
    LRESULT dropped = -1;
    drv.expect_menu([&](test::Menu& m) {
        items = m.items();
        for (const auto& item : detail::menu_items(m.handle()))
            ids.push_back(item.id);
        dropped = SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0);
        m.choose("Blue");
    });
    drv.click(kCombo);
    EXPECT_EQ(items, (std::vector<test::menu_item_state>{{"Red", false, false, false, false},
                                                         {"Green", false, false, true, false},
                                                         {"Blue", false, false, false, false}}));
    EXPECT_EQ(ids, (std::vector<UINT>{0x8000, 0x8001, 0x8002}));
    EXPECT_EQ(dropped, 1) << "dropped while the menu is tracked";
    EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(drop_down.fills, 1);
    EXPECT_EQ(drop_down.commands, (std::vector<UINT>{0x8002}));
    EXPECT_EQ(text(), "Blue");
    EXPECT_EQ(drop_down.changes, 1);
    EXPECT_EQ(selchanges(), 1) << "the parent hears the choice once";
    EXPECT_EQ(GetFocus(), combo);
}

// Near the work area's bottom the menu opens above the combo, never over it.
TEST_F(DropDown, NearTheScreensBottomTheMenuOpensAboveTheCombo) {
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &info));
    // The combo's bottom 10 pixels above the work area's.
    RECT frame{}, combo_rect{}, menu_rect{};
    GetWindowRect(dialog, &frame);
    GetWindowRect(combo, &combo_rect);
    SetWindowPos(dialog, nullptr, frame.left, frame.top + (info.rcWork.bottom - 10 - combo_rect.bottom), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    drv.pump();
    GetWindowRect(combo, &combo_rect);
    ASSERT_EQ(combo_rect.bottom, info.rcWork.bottom - 10);
    drv.expect_menu([&](test::Menu& m) {
        EnumThreadWindows(
            0,
            [](HWND w, LPARAM out) -> BOOL {
                char name[16] = {};
                GetClassName(w, name, sizeof name);
                if (std::string(name) != "#32768" || !IsWindowVisible(w)) return TRUE;
                GetWindowRect(w, reinterpret_cast<RECT*>(out));
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&menu_rect));
        m.dismiss();
    });
    drv.click(kCombo);
    ASSERT_GT(menu_rect.bottom, menu_rect.top) << "no menu was seen";
    EXPECT_EQ(menu_rect.bottom, combo_rect.top);
    EXPECT_EQ(menu_rect.left, combo_rect.left);
}

TEST_F(DropDown, ACommandTheSubclassTakesLeavesTheSelectionToIt) {
    drop_down.take = true;
    drv.expect_menu([](test::Menu& m) { m.choose("Red"); });
    drv.click(kCombo);
    EXPECT_EQ(text(), "Green");
    EXPECT_EQ(selchanges(), 1);
}

TEST_F(DropDown, ADismissedMenuChangesNothing) {
    drv.expect_menu([](test::Menu& m) { m.dismiss(); });
    drv.click(kCombo);
    EXPECT_EQ(text(), "Green");
    EXPECT_EQ(selchanges(), 0);
    EXPECT_TRUE(drop_down.commands.empty());
}

// A click on the combo while its menu is open closes the menu and then
// reaches the combo, at the same tick.
TEST_F(DropDown, TheClickThatClosesTheMenuDoesNotOpenItAgain) {
    drv.expect_menu([](test::Menu& m) { m.dismiss(); });
    drv.click(kCombo);
    ASSERT_EQ(drop_down.fills, 1);
    drv.click(kCombo);
    EXPECT_EQ(drop_down.fills, 1) << "an unscripted second menu would fail the test";
    drv.advance(99);
    drv.click(kCombo);
    EXPECT_EQ(drop_down.fills, 1) << "99 ms after the close";
    drv.advance(1);
    drv.expect_menu([](test::Menu& m) { m.dismiss(); });
    drv.click(kCombo);
    EXPECT_EQ(drop_down.fills, 2) << "100 ms after the close";
}

TEST_F(DropDown, TheKeysOfTheListOpenTheMenu) {
    const std::vector<std::function<void()>> presses = {
        [&] {
            drv.key_down(VK_F1 + 3);
            drv.key_up(VK_F1 + 3);
        },
        [&] { drv.key("Down"); },
        [&] { drv.key("Alt+Down"); },
    };
    for (size_t i = 0; i < presses.size(); ++i) {
        SCOPED_TRACE(i);
        drv.advance(options::CComboBoxMenuDropDown::kReopenGuardMs);
        SetFocus(combo);
        drv.expect_menu([](test::Menu& m) { m.dismiss(); });
        presses[i]();
        drv.pump();
        EXPECT_EQ(drop_down.fills, static_cast<int>(i) + 1);
    }
    drv.advance(options::CComboBoxMenuDropDown::kReopenGuardMs);
    drv.key("Up");
    drv.pump();
    EXPECT_EQ(drop_down.fills, 3) << "other keys do what the combo does";
}

TEST_F(DropDown, ACustomDropDownOnlyTellsTheParentToDropDown) {
    options::CComboBoxCustomDropDown plain;
    drop_down.UnsubclassWindow();
    ASSERT_TRUE(plain.SubclassWindow(combo));
    drv.click(kCombo);
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{MAKEWPARAM(kCombo, CBN_DROPDOWN)}));
    EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0) << "the standard list never opens";
    EXPECT_EQ(SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0), 1);
}

TEST_F(DropDown, ADialogDestroyedWhileItsMenuIsTrackedEndsTheMenu) {
    drv.expect_menu([&](test::Menu&) { DestroyWindow(dialog); });
    drv.click(kCombo);
    EXPECT_FALSE(IsWindow(combo));
    EXPECT_FALSE(drop_down.menu_shown() && IsWindow(combo));
    EXPECT_TRUE(detail::open_menus().empty());
    EXPECT_EQ(selchanges(), 0);
}

TEST_F(DropDown, TenThousandEntriesMakeOneItemEach) {
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 10'000; ++i)
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(i).c_str()));
    size_t count = 0;
    drv.expect_menu([&](test::Menu& m) {
        count = detail::menu_items(m.handle()).size();
        m.dismiss();
    });
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_EQ(count, 10'000u);
}

} // namespace
