// The basic controls, each a window class registered by its usual name:
// "Button" (push buttons, check boxes, radio buttons, group boxes) and
// "Static" (text). They paint through the GDI and the classic painter and
// tell their parent what happens with WM_COMMAND notifications.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

// Owner draw: the parent draws an item in WM_DRAWITEM (lParam
// DRAWITEMSTRUCT*) after telling its size in WM_MEASUREITEM (lParam
// MEASUREITEMSTRUCT*); wParam is the control's id (0 for menus).
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;

inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;

inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;

inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;
// The combo box's selection field, not an item of its list.
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem{};
    DWORD_PTR itemData = 0;
};

struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    DWORD_PTR itemData = 0;
};

// Button styles (the low four bits are the kind).
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// Drawn by the parent through WM_DRAWITEM; behaves as a push button.
inline constexpr DWORD BS_OWNERDRAW = 0xB;
// A push button drawn as a link with an arrow: the text's first line in bold,
// the lines after its first "\n" as the note below it.
inline constexpr DWORD BS_COMMANDLINK = 0xE;
inline constexpr DWORD BS_DEFCOMMANDLINK = 0xF;
// A push button with a drop-down arrow at its right. The layer draws it as
// with the no-split style: the whole button is one click target.
inline constexpr DWORD BS_SPLITBUTTON = 0xC;
inline constexpr DWORD BS_DEFSPLITBUTTON = 0xD;
inline constexpr DWORD BS_TYPEMASK = 0xF;

// Button messages and notifications.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WORD BN_CLICKED = 0;
// A split button's style: lParam a BUTTON_SPLITINFO; only its style
// (BCSIF_STYLE) is kept. Set answers TRUE.
inline constexpr UINT BCM_SETSPLITINFO = 0x1607;
inline constexpr UINT BCM_GETSPLITINFO = 0x1608;
inline constexpr UINT BCSIF_STYLE = 0x0004;
inline constexpr UINT BCSS_NOSPLIT = 0x0001;
struct BUTTON_SPLITINFO {
    UINT mask = 0;
    void* himlGlyph = nullptr;
    UINT uSplitStyle = 0;
    SIZE size{};
};
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;

// Static styles.
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_ICON = 0x3;
inline constexpr DWORD SS_TYPEMASK = 0x1F;
// Drawn whole by the parent through WM_DRAWITEM (ODT_STATIC).
inline constexpr DWORD SS_OWNERDRAW = 0xD;
inline constexpr DWORD SS_NOPREFIX = 0x80;
// An icon static that keeps its own size and draws its icon scaled to it.
inline constexpr DWORD SS_REALSIZECONTROL = 0x40;
// A press of the left button sends WM_COMMAND with STN_CLICKED to the parent.
inline constexpr DWORD SS_NOTIFY = 0x100;
// One line; a text too wide loses its middle to "…", keeping the start and
// the file name at the end.
inline constexpr DWORD SS_PATHELLIPSIS = 0x8000;
inline constexpr WORD STN_CLICKED = 0;

// An icon static shows the icon (theme/icons.h) at its top left and takes
// its size (with SS_REALSIZECONTROL: keeps its own, the icon scaled to it);
// both return the icon it had before.
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;

// Edit selection, which the dialog manager sets when Tab enters an edit.
inline constexpr UINT EM_SETSEL = 0x00B1;

// Registers the classes once per process; the dialog manager calls it.
void register_controls();

} // namespace ui

