/*
 * Makes a report list view into a cookie table that is edited in place. m_cookies owns the
 * records, and in an attached list row i shows m_cookies[i]; each row's lParam holds the address
 * of its record, which stays the same when sorting moves the pointers. Attach must come first for
 * anything visible: it subclasses the window, whose shortcut keys, double clicks and menu choices
 * reach command() as WM_COMMAND ids. EditCell opens an editor whose end callback runs end_edit,
 * and that passes the new value to ReplaceCookie for the selected rows. The parent learns of
 * changes by CLN_CHANGED.
 */
#include "plugins/video/inet/ui/cookie_list_ctrl.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/common/date_time_picker.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/ui_update.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/inet/ui/inplace_ctrl.h"
#include "sdk/service/exceptions.h"

namespace inet {

namespace {

// Names the subclass together with proc, so setting and removing it must use the same number.
constexpr ui::UINT_PTR kSubclass = 0x434C5354;

// Decides how a column is shown, compared and edited; the switches over it below belong together
// when a kind is added.
enum class Kind { text, yes_no, date };

struct ColumnInfo {
    int text_id; // 0: a fixed text
    const char* english;
    Kind kind;
};
// The index is the column number used by text_field, bool_field, the sort setting and the edit
// commands. Moving an entry means changing those functions as well.
constexpr ColumnInfo kColumns[kCookieColumns] = {
    {12151, "Domain", Kind::text}, {12152, "Subdomains", Kind::yes_no}, {12153, "Path", Kind::text},
    {12154, "Name", Kind::text},   {12155, "Expires", Kind::date},      {12156, "Value", Kind::text},
    {0, "Secure", Kind::yes_no},   {0, "HttpOnly", Kind::yes_no},
};

std::string header_text(int column) {
    const ColumnInfo& c = kColumns[column];
    return c.text_id ? util::Tr(c.text_id, c.english) : std::string(c.english);
}

std::string yes() {
    return util::Tr(12133, "yes");
}
std::string no() {
    return util::Tr(12134, "no");
}

// Meant for the text columns 0, 2, 3 and 5. Any other index also ends at value, so callers look at
// the column's kind first.
const std::string& text_field(const Cookie& c, int column) {
    switch (column) {
    case 0:
        return c.domain;
    case 2:
        return c.path;
    case 3:
        return c.name;
    default:
        return c.value;
    }
}
// The cast only takes back the const added in this line; c itself is writable.
std::string& text_field(Cookie& c, int column) {
    return const_cast<std::string&>(text_field(static_cast<const Cookie&>(c), column));
}
// Meant for the yes/no columns 1, 6 and 7; any other index reads httpOnly.
bool bool_field(const Cookie& c, int column) {
    return column == 1 ? c.subdomains : column == 6 ? c.secure : c.httpOnly;
}
void set_bool_field(Cookie& c, int column, bool v) {
    (column == 1 ? c.subdomains : column == 6 ? c.secure : c.httpOnly) = v;
}

std::string cell_text(const Cookie& c, int column) {
    switch (kColumns[column].kind) {
    case Kind::text:
        return text_field(c, column);
    case Kind::yes_no:
        return bool_field(c, column) ? yes() : no();
    case Kind::date:
        return ExpiresText(c.expires);
    }
    return {};
}

// Upper-cased through the C locale's table, ASCII letters only, so the
// order does not follow the user's collation.
int compare_text(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto up = [](char ch) {
            // Without the unsigned step, bytes from 0x80 up would be negative on platforms with a
            // signed char. As it is, they sort after ASCII.
            const auto u = static_cast<unsigned char>(ch);
            return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u;
        };
        const unsigned x = up(a[i]), y = up(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text begins the other, the shorter comes first: "ab" before "ABC". Texts that
    // differ only in ASCII case compare equal.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int compare_column(const Cookie& a, const Cookie& b, int column) {
    switch (kColumns[column].kind) {
    case Kind::text:
        return compare_text(text_field(a, column), text_field(b, column));
    case Kind::yes_no:
        // "no" comes before "yes": 0 - 1 = -1.
        return static_cast<int>(bool_field(a, column)) - static_cast<int>(bool_field(b, column));
    case Kind::date:
        // Compared and not subtracted, since a 64-bit difference need not fit the int result.
        return a.expires == b.expires ? 0 : a.expires < b.expires ? -1 : 1;
    }
    return 0;
}

// Local time of an expiry; false when it has none.
bool local_time(int64_t expires, std::tm& out) {
    // Matters where time_t is narrower than 64 bits, as the cast below would then cut the value.
    // Otherwise only localtime_r can refuse it, for a year that does not fit.
    if (expires < static_cast<int64_t>(std::numeric_limits<time_t>::min()) ||
        expires > static_cast<int64_t>(std::numeric_limits<time_t>::max()))
        return false;
    const auto t = static_cast<time_t>(expires);
    return ::localtime_r(&t, &out) != nullptr;
}

ui::LVITEM item_with(ui::UINT mask, int row) {
    ui::LVITEM item;
    item.mask = mask;
    item.iItem = row;
    return item;
}

void notify_parent(ui::HWND list, ui::UINT code) {
    ui::NMHDR header;
    header.hwndFrom = list;
    header.idFrom = static_cast<ui::UINT_PTR>(ui::GetDlgCtrlID(list));
    header.code = code;
    // Sent and not posted: header is on the stack, and the parent has handled the change when this
    // returns.
    ui::SendMessage(ui::GetParent(list), ui::WM_NOTIFY, header.idFrom, reinterpret_cast<ui::LPARAM>(&header));
}

int text_width(ui::HWND window, const std::string& text) {
    ui::HDC dc = ui::GetDC(window);
    if (!dc) return 0;
    // A device context does not start with the window's font, so without this the width would be
    // measured in another one. The old font goes back before the release.
    auto font = reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(window, ui::WM_GETFONT, 0, 0));
    ui::HGDIOBJ old = font ? ui::SelectObject(dc, font) : nullptr;
    ui::SIZE size{};
    ui::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) ui::SelectObject(dc, old);
    ui::ReleaseDC(window, dc);
    return size.cx;
}

ui::HACCEL make_accelerators() {
    std::vector<ui::ACCEL> keys;
    keys.push_back({ui::FVIRTKEY, static_cast<ui::WORD>(ui::VK_DELETE), kRemoveSelected});
    keys.push_back({static_cast<ui::BYTE>(ui::FVIRTKEY | ui::FCONTROL), 'A', kSelectAll});
    // Ctrl+1 edits column 0 and so on: i = 2 gives Ctrl+3 for "Path". The digits suffice for nine
    // columns.
    for (int i = 0; i < kCookieColumns; ++i)
        keys.push_back({static_cast<ui::BYTE>(ui::FVIRTKEY | ui::FCONTROL), static_cast<ui::WORD>('1' + i),
                        static_cast<ui::WORD>(kEditCellFirst + i)});
    return ui::CreateAcceleratorTable(keys.data(), static_cast<int>(keys.size()));
}

} // namespace

