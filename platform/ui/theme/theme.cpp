// Theme handles, the theme each window asked for, and the themed parts,
// painted by the classic painter in light colours or, for the "DarkMode_"
// names, in dark ones.
#include "platform/ui/theme/theme.h"

#include <atomic>
#include <cstring>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/painter.h"

namespace ui::detail {

namespace {

// OpenThemeData picks one of these from a class name. A new class needs a name there and a case in
// both DrawThemeBackground and IsThemePartDefined.
enum class theme_class { button, listview, treeview, tab, trackbar, progress, header, combobox };

// What a handle stands for, fixed when it is opened. A later SetWindowTheme does not change it, so
// a window has to open its themes again to get the new look.
struct theme_data {
    theme_class cls;
    bool dark;
};

struct theme_table {
    std::mutex mutex; // guards themes and next
    std::map<uintptr_t, theme_data> themes;
    // A handle is this number cast to a pointer. Counting starts at 1 because 0 would read as the
    // null that means "no theme", and it only goes up, so a closed handle's number is not handed
    // to the next theme.
    uintptr_t next = 1;
};

// One table for the whole process, built on first use; t_window_themes, by contrast, is separate
// for each thread.
theme_table& themes() {
    static theme_table instance;
    return instance;
}

// Hands back a copy, so the caller can go on drawing without the lock even if another thread
// closes the handle meanwhile. A null or closed handle is not in the map and gives nullopt.
std::optional<theme_data> find_theme(HTHEME h) {
    theme_table& t = themes();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.themes.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.themes.end()) return std::nullopt;
    return it->second;
}

// What SetWindowTheme asked for, per window. Owner thread of the window.
struct window_theme {
    // Absent and empty are different: absent means the default look, while both names present and
    // empty make OpenThemeData return null.
    std::optional<std::string> sub_app;
    std::optional<std::string> id_list;
    bool dark_title_bar = false;
};
// Needs no lock because each thread sees only its own map. The setters create entries; lookups use
// find, so asking about a window adds nothing.
thread_local std::map<HWND, window_theme> t_window_themes;

// Erases from the calling thread's map, so it has to run on the thread that owned the window. A
// leftover entry would pass its theme and title bar flag to a later window with the same handle
// value.
void window_gone(HWND hwnd) {
    t_window_themes.erase(hwnd);
}

// The initialiser runs for its side effect, hooking window_gone up at start-up; the value itself
// carries nothing.
const bool g_registered = [] {
    on_window_gone(window_gone);
    return true;
}();

// Strips spaces and tabs at both ends, so " Button " gives "Button". A blank entry gives an empty
// string, which matches no class name in OpenThemeData.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The dark palette of the themed parts; the light one is the system colours
// and the light theme's own accents.
struct part_colours {
    // Both palettes below are filled by position and all members share one type, so adding or
    // moving a member without changing both initialisers shifts the later colours with no compile
    // error.
    COLORREF face, face_hot, face_pressed, face_disabled;
    COLORREF border, border_hot, border_pressed, border_disabled;
    COLORREF box, box_border, box_border_hot, mark, mark_disabled;
    COLORREF item_hot, item_selected, item_selected_border, item_inactive;
    COLORREF glyph;
};

// The rows do not follow the member groups: the fifth value of the first row is already border,
// and the second row ends with box and box_border.
constexpr part_colours light{
    RGB(225, 225, 225), RGB(229, 241, 251), RGB(204, 228, 247), RGB(204, 204, 204), RGB(173, 173, 173),
    RGB(0, 120, 215),   RGB(0, 84, 153),    RGB(191, 191, 191), RGB(255, 255, 255), RGB(51, 51, 51),
    RGB(0, 120, 215),   RGB(0, 0, 0),       RGB(160, 160, 160), RGB(229, 243, 255), RGB(204, 232, 255),
    RGB(153, 209, 255), RGB(217, 217, 217), RGB(64, 64, 64),
};

constexpr part_colours dark{
    RGB(51, 51, 51),    RGB(69, 69, 69),    RGB(32, 32, 32),    RGB(40, 40, 40), RGB(155, 155, 155),
    RGB(0, 120, 215),   RGB(0, 84, 153),    RGB(80, 80, 80),    RGB(32, 32, 32), RGB(192, 192, 192),
    RGB(0, 120, 215),   RGB(255, 255, 255), RGB(109, 109, 109), RGB(77, 77, 77), RGB(98, 98, 98),
    RGB(119, 119, 119), RGB(64, 64, 64),    RGB(192, 192, 192),
};

// The dark header: items on near black, light grey text, a grey divider
// at each item's right edge.
constexpr COLORREF dark_header_face = RGB(25, 25, 25);
constexpr COLORREF dark_header_text = RGB(222, 222, 222);
constexpr COLORREF dark_header_divider = RGB(80, 80, 80);

// Moves each side inwards, so the width and height shrink by twice the amount: 0,0,10,10 inset by
// 1 becomes 1,1,9,9.
void inset(RECT& r, int by) {
    r.left += by;
    r.top += by;
    r.right -= by;
    r.bottom -= by;
}

// Takes the rectangle by value because inset changes it. A normal or unknown state keeps the plain
// colours, and the defaulted state differs from normal only in its border.
void push_button(HDC dc, RECT r, int state, const part_colours& c) {
    COLORREF face = c.face;
    COLORREF border = c.border;
    switch (state) {
    case PBS_HOT:
        face = c.face_hot;
        border = c.border_hot;
        break;
    case PBS_PRESSED:
        face = c.face_pressed;
        border = c.border_pressed;
        break;
    case PBS_DISABLED:
        face = c.face_disabled;
        border = c.border_disabled;
        break;
    case PBS_DEFAULTED:
        border = c.border_hot;
        break;
    default:
        break;
    }
    frame(dc, r, border);
    // The face is filled one pixel inside the outline; filling all of r would paint over the
    // border just drawn.
    inset(r, 1);
    fill_rect(dc, r, face);
}

void check_box(HDC dc, const RECT& r, int state, bool radio, const part_colours& c) {
    // The checked states 5 to 8 repeat the unchecked states 1 to 4 in the same order.
    // CBS_CHECKEDHOT is 6, so it is checked with base 2, which is CBS_UNCHECKEDHOT. Radio buttons
    // can share this code because the RBS_ values are numbered the same way.
    const bool checked = state >= CBS_CHECKEDNORMAL;
    const int base = checked ? state - 4 : state;
    const bool disabled = base == CBS_UNCHECKEDDISABLED;
    COLORREF fill = c.box;
    COLORREF border = c.box_border;
    if (base == CBS_UNCHECKEDHOT) border = c.box_border_hot;
    if (base == CBS_UNCHECKEDPRESSED) fill = c.face_pressed;
    if (disabled) border = c.border_disabled;
    const COLORREF mark = disabled ? c.mark_disabled : c.mark;
    const RECT box = glyph_square(r);
    if (radio) {
        disc(dc, box, fill, border);
        if (checked) {
            // The dot is inset by 4/13 of the box on each side: a box 13 wide gives d = 4 and a
            // dot 5 wide, and one 26 wide gives d = 8 and a dot 10 wide.
            const int d = (box.right - box.left) * 4 / 13;
            disc(dc, RECT{box.left + d, box.top + d, box.right - d, box.bottom - d}, mark, mark);
        }
        return;
    }
    frame(dc, box, border);
    fill_rect(dc, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, fill);
    if (checked) check_mark(dc, box, mark);
}

// List and tree items: a tinted fill with a border when selected, a lighter
// fill when hot, nothing when normal.
void item(HDC dc, const RECT& r, int state, const part_colours& c) {
    // Tree items come through here as well, which works because the TREIS_ values equal the LISS_
    // values. Normal and disabled items fall to the default, leaving whatever background the
    // caller painted.
    switch (state) {
    case LISS_HOT:
        fill_rect(dc, r, c.item_hot);
        break;
    case LISS_SELECTED:
    case LISS_HOTSELECTED:
        // The fill covers the whole rectangle, so the border has to be drawn after it.
        fill_rect(dc, r, c.item_selected);
        frame(dc, r, c.item_selected_border);
        break;
    case LISS_SELECTEDNOTFOCUS:
        fill_rect(dc, r, c.item_inactive);
        break;
    default:
        break;
    }
}

// The expander: a small box with a minus when open, a plus when closed.
void glyph(HDC dc, const RECT& r, int state, const part_colours& c) {
    // The box is 9 pixels at 96 DPI and is centred in r whatever the size of r. In a 16 pixel cell
    // it starts (16 - 9) / 2 = 3 pixels in.
    const int side = MulDiv(9, screen_dpi(), 96);
    const int left = r.left + (r.right - r.left - side) / 2;
    const int top = r.top + (r.bottom - r.top - side) / 2;
    const RECT box{left, top, left + side, top + side};
    frame(dc, box, c.glyph);
    const int mid_y = top + side / 2;
    const int mid_x = left + side / 2;
    // The bar stops two pixels short of the box on both sides; with side 9 it is 5 pixels long and
    // lies on the middle row, top + 4.
    fill_rect(dc, RECT{left + 2, mid_y, left + side - 2, mid_y + 1}, c.glyph);
    // Only GLPS_CLOSED adds the upright bar that turns the minus into a plus; another state value
    // shows as open.
    if (state == GLPS_CLOSED) fill_rect(dc, RECT{mid_x, top + 2, mid_x + 1, top + side - 2}, c.glyph);
}

// The drop-down button: a button face with a small down-pointing triangle
// in the middle, dimmed when disabled.
void drop_down_button(HDC dc, RECT r, int state, const part_colours& c) {
    COLORREF face = c.face;
    COLORREF border = c.border;
    COLORREF arrow = c.glyph;
    switch (state) {
    case CBXSR_HOT:
        face = c.face_hot;
        border = c.border_hot;
        break;
    case CBXSR_PRESSED:
        face = c.face_pressed;
        border = c.border_pressed;
        break;
    case CBXSR_DISABLED:
        face = c.face_disabled;
        border = c.border_disabled;
        arrow = c.mark_disabled;
        break;
    default:
        break;
    }
    frame(dc, r, border);
    inset(r, 1);
    fill_rect(dc, r, face);
    // Number of rows in the triangle: 3 at 96 DPI, and at least 1 so the arrow does not vanish at
    // a very low DPI.
    const int half = std::max(1, MulDiv(3, screen_dpi(), 96));
    const int cx = (r.left + r.right) / 2;
    const int top = (r.top + r.bottom) / 2 - half / 2;
    // Each row is two pixels narrower than the one above. With half = 3 the rows run from cx - 2
    // to cx + 3, cx - 1 to cx + 2 and cx to cx + 1, so they are 5, 3 and 1 pixels wide.
    for (int row = 0; row < half; ++row)
        fill_rect(dc, RECT{cx - (half - 1 - row), top + row, cx + (half - row), top + row + 1}, arrow);
}

} // namespace

} // namespace ui::detail

