// Dialogs as data and the dialog manager: templates in dialog units,
// registered per module resource handle, created modeless or run modal on
// the thread's message loop, with the keyboard navigation of
// IsDialogMessage. Owner thread of the dialog, as every window.
//
// The manager measures the dialog font through the GDI, so it lives here
// beside the controls rather than in the core.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/ui/core/types.h"

namespace ui {

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Messages of dialogs and controls.
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
// wParam the dialog's DC, lParam the dialog: the brush its background is
// painted with; the handler may set the DC's text and background colours.
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;

// Reflected messages: an owner sends a notification back to the control
// that sent it as OCM__BASE + the original message.
inline constexpr UINT OCM__BASE = WM_USER + 0x1C00;
inline constexpr UINT OCM_COMMAND = OCM__BASE + WM_COMMAND;
inline constexpr UINT OCM_NOTIFY = OCM__BASE + WM_NOTIFY;
inline constexpr UINT OCM_DRAWITEM = OCM__BASE + 0x002B;
inline constexpr UINT OCM_MEASUREITEM = OCM__BASE + 0x002C;
inline constexpr UINT OCM_CTLCOLOREDIT = OCM__BASE + WM_CTLCOLOREDIT;
inline constexpr UINT OCM_CTLCOLORBTN = OCM__BASE + WM_CTLCOLORBTN;
inline constexpr UINT OCM_CTLCOLORSTATIC = OCM__BASE + WM_CTLCOLORSTATIC;
inline constexpr UINT OCM__LAST = OCM__BASE + 0x03FF;

// Window styles a dialog or control uses.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
// A main window's frame. The box bits share their values with WS_GROUP and
// WS_TABSTOP, which only a dialog's children carry.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_CONTROL = 0x0400;

// The header of every WM_NOTIFY (lParam): the control, its id, the code.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// Notices many controls send.
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
inline constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
inline constexpr UINT NM_RETURN = static_cast<UINT>(-4);
inline constexpr UINT NM_RCLICK = static_cast<UINT>(-5);

// Command identifiers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// DM_GETDEFID answers carry this in the high word.
inline constexpr WORD DC_HASDEFID = 0x534B;

// The dialog's extra window bytes.
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;

// The class name of dialog windows.
inline constexpr const char* WC_DIALOG = "#32770";

constexpr WPARAM MAKEWPARAM(int lo, int hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELPARAM(lo, hi)));
}

// One control of a dialog: its place and size in dialog units.
struct DialogItem {
    int id = 0;
    const char* class_name = "";
    const char* text = "";
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
};

// A dialog as data. The font is named by face and point size (at 96 dpi an
// 8-point font is 11 pixels high).
struct DialogTemplate {
    int id = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    const char* caption = "";
    const char* font = "MS Shell Dlg";
    int point_size = 8;
    std::span<const DialogItem> items;
};

// A page that a host dialog embeds: a control-parent child in the dialog font,
// without caption.
constexpr DialogTemplate child_page_template(int id, short cx, short cy, std::span<const DialogItem> items) {
    return DialogTemplate{.id = id,
                          .cx = cx,
                          .cy = cy,
                          .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
                          .ex_style = WS_EX_CONTROLPARENT,
                          .items = items};
}

// Any thread. Makes the template known under the module and its id, for the
// life of the process; the template must outlive it (a constexpr table does).
// FALSE when that module already has a template with the id.
BOOL register_dialog(HINSTANCE module, const DialogTemplate* dialog);
// The registered template, or null.
const DialogTemplate* find_dialog(HINSTANCE module, int id);

// Creates the dialog (hidden unless the template says WS_VISIBLE) and its
// controls, sends WM_SETFONT to each and WM_INITDIALOG (lParam param) to the
// procedure; a TRUE answer focuses the first tab stop. Null for an unknown
// template or an owner that is not a window. An owner made outside this
// layer (a platform::window of this thread) is taken: the dialog is then
// centred in the work area and that owner is never disabled. The dialog's
// platform window gets IsDialogMessage as its dialog handler, so that
// platform::is_dialog_message (a program's modeless registry) drives it.
HWND CreateDialogParam(HINSTANCE module, int template_id, HWND owner, DLGPROC proc, LPARAM param);
// Runs the dialog modal: the owner is disabled while it runs and enabled
// again before the call returns. Returns EndDialog's result; -1 for an
// unknown template, 0 for an owner that is not a window (destroyed).
INT_PTR DialogBoxParam(HINSTANCE module, int template_id, HWND owner, DLGPROC proc, LPARAM param);
// The same from a template in memory, which must outlive the dialog.
HWND CreateDialogIndirectParam(HINSTANCE module, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM param);
INT_PTR DialogBoxIndirectParam(HINSTANCE module, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM param);
// Ends a modal dialog (its loop returns result); a modeless dialog is only
// hidden. FALSE for a window that is no dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog window procedure: calls the dialog procedure, then gives the
// default dialog behaviour to what it did not handle. A procedure answer of
// TRUE returns DWLP_MSGRESULT, except for the messages whose answer is the
// procedure's own (WM_INITDIALOG, the WM_CTLCOLOR* requests).
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// Handles the keyboard message when it is meant for the dialog: Tab and
// Shift+Tab, arrows in a group, Enter, Escape, access keys. TRUE when the
// message was used (the caller then neither translates nor dispatches it).
BOOL IsDialogMessage(HWND dialog, MSG* msg);
// The dialog (the outermost one of nested control-parent dialogs) that holds
// the message's window, or null.
HWND dialog_of(HWND hwnd);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
std::string get_dlg_item_text(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
// Dialog units to pixels with the dialog's base units.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// The base units of a template's font: horizontal (cx), vertical (cy).
SIZE dialog_base_units(const DialogTemplate& dialog);

// The next (or previous) visible, enabled tab stop after the control, in
// z-order, wrapping; nested control-parent dialogs are walked into. Null
// when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// The template id of a dialog, 0 for a window that is none.
int dialog_template_id(HWND dialog);

// The tab body as a page's background: the dialog erases with it and
// answers WM_CTLCOLORSTATIC and WM_CTLCOLORBTN with it, so its statics and
// check boxes stand on it too.
using HRESULT = int32_t;
inline constexpr DWORD ETDT_DISABLE = 0x1;
inline constexpr DWORD ETDT_ENABLE = 0x2;
inline constexpr DWORD ETDT_USETABTEXTURE = 0x4;
inline constexpr DWORD ETDT_ENABLETAB = ETDT_ENABLE | ETDT_USETABTEXTURE;
// 0 (S_OK); a negative error for a window that is no dialog.
HRESULT EnableThemeDialogTexture(HWND dialog, DWORD flags);

// Records the call; a window system rings its bell for it.
BOOL MessageBeep(UINT type);

namespace detail {
// Called by a modal loop when its queue is empty, before it would wait; the
// test driver scripts modal dialogs through it. One per thread.
using modal_idle_hook = std::function<void(HWND dialog, int template_id)>;
void set_modal_idle_hook(modal_idle_hook hook);
// For modal loops of their own (a modeless dialog run modal on a program's
// main loop): calls the thread's hook, if any, as DialogBoxParam does.
void modal_idle(HWND dialog, int template_id);
// Whether a shown, enabled control of the dialog has the access key c (a
// letter in either case); false for a window that is no dialog.
bool dialog_has_access_key(HWND dialog, char32_t c);
// MessageBeep calls of this thread since the last reset.
int beep_count();
void reset_beeps();
// Whether the dialog runs modal and has not ended.
bool modal_running(HWND dialog);
} // namespace detail

} // namespace ui
