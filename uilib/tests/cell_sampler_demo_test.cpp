// The demonstration for a reviewer: a window that paints one row per cell
// type in the states normal, hot, pressed (checked) and disabled, a
// separator label, a soft selection rectangle, an anti-aliased line and a
// PNG with alpha resized and drawn in. It is written as
// UiCellSamplerDemo-light.png, told to go dark with the dark-mode message,
// and written again as UiCellSamplerDemo-dark.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "uilib/cell_types.h"
#include "uilib/dark_mode.h"
#include "uilib/draw.h"
#include "uilib/gdiplus_images.h"

namespace {

using namespace ui;

// Paints from one piece of state, the window's dark-mode settings: the background brush, the text
// colours and the arguments of the cells are all derived from them. The test makes an image,
// creates the window, lets it paint and reads pixels; then it sends the dark-mode message, whose
// handler stores the new settings, drops the cached brush and invalidates, so that the next pump
// repaints in the new colours. Painting and test compute positions from the same constants, so a
// change of the layout in OnPaint has to be repeated in the test.
constexpr int kLabelWidth = 130;
constexpr int kCellWidth = 110;
constexpr int kRowHeight = 32;

struct sample {
    const char* name;
    const cell_type& type;
    const char* text;
};

const sample kSamples[] = {
    {"cellText", cellText, "Plain text"},
    {"cellMultiLineText", cellMultiLineText, "Two\nlines"},
    {"cellLink", cellLink, "A link"},
    {"cellButtonFlat", cellButtonFlat, "Flat"},
    {"cellButtonFlatLarge", cellButtonFlatLarge, "Large"},
    {"cellCheckBox", cellCheckBox, "Check"},
    {"cellRadio", cellRadio, "Radio"},
    {"cellDropDown", cellDropDown, "Choice"},
};
// The order is the order of the columns; the last check of the test relies on pressed being the
// third.
constexpr uint32_t kStates[] = {0, cell_state_hot, cell_state_pressed, cell_state_disabled};

// A label painted as a separator.
class separator_label : public CWindowImpl<separator_label> {
public:
    DECLARE_WND_CLASS("UiLibDemoSeparator")
    BEGIN_MSG_MAP(separator_label)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        paint_separator_label(m_hWnd);
        return 0;
    }
};

