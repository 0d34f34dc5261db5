// The one-colour frame painter and its subclassing form.
#include "plugins/video/ui/cui/custom_nc_color.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace zu::cui {

// Fills the whole window rectangle with the client area clipped out, which leaves just the frame.
// On false the caller lets the default procedure draw it.
bool CCustomNcColorImpl::PaintFrame(ui::HWND window, ui::LRESULT& result) const {
    if (m_frame == kNoFrameColour) return false;
    ui::HDC dc = ui::GetWindowDC(window);
    if (!dc) return false;
    ui::RECT outer{}, client{};
    ui::GetWindowRect(window, &outer);
    ui::GetClientRect(window, &client);
    // The client rectangle in window-relative coordinates: its top left is
    // where the client origin lies inside the window rectangle.
    ui::POINT origin{0, 0};
    ui::ClientToScreen(window, &origin);
    // With the window at (100, 50) and the client origin at (102, 52), both offsets are 2. A
    // client area of 200 by 20 becomes {2, 2, 202, 22} inside {0, 0, 204, 24}, a frame two pixels
    // wide.
    const int dx = origin.x - outer.left, dy = origin.y - outer.top;
    client = ui::RECT{client.left + dx, client.top + dy, client.right + dx, client.bottom + dy};
    outer = ui::RECT{0, 0, outer.right - outer.left, outer.bottom - outer.top};
    // The window dc covers the client area too, so without this the fill would paint over the
    // control's content.
    ui::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    const ui::COLORREF before = ui::SetBkColor(dc, m_frame);
    // ETO_OPAQUE with an empty text fills the rectangle in the background colour, so no brush has
    // to be made and freed.
    ui::ExtTextOut(dc, 0, 0, ui::ETO_OPAQUE, &outer, "", 0, nullptr);
    ui::SetBkColor(dc, before);
    ui::ReleaseDC(window, dc);
    result = 0;
    return true;
}

CCustomNcColor::~CCustomNcColor() {
    // The subclass holds a raw pointer to this object, which must not outlive it.
    UnsubclassWindow();
}

bool CCustomNcColor::SubclassWindow(ui::HWND control) {
    if (!control || !ui::IsWindow(control)) return false;
    // One object serves one control at a time. A bad handle has already been turned away above,
    // leaving an earlier subclass in place.
    UnsubclassWindow();
    if (!ui::SetWindowSubclass(control, &CCustomNcColor::Proc, 0, reinterpret_cast<ui::DWORD_PTR>(this)))
        return false;
    m_window = control;
    return true;
}

void CCustomNcColor::UnsubclassWindow() {
    if (!m_window) return;
    // The control may have gone already. The procedure and the id 0 must match those given to
    // SetWindowSubclass.
    if (ui::IsWindow(m_window)) ui::RemoveWindowSubclass(m_window, &CCustomNcColor::Proc, 0);
    m_window = nullptr;
}

ui::LRESULT CCustomNcColor::Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<CCustomNcColor*>(data);
    if (msg == ui::WM_NCPAINT) {
        ui::LRESULT result = 0;
        if (self->PaintFrame(hwnd, result)) return result;
    }
    // The layer drops the subclass after this message.
    if (msg == ui::WM_NCDESTROY) self->m_window = nullptr;
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace zu::cui
