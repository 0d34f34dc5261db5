// Cells of the table level: where each cell lies (display order, spans),
// measuring texts, and drawing rows cell by cell through the cell types.
#include <algorithm>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/gdi/text.h"
#include "uilib/draw.h"
#include "uilib/list/CListControlHeader.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

bool meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The width of a text in the DC's font: "&" doubled when there is one (the
// measure of what a prefix-aware control shows), control characters count
// nothing and split the runs.
int measure(HDC dc, const std::string& text) {
    std::string s = text;
    if (s.find('&') != std::string::npos) {
        std::string doubled;
        for (char c : s) {
            doubled += c;
            if (c == '&') doubled += '&';
        }
        s = std::move(doubled);
    }
    int width = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) >= 32)
            ++j;
        if (j > i) {
            SIZE size{};
            GetTextExtentPoint32(dc, s.data() + i, static_cast<int>(j - i), &size);
            width += size.cx;
        }
        i = j + 1;
    }
    return width;
}

// A window DC with a font selected for one measuring operation.
class measurer {
public:
    measurer(HWND hwnd, HFONT font) : hwnd(hwnd), dc(hwnd ? GetDC(hwnd) : nullptr) {
        if (dc) old = SelectObject(dc, font);
    }
    ~measurer() {
        if (!dc) return;
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
    measurer(const measurer&) = delete;
    measurer& operator=(const measurer&) = delete;
    HDC get() const { return dc; }

private:
    HWND hwnd;
    HDC dc;
    HGDIOBJ old = nullptr;
};

} // namespace

// --- geometry -----------------------------------------------------------------

void CListControlHeaderImpl::ForEachCell(size_t item, const std::function<bool(size_t, size_t, int, int)>& f) const {
    const std::vector<size_t> order = GetColumnOrderArray();
    const size_t count = GetColumnCount();
    int x = 0;
    for (size_t pos = 0; pos < order.size();) {
        const size_t c = order[pos];
        size_t span = item != npos ? std::max<size_t>(1, GetSubItemSpan(item, c)) : 1;
        span = std::min(span, count - std::min(c, count));
        if (span == 0) span = 1;
        int width = 0;
        for (size_t k = 0; k < span; ++k)
            width += GetColumnWidth(c + k);
        if (!f(c, span, x, width)) return;
        x += width;
        pos += span;
    }
}

size_t CListControlHeaderImpl::SubItemFromPointAbs(POINT pt) const {
    size_t item = npos;
    if (!ItemFromPointAbs(pt, item)) item = npos;
    size_t found = column_none;
    ForEachCell(item, [&](size_t c, size_t, int left, int width) {
        if (left + width > pt.x) {
            found = c;
            return false;
        }
        return true;
    });
    return found;
}

RECT CListControlHeaderImpl::GetSubItemRectAbs(size_t item, size_t column) const {
    RECT r = GetItemRectAbs(item);
    bool found = false;
    ForEachCell(item, [&](size_t c, size_t, int left, int width) {
        if (c != column) return true;
        r.left += left;
        r.right = r.left + width;
        found = true;
        return false;
    });
    if (!found) {
        // A column hidden inside a span still stands in the order.
        const std::vector<size_t> order = GetColumnOrderArray();
        if (std::find(order.begin(), order.end(), column) == order.end())
            throw zcl::exception_invalid_params("column not in the display order");
        r.right = r.left;
    }
    return r;
}

RECT CListControlHeaderImpl::GetSubItemRect(size_t item, size_t column) const {
    const RECT abs = GetSubItemRectAbs(item, column);
    const POINT tl = ContentToClient(POINT{abs.left, abs.top});
    return RECT{tl.x, tl.y, tl.x + (abs.right - abs.left), tl.y + (abs.bottom - abs.top)};
}

size_t CListControlHeaderImpl::GetSubItemSpan(size_t, size_t) const {
    return 1;
}

RECT CListControlHeaderImpl::GetSubItemTextRect(size_t, size_t, RECT cell) const {
    const int s = GetColumnSpacing();
    cell.left += s;
    cell.right -= s;
    return cell;
}

