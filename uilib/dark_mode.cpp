// The dark-mode message, palette and probe.
#include "uilib/dark_mode.h"

#include <atomic>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

// 0 until registered; every thread registers the same number.
std::atomic<UINT> g_message{0};

// The weights add up to 1, so the result runs from 0 for black to 1 for white. The channels are
// used as they are, without gamma correction.
double luminance(COLORREF c) {
    return GetRValue(c) * 0.2126 / 255 + GetGValue(c) * 0.7152 / 255 + GetBValue(c) * 0.0722 / 255;
}

} // namespace

UINT dark_mode_message_id() {
    // Two threads may both read 0 and both register; they store the same number, so no lock is
    // needed.
    UINT id = g_message.load(std::memory_order_acquire);
    if (id == 0) {
        id = RegisterWindowMessage("libKVUI:msgSetDarkMode");
        g_message.store(id, std::memory_order_release);
    }
    return id;
}

std::optional<dark_mode_settings> dark_mode_settings_from_message(WPARAM wparam, LPARAM lparam) {
    // The query is sorted out before decoding, since its lParam carries no settings.
    if (wparam == static_cast<WPARAM>(-1)) return std::nullopt;
    dark_mode_settings s;
    s.dark = wparam == 1;
    // An lParam of 0x01000005 gives plainStyle true and value 5.
    s.plainStyle = (static_cast<uintptr_t>(lparam) >> 24) & 1;
    s.value = static_cast<uint32_t>(static_cast<uintptr_t>(lparam) & 0xFFFFFF);
    return s;
}

// Both tests must pass. Otherwise dark_mode_set_theme uses the light name even when asked for
// dark, and dark_colors_probe answers false.
bool dark_mode_supported() {
    return win10_build_number() >= 17763 && !wine_detect();
}

void dark_mode_set_theme(HWND window, bool dark, const char* sub_app_name) {
    if (!window) return;
    const std::string name = sub_app_name ? sub_app_name : "";
    // "Explorer" becomes "DarkMode_Explorer"; a null name gives the bare prefix in dark mode.
    if (dark && dark_mode_supported())
        SetWindowTheme(window, ("DarkMode_" + name).c_str(), nullptr);
    else
        SetWindowTheme(window, name.c_str(), nullptr);
}

void dark_mode_dialog_follow(HWND dialog, WPARAM wparam, LPARAM lparam, HWND child) {
    if (auto settings = dark_mode_settings_from_message(wparam, lparam)) {
        dark_mode_set_theme(dialog, settings->dark, nullptr);
        if (child) SendMessage(child, dark_mode_message_id(), wparam, lparam);
    }
    // A dialog procedure hands back a message result through this slot. It is written last because
    // messages handled during the calls above could overwrite it.
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1);
}

// Indexes without a dark entry fall through to the system colour. plainStyle counts only in light
// mode and changes just the three face colours, not COLOR_WINDOW.
COLORREF dark_mode_sys_color(int index, const dark_mode_settings& settings) {
    if (settings.dark) {
        switch (index) {
        case COLOR_MENU:
        case COLOR_WINDOW:
        case COLOR_BTNFACE:
        case COLOR_MENUBAR:
            return RGB(32, 32, 32);
        case COLOR_MENUTEXT:
        case COLOR_WINDOWTEXT:
        case COLOR_CAPTIONTEXT:
        case COLOR_BTNTEXT:
            return RGB(192, 192, 192);
        case COLOR_HIGHLIGHT:
        case COLOR_GRAYTEXT:
            return RGB(119, 119, 119);
        case COLOR_HIGHLIGHTTEXT:
            return RGB(16, 16, 16);
        case COLOR_BTNSHADOW:
            return RGB(0, 0, 0);
        case COLOR_BTNHIGHLIGHT:
        case COLOR_MENUHILIGHT:
            return RGB(56, 56, 56);
        case COLOR_HOTLIGHT:
            return RGB(86, 156, 214);
        default:
            return GetSysColor(index);
        }
    }
    if (settings.plainStyle && (index == COLOR_MENU || index == COLOR_BTNFACE || index == COLOR_MENUBAR))
        return RGB(240, 240, 240);
    return GetSysColor(index);
}

