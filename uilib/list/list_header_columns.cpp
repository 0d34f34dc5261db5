// Columns of the table level: the header control and its filler line, the
// column records, fill widths, sizing to content, moving columns, and the
// header's notifications.
#include <algorithm>

#include "foundation/zcl/containers/sort.h"
#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/text.h"
#include "uilib/draw.h"
#include "uilib/list/CListControlHeader.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

// Keeps a computed width inside 0 to maxColumnWidth. FillWidthLayout needs both ends, because a
// measured title or content width may exceed the limit.
int cap_width(int width) {
    return std::clamp(width, 0, CListControlHeaderImpl::maxColumnWidth);
}

// The filler line is wanted on every system this runs on (the test for a
// recent enough system answers true).
constexpr bool system_wants_filler = true;

} // namespace

// --- header and filler ------------------------------------------------------

void CListControlHeaderImpl::list_header_create(DWORD style) {
    // Creating twice is harmless: an existing header is kept and the new style is ignored. Without
    // a window there is no parent to create it in, so nothing happens.
    if (header || !m_hWnd) return;
    header = CreateWindowEx(0, WC_HEADER, "", style | WS_CHILD, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
    if (!header) return;
    ui::SendMessage(header, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()), TRUE);
    SetWindowSubclass(header, parent_background_subclass, 0, reinterpret_cast<DWORD_PTR>(m_hWnd));
    // Forgets the last applied theme, so that UpdateHeaderTheme cannot take its early return for a
    // header window that has had no theme set yet.
    haveHeaderTheme = false;
    UpdateHeaderTheme();
    LayoutHeader();
}

// Applies the theme only when darkState differs from the state last applied, which headerTheme
// remembers. A caller that needs it reapplied for an unchanged state clears haveHeaderTheme first,
// as OnThemeChangedHeader does.
void CListControlHeaderImpl::UpdateHeaderTheme() {
    if (!header) return;
    if (haveHeaderTheme && headerTheme == darkState) return;
    haveHeaderTheme = true;
    headerTheme = darkState;
    if (darkState.plainStyle && !darkState.dark)
        SetWindowTheme(header, "", "");
    else
        dark_mode_set_theme(header, darkState.dark, "ItemsView");
    // Its items are drawn in the new colours (custom draw) at once.
    InvalidateRect(header, nullptr, TRUE);
    // plainStyle also decides whether the filler line exists, so a theme change may have to create
    // or destroy it.
    LayoutHeader();
}

