// Theme handles per window, the light and dark variants of the parts, the
// classic frame controls and edges, and high contrast.
#include <cstring>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/theme.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Checks theme handles, themed parts, classic controls and a few system settings by drawing into a
// real window store and reading pixels back. The Themes fixture supplies a 120 x 60 window with an
// open DC, and its drawn() helper clears, draws one part and returns a copy of the pixels, so two
// states can be compared as whole pictures. Tests that change a window's theme open a new handle
// afterwards, since the variant is looked up on opening. The last groups cover high contrast, the
// icon title font and the dark title bar flag.
constexpr COLORREF white = RGB(255, 255, 255);

// Weighted brightness in whole numbers. The weights add up to 10000, so a grey keeps its own
// value: RGB(80, 80, 80) gives 80.
int luminance(COLORREF c) {
    return (GetRValue(c) * 2126 + GetGValue(c) * 7152 + GetBValue(c) * 722) / 10000;
}

// Holds one window and one DC for the length of a test; the DC is released in TearDown(), so tests
// must not release it themselves.
class Themes : public PaintTest {
protected:
    void SetUp() override {
        w = window(0, 0, 120, 60);
        drv.pump();
        dc = GetDC(w);
    }
    void TearDown() override { ReleaseDC(w, dc); }
    // Fills with the system window colour. Tests that compare untouched pixels with `white` depend
    // on that colour being white.
    void clear() {
        RECT all{0, 0, 120, 60};
        FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    }
    // Clears first, so nothing from an earlier call remains and a difference between two results
    // comes from the part alone. The pixels are returned by value because the next call overwrites
    // the store.
    std::vector<uint32_t> drawn(HTHEME theme, int part, int state, RECT r) {
        clear();
        EXPECT_EQ(DrawThemeBackground(theme, dc, part, state, &r, nullptr), S_OK);
        return drv.backend().store(w)->pixels;
    }
    // Counts from the start of the recording and never resets, so expected values add up over a
    // test.
    int themed_changes() {
        int n = 0;
        for (const auto& m : seen)
            n += m == WM_THEMECHANGED;
        return n;
    }

    HWND w = nullptr;
    HDC dc = nullptr;
    // Filled by recording() through a raw pointer, and only in a test that installs that subclass.
    std::vector<UINT> seen;
};

// The reference data carries the address of the vector to append to. Each message is passed on, so
// the window behaves as it would without the recorder.
LRESULT recording(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    reinterpret_cast<std::vector<UINT>*>(data)->push_back(msg);
    return DefSubclassProc(hwnd, msg, wp, lp);
}

TEST_F(Themes, EmptyNamesTurnStylesOffAndTellTheWindow) {
    HTHEME t = OpenThemeData(w, "BUTTON");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(CloseThemeData(t), S_OK);
    // A closed handle must be recognised as such, not closed twice.
    EXPECT_EQ(CloseThemeData(t), E_HANDLE);
    // Installed before the theme changes, otherwise the first WM_THEMECHANGED would be missed.
    SetWindowSubclass(w, recording, 1, reinterpret_cast<DWORD_PTR>(&seen));
    EXPECT_EQ(SetWindowTheme(w, "", ""), S_OK);
    EXPECT_EQ(themed_changes(), 1);
    // A null handle is how a caller learns that styles are off for this window and that it should
    // draw the classic look.
    EXPECT_EQ(OpenThemeData(w, "BUTTON"), nullptr);
    // Back to the default.
    EXPECT_EQ(SetWindowTheme(w, nullptr, nullptr), S_OK);
    // The total so far: one message for turning styles off and one for restoring the default.
    EXPECT_EQ(themed_changes(), 2);
    t = OpenThemeData(w, "BUTTON");
    EXPECT_NE(t, nullptr);
    CloseThemeData(t);
    // Explorer and ItemsView keep styles on.
    for (const char* name : {"Explorer", "ItemsView"}) {
        SetWindowTheme(w, name, nullptr);
        t = OpenThemeData(w, "LISTVIEW");
        EXPECT_NE(t, nullptr) << name;
        CloseThemeData(t);
    }
}