int CListControlHeaderImpl::GetColumnSpacing() const {
    return MulDiv(4, dpi.cx, 96);
}

// --- texts and measuring --------------------------------------------------------

bool CListControlHeaderImpl::GetSubItemText(size_t, size_t, std::string&) const {
    return false;
}

bool CListControlHeaderImpl::GetGroupHeaderText(size_t, std::string&) const {
    return false;
}

int CListControlHeaderImpl::text_measure_window(const char* text, bool addSpacing) const {
    measurer m(m_hWnd, GetFont());
    const int w = m.get() ? measure(m.get(), text ? text : "") : 0;
    return w + (addSpacing ? 2 * GetColumnSpacing() : 0);
}

int CListControlHeaderImpl::GetSubItemWidth(size_t item, size_t column, HDC dc) const {
    std::string text;
    if (!GetSubItemText(item, column, text) || text.empty()) return 2 * GetColumnSpacing();
    if (dc) return 2 * GetColumnSpacing() + measure(dc, text);
    measurer m(m_hWnd, GetFont());
    return 2 * GetColumnSpacing() + (m.get() ? measure(m.get(), text) : 0);
}

int CListControlHeaderImpl::GetGroupHeaderTextWidth(size_t item) const {
    std::string text;
    GetGroupHeaderText(item, text);
    measurer m(m_hWnd, GetGroupHeaderFont());
    return 2 * GetColumnSpacing() + (m.get() ? measure(m.get(), text) : 0);
}

// --- cell types -------------------------------------------------------------------

const cell_type* CListControlHeaderImpl::GetCellType(size_t, size_t) const {
    return &cellText;
}

bool CListControlHeaderImpl::AllowTypeFindInCell(size_t item, size_t column) const {
    const cell_type* t = GetCellType(item, column);
    return t && t->cell_allowsTypeFind();
}

bool CListControlHeaderImpl::GetCellCheckState(size_t, size_t) const {
    return false;
}

void CListControlHeaderImpl::SetCellCheckState(size_t item, size_t, bool) {
    ReloadItems(zcl::bit_array_one(item));
}

bool CListControlHeaderImpl::WantsSubItemImage(size_t, size_t) const {
    return false;
}

void CListControlHeaderImpl::RenderSubItemImage(size_t, size_t, HDC, const RECT&) {}

RECT CListControlHeaderImpl::GetCellTypeRect(size_t, size_t, const cell_type* type, RECT cell) const {
    return type ? type->cell_hotRect(cell) : cell;
}

double CListControlHeaderImpl::GetCellFontScale(size_t, size_t) const {
    return 1.0;
}

bool CListControlHeaderImpl::IsSubItemGrayed(size_t, size_t) const {
    return m_hWnd && !IsWindowEnabled(m_hWnd);
}

// --- drawing ------------------------------------------------------------------------

void CListControlHeaderImpl::RenderItemText(size_t item, const RECT& rect, const RECT& update, HDC dc,
                                            bool allowColors) {
    const std::shared_ptr<bool> still = alive;
    const HGDIOBJ oldFont = SelectObject(dc, GetFont());
    ForEachCell(item, [&](size_t c, size_t, int left, int width) {
        const RECT cell{rect.left + left, rect.top, rect.left + left + width, rect.bottom};
        if (!meets(cell, rect) || !meets(cell, update)) return true;
        dc_state_scope scope(dc);
        if (IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom) == NULLREGION) return true;
        RenderSubItemText(item, c, cell, update, dc, allowColors);
        return *still;
    });
    if (*still) SelectObject(dc, oldFont);
}