// An expiry of 0 is shown as the digit itself and not as a date. "?" stands for a time the system
// cannot convert or format; EditCell refuses to open a date that cannot be converted.
std::string ExpiresText(int64_t expires) {
    if (expires == 0) return "0";
    std::tm tm{};
    if (!local_time(expires, tm)) return "?";
    char text[128];
    const size_t n = std::strftime(text, sizeof text, "%x %X", &tm);
    return n ? std::string(text, n) : "?";
}

CookieListCtrl::CookieListCtrl()
    : m_accel(make_accelerators()), m_token(std::make_shared<CookieListCtrl*>(this)) {
    // The menus of every cookie list show these keys beside their commands.
    static const bool shortcuts_known = [this] {
        // Runs for the first list only. That is enough, as make_accelerators builds the same table
        // for each list.
        TheUiUpdate().LoadShortcutTexts(m_accel);
        return true;
    }();
    (void)shortcuts_known;
}

// An in-place editor may end later than this object; its callback then finds the token empty or
// null and does nothing. The subclass has to go as well, because it holds a raw pointer to this
// object.
CookieListCtrl::~CookieListCtrl() {
    *m_token = nullptr;
    if (m_list && ui::IsWindow(m_list)) ui::RemoveWindowSubclass(m_list, &proc, kSubclass);
    if (m_accel) ui::DestroyAcceleratorTable(m_accel);
}

