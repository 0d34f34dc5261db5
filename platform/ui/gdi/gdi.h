// Device contexts, GDI objects and drawing: the GDI that window paint
// handlers draw through, on cairo.
//
// Threads: a DC or object belongs to the thread that made it (stock objects
// and system colour brushes to every thread); any call with another thread's
// DC or object throws std::logic_error and changes nothing. A handle that
// names nothing (null, deleted, never issued, a DC after EndPaint or
// ReleaseDC) gets the function's failure value (0, FALSE, null or
// CLR_INVALID) and nothing is drawn.
#pragma once

#include "platform/ui/gdi/gdi_types.h"

namespace ui {

// A DC on the window's client area (null: a screen DC that only measures),
// clipped to the window: WS_CLIPCHILDREN leaves out its visible children,
// WS_CLIPSIBLINGS its siblings above it. Null for an invalid window.
HDC GetDC(HWND hwnd);
// A DC on the whole window, its frame and scroll bars included: (0, 0) is the
// window's top-left corner. Released with ReleaseDC.
HDC GetWindowDC(HWND hwnd);
// 1 when the DC was the window's and is now released.
int ReleaseDC(HWND hwnd, HDC dc);
// A memory DC holding a 1x1 bitmap until another is selected; dc may be null.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A 32-bit bitmap of the size given, black, for a memory DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A 32-bit bitmap whose pixels the caller writes: *bits gets its first
// pixel (blue, green, red, alpha in each pixel's bytes, premultiplied where
// the alpha counts), valid while the bitmap lives. Only 32-bit BI_RGB
// pictures with DIB_RGB_COLORS whose rows run top down (a negative height);
// transparent black at first. section must be null. Null (and *bits null)
// for anything else.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);

// Gives a WS_EX_LAYERED top-level window its pixels, position and size at
// once. pos and size (either may be null: unchanged) move and size the window
// without activating it; src at src_pos (null: 0, 0) gives the pixels of the
// whole window, frame included, which it keeps from then on: it is never
// painted by its messages until SetLayeredWindowAttributes. flags:
// ULW_ALPHA blends it by blend (constant alpha, and per-pixel alpha with
// AC_SRC_ALPHA), ULW_COLORKEY makes the key's pixels see-through, ULW_OPAQUE
// (or no flag) shows it opaque. A null src keeps the pixels and changes only
// place and blending. dst is not used. FALSE for a window without the style,
// a child, ULW_ALPHA without blend, a blend other than AC_SRC_OVER, other
// flags, or a source that does not cover the window. Owner thread.
BOOL UpdateLayeredWindow(HWND hwnd, HDC dst, const POINT* pos, const SIZE* size, HDC src, const POINT* src_pos,
                         COLORREF key, const BLENDFUNCTION* blend, DWORD flags);
// Copies at most count bytes of the bitmap's pixels into bits: rows top
// down, four bytes a pixel (blue, green, red, unused), as StretchDIBits
// takes them. Returns the bytes copied; 0 for an invalid bitmap, a negative
// count or null bits. The bitmap may be selected into a DC.
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);

// Pushes the DC's selected objects, colours and mode; returns the new depth
// (the first save is 1). RestoreDC takes a depth (positive) or a count back
// from the top (negative); a depth never saved returns FALSE and changes
// nothing.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

// Selects a font, brush, pen or (into a memory DC) bitmap; returns the
// object it replaces, null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE while the object is selected into a DC (or kept by a SaveDC); the DC
// keeps drawing with it. Stock objects are never deleted.
BOOL DeleteObject(HGDIOBJ object);
// A font's LOGFONT: the bytes copied (size must hold a LOGFONT), or the
// size needed when buffer is null; 0 for anything else.
int GetObject(HGDIOBJ object, int size, void* buffer);
HGDIOBJ GetStockObject(int which);
// The colour of the DC_BRUSH and DC_PEN stock objects in this DC (SaveDC
// keeps them); the one before, CLR_INVALID for an invalid DC.
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* lf);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// LOGPIXELSX and LOGPIXELSY: the monitor's dots per inch (96 here).
int GetDeviceCaps(HDC dc, int index);
// Logical to device units: one to one, moved by the viewport origin less
// the window origin.
BOOL LPtoDP(HDC dc, POINT* points, int count);

