// The shared helpers of win32_utils.h.
#include "uilib/win32_utils.h"

#include <cmath>
#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "platform/system/os_description.h"
#include "platform/system/sleep_inhibitor.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/text.h"

using namespace ui;

// The code is read when this runs, so call it straight after the failing function; another API
// call in between may replace the thread's last error.
void raise_last_win32_error() {
    throw exception_win32(static_cast<int>(GetLastError()));
}

// Ownership of `owner` leaves the caller on both paths: the dialog procedure has it on success,
// `discard` takes it on failure. The caller must not free it after either a return or a throw.
HWND dialog_create_owned(HINSTANCE module, int id, HWND parent, DLGPROC proc, void* owner, void (*discard)(void*)) {
    HWND hwnd = CreateDialogParam(module, id, parent, proc, reinterpret_cast<LPARAM>(owner));
    if (!hwnd) {
        discard(owner);
        raise_last_win32_error();
    }
    return hwnd;
}

void dialog_finish(HWND dialog, std::function<void(int)>& done, int code) {
    EnableWindow(dialog, FALSE);
    // The callable now lives in a local, so it stays valid during its own call even if the
    // callback resets or destroys the std::function that `done` refers to.
    auto callback = std::move(done);
    // An empty callback is skipped, but the window is still destroyed.
    if (callback) callback(code);
    DestroyWindow(dialog);
}

// ---- power_request ----

power_request::power_request(const char* reason)
    : m_inhibitor(std::make_unique<platform::sleep_inhibitor>(reason ? reason : "")) {}

// Defined here because the header only forward-declares sleep_inhibitor, and unique_ptr needs the
// complete type to delete it.
power_request::~power_request() = default;

void power_request::set(bool on) {
    if (on == m_on) return;
    // Records the state asked for, not whether the inhibitor was obtained, so is_on() reports the
    // last request. As m_on starts false, a first set(false) does nothing.
    m_on = on;
    m_inhibitor->set(on);
}

// ---- metrics ----

int dpi_x_of_window(HWND window) {
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return dpi;
}

int dpi_y_of_screen() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

