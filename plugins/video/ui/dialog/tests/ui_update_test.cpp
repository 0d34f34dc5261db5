// The update service as a user meets its menus: popups of an attached window
// opened through the driver's scripted tracking, with sub-menu items greyed
// when nothing in them is enabled and shortcuts after a tab; the command
// names, radio ranges, attached windows and the title helper.
#include "plugins/video/core/ui/ui_update.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

class UiUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        register_controls();
        owner = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_TRUE(update.AttachWindow(owner));
    }
    void TearDown() override {
        if (IsWindow(owner)) DestroyWindow(owner);
    }
    // The top items as the open popup shows them.
    std::vector<test::menu_item_state> open(HMENU menu) {
        std::vector<test::menu_item_state> shown;
        drv.expect_menu([&](test::Menu& m) {
            shown = m.items();
            m.dismiss();
        });
        TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, owner, nullptr);
        return shown;
    }
    std::string shortcut(HMENU menu, int pos) {
        return detail::menu_items(menu).at(static_cast<std::size_t>(pos)).shortcut;
    }

    test::Driver drv;
    service_impl_single_t<UiUpdateImpl> update;
    HWND owner = nullptr;
};

TEST_F(UiUpdateTest, SubMenusOfNothingEnabledAreGreyedAndComeBackWhenAnItemDeepDownIs) {
    HMENU popup = CreatePopupMenu(), only_disabled = CreatePopupMenu(), empty = CreatePopupMenu();
    HMENU one = CreatePopupMenu(), two = CreatePopupMenu(), three = CreatePopupMenu();
    AppendMenu(only_disabled, MF_STRING, 10, "Ten");
    AppendMenu(three, MF_STRING, 30, "Thirty");
    AppendMenu(two, MF_POPUP, reinterpret_cast<UINT_PTR>(three), "Three");
    AppendMenu(one, MF_POPUP, reinterpret_cast<UINT_PTR>(two), "Two");
    AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(only_disabled), "Disabled");
    AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(empty), "Empty");
    AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(one), "Deep");
    AppendMenu(popup, MF_STRING, 11, "Plain");
    for (WORD id : {10, 30}) {
        update.AddUpdateElement(id, UPDUI_MENUPOPUP);
        update.Enable(id, false, false);
    }
    auto shown = open(popup);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(shown[0].grayed) << "only disabled items";
    EXPECT_TRUE(shown[1].grayed) << "no items";
    EXPECT_TRUE(shown[2].grayed) << "nothing enabled three levels down";
    EXPECT_FALSE(shown[3].grayed);

    update.Enable(30, true, false);
    shown = open(popup);
    EXPECT_FALSE(shown[2].grayed) << "enabled at the next opening";
    EXPECT_TRUE(shown[0].grayed);
    DestroyMenu(popup);
}

TEST_F(UiUpdateTest, ItemsShowTheCurrentShortcutAfterATab) {
    HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 40, "Open\tCtrl+X");
    AppendMenu(popup, MF_STRING, 41, "Close\tCtrl+W");
    AppendMenu(popup, MF_STRING, 60, "Kept\tCtrl+X");
    AppendMenu(popup, MF_STRING, 42, "\tAlt");
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    update.SetShortcutText(40, "Ctrl+O");
    update.KeepShortcutRange(50, 70);
    update.SetShortcutText(60, "Ctrl+K");
    open(popup);
    EXPECT_EQ(shortcut(popup, 0), "Ctrl+O");
    EXPECT_EQ(detail::menu_items(popup)[0].text, "Open");
    EXPECT_EQ(shortcut(popup, 1), "") << "no shortcut text: the tab and the rest go";
    EXPECT_EQ(detail::menu_items(popup)[1].text, "Close");
    EXPECT_EQ(shortcut(popup, 2), "Ctrl+X") << "a kept range keeps its own";
    EXPECT_EQ(shortcut(popup, 3), "Alt") << "a tab first is left alone";

    update.SetShortcutText(40, "");
    open(popup);
    EXPECT_EQ(shortcut(popup, 0), "") << "an empty text removes it";

    const ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'O', 40}, {FVIRTKEY | FCONTROL, '/', 41}};
    HACCEL table = CreateAcceleratorTable(entries, 2);
    update.LoadShortcutTexts(table);
    DestroyAcceleratorTable(table);
    open(popup);
    EXPECT_EQ(shortcut(popup, 0), "Ctrl+O");
    EXPECT_EQ(shortcut(popup, 1), "") << "a key without a name gives no text";
    DestroyMenu(popup);
}

TEST_F(UiUpdateTest, NamesRadiosAndAttachedWindows) {
    EXPECT_EQ(update.CommandId(nullptr, 5), 5);
    EXPECT_EQ(update.CommandId("never.set", 5), 5);
    update.SetCommandId("video.fullscreen", 7);
    update.SetCommandId("video.fullscreen", 9);
    EXPECT_EQ(update.CommandId("video.fullscreen", 5), 9);
    update.SetCommandId(nullptr, 3);

    for (WORD id = 100; id <= 103; ++id) update.AddUpdateElement(id, UPDUI_MENUPOPUP);
    update.SetRadio(101, 100, 103, false);
    update.SetRadio(102, 100, 103, false);
    EXPECT_EQ(update.State(101) & UPDUI_RADIO, 0u);
    EXPECT_EQ(update.State(102) & UPDUI_RADIO, UPDUI_RADIO);

    HWND second = CreateWindowEx(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(update.AttachWindow(second));
    EXPECT_EQ(update.AttachedIds(), (std::vector<int>{1, 2}));
    DestroyWindow(second);
    EXPECT_EQ(update.AttachedIds(), (std::vector<int>{1}));
}

TEST_F(UiUpdateTest, AThousandWindowsAttachedAndDestroyedLeaveNoEntry) {
    DestroyWindow(owner);
    for (int i = 0; i < 1000; ++i) {
        HWND w = CreateWindowEx(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(update.AttachWindow(w));
        DestroyWindow(w);
    }
    EXPECT_TRUE(update.AttachedIds().empty());
}

TEST_F(UiUpdateTest, ChildWindowsTakeTheTablesStates) {
    HWND dialog = CreateWindowEx(0, "Static", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND box = CreateWindowEx(0, "Button", "Loop", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 50, 12, dialog,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(200)), nullptr, nullptr);
    update.AddChildWindowContainer(dialog);
    update.AddUpdateElement(200, UPDUI_CHILDWINDOW);
    update.SetCheck(200, true, false);
    update.Enable(200, false, false);
    update.UpdateAll(false);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_FALSE(IsWindowEnabled(box));
    EnableWindow(box, TRUE);
    update.UpdateAll(false);
    EXPECT_TRUE(IsWindowEnabled(box)) << "nothing changed, nothing pushed";
    update.UpdateAll(true);
    EXPECT_FALSE(IsWindowEnabled(box)) << "forced: everything";
    DestroyWindow(dialog);
}

TEST_F(UiUpdateTest, TheFirstEllipsisLeavesTheTitle) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {{"Add multiple URLs...", "Add multiple URLs"}, {"a...b...", "ab..."}, {"Plain", "Plain"}};
    for (const Case& c : cases) {
        SetWindowText(owner, c.before);
        RemoveTitleEllipsis(owner);
        EXPECT_EQ(get_window_text(owner), c.after);
    }
}

} // namespace