TEST_F(Themes, TheNameGivenToAWindowReadsBack) {
    EXPECT_EQ(nullptr, detail::window_theme_name(w));
    SetWindowTheme(w, "DarkMode_CFD", nullptr);
    ASSERT_NE(nullptr, detail::window_theme_name(w));
    EXPECT_STREQ("DarkMode_CFD", detail::window_theme_name(w));
    SetWindowTheme(w, nullptr, nullptr);
    EXPECT_EQ(nullptr, detail::window_theme_name(w));
    // A second window, so that the lookup after its destruction is separate from the state of w.
    HWND other = window(0, 100, 50, 20);
    SetWindowTheme(other, "Explorer", nullptr);
    DestroyWindow(other);
    // The handle is stale by now; the lookup must answer null instead of the old name.
    EXPECT_EQ(nullptr, detail::window_theme_name(other)) << "forgotten with the window";
}

TEST_F(Themes, ClassesTheLayerDoesNotPaintGiveNoTheme) {
    EXPECT_EQ(OpenThemeData(w, "SCROLLBAR"), nullptr);
    EXPECT_EQ(OpenThemeData(w, nullptr), nullptr);
    // Names in a list are separated by semicolons, here with a space after one and in mixed case.
    HTHEME t = OpenThemeData(w, "HEADER; TreeView");
    EXPECT_NE(t, nullptr); // the first class in the list that is painted
    CloseThemeData(t);
    // A destroyed window gives a handle that is not null but no longer valid. OpenThemeData()
    // reports it as null, SetWindowTheme() as an error code.
    HWND gone = window(0, 0, 10, 10);
    DestroyWindow(gone);
    EXPECT_EQ(OpenThemeData(gone, "BUTTON"), nullptr);
    EXPECT_EQ(SetWindowTheme(gone, "", ""), E_INVALIDARG);
}

TEST_F(Themes, CheckBoxAndRadioAreThirteenPixels) {
    HTHEME t = OpenThemeData(w, "BUTTON");
    for (int part : {BP_CHECKBOX, BP_RADIOBUTTON}) {
        // Fresh and zeroed for each part, so the size from one pass cannot satisfy the next.
        SIZE s{};
        EXPECT_EQ(GetThemePartSize(t, dc, part, 1, nullptr, TS_DRAW, &s), S_OK);
        // The outer parentheses keep the macro from splitting SIZE{13, 13} at its comma.
        EXPECT_EQ(s, (SIZE{13, 13}));
    }
    SIZE s{};
    EXPECT_EQ(GetThemePartSize(nullptr, dc, BP_CHECKBOX, 1, nullptr, TS_DRAW, &s), E_HANDLE);
    CloseThemeData(t);
}

TEST_F(Themes, StatesDrawDifferently) {
    HTHEME button = OpenThemeData(w, "BUTTON");
    const RECT r{10, 10, 90, 35};
    // A copy of the whole window, kept as the reference for the two draws below.
    const auto normal = drawn(button, BP_PUSHBUTTON, PBS_NORMAL, r);
    EXPECT_NE(drawn(button, BP_PUSHBUTTON, PBS_PRESSED, r), normal);
    EXPECT_NE(drawn(button, BP_PUSHBUTTON, PBS_HOT, r), normal);
    // Larger than the 13-pixel glyph on purpose; the empty area is equal in both pictures and does
    // not affect the comparison.
    const RECT box{10, 10, 40, 40};
    // The compiler may evaluate the two draws in either order. That is fine, as each one clears
    // the window and returns its own copy.
    EXPECT_NE(drawn(button, BP_CHECKBOX, CBS_CHECKEDNORMAL, box),
              drawn(button, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, box));
    EXPECT_NE(drawn(button, BP_RADIOBUTTON, RBS_CHECKEDNORMAL, box),
              drawn(button, BP_RADIOBUTTON, RBS_UNCHECKEDNORMAL, box));
    CloseThemeData(button);
    HTHEME tree = OpenThemeData(w, "TREEVIEW");
    EXPECT_NE(drawn(tree, TVP_GLYPH, GLPS_OPENED, box), drawn(tree, TVP_GLYPH, GLPS_CLOSED, box));
    CloseThemeData(tree);
    HTHEME list = OpenThemeData(w, "LISTVIEW");
    EXPECT_NE(drawn(list, LVP_LISTITEM, LISS_SELECTED, r), drawn(list, LVP_LISTITEM, LISS_HOT, r));
    // A part number the list class does not have must be refused even with a good handle and
    // rectangle.
    EXPECT_EQ(DrawThemeBackground(list, dc, 7, 1, &r, nullptr), E_INVALIDARG);
    CloseThemeData(list);
}