// Returns false for a second list, a handle that is no window, or a failed subclassing; m_list is
// then unchanged.
bool CookieListCtrl::Attach(ui::HWND list) {
    if (m_list || !ui::IsWindow(list)) return false;
    if (!ui::SetWindowSubclass(list, &proc, kSubclass, reinterpret_cast<ui::DWORD_PTR>(this))) return false;
    m_list = list;
    // Stops the user from dragging column borders, as the widths are worked out in size_columns.
    if (ui::HWND header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0)))
        ui::SetWindowLongPtr(header, ui::GWL_STYLE,
                             ui::GetWindowLongPtr(header, ui::GWL_STYLE) | ui::HDS_NOSIZING);
    ui::SendMessage(list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                    ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_LABELTIP | ui::LVS_EX_FULLROWSELECT);
    for (int i = 0; i < kCookieColumns; ++i) {
        std::string text = header_text(i);
        ui::LVCOLUMN column;
        column.mask = ui::LVCF_FMT | ui::LVCF_TEXT | ui::LVCF_WIDTH | ui::LVCF_SUBITEM;
        column.fmt = ui::LVCFMT_LEFT;
        column.pszText = text.data();
        column.iSubItem = i;
        column.cx = text_width(list, text) + 15;
        ui::SendMessage(list, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(i),
                        reinterpret_cast<ui::LPARAM>(&column));
    }
    // The fractions add up to 1, so these four columns share all the width the others leave. Until
    // a column is entered here it is fitted to its content like the rest; the last pass sets the
    // final widths.
    for (const auto& [column, fraction] : {std::pair{3, 0.25}, {0, 0.15}, {2, 0.15}, {5, 0.45}}) {
        m_proportional.emplace_back(column, fraction);
        size_columns(true);
    }
    m_annotator.Add(list, acc::TextAnnotation{0, util::Tr(12135, "Cookies")});
    m_annotator.Apply();
    TheUiUpdate().AttachWindow(list);
    return true;
}

// The columns outside m_proportional take what they need, if fit_others is set, and the others
// divide the rest. With a client width of 800 and 300 used by the fitted columns, 500 remain: Name
// gets 125, Domain and Path 75 each, and Value 225.
void CookieListCtrl::size_columns(bool fit_others) {
    if (!m_list) return;
    const auto proportional = [&](int column) {
        return std::any_of(m_proportional.begin(), m_proportional.end(),
                           [column](const auto& p) { return p.first == column; });
    };
    // Redrawing is off while the widths change one by one, and the whole list is invalidated at
    // the end.
    ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::FALSE, 0);
    if (fit_others) {
        // A last column of its own, so that fitting the last real one does
        // not stretch it to the list's edge.
        ui::LVCOLUMN spare;
        spare.mask = ui::LVCF_WIDTH;
        ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, kCookieColumns, reinterpret_cast<ui::LPARAM>(&spare));
        for (int i = 0; i < kCookieColumns; ++i) {
            // A column of width 0 is passed over, since fitting would make it visible again.
            if (proportional(i) || ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, i, 0) == 0) continue;
            ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, i, ui::LVSCW_AUTOSIZE_USEHEADER);
        }
        ui::SendMessage(m_list, ui::LVM_DELETECOLUMN, kCookieColumns, 0);
    }
    ui::RECT client{};
    ui::GetClientRect(m_list, &client);
    int free_width = client.right - client.left;
    for (int i = 0; i < kCookieColumns; ++i)
        if (!proportional(i))
            free_width -= static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, i, 0));
    // In a narrow window the fitted columns alone may be wider than the client area; the
    // proportional ones then get 0 and not a negative width.
    free_width = std::max(free_width, 0);
    for (const auto& [column, fraction] : m_proportional)
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, column,
                        static_cast<ui::LPARAM>(free_width * fraction));
    ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::TRUE, 0);
    ui::InvalidateRect(m_list, nullptr, ui::TRUE);
}

void CookieListCtrl::changed() {
    if (m_list) notify_parent(m_list, CLN_CHANGED);
}

// Writes the lParam as well as the texts, because after a sort the same row shows another record.
// The text buffer is local and has to last only for the SendMessage call.
void CookieListCtrl::fill_row(int row) {
    const Cookie& c = *m_cookies[static_cast<size_t>(row)];
    ui::LVITEM data = item_with(ui::LVIF_PARAM, row);
    data.lParam = reinterpret_cast<ui::LPARAM>(&c);
    ui::SendMessage(m_list, ui::LVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&data));
    for (int i = 0; i < kCookieColumns; ++i) {
        std::string text = cell_text(c, i);
        ui::LVITEM cell = item_with(ui::LVIF_TEXT, row);
        cell.iSubItem = i;
        cell.pszText = text.data();
        ui::SendMessage(m_list, ui::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&cell));
    }
}

// The record must already stand at this index in m_cookies. Callers add rows in rising order, so
// the new row lands at the end under the same number.
void CookieListCtrl::insert_row(int row) {
    ui::LVITEM item = item_with(ui::LVIF_TEXT | ui::LVIF_PARAM, row);
    char empty[1] = {};
    item.pszText = empty;
    item.lParam = reinterpret_cast<ui::LPARAM>(m_cookies[static_cast<size_t>(row)].get());
    ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    fill_row(row);
}

