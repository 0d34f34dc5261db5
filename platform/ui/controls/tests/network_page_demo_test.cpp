// A demonstration for the reviewer, headless: the Network preferences page
// as a template in a test host, used as a person would, with a context menu
// and a tracked balloon, written to UiNetworkPageDemo.png.
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/menu.h"
#include "platform/ui/controls/sys_link.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

constexpr int kNetworkPage = 116;
constexpr const char* kSeparator = "tamberlyne:separator";

constexpr DialogItem kNetworkItems[] = {
    {1291, kSeparator, "Proxy server", 0, 8, 332, 12, WS_VISIBLE},
    {1329, "Button", "&No proxy", 4, 28, 95, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {1331, "Button", "Use &system proxy settings", 4, 46, 129, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
    {1330, "Button", "S&pecify proxy address:", 4, 64, 90, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
    {1006, "Edit", "", 4, 78, 324, 12, WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL},
    {1029, "Static", "For example: host:8080 or user:password@host:8080", 4, 95, 324, 8,
     WS_VISIBLE | SS_CENTER},
    {1292, kSeparator, "Other", 0, 140, 332, 12, WS_VISIBLE},
    {1007, "Button", "Enable radio song titles (may cause problems with some proxies)", 4, 164, 248, 10,
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {1313, WC_LINK, "<a>More settings</a>", 4, 188, 96, 14, WS_VISIBLE | WS_TABSTOP},
};
constexpr DialogTemplate kNetworkTemplate{.id = kNetworkPage,
                                          .cx = 332,
                                          .cy = 288,
                                          .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
                                          .ex_style = WS_EX_CONTROLPARENT,
                                          .caption = "",
                                          .items = kNetworkItems};

// The separator a page draws: its caption, then a line to the right edge.
LRESULT separator_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    static std::map<HWND, HFONT> fonts;
    switch (msg) {
    case WM_SETFONT:
        fonts[hwnd] = reinterpret_cast<HFONT>(wparam);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        if (fonts[hwnd]) SelectObject(dc, fonts[hwnd]);
        SetBkMode(dc, TRANSPARENT);
        const std::string text = get_window_text(hwnd);
        RECT t = rc;
        DrawText(dc, text.c_str(), -1, &t, DT_CALCRECT | DT_SINGLELINE);
        RECT label{rc.left, rc.top, t.right, rc.bottom};
        DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        RECT line{t.right + 6, (rc.top + rc.bottom) / 2, rc.right, (rc.top + rc.bottom) / 2 + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        fonts.erase(hwnd);
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

LRESULT host_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wparam), &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

std::vector<std::string> g_events;
constexpr UINT kCopy = 201;
constexpr UINT kClear = 202;

INT_PTR page_proc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_NOTIFY) {
        const auto* n = reinterpret_cast<const NMHDR*>(lparam);
        if (n->idFrom == 1313 && n->code == NM_CLICK) g_events.push_back("link");
        return TRUE;
    }
    if (msg == WM_CONTEXTMENU) {
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, kCopy, "&Copy\tCtrl+C");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING, kClear, "C&lear");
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
    static const bool registered = [] {
        WNDCLASS sep;
        sep.lpfnWndProc = separator_proc;
        sep.lpszClassName = kSeparator;
        RegisterClass(&sep);
        WNDCLASS host;
        host.lpfnWndProc = host_proc;
        host.lpszClassName = "NetworkDemoHost";
        RegisterClass(&host);
        register_dialog(module(), &kNetworkTemplate);
        return true;
    }();
    (void)registered;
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
    drv.mouse_move(drv.item(1313), 10, (link.bottom - link.top) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();

    drv.expect_menu([](test::Menu& m) { m.choose("Clear"); });
    drv.context_menu(1006);
    EXPECT_EQ(g_events, (std::vector<std::string>{"link", "menu " + std::to_string(kClear)}));

    HWND balloon = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_BALLOON | TTS_NOPREFIX, 0, 0, 0,
                                  0, nullptr, nullptr, nullptr, nullptr);
    TOOLINFO ti;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = page;
    ti.uId = 1006;
    ti.lpszText = const_cast<char*>("The proxy address has the form host:port");
    SendMessage(balloon, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    RECT edit;
    GetWindowRect(drv.item(1006), &edit);
    SendMessage(balloon, TTM_TRACKPOSITION, 0, MAKELPARAM(edit.left + 10, edit.bottom + 2));
    SendMessage(balloon, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(drv.tooltip(), "The proxy address has the form host:port");
    drv.pump();
    drv.snapshot(nullptr, "UiNetworkPageDemo");
    drv.lint_layout();
}

} // namespace
} // namespace dialog_test
