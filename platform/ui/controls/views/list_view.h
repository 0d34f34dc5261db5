// The list view ("SysListView32") in report mode: rows of cells under a
// header of columns, with selection, state-image check boxes and the
// notifications a parent relies on. The tile view: list_view_tiles.h.
#pragma once

#include <string>

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* WC_LISTVIEW = "SysListView32";

inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
// The columns are kept, their header is hidden and the rows start at the top.
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;

inline constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
// The header's columns can be dragged to a new place (HDS_DRAGDROP).
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
// A row the pointer rests on shows a tip whose text the parent gives in
// LVN_GETINFOTIP.
inline constexpr DWORD LVS_EX_INFOTIP = 0x00000400;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;
// Accepted and kept; no tip is shown for a cut label.
inline constexpr DWORD LVS_EX_LABELTIP = 0x00004000;

inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
// iGroupId: the group the row belongs to (I_GROUPIDNONE for none).
inline constexpr UINT LVIF_GROUPID = 0x0100;
inline constexpr int I_GROUPIDNONE = -2;

inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;

// The state bits of state image i (1 unchecked, 2 checked).
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) {
    return i << 12;
}

inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;

inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;

inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;

inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;

struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    char* pszText = nullptr; // UTF-8; read back up to cchTextMax - 1 bytes
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
    int iGroupId = I_GROUPIDNONE;
};

// A group of rows shown under a header while group view is on.
inline constexpr UINT LVGF_HEADER = 0x0001;
inline constexpr UINT LVGF_GROUPID = 0x0010;

struct LVGROUP {
    UINT cbSize = sizeof(LVGROUP);
    UINT mask = 0;
    char* pszHeader = nullptr; // UTF-8; read back up to cchHeader - 1 bytes
    int cchHeader = 0;
    int iGroupId = 0;
};

struct LVCOLUMN {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    char* pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
};

struct LVHITTESTINFO {
    POINT pt{};    // client coordinates
    UINT flags = 0; // LVHT_*
    int iItem = -1;
    int iSubItem = 0;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0; // LVIF_*
    POINT ptAction{};
    LPARAM lParam = 0;
};

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction{};
    LPARAM lParam = 0;
    UINT uKeyFlags = 0;
};

// LVN_BEGINLABELEDIT and LVN_ENDLABELEDIT: the row with its text; at the
// end pszText is the new text, null when the edit was cancelled.
struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
};

struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iSubItem = 0;
};

