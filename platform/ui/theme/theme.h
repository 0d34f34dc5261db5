// Visual styles: theme handles for the window classes the layer paints
// ("BUTTON", "LISTVIEW", "TREEVIEW", "TAB", "TRACKBAR", "PROGRESS",
// "HEADER", "COMBOBOX"), the theme chosen per window with
// SetWindowTheme (empty names turn styles off, "DarkMode_" names give the
// dark variant), and the parts and states those classes draw. Every part is
// drawn by the classic painter. Owner thread of the window and the DC.
#pragma once

#include "platform/ui/gdi/gdi_types.h"

namespace ui {

struct theme_tag;
using HTHEME = theme_tag*;

// Button parts and states.
inline constexpr int BP_PUSHBUTTON = 1;
inline constexpr int BP_RADIOBUTTON = 2;
inline constexpr int BP_CHECKBOX = 3;
inline constexpr int PBS_NORMAL = 1;
inline constexpr int PBS_HOT = 2;
inline constexpr int PBS_PRESSED = 3;
inline constexpr int PBS_DISABLED = 4;
inline constexpr int PBS_DEFAULTED = 5;
inline constexpr int CBS_UNCHECKEDNORMAL = 1;
inline constexpr int CBS_UNCHECKEDHOT = 2;
inline constexpr int CBS_UNCHECKEDPRESSED = 3;
inline constexpr int CBS_UNCHECKEDDISABLED = 4;
inline constexpr int CBS_CHECKEDNORMAL = 5;
inline constexpr int CBS_CHECKEDHOT = 6;
inline constexpr int CBS_CHECKEDPRESSED = 7;
inline constexpr int CBS_CHECKEDDISABLED = 8;
inline constexpr int RBS_UNCHECKEDNORMAL = 1;
inline constexpr int RBS_UNCHECKEDHOT = 2;
inline constexpr int RBS_UNCHECKEDPRESSED = 3;
inline constexpr int RBS_UNCHECKEDDISABLED = 4;
inline constexpr int RBS_CHECKEDNORMAL = 5;
inline constexpr int RBS_CHECKEDHOT = 6;
inline constexpr int RBS_CHECKEDPRESSED = 7;
inline constexpr int RBS_CHECKEDDISABLED = 8;

// List view item.
inline constexpr int LVP_LISTITEM = 1;
inline constexpr int LISS_NORMAL = 1;
inline constexpr int LISS_HOT = 2;
inline constexpr int LISS_SELECTED = 3;
inline constexpr int LISS_DISABLED = 4;
inline constexpr int LISS_SELECTEDNOTFOCUS = 5;
inline constexpr int LISS_HOTSELECTED = 6;

// Tree view item and expander glyph.
inline constexpr int TVP_TREEITEM = 1;
inline constexpr int TVP_GLYPH = 2;
inline constexpr int TREIS_NORMAL = 1;
inline constexpr int TREIS_HOT = 2;
inline constexpr int TREIS_SELECTED = 3;
inline constexpr int TREIS_DISABLED = 4;
inline constexpr int TREIS_SELECTEDNOTFOCUS = 5;
inline constexpr int TREIS_HOTSELECTED = 6;
inline constexpr int GLPS_CLOSED = 1;
inline constexpr int GLPS_OPENED = 2;

// Tab control ("TAB"): a tab, the frame around the display area, and the
// body pages stand on (EnableThemeDialogTexture).
inline constexpr int TABP_TABITEM = 1;
inline constexpr int TABP_PANE = 9;
inline constexpr int TABP_BODY = 10;
inline constexpr int TIS_NORMAL = 1;
inline constexpr int TIS_SELECTED = 3;

// Trackbar ("TRACKBAR"): the channel and the thumb.
inline constexpr int TKP_TRACK = 1;
inline constexpr int TKP_THUMB = 3;
inline constexpr int TRS_NORMAL = 1;
inline constexpr int TUS_NORMAL = 1;

// Progress bar ("PROGRESS"): the frame and the filled part, by state.
inline constexpr int PP_BAR = 1;
inline constexpr int PP_FILL = 5;
inline constexpr int PBFS_NORMAL = 1;
inline constexpr int PBFS_ERROR = 2;
inline constexpr int PBFS_PAUSED = 3;

// Header ("HEADER"): an item and its sort arrow.
inline constexpr int HP_HEADERITEM = 1;
inline constexpr int HP_HEADERSORTARROW = 4;
inline constexpr int HIS_NORMAL = 1;
inline constexpr int HSAS_SORTEDUP = 1;
inline constexpr int HSAS_SORTEDDOWN = 2;

// Combo box ("COMBOBOX"): the drop-down button at the right of the field.
inline constexpr int CP_DROPDOWNBUTTONRIGHT = 6;
inline constexpr int CBXSR_NORMAL = 1;
inline constexpr int CBXSR_HOT = 2;
inline constexpr int CBXSR_PRESSED = 3;
inline constexpr int CBXSR_DISABLED = 4;

enum THEMESIZE { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 };

// Colour properties of a part (GetThemeColor).
inline constexpr int TMT_FILLCOLOR = 3802;
inline constexpr int TMT_TEXTCOLOR = 3803;

// A theme for the first class in the ';'-separated list that the layer
// paints; null when the window's styles are off (SetWindowTheme with empty
// names) or no class in the list is painted here, so callers fall back to
// their unthemed drawing. hwnd may be null (the default theme).
HTHEME OpenThemeData(HWND hwnd, const char* class_list);
HRESULT CloseThemeData(HTHEME theme);
// Sets the window's sub-application name and class list (null: the
// default) and sends it WM_THEMECHANGED. Both empty turns styles off for
// the window; a name starting "DarkMode_" picks the dark variant.
HRESULT SetWindowTheme(HWND hwnd, const char* sub_app_name, const char* id_list);
// Draws the part in the state inside rect, limited to clip when given.
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
// Whether the theme's class draws the part (the state is not looked at).
BOOL IsThemePartDefined(HTHEME theme, int part, int state);
// A colour of the part: the header item's fill and text colours (what
// its parts are painted with, light or dark); E_INVALIDARG for another
// part or property.
HRESULT GetThemeColor(HTHEME theme, int part, int state, int property, COLORREF* colour);
// The size of check boxes, radio buttons and tree glyphs at the DC's DPI.
HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int state, const RECT* rect, THEMESIZE which,
                         SIZE* size);

