// Where dialogs open: a remembered size and position relative to the owner,
// scaled for the window's DPI, cascaded away from windows already at that
// place and kept inside the work area; and dialogs whose procedure is an
// object that runs modal while its window lives. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "sdk/ui/modal_dialog.h"

// A dialog's remembered placement, 24 bytes as the dialog-position settings
// store it: the client size (-1: not remembered), the client area's place
// relative to the owner's top-left corner, or the screen without owner
// (position_unset: not remembered), and the DPI the values were taken at
// (0: unknown, never scaled).
struct window_position_t {
    static constexpr int32_t position_unset = INT32_MIN;
    int32_t width = -1;
    int32_t height = -1;
    int32_t x = position_unset;
    int32_t y = position_unset;
    uint32_t dpiX = 0;
    uint32_t dpiY = 0;
};
static_assert(sizeof(window_position_t) == 24);


// The record of the window as it stands: its client size, the client area's
// place relative to the owner's window rectangle (the screen without owner)
// and the window's DPI. False when the window has an empty client area.
bool window_position_capture(ui::HWND window, window_position_t& out);
// The window rectangle.
bool window_rect_restored(ui::HWND window, ui::RECT& out);
// The client rectangle on the screen; false when it is empty.
bool window_client_rect_on_screen(ui::HWND window, ui::RECT& out);
// The window rectangle around a client rectangle, with the window's styles.
bool window_adjust_for_frame(ui::HWND window, ui::RECT& rect);
// Moves the rectangle into the work area of the monitor nearest to the
// reference rectangle, the window's frame allowed beyond it; the left and
// top edges win when the rectangle is larger than the area. Nothing when the
// monitor cannot be read.
void window_clamp_to_work_area(ui::RECT& rect, const ui::RECT& reference, ui::HWND window);
// How a placement keeps the window rectangle on screen, with the owner's
// window rectangle (or (0,0,1,1) without owner) as the reference.
using window_clamp_fn = void (*)(ui::RECT& rect, const ui::RECT& reference, ui::HWND window);

// Places the window as the record says (a size only for a window with a
// thick frame), kept on screen by clamp; false when the window has an empty
// client area or a call fails.
bool window_position_apply(const window_position_t& record, ui::HWND window,
                           window_clamp_fn clamp = &window_clamp_to_work_area);

// A dialog whose procedure is an object: dialog_proc_object_thunk hands it
// the dialog's messages once WM_INITDIALOG has brought it (as the lParam of
// DialogBoxParam or CreateDialogParam). The object outlives its window.
class dialog_proc_object {
public:
    // The dialog procedure's answer to the message.
    virtual ui::INT_PTR on_message(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) = 0;

    ui::HWND m_hwnd = nullptr;
    // The dialog's entry among the running modal dialogs: taken at its
    // first WM_INITDIALOG, ended when its window goes.
    modal_dialog_record m_modal;

protected:
    dialog_proc_object() = default;
    ~dialog_proc_object() = default;
    dialog_proc_object(const dialog_proc_object&) = delete;
    dialog_proc_object& operator=(const dialog_proc_object&) = delete;
};

// The dialog procedure of object-backed dialogs. WM_INITDIALOG: lParam is
// the object; it learns its window, is kept in the dialog's DWLP_USER and,
// unless it took an entry before, enters the running modal dialogs. Every
// message with an object returns the object's answer; before it (messages
// ahead of WM_INITDIALOG) 0. WM_NCDESTROY ends a standing entry after the
// object has seen it. Main thread.
ui::INT_PTR dialog_proc_object_thunk(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
