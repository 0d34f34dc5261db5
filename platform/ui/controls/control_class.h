// Inside the controls: what the common controls do alike. Not for users of
// the layer.
#pragma once

#include "platform/ui/controls/dialog.h"
#include <functional>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui::detail {

// Registers the control's class; gone is called with every window of the
// thread that goes, so the control drops the state it keeps for it.
void register_control_class(const char* name, WNDPROC proc, void (*gone)(HWND), UINT style = 0);
// Fills the header's window, id and code and sends WM_NOTIFY to the
// control's parent; returns the parent's answer.
LRESULT notify_parent(HWND control, UINT code, NMHDR& header);

// Copies text into out[size] as far as it fits, always ending it.
void copy_text(const std::string& text, char* out, int size);

// The rest of a common control's procedure: WM_SETFONT and WM_GETFONT with
// the font kept in *font (when given), WM_PAINT through paint (which draws
// the whole control, so WM_ERASEBKGND does nothing), and the default
// processing for anything else.
LRESULT control_default(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HFONT* font,
                        const std::function<void()>& paint);

// Draws a part of the theme class ("TAB", "TRACKBAR", "PROGRESS",
// "HEADER", "TREEVIEW", "BUTTON") in the classic look: the variant the
// window's theme names (light or dark), the default one without a window or
// with the window's styles off.
void draw_part(HDC dc, const char* theme_class, int part, int state, const RECT& r, HWND window = nullptr);
// A state image of a tree or list view: 1 an empty check box, 2 a checked
// one, anything else nothing.
void draw_state_image(HWND view, HDC dc, int image, const RECT& r);

} // namespace ui::detail