inline constexpr UINT LVM_GETITEMCOUNT = 0x1004;
inline constexpr UINT LVM_GETITEM = 0x1005;
inline constexpr UINT LVM_SETITEM = 0x1006;
// lParam LVITEM* (iItem the place, sub-item 0); returns the index or -1.
inline constexpr UINT LVM_INSERTITEM = 0x1007;
inline constexpr UINT LVM_DELETEITEM = 0x1008;
inline constexpr UINT LVM_DELETEALLITEMS = 0x1009;
// wParam the row to start after (-1 from the top); lParam LVNI_*.
inline constexpr UINT LVM_GETNEXTITEM = 0x100C;
inline constexpr UINT LVM_GETITEMRECT = 0x100E;
inline constexpr UINT LVM_HITTEST = 0x1012;
inline constexpr UINT LVM_ENSUREVISIBLE = 0x1013;
// wParam the row; returns the edit opened over its label, null when the
// parent refused or the row is not valid. -1 ends an open edit, keeping it.
inline constexpr UINT LVM_EDITLABEL = 0x1017;
inline constexpr UINT LVM_GETEDITCONTROL = 0x1018;
inline constexpr UINT LVM_INSERTCOLUMN = 0x101B;
// wParam the column; its cells go with it and the columns after it move up
// by one. FALSE for a column that is not there.
inline constexpr UINT LVM_DELETECOLUMN = 0x101C;
inline constexpr UINT LVM_GETCOLUMNWIDTH = 0x101D;
// lParam the width, or LVSCW_AUTOSIZE (the widest cell) or
// LVSCW_AUTOSIZE_USEHEADER (the widest of cells and header; the last
// column fills the rest of the list).
inline constexpr UINT LVM_SETCOLUMNWIDTH = 0x101E;
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;
inline constexpr UINT LVM_GETHEADER = 0x101F;
inline constexpr UINT LVM_GETTOPINDEX = 0x1027;
// wParam the row (-1 every row); lParam LVITEM* (state and stateMask).
inline constexpr UINT LVM_SETITEMSTATE = 0x102B;
// wParam the row, lParam the mask; returns the state bits.
inline constexpr UINT LVM_GETITEMSTATE = 0x102C;
// wParam the row; lParam LVITEM* (iSubItem, pszText, cchTextMax). Returns
// the length copied.
inline constexpr UINT LVM_GETITEMTEXT = 0x102D;
inline constexpr UINT LVM_SETITEMTEXT = 0x102E;
// wParam the bits to change (0 all), lParam their values.
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;
inline constexpr UINT LVM_SETCOLUMNORDERARRAY = 0x103A;
inline constexpr UINT LVM_GETCOLUMNORDERARRAY = 0x103B;
inline constexpr UINT LVM_GETSELECTIONMARK = 0x1042;
inline constexpr UINT LVM_SETSELECTIONMARK = 0x1043;
// Groups. With group view on, each group's header is followed by its rows
// in row order, the groups in the order they were inserted; a row of no
// group is not shown. Off, the rows show in order as if there were none.
// wParam the place (-1 the end), lParam LVGROUP* (LVGF_GROUPID needed);
// returns the place, or -1 when the id is taken.
inline constexpr UINT LVM_INSERTGROUP = 0x1091;
// wParam the id, lParam LVGROUP* (LVGF_HEADER); returns the id or -1.
inline constexpr UINT LVM_SETGROUPINFO = 0x1093;
inline constexpr UINT LVM_GETGROUPINFO = 0x1095;
// wParam the id; its rows belong to no group from then on. Returns the
// group's place, or -1 when there is none.
inline constexpr UINT LVM_REMOVEGROUP = 0x1096;
inline constexpr UINT LVM_GETGROUPCOUNT = 0x1098;
// wParam the group's place, lParam LVGROUP* (LVGF_GROUPID, LVGF_HEADER);
// TRUE when there is a group at that place.
inline constexpr UINT LVM_GETGROUPINFOBYINDEX = 0x1099;
// wParam TRUE or FALSE; returns 1 when that changed the view, 0 when it was
// so already.
inline constexpr UINT LVM_ENABLEGROUPVIEW = 0x109D;
inline constexpr UINT LVM_REMOVEALLGROUPS = 0x10A0;
// wParam the id; TRUE when a group has it.
inline constexpr UINT LVM_HASGROUP = 0x10A1;
inline constexpr UINT LVM_ISGROUPVIEWENABLED = 0x10AF;
inline constexpr UINT LVM_CANCELEDITLABEL = 0x10B3;

inline constexpr UINT LVN_ITEMCHANGING = static_cast<UINT>(-100);
inline constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
inline constexpr UINT LVN_INSERTITEM = static_cast<UINT>(-102);
inline constexpr UINT LVN_DELETEITEM = static_cast<UINT>(-103);
inline constexpr UINT LVN_DELETEALLITEMS = static_cast<UINT>(-104);
// NMLVDISPINFO; TRUE refuses the edit.
inline constexpr UINT LVN_BEGINLABELEDIT = static_cast<UINT>(-105);
// NMLVDISPINFO; TRUE keeps the new text.
inline constexpr UINT LVN_ENDLABELEDIT = static_cast<UINT>(-106);
inline constexpr UINT LVN_COLUMNCLICK = static_cast<UINT>(-108);
// A left press on a row moved past the drag threshold with the button held:
// NMLISTVIEW with the row (iItem) and the press point (ptAction, client
// coordinates), once per press. A press on a row of a selection of several
// keeps the selection until the release, so that the whole selection can be
// dragged; a release without a drag then selects that row alone. The
// release that ends a drag sends no NM_CLICK.
inline constexpr UINT LVN_BEGINDRAG = static_cast<UINT>(-109);
// NMLVGETINFOTIP: pszText holds the row's label when the label is cut
// (dwFlags 0), and is empty when it shows whole (LVGIT_UNFOLDED); the parent
// adds to it or writes the tip. An empty text shows no tip.
inline constexpr UINT LVN_GETINFOTIP = static_cast<UINT>(-157);

inline constexpr DWORD LVGIT_UNFOLDED = 0x0001;

struct NMLVGETINFOTIP {
    NMHDR hdr;
    DWORD dwFlags = 0;
    char* pszText = nullptr; // UTF-8, cchTextMax bytes with the end
    int cchTextMax = 0;
    int iItem = -1;
    int iSubItem = 0;
    LPARAM lParam = 0;
};

namespace detail {
void register_list_view();
// The row's info tip as the list's parent gives it; empty when it gives none.
std::string list_view_info_tip(HWND hwnd, int index);
} // namespace detail

} // namespace ui