// Searches by address and not by content, so two equal cookies are told apart. The cost grows with
// the list; -1 means that the record is gone.
int CookieListCtrl::row_of(const Cookie* record) const {
    for (size_t i = 0; i < m_cookies.size(); ++i)
        if (m_cookies[i].get() == record) return static_cast<int>(i);
    return -1;
}

int CookieListCtrl::focused_row() const {
    if (!m_list) return -1;
    return static_cast<int>(
        ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED));
}

// Each call goes on after the row found last, and -1 starts at the top. The result is therefore in
// rising order, which RemoveSelected relies on.
std::vector<int> CookieListCtrl::selected_rows() const {
    std::vector<int> rows;
    if (!m_list) return rows;
    for (int row = -1;
         (row = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row),
                                                 ui::LVNI_SELECTED))) >= 0;)
        rows.push_back(row);
    return rows;
}

// Adds the row to the selection and does not clear the other rows.
void CookieListCtrl::focus_row(int row) {
    ui::LVITEM state = item_with(ui::LVIF_STATE, row);
    state.state = state.stateMask = ui::LVIS_FOCUSED | ui::LVIS_SELECTED;
    ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row),
                    reinterpret_cast<ui::LPARAM>(&state));
    ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(row), ui::FALSE);
}

void CookieListCtrl::SetCookies(std::vector<Cookie> cookies) {
    const int top = m_list ? static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETTOPINDEX, 0, 0)) : 0;
    const int focus = focused_row();
    // A copy and not a pointer, because the old records are destroyed before the row is looked for
    // again.
    std::optional<Cookie> remembered;
    if (focus >= 0 && focus < size()) remembered = *m_cookies[static_cast<size_t>(focus)];
    if (m_list) {
        ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::FALSE, 0);
        // The rows go before the records, so no row keeps the address of a destroyed one.
        ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
    }
    m_cookies.clear();
    m_cookies.reserve(cookies.size());
    for (Cookie& c : cookies)
        m_cookies.push_back(std::make_unique<Cookie>(std::move(c)));
    // Sorted before the rows are made: each row is filled once.
    sort_records();
    if (m_list) {
        for (int i = 0; i < size(); ++i)
            insert_row(i);
        // Brings the former top row back into view as far as the new list reaches: top 40 with 10
        // cookies becomes row 9.
        if (size() > 0) ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, std::min(top, size() - 1), ui::FALSE);
        // Found again by content; of several equal cookies the first one gets the focus.
        if (remembered)
            for (int i = 0; i < size(); ++i)
                if (CookiesEqual(*m_cookies[static_cast<size_t>(i)], *remembered)) {
                    focus_row(i);
                    break;
                }
        size_columns(true);
        ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::TRUE, 0);
        ui::InvalidateRect(m_list, nullptr, ui::TRUE);
    }
    changed();
}

// Cookies are appended without a search for equal ones, so duplicates stay. An empty input returns
// early and sends no CLN_CHANGED.
void CookieListCtrl::AddCookies(const std::vector<Cookie>& cookies) {
    if (cookies.empty()) return;
    const int focus = focused_row();
    // A pointer is enough here: push_back may move the unique_ptrs, but the records stay where
    // they are.
    const Cookie* remembered =
        focus >= 0 && focus < size() ? m_cookies[static_cast<size_t>(focus)].get() : nullptr;
    for (const Cookie& c : cookies) {
        m_cookies.push_back(std::make_unique<Cookie>(c));
        if (m_list) insert_row(size() - 1);
    }
    if (m_list) {
        Sort();
        if (remembered) focus_row(row_of(remembered));
        size_columns(true);
    }
    changed();
}

std::vector<Cookie> CookieListCtrl::Cookies() const {
    std::vector<Cookie> out;
    out.reserve(m_cookies.size());
    for (const auto& c : m_cookies)
        out.push_back(*c);
    return out;
}

// The reference is to the record itself and ends with RemoveRow or SetCookies. A row outside the
// list is a programming error and goes to the bug check.
const Cookie& CookieListCtrl::CookieAt(int row) const {
    if (row < 0 || row >= size()) tlyn_bug_check(TLYN_BugCheck_message("cookie row " + std::to_string(row)));
    return *m_cookies[static_cast<size_t>(row)];
}

// Takes the record from the row's lParam, so the row and its own cookie go together. A row that
// does not exist fails at LVM_GETITEM, and without a window nothing is removed.
void CookieListCtrl::RemoveRow(int row) {
    if (!m_list) return;
    ui::LVITEM item = item_with(ui::LVIF_PARAM, row);
    if (!ui::SendMessage(m_list, ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item))) return;
    const int index = row_of(reinterpret_cast<const Cookie*>(item.lParam));
    if (index < 0) return;
    ui::SendMessage(m_list, ui::LVM_DELETEITEM, static_cast<ui::WPARAM>(row), 0);
    m_cookies.erase(m_cookies.begin() + index);
    changed();
}