// Brings the filler into line with the current state, then places header and filler along the top
// of the client area. It can be called again at any time. Size, font, theme and sideways scroll
// changes all end up here.
void CListControlHeaderImpl::LayoutHeader() {
    if (!m_hWnd) return;
    const bool wantFiller = header && system_wants_filler && !darkState.plainStyle;
    if (wantFiller && !filler) {
        filler = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
        if (filler) SetWindowSubclass(filler, parent_background_subclass, 0, reinterpret_cast<DWORD_PTR>(m_hWnd));
    } else if (!wantFiller && filler) {
        // The member is cleared before the window is destroyed, so code that runs during the
        // destruction already sees no filler.
        ui::DestroyWindow(std::exchange(filler, nullptr));
    }
    RECT client;
    ui::GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left;
    // Without a header the single column is as wide as the view, so a new width changes every row
    // and the whole window is repainted.
    if (!header) {
        if (width != clientWidth) InvalidateRect(m_hWnd, nullptr, TRUE);
        clientWidth = width;
        return;
    }
    clientWidth = width;
    RECT area = client;
    // The header moves sideways with the rows; its right edge stays.
    area.left += CListControlImpl::GetItemsArea().left - origin.x;
    // HDM_LAYOUT does not move the header. It fills pos with the place the header wants inside
    // area, and SetWindowPos below applies it. With an items area starting at 0 and origin.x at
    // 40, area.left is -40, so the header starts 40 pixels left of the view and is 40 pixels wider
    // than it.
    WINDOWPOS pos{};
    HDLAYOUT layout{&area, &pos};
    if (!ui::SendMessage(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout))) {
        ui::ShowWindow(header, SW_HIDE);
        if (filler) ui::ShowWindow(filler, SW_HIDE);
        return;
    }
    ui::SetWindowPos(header, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags | SWP_SHOWWINDOW);
    // The filler is one pixel high, directly under the header. GetItemsArea counts that pixel, so
    // the two must change together.
    if (filler) ui::SetWindowPos(filler, header, pos.x, pos.y + pos.cy, pos.cx, 1, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

// Takes the header's height, and one pixel for the filler, off the top of the base area. With a
// base top of 0, a header 24 high and a filler, rows start at 25. In a very short window the top
// stops at the bottom edge, which gives an empty area and not an inverted one.
RECT CListControlHeaderImpl::GetItemsArea() const {
    RECT r = CListControlFontsImpl::GetItemsArea();
    if (header) {
        RECT hr;
        ui::GetWindowRect(header, &hr);
        int top = r.top + (hr.bottom - hr.top);
        if (filler) ++top;
        r.top = std::min(top, r.bottom);
    }
    return r;
}

// The filler is a static control, which asks its parent for a background brush before it paints.
// The answer is a blend of window and text colours, taken afresh at each paint. DC_BRUSH is a
// stock object, so there is no brush to keep or free. Other static controls are passed on.
LRESULT CListControlHeaderImpl::OnCtlColorStaticHeader(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    if (!filler || reinterpret_cast<HWND>(lparam) != filler) {
        handled = FALSE;
        return 0;
    }
    const HDC dc = reinterpret_cast<HDC>(wparam);
    SetDCBrushColor(dc, blend_colors(GetSysColorHook(COLOR_WINDOW), GetSysColorHook(COLOR_WINDOWTEXT), 10));
    return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
}

LRESULT CListControlHeaderImpl::OnThemeChangedHeader(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    // The cached theme handles go as in the base level; then the header's.
    OnThemeChanged(msg, wparam, lparam, handled);
    // darkState may be the same as before, and UpdateHeaderTheme would then skip the work. The
    // theme has to be set again all the same.
    haveHeaderTheme = false;
    UpdateHeaderTheme();
    handled = TRUE;
    return 0;
}

// The tracker goes first, while columns and rows can still be asked about, because its clean-up
// resets the hot or pressed cell. Header and filler are child windows that the system destroys
// with their parent, so only the handles are forgotten here. The message is left unhandled for the
// other levels.
LRESULT CListControlHeaderImpl::OnDestroyHeader(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    DropTracker();
    columns.clear();
    totalWidth = 0;
    header = filler = nullptr;
    haveHeaderTheme = false;
    return 0;
}

LRESULT CListControlHeaderImpl::OnEnableHeader(UINT, WPARAM, LPARAM, BOOL&) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

// --- column records ---------------------------------------------------------

void CListControlHeaderImpl::list_header_add_column(const char* title, int width, int format, bool update) {
    if (!header) list_header_create(HDS_FULLDRAG);
    const char* text = title ? title : "";
    if (header) {
        HDITEM item;
        item.mask = HDI_TEXT | HDI_FORMAT;
        item.pszText = const_cast<char*>(text);
        item.fmt = format | HDF_STRING;
        // A negative width is a fill request and no pixel width, so the header is not told of it.
        // FillWidthLayout sets the real width later.
        if (width >= 0) {
            item.mask |= HDI_WIDTH;
            item.cxy = std::min(width, maxColumnWidth);
        }
        // Inserting at the end keeps a header item's index equal to the index of its record in
        // columns. The rest of the code uses one index for both.
        const auto at = ui::SendMessage(header, HDM_GETITEMCOUNT, 0, 0);
        ui::SendMessage(header, HDM_INSERTITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
    }
    // The record keeps two widths: the one in use and the one requested. A negative request stays
    // there as the mark of a fill column, while its width in use starts at 0.
    columns.push_back(column_record{width >= 0 ? std::min(width, maxColumnWidth) : 0, width, text});
    totalWidth += columns.back().width;
    if (update) OnColumnsChanged();
    FillWidthLayout();
}

// Dialog units depend on the dialog's font, so the parent must be a dialog for the conversion to
// work. Without a parent, or when the conversion fails, the column gets width 0. A negative width
// is a fill request and passes through unconverted.
void CListControlHeaderImpl::AddColumnDLU(const char* title, int widthDLU, bool update) {
    int width = widthDLU;
    if (widthDLU >= 0) {
        RECT r{0, 0, widthDLU, 0};
        const HWND parent = m_hWnd ? ui::GetParent(m_hWnd) : nullptr;
        width = parent && MapDialogRect(parent, &r) ? r.right : 0;
    }
    list_header_add_column(title, width, HDF_LEFT, update);
}

void CListControlHeaderImpl::SetColumn(size_t index, const char* title, int format) {
    HDITEM item;
    if (title) {
        // The title is kept in the record as well as in the header, because FillWidthLayout
        // measures the record's copy for the smallest width of a fill column.
        if (index < columns.size()) columns[index].title = title;
        item.mask |= HDI_TEXT;
        item.pszText = const_cast<char*>(title);
    }
    if (format != -1) {
        item.mask |= HDI_FORMAT;
        // Setting the format replaces all format flags of the item, so HDF_STRING has to be added
        // again or the header would stop showing the text.
        item.fmt = format | HDF_STRING;
    }
    if (header) ui::SendMessage(header, HDM_SETITEM, index, reinterpret_cast<LPARAM>(&item));
    OnColumnsChanged();
}

void CListControlHeaderImpl::GetColumnText(size_t index, std::string& out) const {
    out = index < columns.size() ? columns[index].title : std::string();
}

// Gives the width as it was asked for, so a fill column answers with its negative value.
// GetColumnWidth gives the width in use.
int CListControlHeaderImpl::GetRequestedColumnWidth(size_t column) const {
    return column < columns.size() ? columns[column].requested : 0;
}

// The header sends HDN_ITEMCHANGED while it handles HDM_SETITEM. The flag makes OnNotifyHeader
// ignore it; otherwise each width set during a layout would read all columns back and refresh the
// list halfway through. The earlier flag value is restored, so a nested call does not end the
// outer guard.
void CListControlHeaderImpl::SetHeaderItemWidth(size_t index, int width) {
    if (!header) return;
    HDITEM item;
    item.mask = HDI_WIDTH;
    item.cxy = width;
    const bool was = std::exchange(updatingHeader, true);
    ui::SendMessage(header, HDM_SETITEM, index, reinterpret_cast<LPARAM>(&item));
    updatingHeader = was;
}

void CListControlHeaderImpl::ResizeColumn(size_t index, int width, bool update) {
    // Callers pass existing columns; another index changes nothing.
    if (index >= columns.size()) return;
    // This also changes the kind of column: a width of 0 or more turns a fill column into a fixed
    // one, and a negative width does the reverse.
    columns[index].requested = width;
    // The layout reports changed widths itself through OnColumnsChanged, so update has no effect
    // on this path.
    if (width < 0) {
        FillWidthLayout();
        return;
    }
    columns[index].width = std::min(width, maxColumnWidth);
    SetHeaderItemWidth(index, columns[index].width);
    RecomputeTotal();
    if (update) OnColumnsChanged();
}

void CListControlHeaderImpl::DeleteColumns(const zcl::bit_array& mask, bool update) {
    size_t deleted = 0;
    std::vector<column_record> kept;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!mask.get(i)) {
            kept.push_back(std::move(columns[i]));
            continue;
        }
        // Each deletion moves the later header items down by one. When columns 1 and 3 go, the
        // second deletion is sent for index 3 - 1 = 2.
        if (header && ui::SendMessage(header, HDM_DELETEITEM, i - deleted, 0)) ++deleted;
    }
    columns = std::move(kept);
    // The total of the columns left, first: the fill layout does nothing
    // when the area already equals the total, and the old total (with the
    // deleted columns) may well equal it.
    RecomputeTotal();
    ColumnWidthsChanged();
    if (update) OnColumnsChanged();
}