// SystemParametersInfo: SPI_GETHIGHCONTRAST (high contrast is off),
// SPI_GETWHEELSCROLLLINES and SPI_GETWHEELSCROLLCHARS (a UINT each: what a
// wheel notch scrolls, 3 unless set; WHEEL_PAGESCROLL scrolls a page),
// SPI_GETICONTITLELOGFONT (a LOGFONT: the font of
// GetStockObject(DEFAULT_GUI_FONT), which is the layer's one GUI font; the
// desktop's own settings are not read). FALSE for null data or another
// action. Any thread.
struct HIGHCONTRAST {
    UINT cbSize = sizeof(HIGHCONTRAST);
    DWORD dwFlags = 0;
    const char* lpszDefaultScheme = nullptr;
};
inline constexpr UINT SPI_GETHIGHCONTRAST = 0x0042;
inline constexpr DWORD HCF_HIGHCONTRASTON = 0x00000001;
inline constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
inline constexpr UINT SPI_GETWHEELSCROLLCHARS = 0x006C;
inline constexpr UINT WHEEL_PAGESCROLL = 0xFFFFFFFF;
inline constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;
BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT win_ini);

// DwmSetWindowAttribute: only attribute 19 (the dark title bar), value a
// 4-byte BOOL; the flag is kept with the window and the backend told when
// it changes. E_INVALIDARG for another attribute, a null or short value, or
// a window that is no top-level window of this thread; E_HANDLE for an
// invalid one.
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, const void* value, DWORD size);

namespace detail {
// Whether the window's title bar was made dark; false for an invalid window.
bool dark_title_bar(HWND hwnd);
// The wheel settings SystemParametersInfo answers, for tests (process-wide).
void set_wheel_scroll(UINT lines, UINT chars);
// The sub-application name SetWindowTheme last gave the window; null when
// none was given. Valid until the next SetWindowTheme of the window. Owner
// thread of the window, for tests.
const char* window_theme_name(HWND hwnd);
} // namespace detail

} // namespace ui