// From the bottom up, so the row numbers still to come stay right. With rows 1 and 3 selected,
// going forward would remove 1 and then the row that used to be 4.
void CookieListCtrl::RemoveSelected() {
    std::vector<int> rows = selected_rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        RemoveRow(*it);
    if (!rows.empty()) size_columns(true);
}

void CookieListCtrl::SetSort(int column, bool descending) {
    m_sort_column = std::clamp(column, 0, kCookieColumns - 1);
    m_descending = descending;
    if (m_list) {
        if (ui::HWND header = reinterpret_cast<ui::HWND>(ui::SendMessage(m_list, ui::LVM_GETHEADER, 0, 0))) {
            for (int i = 0; i < kCookieColumns; ++i) {
                ui::HDITEM item;
                item.mask = ui::HDI_FORMAT;
                ui::SendMessage(header, ui::HDM_GETITEM, static_cast<ui::WPARAM>(i),
                                reinterpret_cast<ui::LPARAM>(&item));
                // Cleared on each header item, so the arrow leaves the column that had it. The
                // format is read first to keep its other bits.
                item.fmt &= ~(ui::HDF_SORTDOWN | ui::HDF_SORTUP);
                if (i == m_sort_column) item.fmt |= m_descending ? ui::HDF_SORTUP : ui::HDF_SORTDOWN;
                ui::SendMessage(header, ui::HDM_SETITEM, static_cast<ui::WPARAM>(i),
                                reinterpret_cast<ui::LPARAM>(&item));
            }
        }
    }
    Sort();
}

// Equal columns are decided by the remaining ones from left to right. Sorted by domain, two
// "h.test" cookies with equal subdomain flags and the paths "/" and "/a" give -1, and 1 when
// descending: the direction turns the tie-breaking columns too.
int CookieListCtrl::CompareCookies(const Cookie& a, const Cookie& b, int column, bool descending) {
    int result = compare_column(a, b, column);
    for (int i = 0; result == 0 && i < kCookieColumns; ++i)
        if (i != column) result = compare_column(a, b, i);
    return descending ? -result : result;
}

// Stable, so cookies that differ only in the case of letters keep their order.
void CookieListCtrl::sort_records() {
    std::stable_sort(m_cookies.begin(), m_cookies.end(), [this](const auto& a, const auto& b) {
        return CompareCookies(*a, *b, m_sort_column, m_descending) < 0;
    });
}

// The list view's rows stay in place and get new contents, so focus and selection are remembered
// by record address and given to the rows where those records end up. Without a window only the
// records are sorted.
void CookieListCtrl::Sort() {
    const int focus = focused_row();
    const Cookie* focused =
        focus >= 0 && focus < size() ? m_cookies[static_cast<size_t>(focus)].get() : nullptr;
    std::set<const Cookie*> selected;
    for (int row : selected_rows())
        if (row < size()) selected.insert(m_cookies[static_cast<size_t>(row)].get());
    // Row numbers read before this point now mean other records.
    sort_records();
    if (!m_list) return;
    for (int row = 0; row < size(); ++row) {
        const Cookie* record = m_cookies[static_cast<size_t>(row)].get();
        fill_row(row);
        ui::LVITEM state = item_with(ui::LVIF_STATE, row);
        state.stateMask = ui::LVIS_FOCUSED | ui::LVIS_SELECTED;
        state.state =
            (selected.count(record) ? ui::LVIS_SELECTED : 0u) | (record == focused ? ui::LVIS_FOCUSED : 0u);
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&state));
    }
    if (focused)
        ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(row_of(focused)), ui::FALSE);
}

// Adds up the widths in display order, which may differ from the column numbers. With a row
// starting at 0 and widths 100, 60 and 80 in natural order, column 2 spans 160 to 240. A hidden
// column has no rectangle.
bool CookieListCtrl::cell_rect(int row, int column, ui::RECT& rect) const {
    // The zero in left is an input too: it is LVIR_BOUNDS and asks for the bounds of the whole
    // row.
    ui::RECT r{};
    if (!ui::SendMessage(m_list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                         reinterpret_cast<ui::LPARAM>(&r)))
        return false;
    int order[kCookieColumns];
    if (!ui::SendMessage(m_list, ui::LVM_GETCOLUMNORDERARRAY, kCookieColumns,
                         reinterpret_cast<ui::LPARAM>(order)))
        for (int i = 0; i < kCookieColumns; ++i)
            order[i] = i;
    int left = r.left;
    for (int i : order) {
        const int width = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, i, 0));
        if (i == column) {
            if (width <= 0) return false;
            rect = ui::RECT{left, r.top, left + width, r.bottom};
            return true;
        }
        left += width;
    }
    return false;
}

