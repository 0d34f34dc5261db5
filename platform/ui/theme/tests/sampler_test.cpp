// The demonstration for a reviewer: one window painting every themed part
// and state the window code uses, a row each, light and then with the
// "DarkMode_Explorer" theme; written as UiThemeSampler.light.png and
// UiThemeSampler.dark.png. The test checks a few pixels; the pictures are
// for looking at.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/theme.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Paints a table of themed parts, then an etched line, a gradient and two text samples, in a light
// and a dark window. paint_sampler() runs as the window's paint callback and walks down the rows
// with a running y. The test below computes its sample points from the same row height, label
// width and top margin of 6, so a change of layout in one must be followed in the other.
constexpr int row_height = 26;
constexpr int label_width = 170;

// One row of the picture: the same part drawn once per state, each `width` pixels wide.
struct sample {
    const char* label;
    const char* theme_class;
    int part;
    std::vector<int> states;
    int width;
};

const std::vector<sample>& samples() {
    // Static, so the table is built once and the returned reference stays valid. The test also
    // takes its size to work out the window's height.
    static const std::vector<sample> rows = {
        {"Push: normal, hot, pressed", "BUTTON", BP_PUSHBUTTON, {PBS_NORMAL, PBS_HOT, PBS_PRESSED}, 70},
        {"Check: off, on, inactive",
         "BUTTON",
         BP_CHECKBOX,
         {CBS_UNCHECKEDNORMAL, CBS_CHECKEDNORMAL, CBS_CHECKEDDISABLED},
         20},
        {"Radio: off, on, inactive",
         "BUTTON",
         BP_RADIOBUTTON,
         {RBS_UNCHECKEDNORMAL, RBS_CHECKEDNORMAL, RBS_CHECKEDDISABLED},
         20},
        {"List item: selected, hot", "LISTVIEW", LVP_LISTITEM, {LISS_SELECTED, LISS_HOT}, 90},
        {"Tree glyph: open, closed", "TREEVIEW", TVP_GLYPH, {GLPS_OPENED, GLPS_CLOSED}, 16},
    };
    return rows;
}

struct palette {
    COLORREF background;
    COLORREF text;
};

// Opens the themes during the paint, so the handles follow the theme the window has at that
// moment.
void paint_sampler(HWND hwnd, HDC dc, const palette& colours) {
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH bg = CreateSolidBrush(colours.background);
    FillRect(dc, &client, bg);
    // The brush was only passed to FillRect() and never selected into the DC, so it can go at
    // once.
    DeleteObject(bg);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colours.text);
    int y = 6;
    for (const sample& s : samples()) {
        // Cells are 22 high in rows of 26, which leaves a gap of 4 between rows.
        RECT label{8, y, label_width, y + row_height - 4};
        DrawText(dc, s.label, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        HTHEME theme = OpenThemeData(hwnd, s.theme_class);
        int x = label_width;
        for (int state : s.states) {
            RECT r{x, y, x + s.width, y + row_height - 4};
            DrawThemeBackground(theme, dc, s.part, state, &r, nullptr);
            // Push buttons of width 70 start at 170, 252 and 334; the last ends at 404, just
            // inside the 410-pixel window.
            x += s.width + 12;
        }
        CloseThemeData(theme);
        y += row_height;
    }
    RECT label{8, y, label_width, y + row_height - 4};
    DrawText(dc, "Etched separator", -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // Two pixels high because EDGE_ETCHED with BF_TOP paints two stacked lines, shadow and then
    // highlight.
    RECT line{label_width, y + 10, label_width + 220, y + 12};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    y += row_height;
    label = RECT{8, y, label_width, y + row_height - 4};
    DrawText(dc, "Vertical gradient", -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    TRIVERTEX v[2];
    v[0].x = label_width;
    v[0].y = y;
    // Vertex colours have 16 bits per channel with the 8-bit value in the high byte, so 0xFF00 is
    // full red.
    v[0].Red = 0xFF00;
    v[1].x = label_width + 220;
    v[1].y = y + row_height - 4;
    v[1].Blue = 0xFF00;
    // Indexes into v: the gradient runs from vertex 0 at the top left to vertex 1 at the bottom
    // right.
    GRADIENT_RECT g{0, 1};
    GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
    y += row_height;
    label = RECT{8, y, label_width, y + row_height - 4};
    DrawText(dc, "Ellipsis, access key", -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // Only 100 pixels wide, to force the text to be cut and end in dots.
    RECT ellipsis{label_width, y, label_width + 100, y + row_height - 4};
    DrawText(dc, "A title far too long for its column", -1, &ellipsis,
             DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    RECT key{label_width + 120, y, label_width + 220, y + row_height - 4};
    // No DT_NOPREFIX here, unlike the other calls: the ampersand has to mark the access key
    // instead of being drawn.
    DrawText(dc, "&Options", -1, &key, DT_SINGLELINE | DT_VCENTER);
}

using UiThemeSampler = PaintTest;

TEST_F(UiThemeSampler, PaintsEveryPartLightAndDark) {
    struct variant {
        const char* name;
        const char* theme; // null: the default
        palette colours;
    };
    const variant variants[] = {
        {"UiThemeSampler.light", nullptr, {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)}},
        {"UiThemeSampler.dark", "DarkMode_Explorer", {RGB(32, 32, 32), RGB(192, 192, 192)}},
    };
    // The 3 stands for the rows painted after the table. With five samples this is 8 * 26 + 12 =
    // 220, a margin of 6 above and below.
    const int height = static_cast<int>(samples().size() + 3) * row_height + 12;
    for (const variant& v : variants) {
        // The callback holds v by reference, so this window must not outlive its turn of the loop.
        HWND w = window(0, 0, label_width + 240, height, WS_POPUP | WS_VISIBLE, nullptr,
                        [&](HWND hwnd, HDC dc, const PAINTSTRUCT&) { paint_sampler(hwnd, dc, v.colours); });
        // Set before the messages are pumped and the snapshot is taken, so that the picture shows
        // this variant.
        if (v.theme) SetWindowTheme(w, v.theme, nullptr);
        drv.pump();
        drv.snapshot(w, v.name);
        // The background, a push button's face in the middle of the first
        // row, and the gradient's first and last rows.
        EXPECT_EQ(pixel(w, 2, 2), v.colours.background);
        // The first button covers x 170 to 240 and y 6 to 28, so this point, (205, 17), is its
        // middle.
        const COLORREF face = pixel(w, label_width + 35, 6 + 11);
        const int face_light = GetRValue(face) + GetGValue(face) + GetBValue(face);
        if (v.theme) {
            // Compares channel sums: the dark face must average below 80 per channel, the light
            // one above 200.
            EXPECT_LT(face_light, 3 * 80) << v.name;
        } else {
            EXPECT_GT(face_light, 3 * 200) << v.name;
        }
        // The gradient comes after the table and the separator: with five samples, 6 + 6 * 26 =
        // 162.
        const int gradient_top = 6 + static_cast<int>(samples().size() + 1) * row_height;
        EXPECT_EQ(pixel(w, label_width + 5, gradient_top), RGB(255, 0, 0)) << v.name;
        // The gradient ends before row 162 + 22, so its last painted row is 162 + 21 = 183.
        EXPECT_EQ(pixel(w, label_width + 5, gradient_top + row_height - 5), RGB(0, 0, 255)) << v.name;
        DestroyWindow(w);
    }
}

} // namespace