namespace ui {

using namespace detail;

namespace {

// The classic look of the common controls' parts: system colours and
// 3-D edges. False for a part the class does not have.
bool common_control_part(theme_class cls, HDC dc, RECT r, int part, int state) {
    const auto fill = [&](const RECT& area, COLORREF colour) { fill_rect(dc, area, colour); };
    switch (cls) {
    case theme_class::tab:
        if (part == TABP_BODY) {
            fill(r, GetSysColor(COLOR_WINDOW));
        } else if (part == TABP_PANE) {
            // The interior starts two pixels in, leaving room for the two-line raised edge drawn
            // around it.
            fill(RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, GetSysColor(COLOR_WINDOW));
            DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        } else if (part == TABP_TABITEM) {
            fill(r, GetSysColor(COLOR_BTNFACE));
            // The bottom edge is left out so that the tab is open towards the pane below it.
            DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        } else {
            return false;
        }
        return true;
    case theme_class::trackbar:
        if (part == TKP_TRACK) {
            DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
        } else if (part == TKP_THUMB) {
            fill(r, GetSysColor(COLOR_BTNFACE));
            DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        } else {
            return false;
        }
        return true;
    case theme_class::progress:
        if (part == PP_BAR) {
            fill(r, GetSysColor(COLOR_BTNFACE));
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        } else if (part == PP_FILL) {
            // An error or paused bar gets its own colour; other states use the green of a normal
            // one.
            fill(r, state == PBFS_ERROR    ? RGB(0xDA, 0x26, 0x26)
                    : state == PBFS_PAUSED ? RGB(0xDA, 0xCB, 0x26)
                                           : RGB(0x06, 0xB0, 0x25));
        } else {
            return false;
        }
        return true;
    case theme_class::header:
        if (part == HP_HEADERITEM) {
            DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        } else if (part == HP_HEADERSORTARROW) {
            // A small triangle, pointing up or down, in the middle of r.
            const int cx = (r.left + r.right) / 2;
            const int cy = (r.top + r.bottom) / 2;
            for (int row = 0; row < 4; ++row) {
                // Row widths are 2 * half + 1. Pointing up, half runs 0, 1, 2, 3 and the rows are
                // 1, 3, 5 and 7 pixels wide; otherwise it runs 3 down to 0 and the widest row
                // comes first.
                const int half = state == HSAS_SORTEDUP ? row : 3 - row;
                fill(RECT{cx - half, cy - 2 + row, cx + half + 1, cy - 1 + row},
                     GetSysColor(COLOR_BTNSHADOW));
            }
        } else {
            return false;
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// Tries the entries from left to right and stops at the first class it knows, ignoring case. Each
// success adds a new entry to the table, even for a class that is already open, so each handle
// needs its own CloseThemeData.
HTHEME OpenThemeData(HWND hwnd, const char* class_list) {
    if (!class_list) return nullptr;
    bool is_dark = false;
    if (hwnd) {
        if (!IsWindow(hwnd)) return nullptr;
        auto it = t_window_themes.find(hwnd);
        if (it != t_window_themes.end()) {
            const window_theme& wt = it->second;
            // Both names must be present and empty. An empty sub-application name with a null
            // class list leaves styles on.
            if (wt.sub_app && wt.sub_app->empty() && wt.id_list && wt.id_list->empty()) return nullptr;
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // does not search the rest of the name.
            is_dark = wt.sub_app && ascii_lower(*wt.sub_app).rfind("darkmode_", 0) == 0;
        }
    }
    const std::string list = class_list;
    size_t start = 0;
    // For "Foo;Button" the first pass covers 0 to 3 and finds no class, then start becomes 4 and
    // the second pass covers 4 to 10. After the last entry, start is one past the size, which ends
    // the loop.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string name = ascii_lower(trim(list.substr(start, end - start)));
        // "Sub::CLASS" names a class of one sub-application.
        if (const size_t colons = name.find("::"); colons != std::string::npos) {
            // The prefix has to be tested before the next line cuts it off: "DarkMode_Foo::Button"
            // opens the button class in dark colours even when the window has no dark theme or
            // hwnd is null.
            if (name.rfind("darkmode_", 0) == 0) is_dark = true;
            name = name.substr(colons + 2);
        }
        std::optional<theme_class> cls;
        if (name == "button") cls = theme_class::button;
        if (name == "listview") cls = theme_class::listview;
        if (name == "treeview") cls = theme_class::treeview;
        if (name == "tab") cls = theme_class::tab;
        if (name == "trackbar") cls = theme_class::trackbar;
        if (name == "progress") cls = theme_class::progress;
        if (name == "header") cls = theme_class::header;
        if (name == "combobox") cls = theme_class::combobox;
        if (cls) {
            theme_table& t = themes();
            std::lock_guard<std::mutex> lock(t.mutex);
            const uintptr_t h = t.next++;
            t.themes.emplace(h, theme_data{*cls, is_dark});
            return reinterpret_cast<HTHEME>(h);
        }
        start = end + 1;
    }
    return nullptr;
}

// Closing the same handle twice, or closing null, finds nothing to erase and gives E_HANDLE.
HRESULT CloseThemeData(HTHEME theme) {
    theme_table& t = themes();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.themes.erase(reinterpret_cast<uintptr_t>(theme)) ? S_OK : E_HANDLE;
}

HRESULT SetWindowTheme(HWND hwnd, const char* sub_app_name, const char* id_list) {
    if (!hwnd || !IsWindow(hwnd)) return E_INVALIDARG;
    // Throws for another thread's window before anything changes.
    if (!detail::find(hwnd)) return E_INVALIDARG;
    // Creates the entry on first use. On later calls only the two names are replaced, so the title
    // bar flag kept in the same entry survives.
    window_theme& wt = t_window_themes[hwnd];
    wt.sub_app = sub_app_name ? std::optional<std::string>(sub_app_name) : std::nullopt;
    wt.id_list = id_list ? std::optional<std::string>(id_list) : std::nullopt;
    // The names are stored before the message goes out, so a handler that reopens its theme gets
    // the new one. The entry must not be touched after this call, because a handler may destroy
    // the window and so erase it.
    detail::send(hwnd, WM_THEMECHANGED, 0, 0);
    return S_OK;
}

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size) {
    if (!hwnd || !IsWindow(hwnd)) return E_HANDLE;
    // Throws for another thread's window before anything changes.
    const std::shared_ptr<detail::window> w = detail::find(hwnd);
    // Only a window without a parent is accepted. A value larger than a BOOL passes, but only its
    // first sizeof(BOOL) bytes are read.
    if (!w || w->parent || attribute != DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 || !value || size < sizeof(BOOL))
        return E_INVALIDARG;
    BOOL flag = FALSE;
    std::memcpy(&flag, value, sizeof flag);
    const bool dark = flag != FALSE;
    window_theme& wt = t_window_themes[hwnd];
    // A new entry starts as not dark, so a first call with FALSE does not reach the backend, nor
    // does repeating the current value. The flag is stored first, so dark_title_bar already gives
    // the new answer while the backend is being told.
    if (wt.dark_title_bar != dark) {
        wt.dark_title_bar = dark;
        detail::state().backend().title_bar_changed(hwnd, dark);
    }
    return S_OK;
}

bool detail::dark_title_bar(HWND hwnd) {
    const auto it = t_window_themes.find(hwnd);
    return it != t_window_themes.end() && it->second.dark_title_bar;
}

// The handle is checked before the other arguments, so a bad handle gives E_HANDLE even when the
// rectangle is null too. A part the class does not draw gives E_INVALIDARG.
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
    const std::optional<theme_data> t = find_theme(theme);
    if (!t) return E_HANDLE;
    if (!rect || !find_dc(dc)) return E_INVALIDARG;
    const part_colours& c = t->dark ? dark : light;
    const RECT r = *rect;
    // Declared outside the if so that the clip lasts until the function returns, whichever return
    // is taken; inside it, the scope would end before anything is drawn.
    std::optional<clip_scope> limited;
    if (clip) limited.emplace(dc, *clip);
    switch (t->cls) {
    case theme_class::button:
        if (part == BP_PUSHBUTTON)
            push_button(dc, r, state, c);
        else if (part == BP_CHECKBOX)
            check_box(dc, r, state, false, c);
        else if (part == BP_RADIOBUTTON)
            check_box(dc, r, state, true, c);
        else
            return E_INVALIDARG;
        return S_OK;
    case theme_class::listview:
        if (part != LVP_LISTITEM) return E_INVALIDARG;
        item(dc, r, state, c);
        return S_OK;
    case theme_class::treeview:
        if (part == TVP_TREEITEM)
            item(dc, r, state, c);
        else if (part == TVP_GLYPH)
            glyph(dc, r, state, c);
        else
            return E_INVALIDARG;
        return S_OK;
    case theme_class::header:
        // The dark item is a flat face with the divider painted over its last pixel column. The
        // sort arrow has no dark form here and goes on to common_control_part.
        if (t->dark && part == HP_HEADERITEM) {
            fill_rect(dc, r, dark_header_face);
            fill_rect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark_header_divider);
            return S_OK;
        }
        return common_control_part(t->cls, dc, r, part, state) ? S_OK : E_INVALIDARG;
    case theme_class::tab:
    case theme_class::trackbar:
    case theme_class::progress:
        return common_control_part(t->cls, dc, r, part, state) ? S_OK : E_INVALIDARG;
    case theme_class::combobox:
        if (part != CP_DROPDOWNBUTTONRIGHT) return E_INVALIDARG;
        drop_down_button(dc, r, state, c);
        return S_OK;
    }
    return E_INVALIDARG;
}

// Answers only for the header item; on failure *colour is left as it was. The dark fill is the
// constant DrawThemeBackground paints with, so the two stay in step.
HRESULT GetThemeColor(HTHEME theme, int part, int, int property, COLORREF* colour) {
    const std::optional<theme_data> t = find_theme(theme);
    if (!t) return E_HANDLE;
    if (!colour || t->cls != theme_class::header || part != HP_HEADERITEM) return E_INVALIDARG;
    if (property == TMT_FILLCOLOR)
        *colour = t->dark ? dark_header_face : GetSysColor(COLOR_BTNFACE);
    else if (property == TMT_TEXTCOLOR)
        *colour = t->dark ? dark_header_text : GetSysColor(COLOR_BTNTEXT);
    else
        return E_INVALIDARG;
    return S_OK;
}

// This list has to match the parts DrawThemeBackground accepts, so a part added to one must be
// added to the other. A null or closed handle counts as defining nothing.
BOOL IsThemePartDefined(HTHEME theme, int part, int) {
    const std::optional<theme_data> t = find_theme(theme);
    if (!t) return FALSE;
    switch (t->cls) {
    case theme_class::button:
        return part == BP_PUSHBUTTON || part == BP_RADIOBUTTON || part == BP_CHECKBOX;
    case theme_class::listview:
        return part == LVP_LISTITEM;
    case theme_class::treeview:
        return part == TVP_TREEITEM || part == TVP_GLYPH;
    case theme_class::tab:
        return part == TABP_TABITEM || part == TABP_PANE || part == TABP_BODY;
    case theme_class::trackbar:
        return part == TKP_TRACK || part == TKP_THUMB;
    case theme_class::progress:
        return part == PP_BAR || part == PP_FILL;
    case theme_class::header:
        return part == HP_HEADERITEM || part == HP_HEADERSORTARROW;
    case theme_class::combobox:
        return part == CP_DROPDOWNBUTTONRIGHT;
    }
    return FALSE;
}

HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int, const RECT*, THEMESIZE, SIZE* size) {
    const std::optional<theme_data> t = find_theme(theme);
    if (!t) return E_HANDLE;
    if (!size) return E_INVALIDARG;
    // A null or unknown DC is not an error here; the screen's DPI is used instead.
    const int dpi = dc && find_dc(dc) ? GetDeviceCaps(dc, LOGPIXELSX) : screen_dpi();
    int side = 0;
    // Sizes are for 96 DPI and scaled below: at 192 DPI, 13 becomes 26 and 16 becomes 32. The 16
    // is the cell of a tree glyph, while glyph() draws a smaller box in the middle of it.
    if (t->cls == theme_class::button && (part == BP_CHECKBOX || part == BP_RADIOBUTTON)) side = 13;
    if (t->cls == theme_class::treeview && part == TVP_GLYPH) side = 16;
    // Zero means that the part has no size of its own, so the caller has to choose one.
    if (!side) return E_NOTIMPL;
    side = MulDiv(side, dpi, 96);
    *size = SIZE{side, side};
    return S_OK;
}