// Row 0 serves only for its left edge, which includes the horizontal scroll position. The result
// is -1 for an empty list or an x outside the columns; an x on a border belongs to the column that
// starts there.
int CookieListCtrl::column_at(int x) const {
    int order[kCookieColumns];
    if (!ui::SendMessage(m_list, ui::LVM_GETCOLUMNORDERARRAY, kCookieColumns,
                         reinterpret_cast<ui::LPARAM>(order)))
        for (int i = 0; i < kCookieColumns; ++i)
            order[i] = i;
    ui::RECT r{};
    if (!ui::SendMessage(m_list, ui::LVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&r))) return -1;
    int left = r.left;
    for (int i : order) {
        const int width = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, i, 0));
        if (x >= left && x < left + width) return i;
        left += width;
    }
    return -1;
}

// Edits the focused row; the new value goes to the selected rows when the editor ends.
void CookieListCtrl::EditCell(int column) {
    if (!m_list || column < 0 || column >= kCookieColumns) return;
    const int row = focused_row();
    if (row < 0 || row >= size()) return;
    // Scrolling has to come before cell_rect, or the editor would open where the row was.
    ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(row), ui::FALSE);
    ui::RECT rect{};
    if (!cell_rect(row, column, rect)) return;
    // A copy, because the record may be changed or removed while the editor is open. end_edit
    // compares with it to see whether the user changed anything.
    const Cookie start = *m_cookies[static_cast<size_t>(row)];
    std::tm local{};
    if (kColumns[column].kind == Kind::date && start.expires != 0 && !local_time(start.expires, local))
        return;

    m_editor_annotator.Reset();
    m_editor_annotator.Add(m_list, acc::TextAnnotation{kCellEditor, header_text(column)});
    m_editor_annotator.Apply();
    // The callback holds no claim on this object: it checks the token when the editor ends, and
    // does nothing if the list object is gone by then.
    std::weak_ptr<CookieListCtrl*> token = m_token;
    auto on_end = [token, column, start](ui::HWND editor, bool cancelled) {
        if (auto self = token.lock(); self && *self) (*self)->end_edit(editor, cancelled, column, start);
    };
    const ui::DWORD visible = ui::WS_VISIBLE;
    switch (kColumns[column].kind) {
    case Kind::text:
        // The whole text is selected at the start, so typing replaces it.
        InplaceEdit::Create(on_end, m_list, rect, kCellEditor, visible | ui::WS_BORDER | ui::ES_AUTOHSCROLL,
                            text_field(start, column),
                            [](ui::HWND edit) { ui::SendMessage(edit, ui::EM_SETSEL, 0, -1); });
        break;
    case Kind::yes_no: {
        const bool value = bool_field(start, column);
        // The height given to a drop-down combo includes its opened list. A cell from 40 to 60
        // therefore becomes 40 to 240.
        ui::RECT drop = rect;
        drop.bottom = drop.top + 200;
        InplaceCombo::Create(
            on_end, m_list, drop, kCellEditor, visible | ui::CBS_DROPDOWNLIST | ui::WS_VSCROLL, "",
            [value](ui::HWND combo) {
                const std::string y = yes(), n = no();
                ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(y.c_str()));
                ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(n.c_str()));
                // The indexes follow the order of the two strings added above: 0 is yes, 1 is no.
                ui::SendMessage(combo, ui::CB_SETCURSEL, value ? 0 : 1, 0);
            });
        break;
    }
    case Kind::date: {
        const int64_t expires = start.expires;
        InplaceDateTime::Create(on_end, m_list, rect, kCellEditor, visible | ui::DTS_SHOWNONE, "",
                                [expires, local](ui::HWND picker) {
                                    // With no expiry the picker starts with its box unchecked. If
                                    // it stays so, end_edit reads it back as 0, which is no
                                    // change.
                                    if (expires == 0) {
                                        ui::SendMessage(picker, ui::DTM_SETSYSTEMTIME, ui::GDT_NONE, 0);
                                        return;
                                    }
                                    ui::SYSTEMTIME day;
                                    // std::tm counts years from 1900 and months from 0: 125 and 0
                                    // become 2025 and 1. end_edit turns this round.
                                    day.wYear = static_cast<ui::WORD>(local.tm_year + 1900);
                                    day.wMonth = static_cast<ui::WORD>(local.tm_mon + 1);
                                    day.wDay = static_cast<ui::WORD>(local.tm_mday);
                                    day.wHour = static_cast<ui::WORD>(local.tm_hour);
                                    day.wMinute = static_cast<ui::WORD>(local.tm_min);
                                    day.wSecond = static_cast<ui::WORD>(local.tm_sec);
                                    ui::SendMessage(picker, ui::DTM_SETSYSTEMTIME, ui::GDT_VALID,
                                                    reinterpret_cast<ui::LPARAM>(&day));
                                });
        break;
    }
    }
}