// The origins: logical (x, y) is drawn at device (x − window origin +
// viewport origin). Both start at (0, 0); SaveDC keeps them. The previous
// origin goes to old when given.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old);

// The clip: what the DC may draw on, which SaveDC keeps. IntersectClipRect
// narrows it to the logical rectangle, ExcludeClipRect takes the rectangle
// out of it; GetClipBox gives its bounds in
// logical coordinates. Both return the kind of what is left (NULLREGION,
// SIMPLEREGION, COMPLEXREGION), RGN_ERROR for an invalid DC.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);
// (a × b) / c rounded half away from zero; −1 when c is 0 or the result
// does not fit.
int MulDiv(int a, int b, int c);

// The system colours (the light defaults until the desktop's theme or a
// program changes them) and a stock brush of each.
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
// Gives the colours of the elements (COLOR_ indices) the values; the stock
// brushes follow. FALSE, changing nothing, for an unknown index. Nothing is
// sent or repainted: the caller tells the windows (WM_SYSCOLORCHANGE).
BOOL SetSysColors(int count, const int* elements, const COLORREF* values);

// Whether the desktop asks programs for dark windows: false until the
// window system's backend (or a test) says otherwise. Any thread.
bool desktop_dark_mode();
void set_desktop_dark_mode(bool dark);

// Starts the font library ahead of the first text the thread lays out (the
// window system's backend calls it as the desktop opens).
void start_font_library();

// Fills left..right−1, top..bottom−1. The brush may be a system colour
// index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel frame just inside the rectangle.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverts a dotted frame inside the rectangle; drawing it twice restores
// the pixels.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
// GRADIENT_FILL_RECT_V and GRADIENT_FILL_RECT_H: the first vertex's colour
// on the first row (column), the second's on the last.
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertex_count, const void* mesh, ULONG mesh_count,
                  DWORD mode);
// SRCCOPY from src (x_src, y_src) to dst (x, y), width × height.
// Fills the polygon through the points with the selected brush by the fill
// mode (ALTERNATE: the even-odd rule; WINDING: every enclosed part) and
// outlines it, closed, with the selected pen.
BOOL Polygon(HDC dc, const POINT* points, int count);
// Returns the mode before; 0 for a mode other than ALTERNATE and WINDING.
int SetPolyFillMode(HDC dc, int mode);
// Fills the rectangle with rounded corners (ellipses of width × height)
// with the selected brush and outlines it with the selected pen.
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
// Inverts every colour of the rectangle.
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int x_src, int y_src, DWORD rop);
// Draws the source rectangle of a picture in memory into the destination
// rectangle, stretched or shrunk by nearest pixel and clipped to the DC.
// Only 32-bit top-down BI_RGB pictures (blue, green, red, unused in each
// pixel's bytes), DIB_RGB_COLORS and SRCCOPY; the source rectangle must lie
// inside the picture and both sizes be positive. Returns the source rows
// drawn, 0 when it draws nothing for any of these reasons. Owner thread of
// the DC.
int StretchDIBits(HDC dc, int x_dest, int y_dest, int dest_width, int dest_height, int x_src, int y_src,
                  int src_width, int src_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// Moves the client pixels inside scroll (null: the client area), limited to
// clip when given, by (dx, dy), and moves the update region with them. With
// SW_INVALIDATE the uncovered area joins the update region (SW_ERASE: with
// an erase); its bounds go to update when given. SW_SMOOTHSCROLL scrolls at
// once. Returns the kind of the uncovered area, RGN_ERROR for an invalid
// window. Owner thread of the window.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_region,
                   RECT* update, UINT flags);

} // namespace ui