bool dark_colors_probe(HWND dialog) {
    HDC dc = GetDC(dialog);
    if (!dc) return false;
    // Starts from black on white, so a dialog that leaves the DC alone is judged light: its text
    // luminance 0 is not above its background's 1.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    SendMessage(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog));
    const COLORREF back = GetBkColor(dc);
    const COLORREF text = GetTextColor(dc);
    ReleaseDC(dialog, dc);
    if (!dark_mode_supported()) return false;
    // High contrast overrides the measured colours, as its dark schemes are not this dark mode.
    HIGHCONTRAST hc;
    if (SystemParametersInfo(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON))
        return false;
    return luminance(text) > luminance(back) && luminance(back) <= 32.0 / 255;
}

bool tree_view_set_check_images(HWND tree, bool dark) {
    if (!IsWindow(tree)) return false;
    constexpr int size = 16;
    const dark_mode_settings look{dark};
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, 3, 0);
    if (!list) return false;
    HDC screen = GetDC(tree);
    HDC dc = CreateCompatibleDC(screen);
    // One strip of 48 by 16 holds all three images side by side.
    HBITMAP strip = CreateCompatibleBitmap(screen, size * 3, size);
    ReleaseDC(tree, screen);
    HGDIOBJ before = SelectObject(dc, strip);
    HBRUSH back = CreateSolidBrush(dark_mode_sys_color(COLOR_WINDOW, look));
    HBRUSH edge = CreateSolidBrush(dark_mode_sys_color(COLOR_GRAYTEXT, look));
    HBRUSH mark = CreateSolidBrush(dark_mode_sys_color(COLOR_WINDOWTEXT, look));
    HPEN outline = CreatePen(PS_SOLID, 1, dark_mode_sys_color(COLOR_WINDOWTEXT, look));
    const RECT all{0, 0, size * 3, size};
    FillRect(dc, &all, back);
    // Image 0 keeps just the background, as state 0 means no check box. For image 2, x is 32 and
    // its box spans 33 to 46.
    for (int image = 1; image <= 2; ++image) {
        const int x = image * size;
        const RECT box{x + 1, 1, x + 14, 14};
        FrameRect(dc, &box, edge);
        if (image != 2) continue;
        const POINT check[] = {{x + 3, 7}, {x + 6, 10}, {x + 11, 4}, {x + 11, 6}, {x + 6, 12}, {x + 3, 9}};
        HGDIOBJ brush_before = SelectObject(dc, mark);
        HGDIOBJ pen_before = SelectObject(dc, outline);
        Polygon(dc, check, 6);
        SelectObject(dc, pen_before);
        SelectObject(dc, brush_before);
    }
    // The strip must leave the DC before ImageList_Add reads it, and the brushes and pen are
    // already deselected, so they can be deleted.
    SelectObject(dc, before);
    DeleteDC(dc);
    DeleteObject(back);
    DeleteObject(edge);
    DeleteObject(mark);
    DeleteObject(outline);
    // The first added image must get index 0 and the strip must split into exactly three. The list
    // keeps its own copy, so the strip is deleted either way.
    const bool added = ImageList_Add(list, strip, nullptr) == 0 && ImageList_GetImageCount(list) == 3;
    DeleteObject(strip);
    if (!added) {
        ImageList_Destroy(list);
        return false;
    }
    // From here the tree uses the new list, and the message returns the one it had before, or
    // null.
    auto replaced = reinterpret_cast<HIMAGELIST>(SendMessage(tree, TVM_SETIMAGELIST, TVSIL_STATE,
                                                             reinterpret_cast<LPARAM>(list)));
    if (replaced) ImageList_Destroy(replaced);
    return true;
}