SIZE dpi_of_window(HWND window) {
    HDC dc = GetDC(window);
    const SIZE dpi{GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
    ReleaseDC(window, dc);
    return dpi;
}

int font_height_pixels(HFONT font) {
    // A temporary memory DC is enough to measure the font, so no window is needed.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC tm;
    int height = 1;
    if (GetTextMetrics(dc, &tm)) {
        // tmHeight is in logical units. Converting two points and subtracting them cancels any
        // origin offset, leaving the pure height in device pixels.
        POINT pts[2] = {{0, tm.tmHeight}, {0, 0}};
        LPtoDP(dc, pts, 2);
        height = std::max(1, static_cast<int>(pts[0].y - pts[1].y));
    }
    // The font belongs to the caller and must be out of the DC before the DC is deleted.
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
    return height;
}

namespace {

// Read once and kept while both are non-zero; plain variables, written with
// the same values by any thread that reads them.
int g_drag_width = 0;
int g_drag_height = 0;

} // namespace

SIZE drag_threshold_of(int width, int height, SIZE dpi) {
    // MulDiv rounds to the nearest integer: a width of 4 gives 4 at 96 dpi, 5 at 120 and 6 at 144.
    // The clamp comes before the scaling, so a width of 0 at 192 dpi gives 2.
    return SIZE{MulDiv(std::max(1, width), dpi.cx, 96), MulDiv(std::max(1, height), dpi.cy, 96)};
}

SIZE drag_threshold(SIZE dpi) {
    // The cache holds unscaled metrics, so windows with different dpi can share it. Both values
    // are at least 1 after the first read, so later changes of the system metrics are not picked
    // up.
    if (g_drag_width == 0 || g_drag_height == 0) {
        g_drag_width = std::max(1, GetSystemMetrics(SM_CXDRAG));
        g_drag_height = std::max(1, GetSystemMetrics(SM_CYDRAG));
    }
    return drag_threshold_of(g_drag_width, g_drag_height, dpi);
}

// ---- fonts ----

long scaled_font_height(long height, double factor) {
    // The sign survives, which matters because a negative LOGFONT height means character height
    // and a positive one cell height: -11 × 1.3 = -14.3 gives -14.
    const long scaled = std::lround(static_cast<double>(height) * factor);
    // A height of 0 would ask the font mapper for its default size, so a tiny font must not round
    // down to it: 1 × 0.3 gives 1, not 0.
    if (scaled != 0) return scaled;
    return height < 0 ? -1 : height > 0 ? 1 : 0;
}

namespace {

HFONT scaled_font(HFONT font, double factor, bool bold) {
    LOGFONT lf;
    // GetObject returns the number of bytes it filled in; any size other than a full LOGFONT means
    // the handle is not a usable font.
    if (!font || GetObject(font, sizeof lf, &lf) != sizeof lf) return nullptr;
    lf.lfHeight = static_cast<LONG>(scaled_font_height(lf.lfHeight, factor));
    if (bold) lf.lfWeight = FW_BOLD;
    return CreateFontIndirect(&lf);
}

} // namespace

HFONT font_scale_copy(HFONT font, double factor) {
    return scaled_font(font, factor, false);
}

HFONT font_scale_bold(HFONT font, double factor) {
    return scaled_font(font, factor, true);
}

HFONT ui_font_enlarged(HWND window) {
    // WM_GETFONT answers null for a control that uses the system font, and the result is then null
    // too.
    return font_scale_bold(reinterpret_cast<HFONT>(SendMessage(window, WM_GETFONT, 0, 0)), 1.3);
}

// ---- controls ----

void header_set_sort_indicator(HWND header, int column, bool ascending) {
    const int count = static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        HDITEM item;
        item.mask = HDI_FORMAT;
        if (!SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
            continue;
        // Only the two arrow bits are cleared, so alignment and other format flags of the column
        // survive the write.
        int fmt = item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == column) fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
        if (fmt == item.fmt) continue;
        item.fmt = fmt;
        SendMessage(header, HDM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

void menu_item_set_default(HMENU menu, UINT command) {
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    if (!GetMenuItemInfo(menu, command, FALSE, &info)) return;
    // The state is read first and written back with one bit added, so that checked or greyed flags
    // are kept.
    info.fState |= MFS_DEFAULT;
    SetMenuItemInfo(menu, command, FALSE, &info);
}

int listview_insert_item(HWND list, int index, const char* text) {
    if (index < 0) index = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    // pszText is not const, so the text goes through a local copy; it only has to live until
    // SendMessage returns.
    std::string copy = text ? text : "";
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = copy.data();
    item.lParam = 0;
    return static_cast<int>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
}

int listview_insert_column(HWND list, int index, const char* title, int width_dlu) {
    // With left at 0, the mapped right edge is the width itself.
    RECT r{0, 0, width_dlu, 0};
    const int width = MapDialogRect(GetParent(list), &r) ? r.right : width_dlu;
    std::string copy = title ? title : "";
    LVCOLUMN column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = copy.data();
    return static_cast<int>(
        SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
}

bool listview_set_item_text(HWND list, int item, int sub_item, const char* text) {
    std::string copy = text ? text : "";
    LVITEM it;
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.iSubItem = sub_item;
    it.pszText = copy.data();
    return SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&it)) != 0;
}

LRESULT erase_with_parent_background(HWND child, HWND parent, HDC dc) {
    dc_state_scope saved(dc);
    RECT client;
    GetClientRect(child, &client);
    // The clip must be set before the origin moves: IntersectClipRect takes logical coordinates,
    // and the child's client rectangle matches them only until then.
    IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
    // The child's top left in the parent's client coordinates.
    POINT at{0, 0};
    ClientToScreen(child, &at);
    ScreenToClient(parent, &at);
    POINT old;
    // For a child at (10, 20) in its parent, the parent's logical point (10, 20) now lands on the
    // child's top left pixel, so patterns and gradients line up across both.
    OffsetWindowOrgEx(dc, at.x, at.y, &old);
    const LRESULT answer = SendMessage(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    OffsetWindowOrgEx(dc, -at.x, -at.y, nullptr);
    return answer;
}

LRESULT parent_background_subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR parent) {
    if (msg == WM_ERASEBKGND)
        return erase_with_parent_background(hwnd, reinterpret_cast<HWND>(parent),
                                            reinterpret_cast<HDC>(wparam));
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

namespace {

bool is_delimiter(char c) {
    return c == ' ' || c == ',' || c == '.' || c == ':' || c == ';';
}

bool is_control(char c) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // count as control characters.
    return static_cast<unsigned char>(c) < 32;
}

} // namespace

void edit_delete_word(HWND edit, bool forward) {
    if (GetWindowLongPtr(edit, GWL_STYLE) & ES_READONLY) return;
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start != end) return;
    const std::string text = get_window_text(edit);
    // Positions are byte offsets; every delimiter and control character is
    // one ASCII byte, and the bytes of other characters count as word bytes.
    size_t caret = std::min<size_t>(start, text.size());
    size_t from = caret, to = caret;
    if (forward) {
        // A run of control characters, such as a line break, is deleted on its own: with the caret
        // after "a" in "a\r\nb", the result is "ab".
        if (to < text.size() && is_control(text[to])) {
            while (to < text.size() && is_control(text[to]))
                ++to;
        } else {
            // Delimiters next to the caret go together with the word behind them: "foo, bar" with
            // the caret after "foo" becomes "foo".
            while (to < text.size() && is_delimiter(text[to]))
                ++to;
            while (to < text.size() && !is_delimiter(text[to]) && !is_control(text[to]))
                ++to;
        }
    } else {
        if (from > 0 && is_control(text[from - 1])) {
            while (from > 0 && is_control(text[from - 1]))
                --from;
        } else {
            // The mirror image: at the end of "foo bar" this leaves "foo ", and a second call
            // removes the space and "foo" together.
            while (from > 0 && is_delimiter(text[from - 1]))
                --from;
            while (from > 0 && !is_delimiter(text[from - 1]) && !is_control(text[from - 1]))
                --from;
        }
    }
    // At the start or end of the text there may be nothing to delete; returning here avoids an
    // empty replacement.
    if (from == to) return;
    SendMessage(edit, EM_SETSEL, from, static_cast<LPARAM>(to));
    SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(""));
}