namespace ui {

// Edit styles.
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
// Single line only: shows a star for each byte of its text and refuses to
// copy or cut it.
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;

// Edit messages and notifications. Positions are byte offsets into the
// UTF-8 text, always at the start of a character.
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_SETMARGINS = 0x00D3;
inline constexpr UINT EM_GETMARGINS = 0x00D4;
// The cue: a hint shown in grey italics while the edit is enabled and empty,
// and unless wParam of EM_SETCUEBANNER was TRUE, not while it has the focus.
// lParam the text (UTF-8, null: none); returns TRUE. EM_GETCUEBANNER copies
// it into wParam's buffer of lParam bytes; FALSE when there is none.
inline constexpr UINT EM_SETCUEBANNER = 0x1501;
inline constexpr UINT EM_GETCUEBANNER = 0x1502;
inline constexpr WPARAM EC_LEFTMARGIN = 0x0001;
inline constexpr WPARAM EC_RIGHTMARGIN = 0x0002;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;

// Undo: one step, taken back by EM_UNDO, WM_UNDO or Ctrl+Z; a second undo
// does it again. Characters typed one after another are one step; a new
// window text, and EM_REPLACESEL with wParam FALSE, leave none.
inline constexpr UINT EM_CANUNDO = 0x00C6;
inline constexpr UINT EM_UNDO = 0x00C7;
inline constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
inline constexpr UINT WM_UNDO = 0x0304;

// Clipboard messages an edit answers.
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;

namespace detail {
void register_edit();
} // namespace detail

} // namespace ui

namespace ui {

// Combo box styles: a drop-down list (no typing), sorted or in order; or
// an editable drop-down, whose field is an edit control (id 1001) that
// takes the window text, the typing and EM_SETSEL, the list filling it.
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
// The parent draws the field and the items (WM_DRAWITEM, ODT_COMBOBOX), all
// as high as it answered to the WM_MEASUREITEM sent at creation. Without
// CBS_HASSTRINGS, CB_ADDSTRING's lParam is the item's data.
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_SORT = 0x0100;

// Combo box messages and notifications.
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
// Case-insensitive, from the item after wParam (-1: from the start).
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_GETCOMBOBOXINFO = 0x0164;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr WORD CBN_SELCHANGE = 1;
// The user changed the text of an editable drop-down's field.
inline constexpr WORD CBN_EDITCHANGE = 5;
// The list is about to open (sent before it shows).
inline constexpr WORD CBN_DROPDOWN = 7;
// The open list closes with a choice (a click on an item, Enter) or
// without one because the focus went elsewhere (Escape closes it silently).
inline constexpr WORD CBN_SELENDOK = 9;
inline constexpr WORD CBN_SELENDCANCEL = 10;

struct COMBOBOXINFO {
    DWORD cbSize = sizeof(COMBOBOXINFO);
    RECT rcItem;
    RECT rcButton;
    DWORD stateButton = 0;
    HWND hwndCombo = nullptr;
    HWND hwndItem = nullptr;
    HWND hwndList = nullptr;
};

namespace detail {
void register_combo();
} // namespace detail

} // namespace ui

namespace ui {

// Scroll bars: the "ScrollBar" control (SB_CTL), and the stored state of a
// window's own bars (SB_HORZ, SB_VERT).
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD SBS_HORZ = 0x0000;
inline constexpr DWORD SBS_VERT = 0x0001;
inline constexpr DWORD SBS_SIZEBOXBOTTOMRIGHTALIGN = 0x0004;
inline constexpr DWORD SBS_SIZEGRIP = 0x0010;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr WORD SB_LINEUP = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_ENDSCROLL = 8;
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGERIGHT = 3;
inline constexpr WORD SB_LEFT = 6;
inline constexpr WORD SB_RIGHT = 7;
inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// Sets what the mask names; the page is at most the range and the position
// stays where a whole page still fits. Returns the position.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// Sets the position alone; returns the one before.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
// A window's own bar (SB_HORZ with WS_HSCROLL, SB_VERT with WS_VSCROLL)
// shows in the non-client area while its range (nMax - nMin + 1) exceeds its
// page and nMax exceeds nMin; the client area shrinks by its width and the
// window gets WM_SIZE. Clicks send WM_HSCROLL/WM_VSCROLL (lParam 0) with
// SB_LINE*/SB_PAGE* (repeated while held), SB_THUMBTRACK while the thumb is
// dragged (GetScrollInfo SIF_TRACKPOS answers it), SB_THUMBPOSITION and
// SB_ENDSCROLL at the release.

namespace detail {
void register_scroll_bar();
} // namespace detail

} // namespace ui
