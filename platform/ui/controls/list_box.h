// The list box ("LISTBOX"): a column of text items with at most one chosen,
// as a suggestion list or a simple picker shows them. Items are drawn in
// the control's font, all of one height; the parent hears of a change of
// the chosen item (LBS_NOTIFY) through WM_COMMAND.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* WC_LISTBOX = "LISTBOX";

inline constexpr DWORD LBS_NOTIFY = 0x0001;
// Accepted and kept; the list keeps the items in the order they came.
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;

// lParam the UTF-8 text; returns its index or LB_ERR.
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
// wParam the item, -1 for none; LB_ERR for -1 or an item that is not there
// (the list then has none chosen).
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
// wParam the item, lParam a buffer large enough (LB_GETTEXTLEN + 1).
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
// lParam MAKELPARAM(x, y) in client coordinates; returns MAKELONG(item,
// outside), outside 1 when the point is below the last item or beside the
// list (item then the nearest one).
inline constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
inline constexpr LRESULT LB_ERR = -1;

inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;

namespace detail {
void register_list_box();
} // namespace detail

} // namespace ui
