// The list view's tile view: each row a tile holding its first cell as the
// title and, below it, the cells of the columns the row's tile info names,
// one text line each. Tiles stand side by side as far as the list is wide
// and then wrap; the header is hidden while tiles show.
#pragma once

#include "platform/ui/controls/views/list_view.h"

namespace ui {

// LVM_SETVIEW's views; the report view is the list's first.
inline constexpr DWORD LV_VIEW_DETAILS = 0x0001;
inline constexpr DWORD LV_VIEW_TILE = 0x0004;

// wParam the view; returns 1, or -1 for a view the list does not have.
inline constexpr UINT LVM_SETVIEW = 0x108E;
inline constexpr UINT LVM_GETVIEW = 0x108F;
// lParam LVTILEVIEWINFO*: the tiles' size and text lines, for every row.
inline constexpr UINT LVM_SETTILEVIEWINFO = 0x10A2;
inline constexpr UINT LVM_GETTILEVIEWINFO = 0x10A3;
// lParam LVTILEINFO*: the columns one row shows below its title.
inline constexpr UINT LVM_SETTILEINFO = 0x10A4;
inline constexpr UINT LVM_GETTILEINFO = 0x10A5;

inline constexpr DWORD LVTVIM_TILESIZE = 0x0001;
inline constexpr DWORD LVTVIM_COLUMNS = 0x0002;
inline constexpr DWORD LVTVIM_LABELMARGIN = 0x0004;

// Without a fixed width a tile is as wide as its widest text needs (never
// wider than the list); without a fixed height it holds the title and
// cLines text lines.
inline constexpr DWORD LVTVIF_AUTOSIZE = 0x0000;
inline constexpr DWORD LVTVIF_FIXEDWIDTH = 0x0001;
inline constexpr DWORD LVTVIF_FIXEDHEIGHT = 0x0002;
inline constexpr DWORD LVTVIF_FIXEDSIZE = 0x0003;

struct LVTILEVIEWINFO {
    UINT cbSize = sizeof(LVTILEVIEWINFO);
    DWORD dwMask = 0;  // LVTVIM_*
    DWORD dwFlags = 0; // LVTVIF_*, with LVTVIM_TILESIZE
    SIZE sizeTile{};
    int cLines = 1;       // text lines below the title
    RECT rcLabelMargin{}; // room kept inside the tile around its texts
};

struct LVTILEINFO {
    UINT cbSize = sizeof(LVTILEINFO);
    int iItem = 0;
    // The sub-items shown, in order. LVM_GETTILEINFO writes up to cColumns
    // of them and sets cColumns to the number the row has.
    UINT cColumns = 0;
    UINT* puColumns = nullptr;
    int* piColFmt = nullptr; // accepted and not read
};

} // namespace ui