void CListControlHeaderImpl::RecomputeTotal() {
    totalWidth = 0;
    for (const column_record& c : columns)
        totalWidth += c.width;
}

void CListControlHeaderImpl::ColumnWidthsChanged() {
    const bool fill = std::any_of(columns.begin(), columns.end(), [](const column_record& c) { return c.requested < 0; });
    if (fill)
        FillWidthLayout();
    else
        RecomputeTotal();
}

// Shares the width left by the fixed columns among those with a negative request. No fill column
// gets narrower than its title, and one with -2 no narrower than its widest cell either. With an
// area of 500, fixed columns of 200, a -2 column with content 180 and a -1 column with a short
// title, the first gets max(300 / 2, 180) = 180 and the second the remaining 120.
void CListControlHeaderImpl::FillWidthLayout() {
    const bool fill = std::any_of(columns.begin(), columns.end(), [](const column_record& c) { return c.requested < 0; });
    if (!fill) {
        RecomputeTotal();
        return;
    }
    const RECT area = GetItemsArea();
    const int a = area.right - area.left;
    const bool toContent =
        std::any_of(columns.begin(), columns.end(), [](const column_record& c) { return c.requested == -2; });
    // Equal widths mean nothing is left to share. A -2 column is still measured again, since its
    // rows may have changed while the area did not.
    if (!toContent && a == totalWidth) return;
    int n = 0, others = 0;
    for (const column_record& c : columns) {
        if (c.requested < 0)
            ++n;
        else
            others += c.width;
    }
    int free = std::max(0, a - others);
    // Columns sized to content go first, because they may take more than an equal share. The
    // others then divide what is really left.
    for (int pass : {-2, -1}) {
        for (size_t i = 0; i < columns.size(); ++i) {
            column_record& c = columns[i];
            // A request below -2 is treated like -1, so every column counted in n gets its turn in
            // one of the two passes.
            if (c.requested != pass && !(pass == -1 && c.requested < -2)) continue;
            int minimum = text_measure_window(c.title.c_str(), true);
            if (pass == -2) minimum = std::max(minimum, GetOptimalColumnWidth(i));
            // The share is worked out anew for each column, so the rounding remainder reaches the
            // last one: 301 over two columns gives 150, then 151 / 1 = 151.
            const int width = cap_width(std::max(n > 0 ? free / n : 0, minimum));
            SetHeaderItemWidth(i, width);
            c.width = width;
            --n;
            // Minimum widths can use up more than there is. The rest then stays at 0, later
            // columns fall back to their minimum, and the total may exceed the area.
            free = width < free ? free - width : 0;
        }
    }
    RecomputeTotal();
    OnColumnsChanged();
    if (header) InvalidateRect(header, nullptr, TRUE);
}