TEST_F(Themes, ClipLimitsThePart) {
    HTHEME button = OpenThemeData(w, "BUTTON");
    clear();
    RECT r{10, 10, 90, 35};
    // Covers the left half of the button: x = 20 is inside both rectangles, x = 70 only inside the
    // button's, so it must keep the background.
    RECT clip{10, 10, 50, 35};
    DrawThemeBackground(button, dc, BP_PUSHBUTTON, PBS_NORMAL, &r, &clip);
    EXPECT_NE(pixel(w, 20, 20), white);
    EXPECT_EQ(pixel(w, 70, 20), white);
    CloseThemeData(button);
}

TEST_F(Themes, DarkModeExplorerGivesTheDarkVariant) {
    const RECT r{10, 10, 90, 35};
    HTHEME light = OpenThemeData(w, "BUTTON");
    drawn(light, BP_PUSHBUTTON, PBS_NORMAL, r);
    // Read now, because the dark draws below replace these pixels.
    const COLORREF light_face = pixel(w, 50, 22);
    CloseThemeData(light);
    for (const char* name : {"DarkMode_Explorer", "DarkMode_CFD"}) {
        // The light handle is already closed; the dark variant needs a handle opened after this
        // call.
        SetWindowTheme(w, name, nullptr);
        HTHEME dark = OpenThemeData(w, "BUTTON");
        ASSERT_NE(dark, nullptr);
        drawn(dark, BP_PUSHBUTTON, PBS_NORMAL, r);
        // The middle of the button, which spans 10 to 90 by 10 to 35, away from its border.
        const COLORREF face = pixel(w, 50, 22);
        // Limits instead of exact colours: the dark face lies below grey 80 and the light one
        // above grey 200, so shades may be tuned between them.
        EXPECT_LT(luminance(face), luminance(RGB(80, 80, 80))) << name;
        EXPECT_GT(luminance(light_face), luminance(RGB(200, 200, 200)));
        drawn(dark, BP_PUSHBUTTON, PBS_PRESSED, r);
        // Pressed must differ within the dark variant too, not only from the light face.
        EXPECT_NE(pixel(w, 50, 22), face);
        CloseThemeData(dark);
    }
}

