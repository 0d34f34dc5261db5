// Menu bars: which window shows which menu, the layout of the top items in
// the window's menu row and the opening of their popups.
#include "platform/ui/controls/menus/menu_bar.h"

#include <map>
#include <utility>
#include <mutex>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui {

namespace {

constexpr int bar_height = detail::menu_row_height;
constexpr int item_padding = 8;

struct bar {
    HMENU menu = nullptr;
    int open = -1;      // the top item whose popup tracks now
    int hot = -1;       // the highlighted top item while the keyboard is in the bar
    bool alt = false;   // Alt is down and no other key came since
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

// Runs f on the window's bar under the lock; false for a window without one.
template <typename F>
bool with_bar(HWND hwnd, F f) {
    bar_registry& r = bars();
    std::lock_guard lock(r.mutex);
    auto it = r.bars.find(hwnd);
    if (it == r.bars.end()) return false;
    f(it->second);
    return true;
}

// The bar is part of the frame: it is painted with it.
void invalidate_bar(HWND hwnd) {
    if (detail::window* w = detail::live(hwnd)) w->frame_invalid = true;
}

void set_open(HWND hwnd, int index) {
    with_bar(hwnd, [&](bar& b) { b.open = index; });
}

// While the keyboard is in a bar, a press of any button anywhere else on
// this thread takes it out, as the press on the bar itself does.
thread_local HWND t_keyboard_bar = nullptr;
thread_local HHOOK t_press_hook = nullptr;
// The window state the hook was installed in: a state replaced since (its
// windows forgotten) took the hook with it.
thread_local const void* t_hook_state = nullptr;

void stop_watching_presses() {
    t_keyboard_bar = nullptr;
    HHOOK h = std::exchange(t_press_hook, nullptr);
    if (h && t_hook_state == detail::state_if_any()) UnhookWindowsHookEx(h);
}

LRESULT press_hook(int code, WPARAM wparam, LPARAM lparam) {
    const HHOOK self = t_press_hook;
    // A press on a window's frame or caption counts as one elsewhere too;
    // the bar's own row is the bar's business.
    const bool frame_press = code == HC_ACTION && wparam == WM_NCLBUTTONDOWN &&
                             reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam)->wHitTestCode != HTMENU;
    if (code == HC_ACTION && t_keyboard_bar &&
        (wparam == WM_LBUTTONDOWN || wparam == WM_RBUTTONDOWN || wparam == WM_MBUTTONDOWN ||
         wparam == WM_LBUTTONDBLCLK || wparam == WM_RBUTTONDBLCLK || wparam == WM_MBUTTONDBLCLK ||
         frame_press))
        menu_bar_leave(t_keyboard_bar);
    return CallNextHookEx(self, code, wparam, lparam);
}

void set_hot(HWND hwnd, int index) {
    with_bar(hwnd, [&](bar& b) { b.hot = index; });
    invalidate_bar(hwnd);
    if (index >= 0) {
        if (t_press_hook && t_hook_state != detail::state_if_any()) t_press_hook = nullptr;
        t_keyboard_bar = hwnd;
        if (!t_press_hook) {
            t_press_hook = SetWindowsHookEx(WH_MOUSE, press_hook, nullptr, 0);
            t_hook_state = detail::state_if_any();
        }
    } else if (t_keyboard_bar == hwnd) {
        stop_watching_presses();
    }
}

int top_count(HWND hwnd) {
    return static_cast<int>(detail::menu_items(GetMenu(hwnd)).size());
}

// The top item whose text marks the letter as its access key; -1 for none.
int top_with_access_key(HWND hwnd, WPARAM ch) {
    if (ch == 0 || ch > 0x7F) return -1;
    const char wanted = detail::menu_access_key(std::string(1, '&') + static_cast<char>(ch));
    const auto items = detail::menu_items(GetMenu(hwnd));
    for (size_t i = 0; i < items.size(); ++i) {
        if (wanted != 0 && detail::menu_access_key(items[i].text) == wanted) return static_cast<int>(i);
    }
    return -1;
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
        out.push_back(RECT{x, -bar_height, x + width, 0});
        x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return out;
}

// Whether w is the window or one of its descendants.
bool within(HWND window, HWND w) {
    for (; w; w = GetParent(w))
        if (w == window) return true;
    return false;
}

// The bar's row in client coordinates: above the client area, as wide as
// it and the window's own vertical scroll bar; empty without a bar.
RECT bar_row(HWND hwnd) {
    const detail::window* w = detail::live(hwnd);
    if (!w || !GetMenu(hwnd)) return RECT{};
    const RECT c = detail::client_rect(*w);
    return RECT{0, -bar_height, c.right + (w->vscroll_shown ? detail::window_scroll_bar_size : 0), 0};
}

// Whether the client point lies on the bar's row.
bool on_bar(HWND hwnd, POINT client) {
    const RECT r = bar_row(hwnd);
    return !is_empty(r) && client.y >= r.top && client.y < r.bottom && client.x >= r.left && client.x < r.right;
}

void paint_bar(HWND hwnd);

// The default window procedure's non-client messages of the bar.
LRESULT bar_proc(HWND hwnd, UINT msg, WPARAM, LPARAM lparam) {
    switch (msg) {
    case WM_NCPAINT:
        paint_bar(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ScreenToClient(hwnd, &p);
        menu_bar_press(hwnd, p);
        return 0;
    }
    default:
        return 0;
    }
}

void register_bar_proc() {
    static const bool registered = [] {
        detail::set_menu_bar_proc(bar_proc);
        // A window's bar goes with it.
        detail::on_window_gone([](HWND hwnd) {
            if (t_keyboard_bar == hwnd) stop_watching_presses();
            bar_registry& r = bars();
            std::lock_guard lock(r.mutex);
            r.bars.erase(hwnd);
        });
        return true;
    }();
    (void)registered;
}

} // namespace

