// Popups asked for without an owner, once the program has a main window:
// from the main thread through popup_message, and from a worker thread
// through popup_message_v2, both end up owned by the main window.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "player/core/startup/app_state.h"
#include "player/shell/tests/support/ui_session.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/ui/popup_message.h"
#include "sdk/ui/popup_windows.h"

using namespace tlyn_shell;

namespace {

ui::LRESULT plain_window(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

class PopupOwner : public ::testing::Test {
protected:
    PopupOwner() {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = plain_window;
        wc.lpszClassName = "PopupOwnerMain";
        ui::RegisterClass(&wc);
        main = ui::CreateWindowEx(0, "PopupOwnerMain", "Main", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800,
                                  600, nullptr, nullptr, nullptr, nullptr);
        tlyn_core::set_main_window(handle_of(main));
    }
    ~PopupOwner() override { tlyn_core::set_main_window({}); }

    shell_test::ui_session session;
    ui::HWND main = nullptr;
};

TEST_F(PopupOwner, PopupsWithoutAnOwnerBelongToTheMainWindow) {
    service_get_checked<popup_message>()->show("from the main thread", -1, "First", -1, 0);
    std::thread worker(
        [] { service_get_checked<popup_message_v2>()->show({}, "from a worker", -1, "Second", -1); });
    worker.join();
    session.drv.pump();
    const std::vector<popup_window*>& open = popup_window::open_windows();
    ASSERT_EQ(open.size(), 2u);
    for (popup_window* popup : open) {
        EXPECT_EQ(popup->owner(), handle_of(main)) << popup->title();
        EXPECT_TRUE(ui::IsWindow(hwnd_of(popup->handle()))) << popup->title();
    }
    EXPECT_EQ(open[0]->title(), "First");
    EXPECT_EQ(open[1]->title(), "Second");
}

// A control deep inside a window finds that window, whatever lies between;
// a window that is not a child is its own, even when another one owns it.
TEST_F(PopupOwner, TheOwningPopupOfAControlIsTheTopLevelWindowHoldingIt) {
    const ui::HWND page = ui::CreateWindowEx(0, "PopupOwnerMain", "Page", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0,
                                             400, 300, main, nullptr, nullptr, nullptr);
    const ui::HWND list = ui::CreateWindowEx(0, "PopupOwnerMain", "List", ui::WS_CHILD | ui::WS_VISIBLE, 10,
                                             10, 200, 100, page, nullptr, nullptr, nullptr);
    const ui::HWND dialog = ui::CreateWindowEx(0, "PopupOwnerMain", "Dialog", ui::WS_POPUP | ui::WS_VISIBLE,
                                               150, 150, 300, 200, main, nullptr, nullptr, nullptr);
    EXPECT_EQ(FindOwningPopup(list), main);
    EXPECT_EQ(FindOwningPopup(page), main);
    EXPECT_EQ(FindOwningPopup(main), main);
    EXPECT_EQ(FindOwningPopup(dialog), dialog);
    EXPECT_EQ(FindOwningPopup(nullptr), nullptr);
    ui::DestroyWindow(dialog);
    EXPECT_EQ(FindOwningPopup(dialog), nullptr);
}

// Poking a window behind another, through one of its controls, makes it the
// active window and puts it in front where the two overlap.
TEST_F(PopupOwner, PokingAWindowBringsItInFrontOfTheOthers) {
    const ui::HWND control = ui::CreateWindowEx(0, "PopupOwnerMain", "Control", ui::WS_CHILD | ui::WS_VISIBLE,
                                                0, 0, 800, 600, main, nullptr, nullptr, nullptr);
    const ui::HWND other = ui::CreateWindowEx(0, "PopupOwnerMain", "Other", ui::WS_POPUP | ui::WS_VISIBLE, 300,
                                              300, 400, 400, nullptr, nullptr, nullptr, nullptr);
    ui::SetActiveWindow(other);
    const ui::POINT overlap{400, 400};
    ASSERT_EQ(ui::WindowFromPoint(overlap), other);
    PokeWindow(control);
    EXPECT_EQ(ui::GetActiveWindow(), main);
    EXPECT_EQ(FindOwningPopup(ui::WindowFromPoint(overlap)), main);
    PokeWindow(nullptr);
    EXPECT_EQ(ui::GetActiveWindow(), main);
    ui::DestroyWindow(other);
}

} // namespace
