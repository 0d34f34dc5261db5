// Paint requests: each window keeps an update region in client coordinates;
// while it is not empty and the window is visible, the window gets WM_PAINT
// once nothing else is waiting. Owner thread.
#pragma once

#include "platform/ui/core/region.h"
#include "platform/ui/core/types.h"

namespace ui {

// Adds the rectangle (null: the whole client area) to the update region;
// erase asks for WM_ERASEBKGND at the next BeginPaint. Children are included
// unless the window has WS_CLIPCHILDREN.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// The bounding rectangle of the update region; TRUE when it is not empty.
// With erase set, a pending erase is done first (WM_ERASEBKGND).
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT at once to the window, then to its descendants, each when
// visible and its update region is not empty.
BOOL UpdateWindow(HWND hwnd);
// RDW_INVALIDATE (with RDW_ERASE, RDW_FRAME), RDW_ALLCHILDREN and
// RDW_UPDATENOW. Regions come with the GDI: region must be null.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

// Sends WM_NCPAINT when the frame was invalidated and WM_ERASEBKGND when an
// erase is pending (fErase is set when that answer was 0), fills rcPaint with
// the update region's bounds and empties the region. The device context
// draws on the client area, clipped to the update region (and to children
// with WS_CLIPCHILDREN); without the GDI linked it is a placeholder.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
// Ends the paint DC (it refuses every call afterwards), also when the window
// was destroyed meanwhile.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// The update region itself; empty for an invalid window.
region get_update_region(HWND hwnd);

namespace detail {
// What painting needs from the GDI, which registers itself when linked, so
// that this library stays free of any drawing code.
class dc_provider {
public:
    virtual ~dc_provider() = default;
    // A DC on the window's client area clipped to update (client coordinates).
    virtual HDC paint_dc(HWND hwnd, const region& update) = 0;
    virtual void end_paint(HDC dc) = 0;
    // Fills the DC's client area with the brush (the default WM_ERASEBKGND).
    virtual void erase(HWND hwnd, HDC dc, HBRUSH brush) = 0;
};
void set_dc_provider(dc_provider* provider);
} // namespace detail

} // namespace ui
