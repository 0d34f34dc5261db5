// The eight cell types and their drawing.
#include "uilib/cell_types.h"

#include <cmath>

#include "platform/ui/core/cursor.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

using namespace ui;

// Paints list cells through eight shared constant objects that keep no state between calls. The
// list passes cell geometry, state flags, text and theme in a cell_paint_args, and the object
// chosen for the cell turns them into theme, frame-control or text calls on the given DC. Text
// colours changed on the way are put back before returning, so one DC can serve cell after cell.
// Fonts are adjusted separately through cell_applyFont, whose result tells the list whether the
// LOGFONT was altered.
const cell_text cellText;
const cell_multiline_text cellMultiLineText;
const cell_link cellLink;
const cell_button cellButtonFlat(true);
// The 1.3 multiplies the scale the list passes in: a scale of 1.5 becomes 1.95 for this button.
const cell_button cellButtonFlatLarge(true, 1.3);
const cell_check cellCheckBox(false);
const cell_check cellRadio(true);
const cell_drop_down cellDropDown;

namespace {

// Looks only at the low two bits, so other format bits do no harm: 6 & 3 is 2, centred. The unused
// value 3 falls back to left.
UINT alignment_flags(uint32_t alignment) {
    switch (alignment & 3) {
    case 1:
        return DT_RIGHT;
    case 2:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

constexpr UINT single_line = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

// lfHeight keeps its sign, since a negative height means character height: -12 at 1.3 gives -15.6,
// rounded to -16. At exactly 1.0 the font stays untouched and false is returned.
bool scale_font(LOGFONT& font, double scale) {
    if (scale == 1.0) return false;
    font.lfHeight = static_cast<LONG>(std::lround(font.lfHeight * scale));
    return true;
}

// The icon square at the left of r (side: r's height) when r is wider than
// tall; r then starts after it.
void draw_icon(const cell_paint_args& args, RECT& r) {
    // The drawer is tested first because calling an empty std::function throws. A cell 100 wide
    // and 20 high gives the icon 0 to 20 and leaves the text 20 to 100.
    if (!args.iconDrawer || r.right - r.left <= r.bottom - r.top) return;
    RECT square{r.left, r.top, r.left + (r.bottom - r.top), r.bottom};
    args.iconDrawer(args.dc, square);
    r.left += r.bottom - r.top;
}

// Takes the rectangle by value, so whatever DrawText does to it never reaches the caller.
void draw_text(HDC dc, const char* text, RECT r, UINT flags) {
    DrawText(dc, text ? text : "", -1, &r, flags);
}

} // namespace

bool cell_type::cell_applyFont(LOGFONT& font, double scale, bool) const {
    return scale_font(font, scale);
}

void cell_draw_text(const cell_paint_args& args, RECT r) {
    const COLORREF old = GetTextColor(args.dc);
    // With allowColors false the DC's present colour stands even for a disabled cell.
    if ((args.state & cell_state_disabled) && args.allowColors)
        SetTextColor(args.dc, dark_mode_sys_color(COLOR_GRAYTEXT, args.darkMode));
    draw_icon(args, r);
    draw_text(args.dc, args.text, r, single_line | alignment_flags(args.alignment));
    SetTextColor(args.dc, old);
}

void cell_text::cell_draw(const cell_paint_args& args) const {
    cell_draw_text(args, args.textRect);
}

void cell_multiline_text::cell_draw(const cell_paint_args& args) const {
    const UINT flags = DT_VCENTER | DT_NOPREFIX | alignment_flags(args.alignment);
    RECT r = args.textRect;
    // DT_CALCRECT overwrites the rectangle it is given, so the measuring runs on a copy.
    RECT measured = r;
    DrawText(args.dc, args.text ? args.text : "", -1, &measured, flags | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    // DT_VCENTER acts only together with DT_SINGLELINE, so the block is centred by hand: text 60
    // high in a cell of 100 starts 20 lower. Text taller than the cell starts at its top.
    if (height < r.bottom - r.top) r.top += (r.bottom - r.top - height) / 2;
    draw_text(args.dc, args.text, r, flags);
}

void cell_link::cell_draw(const cell_paint_args& args) const {
    const COLORREF old = GetTextColor(args.dc);
    if (args.allowColors) SetTextColor(args.dc, args.color);
    draw_text(args.dc, args.text, args.textRect, single_line | alignment_flags(args.alignment));
    SetTextColor(args.dc, old);
}

bool cell_link::cell_applyFont(LOGFONT& font, double scale, bool hot) const {
    bool changed = scale_font(font, scale);
    if (hot) {
        font.lfUnderline = 1;
        // Reports a change even at scale 1.0, because the underline alone already makes it a
        // different font.
        changed = true;
    }
    return changed;
}

HCURSOR cell_link::cell_cursor() const {
    return LoadCursor(nullptr, IDC_HAND);
}

void cell_button::cell_draw(const cell_paint_args& args) const {
    const bool hot = (args.state & cell_state_hot) != 0;
    const bool pressed = (args.state & cell_state_pressed) != 0;
    // A flat button that is neither hot nor pressed skips the frame and draws its text alone.
    if (!m_flat || hot || pressed) {
        RECT r = args.hot;
        // The theme may be null or lack the part; the classic frame then stands in. Pressed is
        // tested before hot in both looks.
        if (args.theme && IsThemePartDefined(args.theme, BP_PUSHBUTTON, 0)) {
            DrawThemeBackground(args.theme, args.dc, BP_PUSHBUTTON,
                                pressed ? PBS_PRESSED
                                : hot   ? PBS_HOT
                                        : PBS_NORMAL,
                                &r, nullptr);
        } else {
            DrawFrameControl(args.dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        }
    }
    draw_text(args.dc, args.text, args.textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

bool cell_button::cell_applyFont(LOGFONT& font, double scale, bool) const {
    return scale_font(font, scale * m_factor);
}

RECT cell_check::cell_hotRect(RECT cell) const {
    const int height = cell.bottom - cell.top;
    if (cell.right - cell.left > height) return RECT{cell.left, cell.top, cell.left + height, cell.bottom};
    return cell;
}

void cell_check::cell_draw(const cell_paint_args& args) const {
    const RECT& cell = args.cell;
    // A cell no wider than it is tall has no room beside the glyph, so its text is not drawn.
    if (cell.right - cell.left <= cell.bottom - cell.top) {
        RECT glyph = cell;
        draw_check_glyph(args.theme, args.dc, glyph, args.state, m_radio);
        return;
    }
    const RECT square = cell_hotRect(cell);
    RECT glyph = square;
    draw_check_glyph(args.theme, args.dc, glyph, args.state, m_radio);
    const COLORREF old = GetTextColor(args.dc);
    if (args.state & cell_state_disabled) SetTextColor(args.dc, GetSysColor(COLOR_GRAYTEXT));
    // Text starts where the glyph square ends, but keeps the other three edges of textRect.
    RECT r{square.right, args.textRect.top, args.textRect.right, args.textRect.bottom};
    draw_icon(args, r);
    draw_text(args.dc, args.text, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(args.dc, old);
}

void cell_drop_down::cell_draw(const cell_paint_args& args) const {
    // 16 pixels at 96 dpi, so 24 at 144 dpi. A cell no wider than that shows text without an
    // arrow.
    const int arrow = MulDiv(16, GetDeviceCaps(args.dc, LOGPIXELSX), 96);
    const RECT& cell = args.cell;
    RECT text = args.textRect;
    if (arrow < cell.right - cell.left) {
        RECT area{cell.right - arrow, cell.top, cell.right, cell.bottom};
        // Keeps the text from running under the arrow while respecting a textRect that already
        // ends earlier.
        text.right = std::min(text.right, area.left);
        if (args.theme && IsThemePartDefined(args.theme, CP_DROPDOWNBUTTONRIGHT, 0)) {
            const int state = (args.state & cell_state_disabled)  ? CBXSR_DISABLED
                              : (args.state & cell_state_pressed) ? CBXSR_PRESSED
                              : (args.state & cell_state_hot)     ? CBXSR_HOT
                                                                  : CBXSR_NORMAL;
            DrawThemeBackground(args.theme, args.dc, CP_DROPDOWNBUTTONRIGHT, state, &area, nullptr);
        } else {
            if (args.state & cell_state_hot) {
                RECT frame = area;
                DrawFrameControl(args.dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_HOT);
            }
            draw_text(args.dc, "\u02C5", area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    cell_draw_text(args, text);
}
