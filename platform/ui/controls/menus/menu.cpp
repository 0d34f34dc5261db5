// Menus as data, and their tracking: the top menu's window takes the
// pointer (capture) and the keys (the thread's key target) while it tracks,
// and walks the open menus itself.
#include "platform/ui/controls/menus/menu.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu_accessible.h"
#include "platform/ui/controls/menus/menu_bar.h"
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

struct item {
    UINT flags = 0; // MF_POPUP, MF_SEPARATOR, MF_OWNERDRAW, MF_MENUBREAK, MF_MENUBARBREAK
    UINT state = 0; // MFS_*
    UINT id = 0;
    HMENU submenu = nullptr;
    std::string text;
    DWORD_PTR data = 0;
    bool bitmap_callback = false;
    // What the owner answered to WM_MEASUREITEM; asked once per item.
    bool measured = false;
    SIZE size{};
};

struct menu_data {
    std::vector<item> items;
};

// Menus of the whole process; one lock for the map and the items.
struct menu_registry {
    std::mutex mutex;
    std::map<HMENU, std::shared_ptr<menu_data>> menus;
    uintptr_t next = 1;
};

menu_registry& registry() {
    static menu_registry r;
    return r;
}

std::shared_ptr<menu_data> find_menu(HMENU menu) {
    menu_registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.menus.find(menu);
    return it == r.menus.end() ? nullptr : it->second;
}

// The item by command id (submenus searched) or by position.
item* find_item(HMENU menu, UINT key, bool by_position, std::shared_ptr<menu_data>* holder = nullptr) {
    std::shared_ptr<menu_data> m = find_menu(menu);
    if (!m) return nullptr;
    if (by_position) {
        if (key >= m->items.size()) return nullptr;
        if (holder) *holder = m;
        return &m->items[key];
    }
    for (item& i : m->items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == key) {
            if (holder) *holder = m;
            return &i;
        }
    }
    for (item& i : m->items) {
        if (i.flags & MF_POPUP) {
            if (item* found = find_item(i.submenu, key, false, holder)) return found;
        }
    }
    return nullptr;
}

constexpr int row_height = 22;
constexpr int separator_height = 9;
constexpr int check_column = 24;
constexpr int arrow_column = 22;
constexpr int shortcut_gap = 24;
constexpr int column_gap = 7; // between columns, a bar break's line in its middle