// Finds the widest cell of each masked column by measuring every row, so the cost grows with the
// number of rows. Columns outside the mask stay at 0, and so do all of them when there is no
// window or no row.
std::vector<int> CListControlHeaderImpl::MeasureColumns(const zcl::bit_array& mask) const {
    std::vector<int> widths(GetColumnCount(), 0);
    const size_t n = GetItemCount();
    if (!m_hWnd || n == 0 || widths.empty()) return widths;
    const HDC dc = GetDC(m_hWnd);
    const HGDIOBJ old = SelectObject(dc, GetFont());
    for (size_t item = 0; item < n; ++item) {
        for (size_t c = 0; c < widths.size(); ++c) {
            if (mask.get(c)) widths[c] = std::max(widths[c], GetSubItemWidth(item, c, dc));
        }
    }
    // The earlier font goes back into the device context before its release, so the list's font is
    // not left selected in it.
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    return widths;
}

// One column still costs a pass over all rows, and FillWidthLayout pays it for each -2 column.
int CListControlHeaderImpl::GetOptimalColumnWidth(size_t column) const {
    const std::vector<int> widths = MeasureColumns(zcl::bit_array_one(column));
    return column < widths.size() ? widths[column] : 0;
}

void CListControlHeaderImpl::SizeColumnsToContent(const zcl::bit_array& mask) {
    // With no rows every measured width would be 0, and the masked columns would collapse.
    if (!header || GetItemCount() == 0 || columns.empty()) return;
    const std::vector<int> widths = MeasureColumns(mask);
    for (size_t c = 0; c < columns.size() && c < widths.size(); ++c) {
        // The measured width becomes the requested one, so a fill column treated this way stays
        // fixed afterwards. The update is held back here and done once after the loop.
        if (mask.get(c)) ResizeColumn(c, std::min(widths[c], maxColumnWidth), false);
    }
    OnColumnsChanged();
}