// An edit that ends with the starting value returns early, so it does not overwrite the other
// selected rows with it.
void CookieListCtrl::end_edit(ui::HWND editor, bool cancelled, int column, const Cookie& start) {
    m_editor_annotator.Reset();
    if (cancelled) return;
    Cookie edited = start;
    switch (kColumns[column].kind) {
    case Kind::text:
        text_field(edited, column) = ui::get_window_text(editor);
        if (text_field(edited, column) == text_field(start, column)) return;
        break;
    case Kind::yes_no:
        // Compared with the same translated text that filled the combo, so any other text counts
        // as no.
        set_bool_field(edited, column, ui::get_window_text(editor) == yes());
        if (bool_field(edited, column) == bool_field(start, column)) return;
        break;
    case Kind::date: {
        ui::SYSTEMTIME day;
        // Anything but GDT_VALID, as with the box unchecked, means no expiry.
        if (ui::SendMessage(editor, ui::DTM_GETSYSTEMTIME, 0, reinterpret_cast<ui::LPARAM>(&day)) !=
            ui::GDT_VALID) {
            edited.expires = 0;
        } else {
            // The picker sets the day; the time of day stays the expiry's.
            std::tm tm{};
            // Without an earlier expiry tm stays zero, which makes the new one midnight, local
            // time, at the start of the chosen day.
            if (start.expires != 0) local_time(start.expires, tm);
            tm.tm_year = day.wYear - 1900;
            tm.tm_mon = day.wMonth - 1;
            tm.tm_mday = day.wDay;
            // Lets mktime find out whether summer time holds on the new day. The flag of the old
            // date would shift the hour when the two days differ in it.
            tm.tm_isdst = -1;
            const time_t t = std::mktime(&tm);
            // A day that mktime cannot convert becomes 0, no expiry.
            edited.expires = t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
        }
        if (edited.expires == start.expires) return;
        break;
    }
    }
    // Every row selected now takes the new value; rows move as they sort.
    std::vector<const Cookie*> targets;
    // Collected as addresses before the first change: ReplaceCookie sorts again each time, after
    // which the row numbers are out of date.
    for (int row : selected_rows())
        if (row < size()) targets.push_back(m_cookies[static_cast<size_t>(row)].get());
    bool any = false;
    for (const Cookie* record : targets) {
        const int row = row_of(record);
        if (row < 0) continue;
        // Each target keeps its own other fields; only the edited column is carried over.
        Cookie replaced = *record;
        switch (kColumns[column].kind) {
        case Kind::text:
            text_field(replaced, column) = text_field(edited, column);
            break;
        case Kind::yes_no:
            set_bool_field(replaced, column, bool_field(edited, column));
            break;
        case Kind::date:
            // Takes the whole time, so the other selected cookies also get the time of day of the
            // one that was edited.
            replaced.expires = edited.expires;
            break;
        }
        // The call stands left of the ||, or the records after the first success would be skipped.
        any = ReplaceCookie(row, replaced) || any;
    }
    // One notification for the whole edit, since ReplaceCookie sends none itself.
    if (any) {
        size_columns(true);
        changed();
    }
}

// The new content is moved into the existing record, so its address, the row's lParam and the
// pointers held by end_edit stay valid. False means a row outside the list or a cookie that
// NormalizeCookie refuses.
bool CookieListCtrl::ReplaceCookie(int row, const Cookie& cookie) {
    if (row < 0 || row >= size()) return false;
    Cookie normal;
    try {
        normal = NormalizeCookie(cookie);
    } catch (const std::logic_error&) {
        // The engine would not keep it: the row stays as it was.
        return false;
    }
    *m_cookies[static_cast<size_t>(row)] = std::move(normal);
    if (m_list) {
        fill_row(row);
        // The record may move here, so the caller's row number need not fit it any longer.
        Sort();
    }
    return true;
}