std::pair<std::string, std::string> split_text(const std::string& text) {
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// One shown menu.
struct level {
    HMENU menu = nullptr;
    HWND window = nullptr;
    int hot = -1;
    std::vector<RECT> rows;  // client coordinates
    std::vector<int> labels; // the label width of each row's column
    std::vector<int> bars;   // the x of each line between columns
    int check_width = 0;
};

// The tracking of this thread.
struct tracking {
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<level> levels;
    bool done = false;
    UINT chosen = 0;
    detail::menu_bar_exit_view bar_exit;
};

thread_local tracking* current = nullptr;
thread_local detail::menu_bar_exit_view last_bar_exit;

// Ends a bar popup's tracking to go to another top item.
bool leave_for_bar(tracking& t, int slide, int slide_to, bool escaped) {
    if (!(t.flags & detail::TPM_MENU_BAR)) return false;
    t.bar_exit = detail::menu_bar_exit_view{slide, slide_to, escaped};
    t.done = true;
    t.chosen = 0;
    return true;
}
thread_local detail::menu_idle_hook idle_hook;

bool notify(const tracking& t) {
    return !(t.flags & TPM_NONOTIFY);
}

SIZE text_size(HDC dc, const std::string& text) {
    RECT r{0, 0, 0, 0};
    DrawText(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
    return SIZE{r.right, r.bottom};
}

// Asks the owner the size of each owner-drawn item and callback bitmap not
// measured yet. The answers are kept with the items.
void measure(HMENU menu, HWND owner) {
    for (size_t index = 0;; ++index) {
        MEASUREITEMSTRUCT mis;
        {
            std::shared_ptr<menu_data> m = find_menu(menu);
            if (!m || index >= m->items.size()) return;
            const item& i = m->items[index];
            if (i.measured || !((i.flags & MF_OWNERDRAW) || i.bitmap_callback)) continue;
            mis.CtlType = ODT_MENU;
            mis.itemID = i.id;
            mis.itemData = i.data;
        }
        SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
        std::shared_ptr<menu_data> m = find_menu(menu);
        if (!m || index >= m->items.size()) return;
        item& i = m->items[index];
        i.measured = true;
        i.size = SIZE{static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
    }
}

// Rows and size of a menu as it is now, in columns side by side: an item
// with MF_MENUBREAK or MF_MENUBARBREAK (but the first) starts a new one, the
// bar break with a line before it. Each column is as wide as its own widest
// item; an owner-drawn row is as high as its owner answered, and its column
// at least as wide.
SIZE lay_out(level& l) {
    const std::vector<detail::menu_item_view> items = detail::menu_items(l.menu);
    std::vector<size_t> starts{0};
    for (size_t k = 1; k < items.size(); ++k) {
        if (items[k].column_break) starts.push_back(k);
    }
    int bitmap_width = 0;
    for (const auto& i : items) {
        if (i.bitmap_callback && !i.separator && !i.owner_draw)
            bitmap_width = std::max<int>(bitmap_width, i.size.cx);
    }
    l.check_width = std::max(check_column, bitmap_width + 4);
    l.rows.assign(items.size(), RECT{});
    l.labels.assign(items.size(), 0);
    l.bars.clear();
    HDC dc = GetDC(nullptr);
    int x = 2;
    int bottom = 2;
    for (size_t c = 0; c < starts.size(); ++c) {
        const size_t from = starts[c];
        const size_t to = c + 1 < starts.size() ? starts[c + 1] : items.size();
        if (c > 0) {
            if (items[from].column_break & MF_MENUBARBREAK) l.bars.push_back(x + column_gap / 2);
            x += column_gap;
        }
        int labels = 0;
        int shortcuts = 0;
        int owner_width = 0;
        for (size_t k = from; k < to; ++k) {
            const auto& i = items[k];
            if (i.separator) continue;
            if (i.owner_draw) {
                owner_width = std::max<int>(owner_width, i.size.cx);
                continue;
            }
            labels = std::max<int>(labels, text_size(dc, i.text).cx);
            if (!i.shortcut.empty()) shortcuts = std::max<int>(shortcuts, text_size(dc, i.shortcut).cx);
        }
        int width = l.check_width + labels + (shortcuts ? shortcut_gap + shortcuts : 0) + arrow_column;
        if (labels == 0 && owner_width > 0) width = owner_width;
        width = std::max(width, owner_width);
        int y = 2;
        for (size_t k = from; k < to; ++k) {
            const auto& i = items[k];
            int h = i.separator ? separator_height : row_height;
            if (i.owner_draw)
                h = i.size.cy;
            else if (i.bitmap_callback)
                h = std::max<int>(h, i.size.cy);
            l.rows[k] = RECT{x, y, x + width, y + h};
            l.labels[k] = labels;
            y += h;
        }
        x += width;
        bottom = std::max(bottom, y);
    }
    ReleaseDC(nullptr, dc);
    return SIZE{x + 2, bottom + 2};
}

RECT work_area_at(POINT p) {
    RECT work{0, 0, 1920, 1040};
    const auto monitors = detail::state().backend().monitors();
    for (const monitor& m : monitors) {
        if (p.x >= m.area.left && p.x < m.area.right && p.y >= m.area.top && p.y < m.area.bottom)
            return m.work_area;
    }
    if (!monitors.empty()) work = monitors.front().work_area;
    return work;
}

// Left and top for a menu of the size: at (x, y), flipped to end at flip_x
// (flip_y) where it would leave the work area, then kept inside.
POINT place(SIZE size, int x, int y, int flip_x, int flip_y) {
    const RECT work = work_area_at(POINT{x, y});
    if (x + size.cx > work.right) x = flip_x - size.cx;
    if (y + size.cy > work.bottom) y = flip_y - size.cy;
    x = std::max<int>(work.left, std::min<int>(x, work.right - size.cx));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - size.cy));
    return POINT{x, y};
}

constexpr const char* menu_class = "#32768";

void open_level(tracking& t, HMENU menu, int x, int y, int flip_x, int flip_y, int index_in_parent) {
    if (notify(t))
        SendMessage(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                    MAKELPARAM(index_in_parent, 0));
    if (t.done || !IsWindow(t.owner) || !find_menu(menu)) return;
    measure(menu, t.owner);
    if (t.done || !IsWindow(t.owner) || !find_menu(menu)) return;
    level l;
    l.menu = menu;
    const SIZE size = lay_out(l);
    const POINT at = place(size, x, y, flip_x, flip_y);
    l.window = CreateWindowEx(0, menu_class, "", WS_POPUP, at.x, at.y, size.cx, size.cy, nullptr, nullptr,
                              nullptr, nullptr);
    if (!l.window) return;
    t.levels.push_back(std::move(l));
    ShowWindow(t.levels.back().window, SW_SHOWNOACTIVATE);
}

void close_levels_from(tracking& t, size_t from) {
    while (t.levels.size() > from) {
        HWND w = t.levels.back().window;
        t.levels.pop_back();
        DestroyWindow(w);
    }
}

void select(tracking& t, size_t depth, int row) {
    level& l = t.levels[depth];
    if (l.hot == row) return;
    l.hot = row;
    InvalidateRect(l.window, nullptr, TRUE);
    if (row < 0 || !notify(t)) return;
    const std::vector<detail::menu_item_view> items = detail::menu_items(l.menu);
    const auto& i = items[static_cast<size_t>(row)];
    UINT flags = MF_HILITE | (i.state & (MF_GRAYED | MF_CHECKED));
    WORD id = static_cast<WORD>(i.id);
    if (i.submenu) {
        flags |= MF_POPUP;
        id = static_cast<WORD>(row);
    }
    SendMessage(t.owner, WM_MENUSELECT, MAKEWPARAM(id, flags), reinterpret_cast<LPARAM>(l.menu));
}

void open_submenu(tracking& t, size_t depth) {
    level& l = t.levels[depth];
    const std::vector<detail::menu_item_view> items = detail::menu_items(l.menu);
    if (l.hot < 0 || !items[static_cast<size_t>(l.hot)].submenu) return;
    if (t.levels.size() > depth + 1 && t.levels[depth + 1].menu == items[static_cast<size_t>(l.hot)].submenu)
        return;
    close_levels_from(t, depth + 1);
    RECT row = t.levels[depth].rows[static_cast<size_t>(t.levels[depth].hot)];
    RECT frame;
    GetWindowRect(t.levels[depth].window, &frame);
    open_level(t, items[static_cast<size_t>(l.hot)].submenu, frame.left + row.right, frame.top + row.top,
               frame.left + row.left, frame.top + row.bottom, t.levels[depth].hot);
}

// Chooses the item when it may be chosen; opens a submenu.
void activate(tracking& t, size_t depth, int row) {
    const std::vector<detail::menu_item_view> items = detail::menu_items(t.levels[depth].menu);
    if (row < 0 || static_cast<size_t>(row) >= items.size()) return;
    const auto& i = items[static_cast<size_t>(row)];
    if (i.separator) return;
    if (i.submenu) {
        select(t, depth, row);
        open_submenu(t, depth);
        return;
    }
    if (i.state & MF_GRAYED) return;
    t.chosen = i.id;
    t.done = true;
}

int next_row(const level& l, int from, int step) {
    const std::vector<detail::menu_item_view> items = detail::menu_items(l.menu);
    const int n = static_cast<int>(items.size());
    for (int k = 1; k <= n; ++k) {
        const int i = ((from < 0 ? (step > 0 ? -1 : n) : from) + step * k + n * 2) % n;
        if (!items[static_cast<size_t>(i)].separator) return i;
    }
    return -1;
}

void key(tracking& t, WPARAM vk) {
    if (t.levels.empty()) return;
    const size_t depth = t.levels.size() - 1;
    level& l = t.levels[depth];
    switch (vk) {
    case VK_DOWN:
    case VK_UP:
        select(t, depth, next_row(l, l.hot, vk == VK_DOWN ? 1 : -1));
        break;
    case VK_RIGHT: {
        const std::vector<detail::menu_item_view> items = detail::menu_items(l.menu);
        if (l.hot < 0 || !items[static_cast<size_t>(l.hot)].submenu) {
            leave_for_bar(t, 1, -1, false);
            break;
        }
        open_submenu(t, depth);
        if (t.levels.size() > depth + 1) select(t, depth + 1, next_row(t.levels[depth + 1], -1, 1));
        break;
    }
    case VK_LEFT:
        if (depth > 0)
            close_levels_from(t, depth);
        else
            leave_for_bar(t, -1, -1, false);
        break;
    case VK_RETURN:
        activate(t, depth, l.hot);
        if (t.levels.size() > depth + 1) select(t, depth + 1, next_row(t.levels[depth + 1], -1, 1));
        break;
    case VK_ESCAPE:
        if (depth > 0) {
            close_levels_from(t, depth);
        } else if (!leave_for_bar(t, 0, -1, true)) {
            t.done = true;
            t.chosen = 0;
        }
        break;
    default:
        break;
    }
}

// A letter chooses the item of the deepest menu whose text has it as its
// access key ("&Copy": c).
void access_key(tracking& t, WPARAM ch) {
    if (t.levels.empty() || ch > 0x7F) return;
    const size_t depth = t.levels.size() - 1;
    const std::vector<detail::menu_item_view> items = detail::menu_items(t.levels[depth].menu);
    const char wanted = detail::menu_access_key(std::string(1, '&') + static_cast<char>(ch));
    for (size_t i = 0; i < items.size(); ++i) {
        if (wanted == 0 || detail::menu_access_key(items[i].text) != wanted) continue;
        select(t, depth, static_cast<int>(i));
        activate(t, depth, static_cast<int>(i));
        if (t.levels.size() > depth + 1) select(t, depth + 1, next_row(t.levels[depth + 1], -1, 1));
        return;
    }
}

// The open menu and row under a screen point; depth -1 outside every menu.
std::pair<int, int> hit(const tracking& t, POINT screen) {
    for (size_t d = t.levels.size(); d-- > 0;) {
        RECT frame;
        GetWindowRect(t.levels[d].window, &frame);
        if (screen.x < frame.left || screen.x >= frame.right || screen.y < frame.top ||
            screen.y >= frame.bottom)
            continue;
        POINT p = screen;
        ScreenToClient(t.levels[d].window, &p);
        const auto& rows = t.levels[d].rows;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (p.y >= rows[r].top && p.y < rows[r].bottom && p.x >= rows[r].left && p.x < rows[r].right)
                return {static_cast<int>(d), static_cast<int>(r)};
        }
        return {static_cast<int>(d), -1};
    }
    return {-1, -1};
}

