// The Network preferences page of the demonstration: a page template
// (proxy choice, address, an example, a checkbox and a link under two
// separators) shown in a host window.
#pragma once

#include <map>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui::network_page_demo {

// Supplies a preferences page as a dialog template, with a window procedure for its separators and
// one for a plain host window. register_network_page has to run before either window is created,
// because the host and the separators are found by their class names. The page is a child dialog
// meant to sit in the host, which itself paints only a background. Separators draw themselves with
// the font last sent to them, kept per window until they are destroyed.
constexpr int kNetworkPage = 116;
constexpr const char* kSeparator = "tamberlyne:separator";

// WS_GROUP on 1329 begins the radio group and on 1006 ends it, so choosing one of the three
// buttons clears just the other two. New controls put between them would join the group.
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
// WS_EX_CONTROLPARENT lets keyboard navigation in a surrounding dialog go into the page's
// controls.
constexpr DialogTemplate kNetworkTemplate{.id = kNetworkPage,
                                          .cx = 332,
                                          .cy = 288,
                                          .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
                                          .ex_style = WS_EX_CONTROLPARENT,
                                          .caption = "",
                                          .items = kNetworkItems};

// The separator a page draws: its caption, then a line to the right edge.
inline LRESULT separator_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // One map serves all separators. It holds font handles that are only borrowed: nothing here
    // deletes them.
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
        // A separator that was sent no font gets a null entry here and draws with the DC's default
        // font.
        if (fonts[hwnd]) SelectObject(dc, fonts[hwnd]);
        SetBkMode(dc, TRANSPARENT);
        const std::string text = get_window_text(hwnd);
        RECT t = rc;
        // DT_CALCRECT draws nothing; it sets t to the caption's extent, and t.right then places
        // the line.
        DrawText(dc, text.c_str(), -1, &t, DT_CALCRECT | DT_SINGLELINE);
        RECT label{rc.left, rc.top, t.right, rc.bottom};
        DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        // One pixel high at half height, from 6 past the caption: with a caption 70 wide in a
        // rectangle 20 high, it starts at x = 76 and covers y = 10.
        RECT line{t.right + 6, (rc.top + rc.bottom) / 2, rc.right, (rc.top + rc.bottom) / 2 + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        EndPaint(hwnd, &ps);
        return 0;
    }
    // The last message a window gets. Windows may reuse the handle later, and a stale entry would
    // give the new window a wrong font.
    case WM_NCDESTROY:
        fonts.erase(hwnd);
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

inline LRESULT host_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wparam), &rc, GetSysColorBrush(COLOR_BTNFACE));
        // Nonzero says that the background is erased.
        return 1;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Registers the separator's and the host's window classes and the page's
// template under module, once.
inline void register_network_page(HINSTANCE module) {
    // The lambda runs on the first call alone, so a later call with another module registers
    // nothing under that one.
    static const bool registered = [module] {
        WNDCLASS sep;
        sep.lpfnWndProc = separator_proc;
        sep.lpszClassName = kSeparator;
        RegisterClass(&sep);
        WNDCLASS host;
        host.lpfnWndProc = host_proc;
        host.lpszClassName = "NetworkDemoHost";
        RegisterClass(&host);
        register_dialog(module, &kNetworkTemplate);
        return true;
    }();
    (void)registered;
}

} // namespace ui::network_page_demo