void CListControlHeaderImpl::RenderSubItemText(size_t item, size_t column, const RECT& cell, const RECT&,
                                               HDC dc, bool allowColors) {
    const cell_type* type = GetCellType(item, column);
    if (!type) return;
    std::string text;
    if (!GetSubItemText(item, column, text)) text.clear();
    uint32_t state = 0;
    const cell_ref me{item, column};
    if (type->cell_isToggle() ? GetCellCheckState(item, column) : pressed == me) state |= cell_state_pressed;
    if (hot == me) state |= cell_state_hot;
    if (IsSubItemGrayed(item, column)) state |= cell_state_disabled;

    cell_paint_args args;
    args.alignment = static_cast<uint32_t>(GetColumnFormat(column));
    args.state = state;
    args.cell = cell;
    args.dc = dc;
    args.text = text.c_str();
    args.allowColors = allowColors;
    args.hot = GetCellTypeRect(item, column, type, cell);
    args.textRect = GetSubItemTextRect(item, column, cell);
    if (const char* cls = type->cell_themeClass()) args.theme = GetTheme(cls);
    args.color = GetSysColorHook(COLOR_HOTLIGHT);
    args.list = m_hWnd;
    if (WantsSubItemImage(item, column))
        args.iconDrawer = [this, item, column](HDC d, RECT& r) { RenderSubItemImage(item, column, d, r); };
    args.darkMode = darkState;

    LOGFONT lf{};
    HFONT adjusted = nullptr;
    // The font RenderItemText selected: the list's.
    if (GetFont() && GetObject(GetFont(), sizeof(lf), &lf) &&
        type->cell_applyFont(lf, GetCellFontScale(item, column), (state & cell_state_hot) != 0))
        adjusted = CreateFontIndirect(&lf);
    const HGDIOBJ before = adjusted ? SelectObject(dc, adjusted) : nullptr;
    type->cell_draw(args);
    if (adjusted) {
        SelectObject(dc, before);
        DeleteObject(adjusted);
    }
}

void CListControlHeaderImpl::RenderItemBackground(HDC dc, const RECT& rect, size_t item, COLORREF color) {
    if (selectionStyle != 0 && selectionStyle != 2 && selectionStyle != 4)
        return CListControlFontsImpl::RenderItemBackground(dc, rect, item, color);
    // Styles with frames or separators draw them per cell.
    ForEachCell(item, [&](size_t, size_t, int left, int width) {
        const RECT cell{rect.left + left, rect.top, rect.left + left + width, rect.bottom};
        if (!meets(cell, rect)) return true;
        dc_state_scope scope(dc);
        if (IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom) == NULLREGION) return true;
        CListControlFontsImpl::RenderItemBackground(dc, cell, item, color);
        return true;
    });
}

void CListControlHeaderImpl::RenderBackground(HDC dc, const RECT& rect) {
    const COLORREF before = SetBkColor(dc, GetSysColorHook(COLOR_WINDOW));
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &rect, "", 0, nullptr);
    SetBkColor(dc, before);
}

void CListControlHeaderImpl::RenderGroupOverlay(size_t firstItem, const RECT& groupRect, const RECT& update,
                                                HDC dc) {
    ForEachCell(npos, [&](size_t c, size_t, int left, int width) {
        const RECT cell{groupRect.left + left, groupRect.top, groupRect.left + left + width, groupRect.bottom};
        if (!meets(cell, groupRect) || !meets(cell, update)) return true;
        dc_state_scope scope(dc);
        if (IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom) == NULLREGION) return true;
        RenderGroupSubItem(firstItem, c, cell, update, dc);
        return true;
    });
}

void CListControlHeaderImpl::RenderGroupSubItem(size_t, size_t, const RECT&, const RECT&, HDC) {}

void CListControlHeaderImpl::RenderGroupHeaderText(size_t item, const RECT& rect, const RECT&, HDC dc) {
    std::string text;
    if (!GetGroupHeaderText(item, text)) return;
    const HGDIOBJ old = SelectObject(dc, GetGroupHeaderFont());
    RECT r = rect;
    const int s = GetColumnSpacing();
    r.left += s;
    r.right -= s;
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int g = (r.bottom - r.top) / 2;
    if (size.cx + g < r.right - r.left) {
        const int y = (r.top + r.bottom) / 2;
        const COLORREF line = blend_colors(GetTextColor(dc), GetBkColor(dc), 25);
        draw_line_antialiased(dc, POINT{r.left + size.cx + g, y}, POINT{r.right, y}, line,
                              static_cast<float>(dpi.cy) / 96.0f);
    }
    SelectObject(dc, old);
}
