// The header control ("SysHeader32"): a row of column buttons above a list,
// in an order of their own, with dividers to drag and sort arrows.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* WC_HEADER = "SysHeader32";

inline constexpr DWORD HDS_BUTTONS = 0x0002;
inline constexpr DWORD HDS_DRAGDROP = 0x0040;
inline constexpr DWORD HDS_FULLDRAG = 0x0080;
// The dividers stay where the owner puts them: neither dragged nor
// double-clicked.
inline constexpr DWORD HDS_NOSIZING = 0x0800;

inline constexpr UINT HDI_WIDTH = 0x0001;
inline constexpr UINT HDI_TEXT = 0x0002;
inline constexpr UINT HDI_FORMAT = 0x0004;
inline constexpr UINT HDI_LPARAM = 0x0008;
inline constexpr UINT HDI_ORDER = 0x0080;

inline constexpr int HDF_LEFT = 0x0000;
inline constexpr int HDF_RIGHT = 0x0001;
inline constexpr int HDF_CENTER = 0x0002;
inline constexpr int HDF_SORTDOWN = 0x0200;
inline constexpr int HDF_SORTUP = 0x0400;
inline constexpr int HDF_STRING = 0x4000;

struct HDITEM {
    UINT mask = 0;
    int cxy = 0;
    char* pszText = nullptr; // HDI_TEXT: UTF-8; read back up to cchTextMax - 1 bytes
    void* hbm = nullptr;
    int cchTextMax = 0;
    int fmt = 0;
    LPARAM lParam = 0;
    int iImage = 0;
    int iOrder = 0; // HDI_ORDER: the place in the row, left to right
};

struct HDLAYOUT {
    RECT* prc = nullptr;        // in: the parent's area; out: what is left below
    WINDOWPOS* pwpos = nullptr; // out: where the header goes
};

inline constexpr UINT HDM_GETITEMCOUNT = 0x1200;
// wParam the index to insert at; lParam HDITEM*. Returns the index, -1 on
// failure.
inline constexpr UINT HDM_INSERTITEM = 0x1201;
inline constexpr UINT HDM_DELETEITEM = 0x1202;
inline constexpr UINT HDM_GETITEM = 0x1203;
inline constexpr UINT HDM_SETITEM = 0x1204;
inline constexpr UINT HDM_LAYOUT = 0x1205;
// wParam the count; lParam int[count]: the item indices left to right.
inline constexpr UINT HDM_GETORDERARRAY = 0x1211;
inline constexpr UINT HDM_SETORDERARRAY = 0x1212;

inline constexpr UINT HDN_ITEMCHANGED = static_cast<UINT>(-301);
inline constexpr UINT HDN_ITEMCLICK = static_cast<UINT>(-302);
inline constexpr UINT HDN_DIVIDERDBLCLICK = static_cast<UINT>(-305);
inline constexpr UINT HDN_ENDDRAG = static_cast<UINT>(-311);

struct NMHEADER {
    NMHDR hdr;
    int iItem = -1;
    int iButton = 0;
    HDITEM* pitem = nullptr;
};

namespace detail {
void register_header();
} // namespace detail

} // namespace ui