class cell_sampler : public CWindowImpl<cell_sampler, CWindow, CFrameWinTraits> {
public:
    DECLARE_WND_CLASS("UiLibCellSampler")
    BEGIN_MSG_MAP(cell_sampler)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnColorStatic)
    MESSAGE_HANDLER(dark_mode_message_id(), OnDarkMode)
    END_MSG_MAP()

    ~cell_sampler() {
        // The window owns the brush it hands out from background().
        if (m_brush) DeleteObject(m_brush);
    }

    // May be null; OnPaint then leaves the image out.
    std::unique_ptr<Gdiplus::Bitmap> image;
    dark_mode_settings settings;

    LRESULT OnDarkMode(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
        // A query changes nothing and is answered too.
        if (std::optional<dark_mode_settings> s = dark_mode_settings_from_message(wparam, lparam)) {
            // Equal settings cause no new theme and no repaint.
            if (*s != settings) {
                settings = *s;
                dark_mode_set_theme(m_hWnd, settings.dark, "Explorer");
                // The cached brush still has the old colour. Without dropping it, background()
                // would go on returning it after the switch.
                if (m_brush) DeleteObject(m_brush);
                m_brush = nullptr;
                ui::InvalidateRect(m_hWnd, nullptr, TRUE);
                // Reaches the child windows too, so the separator label is repainted along with
                // its parent.
                ui::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            }
        }
        return 1;
    }

    LRESULT OnErase(UINT, WPARAM wparam, LPARAM, BOOL&) {
        RECT rc;
        ui::GetClientRect(m_hWnd, &rc);
        // The message carries the DC to erase in its wparam; the 1 returned says that the
        // background is done.
        FillRect(reinterpret_cast<HDC>(wparam), &rc, background());
        return 1;
    }

    // Gives a child that asks for its background the parent's own brush, so both match. The brush
    // stays owned by this window.
    LRESULT OnColorStatic(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(background()); }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, dark_mode_sys_color(COLOR_WINDOWTEXT, settings));
        int y = 6;
        for (const sample& s : kSamples) {
            RECT label{6, y, kLabelWidth, y + kRowHeight - 2};
            DrawText(dc, s.name, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            // One theme handle serves the four states of a row. Types without a theme class are
            // drawn with a null theme.
            HTHEME theme =
                s.type.cell_themeClass() ? OpenThemeData(m_hWnd, s.type.cell_themeClass()) : nullptr;
            int x = kLabelWidth;
            for (uint32_t state : kStates) {
                cell_paint_args a;
                a.dc = dc;
                a.state = state;
                a.cell = RECT{x, y, x + kCellWidth, y + kRowHeight - 2};
                // Depends on the type: a check box is hot only in its left square, here 30 pixels
                // wide, while a button is hot over the whole cell.
                a.hot = s.type.cell_hotRect(a.cell);
                a.textRect = RECT{x + 2, y, x + kCellWidth - 2, y + kRowHeight - 2};
                a.text = s.text;
                a.theme = theme;
                a.color = dark_mode_sys_color(COLOR_HOTLIGHT, settings);
                a.list = m_hWnd;
                a.darkMode = settings;
                // The cell's own font, as the list makes it.
                LOGFONT lf;
                GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
                // cell_applyFont edits lf and returns whether it changed anything. A font is
                // created only then, as for the link, which is underlined when hot; otherwise the
                // DC's font stays.
                HFONT font = s.type.cell_applyFont(lf, 1.0, state == cell_state_hot) ? CreateFontIndirect(&lf)
                                                                                     : nullptr;
                HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
                s.type.cell_draw(a);
                if (font) {
                    // The font must be out of the DC before it is deleted.
                    SelectObject(dc, old_font);
                    DeleteObject(font);
                }
                // Columns start 116 pixels apart, at 130, 246, 362 and 478.
                x += kCellWidth + 6;
            }
            if (theme) CloseThemeData(theme);
            y += kRowHeight;
        }
        y += kRowHeight; // the separator label's row
        const COLORREF base = settings.dark ? RGB(98, 98, 98) : RGB(204, 232, 255);
        draw_selection_rect(dc, RECT{kLabelWidth, y, kLabelWidth + 2 * kCellWidth, y + 2 * kRowHeight},
                            settings.dark, base);
        // Runs upwards from (362, y + 60) to (460, y + 4), to the right of the selection
        // rectangle, which ends at 350.
        draw_line_antialiased(dc, POINT{kLabelWidth + 2 * kCellWidth + 12, y + 2 * kRowHeight - 4},
                              POINT{kLabelWidth + 3 * kCellWidth, y + 4},
                              dark_mode_sys_color(COLOR_HOTLIGHT, settings), 2.5f);
        if (image) {
            // The Graphics object lives in this block so that it is gone before EndPaint gives up
            // the DC.
            Gdiplus::Graphics g(dc);
            g.DrawImage(image.get(), kLabelWidth + 3 * kCellWidth + 24, y,
                        static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
        }
        EndPaint(m_hWnd, &ps);
        return 0;
    }

private:
    HBRUSH background() {
        // Created on first use with the settings of that moment, then kept until they change.
        if (!m_brush) m_brush = CreateSolidBrush(dark_mode_sys_color(COLOR_WINDOW, settings));
        return m_brush;
    }
    HBRUSH m_brush = nullptr;
};

class UiCellSamplerDemo : public ui::test::PaintTest {};

