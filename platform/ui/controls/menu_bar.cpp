// Menu bars: which window shows which menu, the layout of the top items in
// the strip and the opening of their popups.
#include "platform/ui/controls/menu_bar.h"

#include <map>
#include <mutex>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui {

namespace {

constexpr int bar_height = 20;
constexpr int item_padding = 8;

struct bar {
    HMENU menu = nullptr;
    int open = -1; // the top item whose popup tracks now
};

// Bars of the whole process, one lock for the map.
struct bar_registry {
    std::mutex mutex;
    std::map<HWND, bar> bars;
};

bar_registry& bars() {
    static bar_registry r;
    return r;
}

void set_open(HWND hwnd, int index) {
    bar_registry& r = bars();
    std::lock_guard lock(r.mutex);
    if (auto it = r.bars.find(hwnd); it != r.bars.end()) it->second.open = index;
}

void invalidate_bar(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    RECT strip{0, 0, client.right, bar_height};
    InvalidateRect(hwnd, &strip, TRUE);
}

// The rectangles of the top items, left to right.
std::vector<RECT> lay_out(HWND hwnd) {
    std::vector<RECT> out;
    HMENU menu = GetMenu(hwnd);
    if (!menu) return out;
    HDC dc = GetDC(hwnd);
    if (!dc) return out;
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int x = 0;
    for (const auto& item : detail::menu_items(menu)) {
        RECT size{0, 0, 0, 0};
        const std::string text = detail::menu_text_without_prefix(item.text);
        DrawText(dc, text.c_str(), -1, &size, DT_CALCRECT | DT_SINGLELINE);
        const int width = size.right + 2 * item_padding;
        out.push_back(RECT{x, 0, x + width, bar_height});
        x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return out;
}

} // namespace

HMENU CreateMenu() {
    return CreatePopupMenu();
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) return FALSE;
    {
        bar_registry& r = bars();
        std::lock_guard lock(r.mutex);
        if (menu)
            r.bars[hwnd].menu = menu;
        else
            r.bars.erase(hwnd);
    }
    invalidate_bar(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    bar_registry& r = bars();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.bars.find(hwnd);
        if (it == r.bars.end()) return nullptr;
        if (IsWindow(hwnd)) return it->second.menu;
    }
    // A window that went keeps no bar; its handle may come again.
    std::lock_guard lock(r.mutex);
    r.bars.erase(hwnd);
    return nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!GetMenu(hwnd)) return FALSE;
    invalidate_bar(hwnd);
    return TRUE;
}

int menu_bar_height(HWND hwnd) {
    return GetMenu(hwnd) ? bar_height : 0;
}

void paint_menu_bar(HWND hwnd, HDC dc) {
    HMENU menu = GetMenu(hwnd);
    if (!menu) return;
    RECT client;
    GetClientRect(hwnd, &client);
    RECT strip{0, 0, client.right, bar_height};
    FillRect(dc, &strip, GetSysColorBrush(COLOR_MENU));
    const std::vector<RECT> rects = lay_out(hwnd);
    const auto items = detail::menu_items(menu);
    const int open = detail::menu_bar_open_index(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool hot = static_cast<int>(i) == open;
        if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(hot                             ? COLOR_HIGHLIGHTTEXT
                                     : (items[i].state & MFS_GRAYED) ? COLOR_GRAYTEXT
                                                                     : COLOR_MENUTEXT));
        const std::string text = detail::menu_text_without_prefix(items[i].text);
        DrawText(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
}

bool menu_bar_press(HWND hwnd, POINT client) {
    if (!GetMenu(hwnd) || client.y < 0 || client.y >= bar_height) return false;
    const std::vector<RECT> rects = lay_out(hwnd);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (client.x >= rects[i].left && client.x < rects[i].right) {
            menu_bar_open(hwnd, static_cast<int>(i));
            break;
        }
    }
    return true;
}

BOOL menu_bar_open(HWND hwnd, int index) {
    if (!GetMenu(hwnd) || index < 0) return FALSE;
    // The window may build its menu afresh here, so the bar is read after.
    SendMessage(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(hwnd)), 0);
    HMENU menu = GetMenu(hwnd);
    if (!menu || !IsWindow(hwnd)) return FALSE;
    const auto items = detail::menu_items(menu);
    if (index >= static_cast<int>(items.size()) || !items[static_cast<size_t>(index)].submenu) return FALSE;
    const RECT r = detail::menu_bar_item_rect(hwnd, index);
    POINT at{r.left, r.bottom};
    ClientToScreen(hwnd, &at);
    set_open(hwnd, index);
    invalidate_bar(hwnd);
    const BOOL shown = TrackPopupMenu(items[static_cast<size_t>(index)].submenu, TPM_LEFTALIGN, at.x, at.y, 0,
                                      hwnd, nullptr);
    // The window may be gone: its command or a close ran while the popup was open.
    if (IsWindow(hwnd)) {
        set_open(hwnd, -1);
        invalidate_bar(hwnd);
    }
    return shown;
}

namespace detail {

std::string menu_text_without_prefix(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

RECT menu_bar_item_rect(HWND hwnd, int index) {
    const std::vector<RECT> rects = lay_out(hwnd);
    if (index < 0 || index >= static_cast<int>(rects.size())) return RECT{};
    return rects[static_cast<size_t>(index)];
}

int menu_bar_open_index(HWND hwnd) {
    bar_registry& r = bars();
    std::lock_guard lock(r.mutex);
    auto it = r.bars.find(hwnd);
    return it == r.bars.end() ? -1 : it->second.open;
}

} // namespace detail

} // namespace ui