TEST_F(Themes, HeaderColoursFollowTheVariant) {
    HTHEME light = OpenThemeData(w, "HEADER");
    // Start values that are no real colour, so a call that reports success without writing would
    // be caught.
    COLORREF fill = CLR_INVALID, text = CLR_INVALID;
    EXPECT_EQ(GetThemeColor(light, HP_HEADERITEM, HIS_NORMAL, TMT_FILLCOLOR, &fill), S_OK);
    EXPECT_EQ(GetThemeColor(light, HP_HEADERITEM, HIS_NORMAL, TMT_TEXTCOLOR, &text), S_OK);
    EXPECT_EQ(fill, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(text, GetSysColor(COLOR_BTNTEXT));
    // The sort arrow has no fill colour to report, although the class and the property are both
    // known.
    EXPECT_EQ(GetThemeColor(light, HP_HEADERSORTARROW, HSAS_SORTEDUP, TMT_FILLCOLOR, &fill), E_INVALIDARG);
    CloseThemeData(light);
    HTHEME button = OpenThemeData(w, "BUTTON");
    EXPECT_EQ(GetThemeColor(button, BP_PUSHBUTTON, PBS_NORMAL, TMT_FILLCOLOR, &fill), E_INVALIDARG);
    CloseThemeData(button);
    // Uses the closed handle on purpose: the answer is E_HANDLE, as opposed to the E_INVALIDARG an
    // open button theme gives above.
    EXPECT_EQ(GetThemeColor(button, HP_HEADERITEM, HIS_NORMAL, TMT_FILLCOLOR, &fill), E_HANDLE) << "closed";

    SetWindowTheme(w, "DarkMode_ItemsView", nullptr);
    HTHEME dark = OpenThemeData(w, "HEADER");
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(GetThemeColor(dark, HP_HEADERITEM, HIS_NORMAL, TMT_FILLCOLOR, &fill), S_OK);
    EXPECT_EQ(GetThemeColor(dark, HP_HEADERITEM, HIS_NORMAL, TMT_TEXTCOLOR, &text), S_OK);
    EXPECT_EQ(fill, RGB(25, 25, 25));
    EXPECT_EQ(text, RGB(222, 222, 222));
    // The dark item: its face and a dark divider at its right edge, no light
    // 3-D edge.
    drawn(dark, HP_HEADERITEM, HIS_NORMAL, RECT{10, 10, 90, 35});
    EXPECT_EQ(pixel(w, 50, 22), RGB(25, 25, 25));
    // The top-left corner has the face colour, which rules out a highlight line along the top or
    // left.
    EXPECT_EQ(pixel(w, 10, 10), RGB(25, 25, 25));
    // The rectangle ends before x = 90, so column 89 is its last and holds the divider: dark, yet
    // different from the face.
    EXPECT_LT(luminance(pixel(w, 89, 22)), luminance(RGB(100, 100, 100)));
    EXPECT_NE(pixel(w, 89, 22), RGB(25, 25, 25));
    CloseThemeData(dark);
}

// Counts pixels of the mark's exact colour, which works because check_mark() fills plain
// rectangles without smoothing.
TEST_F(Themes, CheckMarkOnlyWhenChecked) {
    struct row {
        UINT state;
        COLORREF mark;
        bool expect_mark;
    };
    const row rows[] = {
        {DFCS_BUTTONCHECK | DFCS_CHECKED, GetSysColor(COLOR_WINDOWTEXT), true},
        {DFCS_BUTTONCHECK, GetSysColor(COLOR_WINDOWTEXT), false},
        {DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE, GetSysColor(COLOR_GRAYTEXT), true},
    };
    for (const row& r : rows) {
        clear();
        // Exactly 13 x 13, so at 96 dpi the glyph square is the rectangle itself and the fixed
        // coordinates below apply.
        RECT box{20, 20, 33, 33};
        EXPECT_TRUE(DrawFrameControl(dc, &box, DFC_BUTTON, r.state));
        // Inside the two-pixel border.
        const int marks = count(w, RECT{22, 22, 31, 31}, r.mark);
        if (r.expect_mark) {
            // At this size the mark is seven columns of three pixels, 21 in all, so more than 10
            // leaves some room for a change of shape.
            EXPECT_GT(marks, 10) << r.state;
        } else {
            EXPECT_EQ(marks, 0) << r.state;
        }
        if (r.state & DFCS_INACTIVE) {
            // An inactive mark has to be grey throughout, with no pixel left in the normal text
            // colour.
            EXPECT_EQ(count(w, RECT{22, 22, 31, 31}, GetSysColor(COLOR_WINDOWTEXT)), 0);
        }
    }
}

TEST_F(Themes, FrameControlsOfEachKindDrawSomething) {
    for (UINT state : {DFCS_BUTTONPUSH, DFCS_BUTTONPUSH | DFCS_PUSHED, DFCS_BUTTONPUSH | DFCS_HOT,
                       DFCS_BUTTONRADIO, DFCS_BUTTONRADIO | DFCS_CHECKED}) {
        clear();
        RECT r{10, 10, 60, 40};
        EXPECT_TRUE(DrawFrameControl(dc, &r, DFC_BUTTON, state));
        // The rectangle has 50 * 30 = 1500 pixels and starts out white; fewer white ones
        // afterwards means something was painted.
        EXPECT_LT(count(w, RECT{10, 10, 60, 40}, white), 50 * 30) << state;
    }
    clear();
    RECT r{10, 10, 60, 40};
    // The comma operator draws first and then yields the pixels, which `auto` copies before the
    // next draw changes them.
    const auto up = (DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH), drv.backend().store(w)->pixels);
    // No clear is needed in between: a push button repaints its whole rectangle, so a difference
    // comes from the pushed state.
    EXPECT_TRUE(DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED));
    EXPECT_NE(drv.backend().store(w)->pixels, up);
    // A type other than DFC_BUTTON and a null DC must each be refused.
    EXPECT_FALSE(DrawFrameControl(dc, &r, 3, DFCS_BUTTONPUSH));
    EXPECT_FALSE(DrawFrameControl(nullptr, &r, DFC_BUTTON, DFCS_BUTTONPUSH));
}

TEST_F(Themes, EtchedTopEdgeIsShadowOverHighlight) {
    RECT all{0, 0, 120, 60};
    // A face-coloured ground differs from both edge colours, so untouched pixels can be told from
    // painted ones.
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    RECT r{10, 20, 100, 30};
    EXPECT_TRUE(DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP));
    // The sunken outer border paints row 20 and moves the top down by one, so the raised inner
    // border paints row 21. Row 22 stays untouched.
    EXPECT_EQ(pixel(w, 50, 20), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixel(w, 50, 21), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(w, 50, 22), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pixel(w, 10, 25), GetSysColor(COLOR_BTNFACE)); // no left side
    // The right side is exclusive: the lines end at x = 99.
    EXPECT_EQ(pixel(w, 100, 20), GetSysColor(COLOR_BTNFACE));
}