namespace {
// What a wheel notch scrolls: the desktop's usual three lines and characters.
std::atomic<UINT> g_wheel_lines{3};
std::atomic<UINT> g_wheel_chars{3};
} // namespace

// The pointer leads into the map entry, so it also dies with the window, when window_gone erases
// that entry.
const char* detail::window_theme_name(HWND hwnd) {
    const auto it = t_window_themes.find(hwnd);
    if (it == t_window_themes.end() || !it->second.sub_app) return nullptr;
    return it->second.sub_app->c_str();
}

// The two values are stored one after the other, each atomically, so a reader on another thread
// may briefly see the new line count with the old character count.
void detail::set_wheel_scroll(UINT lines, UINT chars) {
    g_wheel_lines = lines;
    g_wheel_chars = chars;
}

BOOL SystemParametersInfo(UINT action, UINT, void* data, UINT) {
    if (!data) return FALSE;
    if (action == SPI_GETWHEELSCROLLLINES || action == SPI_GETWHEELSCROLLCHARS) {
        *static_cast<UINT*>(data) =
            action == SPI_GETWHEELSCROLLLINES ? g_wheel_lines.load() : g_wheel_chars.load();
        return TRUE;
    }
    if (action == SPI_GETICONTITLELOGFONT)
        return GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONT), data) == sizeof(LOGFONT) ? TRUE
                                                                                                     : FALSE;
    if (action != SPI_GETHIGHCONTRAST) return FALSE;
    auto* hc = static_cast<HIGHCONTRAST*>(data);
    // The caller must have set cbSize; a HIGHCONTRAST made with its default initialisers has it
    // already. On a mismatch nothing is written.
    if (hc->cbSize != sizeof(HIGHCONTRAST)) return FALSE;
    // With no flags set, HCF_HIGHCONTRASTON is clear, which callers read as high contrast being
    // off.
    hc->dwFlags = 0;
    hc->lpszDefaultScheme = nullptr;
    return TRUE;
}

} // namespace ui