// The header is the authority on widths, since the user can drag its dividers: they are read back
// into the records before the list is refreshed. The requested width is not touched, so a dragged
// fill column remains a fill column and can be resized by a later layout.
void CListControlHeaderImpl::OnColumnsChanged() {
    if (header) {
        for (size_t i = 0; i < columns.size(); ++i) {
            HDITEM item;
            item.mask = HDI_WIDTH;
            if (ui::SendMessage(header, HDM_GETITEM, i, reinterpret_cast<LPARAM>(&item))) columns[i].width = item.cxy;
        }
        RecomputeTotal();
    }
    if (m_hWnd) Refresh();
}

// The result maps display position to column index: {2, 0, 1} means column 2 is shown first.
// Without a header, or when the header does not answer, the columns are in index order.
std::vector<size_t> CListControlHeaderImpl::GetColumnOrderArray() const {
    const size_t n = GetColumnCount();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    if (header && n > 0) {
        std::vector<int> raw(n);
        if (ui::SendMessage(header, HDM_GETORDERARRAY, n, reinterpret_cast<LPARAM>(raw.data()))) {
            for (size_t i = 0; i < n; ++i)
                order[i] = static_cast<size_t>(raw[i]);
        }
    }
    return order;
}

// Only the display order changes; the records keep their indexes. A position past the end means
// the last one. False is returned without a header or for an unknown column.
bool CListControlHeaderImpl::MoveColumn(size_t column, size_t newPosition) {
    const size_t n = columns.size();
    if (n == 0 || !header || column >= n) return false;
    HDITEM item;
    item.mask = HDI_ORDER;
    ui::SendMessage(header, HDM_GETITEM, column, reinterpret_cast<LPARAM>(&item));
    const size_t from = static_cast<size_t>(std::max(0, item.iOrder));
    newPosition = std::min(newPosition, n - 1);
    const std::vector<size_t> old = GetColumnOrderArray();
    // The one display position moved to its new place, the others in their
    // order: a move of a one-item selection.
    std::vector<size_t> perm(n);
    // The casts to int matter, because a move to the left gives a negative distance.
    const int delta = static_cast<int>(newPosition) - static_cast<int>(from);
    zcl::order_move_selected(perm.data(), n, zcl::bit_array_one(from), delta);
    std::vector<int> next(n);
    for (size_t i = 0; i < n; ++i)
        next[i] = static_cast<int>(old[perm[i]]);
    ui::SendMessage(header, HDM_SETORDERARRAY, n, reinterpret_cast<LPARAM>(next.data()));
    OnColumnsChanged();
    return true;
}

// --- header notifications and keys --------------------------------------------