TEST(HighContrast, IsOff) {
    HIGHCONTRAST hc;
    // Set beforehand, so the test passes only if the call really clears the flag.
    hc.dwFlags = HCF_HIGHCONTRASTON;
    EXPECT_TRUE(SystemParametersInfo(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0));
    EXPECT_EQ(hc.dwFlags & HCF_HIGHCONTRASTON, 0u);
    EXPECT_FALSE(SystemParametersInfo(SPI_GETHIGHCONTRAST, sizeof hc, nullptr, 0));
    // An action the layer does not know must report failure, even with a usable buffer.
    EXPECT_FALSE(SystemParametersInfo(0x1234, 0, &hc, 0));
}

TEST(IconTitleFont, IsTheGuiFont) {
    // This test does not use the fixture, so it sets up its own driver before asking for fonts or
    // a DC.
    ui::test::Driver drv;
    LOGFONT gui;
    // For a font, GetObject() returns the number of bytes written, so equality with the size shows
    // that the whole structure was filled.
    ASSERT_EQ(static_cast<int>(sizeof gui), GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui));
    LOGFONT icon_title;
    // A known wrong name, so that a call that leaves the structure alone cannot pass by luck.
    std::strcpy(icon_title.lfFaceName, "stale");
    ASSERT_TRUE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof icon_title, &icon_title, 0));
    EXPECT_STREQ(gui.lfFaceName, icon_title.lfFaceName);
    EXPECT_EQ(gui.lfHeight, icon_title.lfHeight);
    EXPECT_NE(0, icon_title.lfHeight);
    EXPECT_EQ(gui.lfWeight, icon_title.lfWeight);
    // A font made from the answer measures as the GUI font does.
    HDC screen = GetDC(nullptr);
    HFONT made = CreateFontIndirect(&icon_title);
    TEXTMETRIC a, b;
    SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetrics(screen, &a);
    SelectObject(screen, made);
    GetTextMetrics(screen, &b);
    EXPECT_EQ(a.tmHeight, b.tmHeight);
    EXPECT_EQ(a.tmAveCharWidth, b.tmAveCharWidth);
    // The made font must be out of the DC before it is deleted, so the stock font is selected
    // again first.
    SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(made);
    ReleaseDC(nullptr, screen);
    EXPECT_FALSE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof icon_title, nullptr, 0));
}

} // namespace

// Walks the flag through off, on and off again, then checks that refused calls cannot turn it on.
TEST_F(Themes, ADarkTitleBarIsAFlagOfTheTopLevelWindow) {
    EXPECT_FALSE(detail::dark_title_bar(w));
    // The attribute is passed by address and size, so both values need variables of their own.
    const BOOL on = TRUE, off = FALSE;
    EXPECT_EQ(DwmSetWindowAttribute(w, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &on, sizeof on), S_OK);
    EXPECT_TRUE(detail::dark_title_bar(w));
    EXPECT_EQ(DwmSetWindowAttribute(w, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &off, sizeof off), S_OK);
    EXPECT_FALSE(detail::dark_title_bar(w));

    HWND child = window(0, 0, 10, 10, WS_CHILD | WS_VISIBLE, w);
    struct Case {
        const char* what;
        HWND window;
        DWORD attribute;
        const void* value;
        DWORD size;
        HRESULT result;
    };
    // Each row spoils one argument of the call that succeeded above. Only the null window gives
    // E_HANDLE; the others give E_INVALIDARG.
    const Case cases[] = {
        {"another attribute", w, 20, &on, sizeof on, E_INVALIDARG},
        {"a short value", w, 19, &on, 2, E_INVALIDARG},
        {"no value", w, 19, nullptr, 4, E_INVALIDARG},
        {"a child window", child, 19, &on, sizeof on, E_INVALIDARG},
        {"no window", nullptr, 19, &on, sizeof on, E_HANDLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DwmSetWindowAttribute(c.window, c.attribute, c.value, c.size), c.result) << c.what;
        // The flag was switched off before the loop, so a refused call that still stored its value
        // would show here.
        EXPECT_FALSE(detail::dark_title_bar(w)) << c.what;
    }
    // The refused call on the child must not have left a flag on the child either.
    EXPECT_FALSE(detail::dark_title_bar(child));
    DestroyWindow(child);
}