void CookieListCtrl::command(ui::WORD id) {
    if (id >= kEditCellFirst && id <= kEditCellLast) {
        EditCell(id - kEditCellFirst);
    } else if (id == kRemoveSelected) {
        RemoveSelected();
    } else if (id == kSelectAll) {
        ui::LVITEM state;
        state.stateMask = state.state = ui::LVIS_SELECTED;
        // Row -1 applies the state to all rows at once.
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1),
                        reinterpret_cast<ui::LPARAM>(&state));
    }
}

void CookieListCtrl::context_menu(ui::LPARAM lparam) {
    ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    // The point is passed by reference and may change here; the result is then fitted to the work
    // area.
    context_menu_point_default(m_list, at);
    at.x = util::ClampToWorkArea(at.x, at.y);
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::HMENU modify = ui::CreatePopupMenu();
    for (int i = 0; i < kCookieColumns; ++i)
        ui::AppendMenu(modify, ui::MF_STRING, kEditCellFirst + i, header_text(i).c_str());
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(modify),
                   util::Tr(kModifyMenu, "Modify").c_str());
    ui::AppendMenu(menu, ui::MF_STRING, kRemoveSelected, util::Tr(kRemoveSelected, "Remove").c_str());
    // With TPM_RETURNCMD the menu returns the chosen id and sends no command itself; 0 means that
    // it was dismissed.
    const int chosen =
        ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, m_list, nullptr);
    // Destroys the submenu too, as it was appended to this menu. The command is sent only
    // afterwards, so an editor opens with the menu gone.
    ui::DestroyMenu(menu);
    if (chosen > 0) ui::SendMessage(m_list, ui::WM_COMMAND, static_cast<ui::WPARAM>(chosen), 0);
}

// True means that result is the answer; false leaves the message to the default procedure in proc.
bool CookieListCtrl::handle(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    switch (msg) {
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN: {
        // The list view's own Ctrl+keypad plus fits every column: the
        // proportional widths would be lost.
        if (wparam == ui::VK_ADD && ui::GetKeyState(ui::VK_CONTROL) < 0) {
            result = 0;
            return true;
        }
        ui::MSG m{};
        m.hwnd = m_list;
        m.message = msg;
        m.wParam = wparam;
        m.lParam = lparam;
        // The shortcuts are translated here, so they work without help from the dialog's message
        // loop. A match sends WM_COMMAND to the list, which comes back to this function with
        // lparam 0.
        if (ui::TranslateAccelerator(m_list, m_accel, &m)) {
            result = 0;
            return true;
        }
        return false;
    }
    case ui::WM_COMMAND:
        // Menu and shortcut commands carry no window. The notifications of the in-place edit and
        // combo, children of the list, have theirs in lparam and pass on.
        if (lparam == 0) {
            command(ui::LOWORD(wparam));
            result = 0;
            return true;
        }
        return false;
    case ui::WM_CONTEXTMENU:
        // A right click on a child such as the header arrives with that child's handle and gets no
        // cookie menu.
        if (reinterpret_cast<ui::HWND>(wparam) != m_list) return false;
        context_menu(lparam);
        result = 0;
        return true;
    case ui::WM_LBUTTONDBLCLK: {
        ui::LVHITTESTINFO hit;
        hit.pt = ui::POINT{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        const int row =
            static_cast<int>(ui::SendMessage(m_list, ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit)));
        const int column = row >= 0 ? column_at(hit.pt.x) : -1;
        if (column < 0) return false;
        // The default handling runs first so that the list finishes the click. The edit command is
        // then posted and not sent, so the editor opens after this message is done and keeps the
        // focus.
        ui::DefSubclassProc(m_list, msg, wparam, lparam);
        ui::PostMessage(m_list, ui::WM_COMMAND, kEditCellFirst + column, 0);
        result = 0;
        return true;
    }
    case ui::WM_SIZE:
        if (wparam != ui::SIZE_MINIMIZED) {
            // The list takes its new size first, as size_columns measures the client area.
            // Contents have not changed, so only the proportional columns are set again.
            result = ui::DefSubclassProc(m_list, msg, wparam, lparam);
            size_columns(false);
            return true;
        }
        return false;
    default:
        return false;
    }
}

ui::LRESULT CookieListCtrl::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<CookieListCtrl*>(data);
    // The last message of the window: the subclass and the annotations go with it. Clearing m_list
    // makes the methods that test it skip the window from now on, and the records stay readable
    // through Cookies.
    if (msg == ui::WM_NCDESTROY) {
        ui::RemoveWindowSubclass(hwnd, &proc, kSubclass);
        self->m_annotator.Reset();
        self->m_editor_annotator.Reset();
        self->m_list = nullptr;
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    ui::LRESULT result = 0;
    if (self->handle(msg, wparam, lparam, result)) return result;
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace inet