LRESULT CListControlHeaderImpl::OnNotifyHeader(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (!hdr || !header || hdr->hwndFrom != header) {
        handled = FALSE;
        return 0;
    }
    const auto* nm = reinterpret_cast<const NMHEADER*>(lparam);
    switch (hdr->code) {
    case HDN_ITEMCHANGED:
        // Width changes made by SetHeaderItemWidth are skipped, as its caller does the follow-up
        // work itself.
        if (nm->pitem && (nm->pitem->mask & (HDI_WIDTH | HDI_ORDER)) && !updatingHeader) OnColumnsChanged();
        return 0;
    case HDN_ENDDRAG: {
        const size_t to = nm->pitem && (nm->pitem->mask & HDI_ORDER) ? static_cast<size_t>(std::max(0, nm->pitem->iOrder)) : 0;
        // A result of 1 tells the header not to place the item itself, since MoveColumn has
        // already set the new order. With 0 the header finishes the drag its own way.
        return MoveColumn(static_cast<size_t>(nm->iItem), to) ? 1 : 0;
    }
    case HDN_ITEMCLICK:
        if (nm->iButton == 0) OnColumnHeaderClick(static_cast<size_t>(nm->iItem));
        return 0;
    case HDN_DIVIDERDBLCLICK:
        if (nm->iButton == 0) SizeColumnsToContent(zcl::bit_array_one(static_cast<size_t>(nm->iItem)));
        return 0;
    case NM_CUSTOMDRAW: {
        // Outside dark mode the header draws with its default colours, and the notification is
        // passed on as unhandled.
        if (!darkState.dark) break;
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lparam);
        // Without this answer the header sends no notification for the single items, and the
        // colours below would never be set.
        if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->dwDrawStage == CDDS_ITEMPREPAINT) {
            SetTextColor(cd->hdc, RGB(0xDE, 0xDE, 0xDE));
            SetBkColor(cd->hdc, RGB(0x19, 0x19, 0x19));
            return CDRF_DODEFAULT;
        }
        break;
    }
    default:
        break;
    }
    handled = FALSE;
    return 0;
}

LRESULT CListControlHeaderImpl::OnKeyDownHeader(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    // GetKeyState sets the top bit of its result while the key is down, which makes the value
    // negative.
    if (wparam == VK_ADD && GetKeyState(VK_CONTROL) < 0) {
        SizeColumnsToContent(zcl::bit_array_true());
        return 0;
    }
    handled = FALSE;
    return 0;
}

// --- base operations --------------------------------------------------------

size_t CListControlHeaderImpl::GetColumnCount() const {
    // A list without a header behaves as one column that spans the view.
    return header ? columns.size() : 1;
}

int CListControlHeaderImpl::GetColumnWidth(size_t column) const {
    if (header) return column < columns.size() ? columns[column].width : 0;
    return GetContentWidth();
}

int CListControlHeaderImpl::GetContentWidth() const {
    if (header) return totalWidth;
    const RECT r = CListControlFontsImpl::GetItemsArea();
    return r.right - r.left;
}

// Without a header the content is exactly as wide as the view, so there is nothing to scroll
// sideways.
bool CListControlHeaderImpl::WantScrollBar(bool vertical) const {
    return vertical || header != nullptr;
}

void CListControlHeaderImpl::ReloadData() {
    CListControlFontsImpl::ReloadData();
    // New rows only affect columns sized to content. A -1 column depends on the area and its
    // title, so it needs no new layout here.
    if (std::any_of(columns.begin(), columns.end(), [](const column_record& c) { return c.requested == -2; }))
        FillWidthLayout();
}

// The header is placed and the fill widths are set before the base step, which thus runs with the
// new column widths.
void CListControlHeaderImpl::OnSizeChanged() {
    LayoutHeader();
    FillWidthLayout();
    CListControlFontsImpl::OnSizeChanged();
}

// The base step comes first. The font then decides the header's height and the measured text
// widths, so both layouts are repeated.
void CListControlHeaderImpl::OnFontChanged(bool redraw) {
    CListControlFontsImpl::OnFontChanged(redraw);
    if (!header) return;
    ui::SendMessage(header, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()), redraw ? TRUE : FALSE);
    LayoutHeader();
    FillWidthLayout();
}

void CListControlHeaderImpl::OnViewOriginChange(POINT delta) {
    CListControlFontsImpl::OnViewOriginChange(delta);
    // The header stays put when the rows scroll up or down, so only a sideways move needs a new
    // layout.
    if (delta.x != 0) LayoutHeader();
}

void CListControlHeaderImpl::OnColumnHeaderClick(size_t) {}

// Answers 0, which is plain left alignment, when there is no header or the column cannot be read.
int CListControlHeaderImpl::GetColumnFormat(size_t column) const {
    if (!header) return 0;
    HDITEM item;
    item.mask = HDI_FORMAT;
    if (!ui::SendMessage(header, HDM_GETITEM, column, reinterpret_cast<LPARAM>(&item))) return 0;
    return item.fmt;
}