// ---- system ----

bool wine_detect() {
    return false;
}

uint32_t win10_build_number() {
    return 0xFFFFFFFFu;
}

std::string& system_description_text() {
    static std::string text;
    return text;
}

void os_description() {
    // Appends, so text already present stays in front and a second call adds the description
    // again.
    system_description_text() += platform::describe_this_os();
}

// ---- command line ----

void cmdline_split(const char* text, std::vector<std::string>& out) {
    out.clear();
    if (!text || !*text) return;
    const char* p = text;
    for (;;) {
        std::string token;
        while (*p && *p != ' ') {
            // A quote may open inside a token and does not end it: `app "a b"c /x` gives `app`, `a
            // bc` and `/x`. An unclosed quote runs to the end of the text, and `""` gives an empty
            // token.
            if (*p == '"') {
                ++p;
                while (*p && *p != '"')
                    token += *p++;
                if (*p == '"') ++p;
            } else {
                token += *p++;
            }
        }
        // Stored before the spaces are skipped, which is why a leading space yields an empty first
        // token.
        out.push_back(std::move(token));
        while (*p == ' ')
            ++p;
        if (!*p) return;
    }
}

int cmdline_find_switch(const std::vector<std::string>& args, const char* name) {
    if (args.size() < 2 || !name) return -1;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The whole rest of the argument must match, case included: the name "x" finds "/x" but
        // neither "/X" nor "/x:1".
        if (!a.empty() && a[0] == '/' && a.compare(1, std::string::npos, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool cmdline_has_switch(const std::vector<std::string>& args, const char* name) {
    return cmdline_find_switch(args, name) >= 0;
}

// ---- auto-completion ----

HRESULT auto_complete_attach(HWND edit, IEnumString* source, DWORD options) {
    com_ptr<IAutoComplete2> complete;
    HRESULT hr = create_auto_complete(complete.put());
    if (FAILED(hr)) return hr;
    hr = complete->Init(edit, source, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    hr = complete->SetOptions(options);
    // Folds other success codes into S_OK, so callers may compare with S_OK directly.
    return FAILED(hr) ? hr : S_OK;
}

auto_complete_strings* auto_complete_strings_from_list(const std::vector<std::string>& list) {
    auto_complete_strings* source = auto_complete_strings::create();
    for (const std::string& s : list)
        source->add(s.data(), s.size());
    return source;
}

namespace zcl {

void set_window_text_utf8(ui::HWND window, const char* text) {
    ui::SetWindowText(window, text ? text : "");
}

std::string string_from_window_text(ui::HWND window) {
    return window ? ui::get_window_text(window) : std::string();
}

int dialog_units_to_pixels(ui::HWND dialog, int units) {
    ui::RECT rect{0, 0, units, 0};
    // Unlike listview_insert_column, a failed mapping gives 0 here, not the units unchanged.
    return ui::MapDialogRect(dialog, &rect) ? rect.right : 0;
}

unsigned key_modifiers() {
    // The high bit of GetKeyState means the key is down; the low bit is only the toggle state.
    // Ctrl and Shift together give 2 | 4 = 6.
    auto held = [](ui::UINT vk) { return (ui::GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; };
    unsigned mask = 0;
    if (held(ui::VK_MENU)) mask |= 1;
    if (held(ui::VK_CONTROL)) mask |= 2;
    if (held(ui::VK_SHIFT)) mask |= 4;
    if (held(ui::VK_LWIN) || held(ui::VK_RWIN)) mask |= 8;
    return mask;
}

void activate_parent_if_active(ui::HWND window) {
    if (!window) return;
    // Climbs from the active window towards the top; if `window` is not met on the way, the
    // activation stays as it is.
    for (ui::HWND at = ui::GetActiveWindow(); at;) {
        if (at == window) {
            ui::HWND parent = ui::GetParent(window);
            if (!parent) parent = ui::GetWindow(window, ui::GW_OWNER);
            if (parent) ui::SetActiveWindow(parent);
            return;
        }
        ui::HWND up = ui::GetParent(at);
        at = up ? up : ui::GetWindow(at, ui::GW_OWNER);
    }
}

} // namespace zcl
