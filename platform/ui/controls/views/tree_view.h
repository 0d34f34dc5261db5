// The tree view ("SysTreeView32"): items in branches that open and close,
// one caret item, optional state-image check boxes, and the notifications
// a parent relies on.
#pragma once

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* WC_TREEVIEW = "SysTreeView32";

struct tree_item;
// An item; handles are never reused, so a stale one is refused.
using HTREEITEM = tree_item*;

inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));

inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_EDITLABELS = 0x0008;
inline constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_CHECKBOXES = 0x0100;
// Accepted and kept with the style; the rows are drawn as without them.
inline constexpr DWORD TVS_TRACKSELECT = 0x0200;
inline constexpr DWORD TVS_FULLROWSELECT = 0x1000;
inline constexpr DWORD TVS_NOHSCROLL = 0x8000;

inline constexpr DWORD TVS_EX_DOUBLEBUFFER = 0x0004;

inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;

inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_DROPHILITED = 0x0008;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;

inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
// The item shown in the top row; selecting an item this way scrolls it there.
inline constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr UINT TVGN_DROPHILITE = 0x0008;
inline constexpr UINT TVGN_CARET = 0x0009;

inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;

inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;
inline constexpr UINT TVC_BYKEYBOARD = 0x0002;

inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;

struct TVITEM {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    char* pszText = nullptr; // UTF-8; read back up to cchTextMax - 1 bytes
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};

struct TVINSERTSTRUCT {
    HTREEITEM hParent = TVI_ROOT;
    HTREEITEM hInsertAfter = TVI_LAST;
    TVITEM item;
};

struct TVHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0; // TVC_* for selection, TVE_* for expansion
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag{};
};

struct NMTVITEMCHANGE {
    NMHDR hdr;
    UINT uChanged = 0; // TVIF_STATE
    HTREEITEM hItem = nullptr;
    UINT uStateNew = 0;
    UINT uStateOld = 0;
    LPARAM lParam = 0;
};

// TVN_BEGINLABELEDIT and TVN_ENDLABELEDIT: the item with its text; at the
// end pszText is the new text, null when the edit was cancelled.
struct NMTVDISPINFO {
    NMHDR hdr;
    TVITEM item;
};

struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

struct NMTVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iLevel = 0;
};

// lParam TVINSERTSTRUCT*; returns the new item or null.
inline constexpr UINT TVM_INSERTITEM = 0x1100;
// lParam the item (TVI_ROOT or null: every item).
inline constexpr UINT TVM_DELETEITEM = 0x1101;
// wParam TVE_*, lParam the item.
inline constexpr UINT TVM_EXPAND = 0x1102;
// wParam TRUE for the label only; lParam RECT* whose first bytes hold the item.
inline constexpr UINT TVM_GETITEMRECT = 0x1104;
inline constexpr UINT TVM_GETCOUNT = 0x1105;
inline constexpr UINT TVM_GETINDENT = 0x1106;
inline constexpr UINT TVM_SETINDENT = 0x1107;
// wParam TVGN_*, lParam the item to start from.
// wParam TVSIL_STATE: the state image list (images 1 and up drawn before
// the items, in place of the check boxes the style draws) is replaced by
// lParam's (null: none), returning the one before, which the caller owns;
// TVM_GETIMAGELIST answers the list. Other lists are not kept: null.
inline constexpr UINT TVM_GETIMAGELIST = 0x1108;
inline constexpr UINT TVM_SETIMAGELIST = 0x1109;
inline constexpr WPARAM TVSIL_NORMAL = 0;
inline constexpr WPARAM TVSIL_STATE = 2;
inline constexpr UINT TVM_GETNEXTITEM = 0x110A;
// wParam TVGN_CARET or TVGN_DROPHILITE, lParam the item (null: none).
inline constexpr UINT TVM_SELECTITEM = 0x110B;
inline constexpr UINT TVM_GETITEM = 0x110C;
inline constexpr UINT TVM_SETITEM = 0x110D;
// lParam the item; returns the edit opened over its label, null when the
// parent refused or the item is not valid.
inline constexpr UINT TVM_EDITLABEL = 0x110E;
inline constexpr UINT TVM_GETEDITCONTROL = 0x110F;
inline constexpr UINT TVM_HITTEST = 0x1111;
inline constexpr UINT TVM_ENSUREVISIBLE = 0x1114;
// wParam TRUE cancels the open label edit, FALSE keeps its text.
inline constexpr UINT TVM_ENDEDITLABELNOW = 0x1116;
// lParam the colour of the background, the text or the lines, -1 for the
// system's own; each returns the colour set before (-1 for the system's).
inline constexpr UINT TVM_SETBKCOLOR = 0x111D;
inline constexpr UINT TVM_SETTEXTCOLOR = 0x111E;
inline constexpr UINT TVM_GETBKCOLOR = 0x111F;
inline constexpr UINT TVM_GETTEXTCOLOR = 0x1120;
inline constexpr UINT TVM_SETLINECOLOR = 0x1128;
inline constexpr UINT TVM_GETLINECOLOR = 0x1129;
inline constexpr UINT TVM_SETEXTENDEDSTYLE = 0x112C;
inline constexpr UINT TVM_GETEXTENDEDSTYLE = 0x112D;

inline constexpr UINT TVN_SELCHANGING = static_cast<UINT>(-401);
inline constexpr UINT TVN_SELCHANGED = static_cast<UINT>(-402);
inline constexpr UINT TVN_ITEMEXPANDING = static_cast<UINT>(-405);
inline constexpr UINT TVN_ITEMEXPANDED = static_cast<UINT>(-406);
inline constexpr UINT TVN_BEGINDRAG = static_cast<UINT>(-407);
inline constexpr UINT TVN_DELETEITEM = static_cast<UINT>(-409);
// NMTVDISPINFO; TRUE refuses the edit.
inline constexpr UINT TVN_BEGINLABELEDIT = static_cast<UINT>(-410);
// NMTVDISPINFO; TRUE keeps the new text.
inline constexpr UINT TVN_ENDLABELEDIT = static_cast<UINT>(-411);
inline constexpr UINT TVN_KEYDOWN = static_cast<UINT>(-412);
inline constexpr UINT TVN_ITEMCHANGING = static_cast<UINT>(-416);
inline constexpr UINT TVN_ITEMCHANGED = static_cast<UINT>(-418);

namespace detail {
void register_tree_view();
} // namespace detail

} // namespace ui