void mouse(tracking& t, HWND hwnd, UINT msg, LPARAM lparam) {
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ClientToScreen(hwnd, &p);
    const auto [depth, row] = hit(t, p);
    switch (msg) {
    case WM_MOUSEMOVE:
        if (depth < 0 && (t.flags & detail::TPM_MENU_BAR)) {
            // Onto another top item of the bar: its popup takes over.
            POINT c = p;
            ScreenToClient(t.owner, &c);
            const int top = menu_bar_item_at(t.owner, c);
            if (top >= 0 && top != detail::menu_bar_open_index(t.owner)) leave_for_bar(t, 0, top, false);
            return;
        }
        if (depth < 0 || row < 0) return;
        close_levels_from(t, static_cast<size_t>(depth) + 1);
        select(t, static_cast<size_t>(depth), row);
        open_submenu(t, static_cast<size_t>(depth));
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A press outside every menu dismisses them.
        if (depth < 0) {
            t.done = true;
            t.chosen = 0;
        }
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (msg == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON)) return;
        if (depth >= 0 && row >= 0) activate(t, static_cast<size_t>(depth), row);
        break;
    default:
        break;
    }
}

// Asks the owner to draw an owner-drawn item or an item's callback bitmap;
// false when the menu window went meanwhile.
bool owner_draws(HWND hwnd, HDC dc, HMENU menu, const detail::menu_item_view& i, const RECT& r, bool hot) {
    if (!current || !IsWindow(current->owner)) return false;
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_MENU;
    dis.itemID = i.id;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (hot ? ODS_SELECTED : 0) | ((i.state & MF_GRAYED) ? ODS_GRAYED | ODS_DISABLED : 0) |
                    ((i.state & MFS_CHECKED) ? ODS_CHECKED : 0);
    dis.hwndItem = reinterpret_cast<HWND>(menu);
    dis.hDC = dc;
    dis.rcItem = r;
    dis.itemData = i.data;
    SendMessage(current->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    return IsWindow(hwnd) != FALSE;
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    // A copy: the owner's drawing may close the menus.
    std::optional<level> shown;
    if (current) {
        for (const level& l : current->levels) {
            if (l.window == hwnd) shown = l;
        }
    }
    if (shown) {
        const std::vector<detail::menu_item_view> items = detail::menu_items(shown->menu);
        SetBkMode(dc, TRANSPARENT);
        for (const int x : shown->bars) {
            const RECT line{x, client.top + 2, x + 1, client.bottom - 2};
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        }
        for (size_t r = 0; r < items.size() && r < shown->rows.size(); ++r) {
            const auto& i = items[r];
            RECT row = shown->rows[r];
            if (i.separator) {
                RECT line{row.left + 2, (row.top + row.bottom) / 2, row.right - 2,
                          (row.top + row.bottom) / 2 + 1};
                FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
                continue;
            }
            const bool hot = static_cast<int>(r) == shown->hot;
            if (i.owner_draw) {
                if (!owner_draws(hwnd, dc, shown->menu, i, row, hot)) break;
                continue;
            }
            if (hot) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor((i.state & MF_GRAYED) ? COLOR_GRAYTEXT
                                         : hot                 ? COLOR_HIGHLIGHTTEXT
                                                               : COLOR_MENUTEXT));
            if (i.bitmap_callback) {
                const int top = row.top + (row.bottom - row.top - i.size.cy) / 2;
                const RECT image{row.left + 2, top, row.left + 2 + i.size.cx, top + i.size.cy};
                if (!owner_draws(hwnd, dc, shown->menu, i, image, hot)) break;
            } else if (i.state & MFS_CHECKED) {
                RECT mark{row.left, row.top, row.left + shown->check_width, row.bottom};
                DrawText(dc, "\xE2\x9C\x93", -1, &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
            RECT label{row.left + shown->check_width, row.top,
                       row.left + shown->check_width + shown->labels[r], row.bottom};
            DrawText(dc, i.text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
            if (!i.shortcut.empty()) {
                RECT keys{label.right + shortcut_gap, row.top, row.right - arrow_column, row.bottom};
                DrawText(dc, i.shortcut.c_str(), -1, &keys, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            }
            if (i.submenu) {
                RECT arrow{row.right - arrow_column, row.top, row.right, row.bottom};
                DrawText(dc, "\xE2\x96\xB8", -1, &arrow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT menu_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    // A click in it leaves the window it belongs to active.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (current) key(*current, wparam);
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
        if (current) access_key(*current, wparam);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (current) mouse(*current, hwnd, msg, lparam);
        return 0;
    case WM_GETOBJECT:
        // A reader of the open menu reads its items.
        if (static_cast<LONG>(lparam) == OBJID_CLIENT && current) {
            for (const level& l : current->levels) {
                com_ptr<IAccessible> o;
                if (l.window == hwnd &&
                    menu_accessible_object(current->owner, l.menu, false, o.put()) == S_OK)
                    return LresultFromObject(IID_IAccessible, wparam, o.get());
            }
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

void register_menu_class() {
    static const bool done = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = menu_proc;
        wc.lpszClassName = menu_class;
        RegisterClass(&wc);
        return true;
    }();
    (void)done;
}

// Closes the menus at once when their owner goes.
LRESULT owner_watch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_DESTROY && current && current->owner == hwnd) {
        current->done = true;
        current->chosen = 0;
        close_levels_from(*current, 0);
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace

HMENU CreatePopupMenu() {
    menu_registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto menu = reinterpret_cast<HMENU>(r.next++);
    r.menus.emplace(menu, std::make_shared<menu_data>());
    return menu;
}

BOOL DestroyMenu(HMENU menu) {
    std::shared_ptr<menu_data> m;
    {
        menu_registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.menus.find(menu);
        if (it == r.menus.end()) return FALSE;
        m = it->second;
        r.menus.erase(it);
    }
    for (const item& i : m->items) {
        if (i.flags & MF_POPUP) DestroyMenu(i.submenu);
    }
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_submenu, const char* text) {
    std::shared_ptr<menu_data> m = find_menu(menu);
    if (!m) return FALSE;
    item i;
    i.flags = flags & (MF_POPUP | MF_SEPARATOR | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK);
    i.state = ((flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0) | (flags & MF_CHECKED ? MFS_CHECKED : 0);
    if (flags & MF_POPUP) {
        i.submenu = reinterpret_cast<HMENU>(id_or_submenu);
        if (!find_menu(i.submenu)) return FALSE;
    } else {
        i.id = static_cast<UINT>(id_or_submenu);
    }
    if (flags & MF_OWNERDRAW)
        i.data = reinterpret_cast<DWORD_PTR>(text);
    else if (!(flags & MF_SEPARATOR) && text)
        i.text = text;
    m->items.push_back(std::move(i));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT key, UINT flags) {
    std::shared_ptr<menu_data> m = find_menu(menu);
    if (!m) return FALSE;
    auto at = m->items.end();
    if (flags & MF_BYPOSITION) {
        if (key < m->items.size()) at = m->items.begin() + key;
    } else {
        at = std::find_if(m->items.begin(), m->items.end(), [key](const item& i) {
            return !(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == key;
        });
    }
    if (at == m->items.end()) return FALSE;
    const HMENU submenu = (at->flags & MF_POPUP) ? at->submenu : nullptr;
    m->items.erase(at);
    if (submenu) DestroyMenu(submenu);
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    std::shared_ptr<menu_data> m = find_menu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

BOOL SetMenuItemInfo(HMENU menu, UINT key, BOOL by_position, const MENUITEMINFO* info) {
    if (!info) return FALSE;
    item* i = find_item(menu, key, by_position != FALSE);
    if (!i) return FALSE;
    if (info->fMask & MIIM_STATE) i->state = info->fState;
    if (info->fMask & MIIM_ID) i->id = info->wID;
    if (info->fMask & MIIM_SUBMENU) {
        i->submenu = info->hSubMenu;
        i->flags = (i->flags & ~MF_POPUP) | (info->hSubMenu ? MF_POPUP : 0);
    }
    if ((info->fMask & MIIM_STRING) && info->dwTypeData) i->text = info->dwTypeData;
    if (info->fMask & MIIM_DATA) i->data = info->dwItemData;
    if (info->fMask & MIIM_FTYPE) {
        i->flags = (i->flags & ~MF_OWNERDRAW) | ((info->fType & MFT_OWNERDRAW) ? MF_OWNERDRAW : 0);
        i->measured = false;
    }
    if (info->fMask & MIIM_BITMAP) {
        i->bitmap_callback = info->hbmpItem == HBMMENU_CALLBACK;
        i->measured = false;
    }
    return TRUE;
}

BOOL GetMenuItemInfo(HMENU menu, UINT key, BOOL by_position, MENUITEMINFO* info) {
    if (!info) return FALSE;
    const item* i = find_item(menu, key, by_position != FALSE);
    if (!i) return FALSE;
    if (info->fMask & MIIM_STATE) info->fState = i->state;
    if (info->fMask & MIIM_ID) info->wID = i->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = i->submenu;
    if (info->fMask & MIIM_DATA) info->dwItemData = i->data;
    return TRUE;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    const bool by_position = (flags & MF_BYPOSITION) != 0;
    std::shared_ptr<menu_data> holder;
    if (!find_item(menu, check, by_position, &holder)) return FALSE;
    for (size_t p = 0; p < holder->items.size(); ++p) {
        item& i = holder->items[p];
        const UINT k = by_position ? static_cast<UINT>(p) : i.id;
        if (k < first || k > last || (i.flags & (MF_SEPARATOR | MF_POPUP))) continue;
        i.state = (i.state & ~MFS_CHECKED) | (k == check ? MFS_CHECKED : 0);
    }
    return TRUE;
}

namespace {

// Tracks the menu; a menu that leaves the work area ends at flip_y.
BOOL track(HMENU menu, UINT flags, int x, int y, int flip_y, HWND owner) {
    if (!find_menu(menu) || !IsWindow(owner) || current) return 0;
    register_menu_class();
    tracking t;
    t.owner = owner;
    t.flags = flags;
    tracking* const outer = current;
    current = &t;
    detail::thread_state& st = detail::state();
    SetWindowSubclass(owner, owner_watch, 0, 0);
    open_level(t, menu, x, y, x, flip_y, 0);
    if (!t.levels.empty()) {
        HWND top = t.levels.front().window;
        SetCapture(top);
        st.key_target = top;
        bool hook_ran = false;
        const std::function<void()> idle = [menu] {
            detail::menu_idle_hook hook = idle_hook; // may be replaced while it runs
            if (hook) hook(menu);
        };
        MSG m;
        while (!t.done && IsWindow(owner) && !t.levels.empty()) {
            const detail::modal_turn turn =
                detail::modal_next(m, idle_hook ? idle : std::function<void()>(), hook_ran);
            if (turn == detail::modal_turn::quit) break;
            if (turn == detail::modal_turn::idle) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (st.key_target == top) st.key_target = nullptr;
        if (GetCapture() == top) ReleaseCapture();
    }
    close_levels_from(t, 0);
    current = outer;
    last_bar_exit = t.bar_exit;
    const bool owner_alive = IsWindow(owner) != FALSE;
    if (owner_alive) RemoveWindowSubclass(owner, owner_watch, 0);
    const UINT chosen = owner_alive && t.done ? t.chosen : 0;
    if (owner_alive && notify(t)) SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (!owner_alive) return 0;
    if (chosen) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(chosen), 0), 0);
    return TRUE;
}

} // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return track(menu, flags, x, y, y, owner);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params) {
    return track(menu, flags, x, y, params ? std::min<int>(y, params->rcExclude.top) : y, owner);
}

namespace detail {

char menu_access_key(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i; // "&&" shows one "&"
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i + 1]);
        if (c > 0x7F) return 0;
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return 0;
}

menu_bar_exit_view menu_bar_exit() {
    return last_bar_exit;
}

std::vector<menu_item_view> menu_items(HMENU menu) {
    std::vector<menu_item_view> out;
    std::shared_ptr<menu_data> m = find_menu(menu);
    if (!m) return out;
    menu_registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const item& i : m->items) {
        menu_item_view v;
        std::tie(v.text, v.shortcut) = split_text(i.text);
        v.id = i.id;
        v.state = i.state;
        v.separator = (i.flags & MF_SEPARATOR) != 0;
        v.submenu = (i.flags & MF_POPUP) ? i.submenu : nullptr;
        v.owner_draw = (i.flags & MF_OWNERDRAW) != 0;
        v.column_break = i.flags & (MF_MENUBREAK | MF_MENUBARBREAK);
        v.bitmap_callback = i.bitmap_callback;
        v.data = i.data;
        v.size = i.size;
        out.push_back(std::move(v));
    }
    return out;
}

bool choose_shown_item(HMENU menu, int index) {
    if (!current || current->done) return false;
    for (size_t d = 0; d < current->levels.size(); ++d) {
        if (current->levels[d].menu != menu) continue;
        activate(*current, d, index);
        // The tracking waits for a message to see that it is done: a
        // choice from outside comes with none of its own.
        PostMessage(current->levels.front().window, WM_NULL, 0, 0);
        return true;
    }
    return false;
}

std::vector<std::pair<HMENU, HWND>> open_menus() {
    std::vector<std::pair<HMENU, HWND>> out;
    if (!current || current->done) return out;
    for (const level& l : current->levels)
        out.emplace_back(l.menu, l.window);
    return out;
}

RECT menu_item_rect(HWND menu_window, int index) {
    if (current) {
        for (const level& l : current->levels) {
            if (l.window == menu_window && index >= 0 && static_cast<size_t>(index) < l.rows.size())
                return l.rows[static_cast<size_t>(index)];
        }
    }
    return RECT{};
}

void set_menu_idle_hook(menu_idle_hook hook) {
    idle_hook = std::move(hook);
}

} // namespace detail

} // namespace ui
