// A demonstration for the reviewer, headless: the Network preferences page
// as a template in a test host, used as a person would, with a context menu
// and a tracked balloon, written to UiNetworkPageDemo.png.
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/tests/network_page_demo.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

using namespace ui::network_page_demo;

// Uses the preferences page step by step: chooses a proxy option, types an address, clicks the
// link, picks from a context menu and shows a balloon. page_proc stands in for the page's owner
// and notes link clicks and menu results in g_events, which the test compares as a whole, order
// included. The final snapshot is taken with the balloon still up.
std::vector<std::string> g_events;
constexpr UINT kCopy = 201;
constexpr UINT kClear = 202;

INT_PTR page_proc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_NOTIFY) {
        const auto* n = reinterpret_cast<const NMHDR*>(lparam);
        // Other notifications are answered with TRUE too but leave no event.
        if (n->idFrom == 1313 && n->code == NM_CLICK) g_events.push_back("link");
        return TRUE;
    }
    if (msg == WM_CONTEXTMENU) {
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, kCopy, "&Copy\tCtrl+C");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, kClear, "C&lear");
        // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, and 0
        // when the menu is dismissed; the ids must therefore not be 0. The coordinates in lparam
        // are already screen coordinates, as the call wants them.
        const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, GET_X_LPARAM(lparam),
                                           GET_Y_LPARAM(lparam), 0, page, nullptr);
        DestroyMenu(menu);
        g_events.push_back("menu " + std::to_string(chosen));
        return TRUE;
    }
    return FALSE;
}

TEST(UiNetworkPageDemo, ProxySettingsWithAContextMenuAndABalloon) {
    test::Driver drv;
    register_network_page(module());
    g_events.clear();
    HWND host = CreateWindowEx(0, "NetworkDemoHost", "Preferences", WS_POPUP | WS_VISIBLE, 400, 200, 620, 500,
                               nullptr, nullptr, nullptr, nullptr);
    HWND page = drv.window({.dialog = kNetworkPage, .module = module(), .owner = host, .proc = page_proc});
    ASSERT_TRUE(page);
    drv.lint_layout();

    drv.click(1330);
    EXPECT_TRUE(drv.checked(1330));
    EXPECT_FALSE(drv.checked(1329));
    drv.type(1006, "user:secret@host:8080");
    EXPECT_EQ(drv.text(1006), "user:secret@host:8080");

    RECT link;
    GetWindowRect(drv.item(1313), &link);
    // A link control reports clicks only on its link text, so the point is near the left, within
    // the words, at half height.
    drv.mouse_move(drv.item(1313), 10, (link.bottom - link.top) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();

    // Set up before the menu is opened, because TrackPopupMenu does not return until the menu is
    // closed.
    drv.expect_menu([](test::Menu& m) { m.choose("Clear"); });
    drv.context_menu(1006);
    EXPECT_EQ(g_events, (std::vector<std::string>{"link", "menu " + std::to_string(kClear)}));

    HWND balloon = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_BALLOON | TTS_NOPREFIX, 0, 0, 0,
                                  0, nullptr, nullptr, nullptr, nullptr);
    TOOLINFO ti;
    // TTF_TRACK leaves showing the balloon to TTM_TRACKACTIVATE instead of hovering, and
    // TTF_ABSOLUTE puts it exactly at the point given. The hwnd and uId together name the tool, so
    // the same ti serves for adding and activating it.
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = page;
    ti.uId = 1006;
    ti.lpszText = const_cast<char*>("The proxy address has the form host:port");
    SendMessage(balloon, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    RECT edit;
    GetWindowRect(drv.item(1006), &edit);
    // Placed just under the address field before it is activated, so it does not first appear
    // elsewhere.
    SendMessage(balloon, TTM_TRACKPOSITION, 0, MAKELPARAM(edit.left + 10, edit.bottom + 2));
    SendMessage(balloon, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(drv.tooltip(), "The proxy address has the form host:port");
    drv.pump();
    drv.snapshot(nullptr, "UiNetworkPageDemo");
    drv.lint_layout();
}

} // namespace
} // namespace dialog_test
