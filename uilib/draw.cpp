// The shared drawing functions of draw.h.
#include "uilib/draw.h"

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

using namespace ui;

namespace {

RECT centred(const RECT& r, SIZE s) {
    const int left = r.left + ((r.right - r.left) - s.cx) / 2;
    const int top = r.top + ((r.bottom - r.top) - s.cy) / 2;
    return RECT{left, top, left + s.cx, top + s.cy};
}

bool fits(const RECT& r, SIZE s) {
    return r.right - r.left >= s.cx && r.bottom - r.top >= s.cy;
}

} // namespace

void draw_check_glyph(HTHEME theme, HDC dc, RECT& rect, unsigned state, bool radio) {
    const bool checked = (state & cell_state_pressed) != 0;
    const bool disabled = (state & cell_state_disabled) != 0;
    const bool hot = (state & cell_state_hot) != 0;
    if (theme) {
        const int part = radio ? BP_RADIOBUTTON : BP_CHECKBOX;
        if (IsThemePartDefined(theme, part, 0)) {
            // The CBS_ and RBS_ numbering: normal, hot, pressed, disabled,
            // then the same four checked.
            const int stateId = (disabled ? 4 : hot ? 2 : 1) + (checked ? 4 : 0);
            SIZE size;
            if (SUCCEEDED(GetThemePartSize(theme, dc, part, stateId, nullptr, TS_TRUE, &size)) &&
                fits(rect, size)) {
                const RECT r = centred(rect, size);
                DrawThemeBackground(theme, dc, part, stateId, &r, nullptr);
                return;
            }
        }
    }
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    const SIZE glyph{MulDiv(13, dpi, 96), MulDiv(13, GetDeviceCaps(dc, LOGPIXELSY), 96)};
    if (fits(rect, glyph)) rect = centred(rect, glyph);
    UINT flags = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (checked) flags |= DFCS_CHECKED;
    if (disabled)
        flags |= DFCS_INACTIVE;
    else if (hot)
        flags |= DFCS_HOT;
    DrawFrameControl(dc, &rect, DFC_BUTTON, flags);
}

COLORREF blend_colors(COLORREF a, COLORREF b, int percent) {
    const auto mix = [percent](int x, int y) { return x + MulDiv(y - x, percent, 100); };
    return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
               mix(GetBValue(a), GetBValue(b)));
}

namespace {

void vertical_gradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    if (r.bottom <= r.top || r.right <= r.left) return;
    TRIVERTEX v[2];
    v[0].x = r.left;
    v[0].y = r.top;
    v[0].Red = static_cast<COLOR16>(GetRValue(top) << 8);
    v[0].Green = static_cast<COLOR16>(GetGValue(top) << 8);
    v[0].Blue = static_cast<COLOR16>(GetBValue(top) << 8);
    v[1].x = r.right;
    v[1].y = r.bottom;
    v[1].Red = static_cast<COLOR16>(GetRValue(bottom) << 8);
    v[1].Green = static_cast<COLOR16>(GetGValue(bottom) << 8);
    v[1].Blue = static_cast<COLOR16>(GetBValue(bottom) << 8);
    GRADIENT_RECT g{0, 1};
    GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
}

} // namespace

void draw_soft_rect(HDC dc, RECT rect, COLORREF edge, COLORREF middle) {
    const int band = MulDiv(rect.bottom - rect.top, 10, 100);
    vertical_gradient(dc, RECT{rect.left, rect.top, rect.right, rect.top + band}, edge, middle);
    const RECT inner{rect.left, rect.top + band, rect.right, rect.bottom - band};
    const COLORREF old = SetBkColor(dc, middle);
    ExtTextOut(dc, inner.left, inner.top, ETO_OPAQUE, &inner, "", 0, nullptr);
    SetBkColor(dc, old);
    vertical_gradient(dc, RECT{rect.left, rect.bottom - band, rect.right, rect.bottom}, middle, edge);
}

COLORREF selection_middle(bool dark, COLORREF base) {
    const auto channel = [dark](int c) {
        const int flipped = dark ? 255 - c : c;
        const int d = flipped <= 2 ? 6 : flipped > 252 ? 255 : flipped + 3;
        return dark ? 255 - d : d;
    };
    return RGB(channel(GetRValue(base)), channel(GetGValue(base)), channel(GetBValue(base)));
}

void draw_selection_rect(HDC dc, RECT rect, bool dark, COLORREF base) {
    draw_soft_rect(dc, rect, base, selection_middle(dark, base));
}

void draw_line_antialiased(HDC dc, POINT from, POINT to, COLORREF color, float width) {
    if (!dc) return;
    Gdiplus::Graphics g(dc);
    if (g.GetLastStatus() != Gdiplus::Ok) return;
    Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color)), width);
    if (pen.GetLastStatus() != Gdiplus::Ok) return;
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.DrawLine(&pen, static_cast<Gdiplus::REAL>(from.x), static_cast<Gdiplus::REAL>(from.y),
               static_cast<Gdiplus::REAL>(to.x), static_cast<Gdiplus::REAL>(to.y));
}

void paint_separator_label(HWND label) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(label, &ps);
    if (!dc) return;
    char buffer[512 * 4] = {};
    // At most 511 characters; the layer's text is UTF-8, so room for four
    // bytes each.
    GetWindowText(label, buffer, sizeof buffer);
    std::string text = buffer;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > 511) {
            text.resize(i);
            break;
        }
    }
    RECT client;
    GetClientRect(label, &client);
    const COLORREF old_text = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    if (HWND parent = GetParent(label)) {
        auto brush = reinterpret_cast<HBRUSH>(SendMessage(
            parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label)));
        if (brush) FillRect(dc, &client, brush);
    }
    HGDIOBJ old_font = nullptr;
    if (auto font = reinterpret_cast<HFONT>(SendMessage(label, WM_GETFONT, 0, 0)))
        old_font = SelectObject(dc, font);
    if (!text.empty()) {
        if (!IsWindowEnabled(label)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        RECT r = client;
        DrawText(dc, text.c_str(), -1, &r,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SIZE extent{};
    if (!text.empty()) GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SIZE hash{};
    GetTextExtentPoint32(dc, "#", 1, &hash);
    const int gap = extent.cx >= 1 ? hash.cx / 4 : 0;
    if (extent.cx + gap < client.right - client.left) {
        const int middle = (client.top + client.bottom) / 2;
        RECT line{client.left + extent.cx + gap, middle, client.right, middle + 2};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    }
    if (old_font) SelectObject(dc, old_font);
    SetBkMode(dc, old_mode);
    SetTextColor(dc, old_text);
    EndPaint(label, &ps);
}