HMENU CreateMenu() {
    return CreatePopupMenu();
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    // Only a top-level window has a menu bar.
    if (!IsWindow(hwnd) || (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) return FALSE;
    register_bar_proc();
    {
        bar_registry& r = bars();
        std::lock_guard lock(r.mutex);
        if (menu)
            r.bars[hwnd].menu = menu;
        else
            r.bars.erase(hwnd);
    }
    invalidate_bar(hwnd);
    // The row comes or goes with the menu; the client area below it follows.
    detail::set_menu_row(hwnd, menu ? bar_height : 0);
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

namespace {

void paint_bar(HWND hwnd) {
    HMENU menu = GetMenu(hwnd);
    const detail::window* w = detail::live(hwnd);
    if (!menu || !w) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    // The window DC's origin is the frame's corner; the bar's row lies just
    // above the client area.
    const POINT o = detail::client_offset(*w);
    POINT old_origin;
    SetViewportOrgEx(dc, o.x, o.y, &old_origin);
    const RECT strip = bar_row(hwnd);
    FillRect(dc, &strip, GetSysColorBrush(COLOR_MENU));
    const std::vector<RECT> rects = lay_out(hwnd);
    const auto items = detail::menu_items(menu);
    const int open = detail::menu_bar_open_index(hwnd);
    const int highlighted = detail::menu_bar_hot_index(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool hot = static_cast<int>(i) == open || static_cast<int>(i) == highlighted;
        if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(hot                             ? COLOR_HIGHLIGHTTEXT
                                     : (items[i].state & MFS_GRAYED) ? COLOR_GRAYTEXT
                                                                     : COLOR_MENUTEXT));
        // The text as given: its access key shows underlined.
        DrawText(dc, items[i].text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
    SetViewportOrgEx(dc, old_origin.x, old_origin.y, nullptr);
    ReleaseDC(hwnd, dc);
}

} // namespace

BOOL GetMenuBarInfo(HWND hwnd, LONG object, LONG item, MENUBARINFO* info) {
    if (!info || object != OBJID_MENU || item < 0) return FALSE;
    HMENU menu = GetMenu(hwnd);
    RECT r = bar_row(hwnd);
    if (!menu || is_empty(r)) return FALSE;
    if (item > 0) {
        r = detail::menu_bar_item_rect(hwnd, item - 1);
        if (is_empty(r)) return FALSE;
    }
    POINT top_left{r.left, r.top};
    POINT bottom_right{r.right, r.bottom};
    ClientToScreen(hwnd, &top_left);
    ClientToScreen(hwnd, &bottom_right);
    info->rcBar = RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
    info->hMenu = menu;
    info->hwndMenu = nullptr;
    const int open = detail::menu_bar_open_index(hwnd);
    const int hot = detail::menu_bar_hot_index(hwnd);
    info->fBarFocused = open >= 0 || hot >= 0;
    info->fFocused = item > 0 && (open == item - 1 || hot == item - 1);
    return TRUE;
}

int menu_bar_item_at(HWND hwnd, POINT client) {
    if (!on_bar(hwnd, client)) return -1;
    const std::vector<RECT> rects = lay_out(hwnd);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (client.x >= rects[i].left && client.x < rects[i].right) return static_cast<int>(i);
    }
    return -1;
}

bool menu_bar_press(HWND hwnd, POINT client) {
    if (!on_bar(hwnd, client)) return false;
    set_hot(hwnd, -1);
    if (const int i = menu_bar_item_at(hwnd, client); i >= 0) menu_bar_open(hwnd, i);
    return true;
}

namespace {

// One popup of a top item, tracked until it closes; the exit says where the
// user went from it.
BOOL track_top(HWND hwnd, int index, detail::menu_bar_exit_view& exit) {
    exit = {};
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
    const BOOL shown = TrackPopupMenu(items[static_cast<size_t>(index)].submenu,
                                      TPM_LEFTALIGN | detail::TPM_MENU_BAR, at.x, at.y, 0, hwnd, nullptr);
    if (shown) exit = detail::menu_bar_exit();
    // The window may be gone: its command or a close ran while the popup was open.
    if (IsWindow(hwnd)) {
        set_open(hwnd, -1);
        invalidate_bar(hwnd);
    }
    return shown;
}

} // namespace

BOOL menu_bar_open(HWND hwnd, int index) {
    set_hot(hwnd, -1);
    detail::menu_bar_exit_view exit;
    BOOL shown = track_top(hwnd, index, exit);
    // Each slide tracks the neighbour's popup; a window gone ends it.
    while (shown && IsWindow(hwnd) && (exit.slide != 0 || exit.slide_to >= 0)) {
        const int n = top_count(hwnd);
        if (n <= 0) break;
        index = exit.slide_to >= 0 ? exit.slide_to : ((index + exit.slide) % n + n) % n;
        shown = track_top(hwnd, index, exit);
    }
    if (shown && exit.escaped && IsWindow(hwnd)) set_hot(hwnd, index);
    return shown;
}

void menu_bar_leave(HWND hwnd) {
    if (detail::menu_bar_hot_index(hwnd) >= 0) set_hot(hwnd, -1);
    with_bar(hwnd, [](bar& b) { b.alt = false; });
}

bool menu_bar_key(HWND hwnd, UINT msg, WPARAM wparam) {
    // The keyboard leaves the bar with the window's activation, or when the
    // focus moves to a window outside it.
    if (msg == WM_ACTIVATE) {
        if (LOWORD(wparam) == WA_INACTIVE) menu_bar_leave(hwnd);
        return false;
    }
    if (msg == WM_KILLFOCUS) {
        const HWND to = reinterpret_cast<HWND>(wparam);
        if (!within(hwnd, to)) menu_bar_leave(hwnd);
        return false;
    }
    if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN && msg != WM_SYSKEYUP && msg != WM_CHAR && msg != WM_SYSCHAR)
        return false;
    if (!GetMenu(hwnd)) return false;
    bool alt_alone = false;
    int hot = -1;
    with_bar(hwnd, [&](bar& b) {
        alt_alone = b.alt;
        hot = b.hot;
        if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) b.alt = false;
        if (msg == WM_SYSKEYDOWN && wparam == VK_MENU) b.alt = true;
    });
    const bool in_bar = hot >= 0;
    switch (msg) {
    case WM_SYSKEYDOWN:
        if (wparam == VK_MENU) return in_bar;
        [[fallthrough]];
    case WM_KEYDOWN: {
        if (!in_bar) return false;
        if (msg == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0) {
            // A Ctrl chord is no key of the bar: it leaves the bar and goes
            // on to the window's shortcuts.
            set_hot(hwnd, -1);
            return false;
        }
        const int n = top_count(hwnd);
        switch (wparam) {
        case VK_LEFT:
        case VK_RIGHT:
            if (n > 0) set_hot(hwnd, ((hot + (wparam == VK_LEFT ? -1 : 1)) % n + n) % n);
            break;
        case VK_DOWN:
        case VK_UP:
        case VK_RETURN:
            menu_bar_open(hwnd, hot);
            break;
        case VK_ESCAPE:
        case VK_F10:
            set_hot(hwnd, -1);
            break;
        default:
            break;
        }
        return true;
    }
    case WM_SYSKEYUP:
        if (wparam != VK_MENU || !alt_alone) return in_bar;
        set_hot(hwnd, in_bar ? -1 : 0);
        return true;
    case WM_SYSCHAR:
    case WM_CHAR: {
        if (msg == WM_CHAR && !in_bar) return false;
        const int i = top_with_access_key(hwnd, wparam);
        if (i >= 0) menu_bar_open(hwnd, i);
        return i >= 0 || in_bar;
    }
    default:
        return false;
    }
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
    int open = -1;
    with_bar(hwnd, [&](bar& b) { open = b.open; });
    return open;
}

int menu_bar_hot_index(HWND hwnd) {
    int hot = -1;
    with_bar(hwnd, [&](bar& b) { hot = b.hot; });
    return hot;
}

} // namespace detail

} // namespace ui