TEST_F(UiCellSamplerDemo, PaintsEveryCellTypeLightThenDark) {
    // A PNG with alpha: a disc fading out towards its edge.
    char pattern[] = "/tmp/tam-cell-demo-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why pattern is an array and
    // not a pointer to a literal.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    const std::string png = dir + "/disc.png";
    // Runs ImageMagick's convert, so the test fails here on a machine without it.
    ASSERT_EQ(0,
              std::system(("convert -size 96x96 radial-gradient:'rgba(230,120,0,1)'-'rgba(230,120,0,0)' '" +
                           png + "'")
                              .c_str()));
    std::ifstream in(png, std::ios::binary);
    // Takes the whole file into memory, so the directory can go before the image is decoded.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove_all(dir);
    // GDI+ has to be started before any image is loaded.
    gdiplus_startup();
    auto loaded = gdiplus_load_image(bytes.data(), bytes.size());

    cell_sampler sampler;
    sampler.image = gdiplus_resize(loaded.get(), 40, 40);
    // The label column, four columns of 116 and a margin: 130 + 464 + 10 = 604.
    const int width = kLabelWidth + 4 * (kCellWidth + 6) + 10;
    // Eight sample rows plus three more, one for the separator and two for the shapes: 6 + 11 * 32
    // + 12 = 370.
    const int height = 6 + (static_cast<int>(std::size(kSamples)) + 3) * kRowHeight + 12;
    ASSERT_NE(nullptr,
              sampler.Create(nullptr, RECT{0, 0, width, height}, "Cell sampler", WS_POPUP | WS_VISIBLE));
    separator_label label;
    // Must match the row that OnPaint skips after the samples: 6 + 8 * 32 = 262.
    const int label_y = 6 + static_cast<int>(std::size(kSamples)) * kRowHeight;
    ASSERT_NE(nullptr, label.Create(sampler.m_hWnd, RECT{6, label_y, width - 10, label_y + kRowHeight - 4},
                                    "Separator label", WS_CHILD | WS_VISIBLE));
    drv.pump();
    drv.snapshot(sampler.m_hWnd, "UiCellSamplerDemo-light");
    // The point lies above and to the left of the first row, which starts at (6, 6), so only
    // background is there.
    const COLORREF light_background = pixel(sampler.m_hWnd, 2, 2);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), light_background);
    // The drawn image: opaque in its middle, the window showing through at
    // its corner.
    const int image_x = kLabelWidth + 3 * kCellWidth + 24;
    // The shapes start one row below the label, at 262 + 32 = 294, as in OnPaint.
    const int image_y = label_y + kRowHeight;
    // The image is 40x40, so an offset of 20 both ways is its middle.
    EXPECT_NE(light_background, pixel(sampler.m_hWnd, image_x + 20, image_y + 20));
    EXPECT_EQ(light_background, pixel(sampler.m_hWnd, image_x, image_y));

    EXPECT_EQ(1, SendMessage(sampler.m_hWnd, dark_mode_message_id(), static_cast<WPARAM>(-1), 0));
    // The query is answered with 1 like a real change, so only the settings show that nothing was
    // switched.
    EXPECT_FALSE(sampler.settings.dark) << "a query changes nothing";
    EXPECT_EQ(1, SendMessage(sampler.m_hWnd, dark_mode_message_id(), 1, 0));
    drv.pump();
    drv.snapshot(sampler.m_hWnd, "UiCellSamplerDemo-dark");
    EXPECT_EQ(RGB(32, 32, 32), pixel(sampler.m_hWnd, 2, 2));
    // A button's face in the pressed column is dark as well.
    const COLORREF face =
        pixel(sampler.m_hWnd, kLabelWidth + 2 * (kCellWidth + 6) + 10, 6 + 3 * kRowHeight + 3);
    // The point is x = 130 + 2 * 116 + 10 = 372 and y = 6 + 3 * 32 + 3 = 105, in the row of
    // cellButtonFlat. A sum below 300 means that the channels average under 100.
    EXPECT_LT(GetRValue(face) + GetGValue(face) + GetBValue(face), 3 * 100);
    DestroyWindow(sampler.m_hWnd);
}

} // namespace
