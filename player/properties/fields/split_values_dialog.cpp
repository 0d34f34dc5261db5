// The split-values dialog.
#include "player/properties/fields/split_values_dialog.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "sdk/threads/message_loop.h"
#include "uilib/win32_utils.h"

namespace MultiProperties {

namespace {

using namespace ui;

// Shows a modeless dialog that fills its controls from the stored split settings and, on OK,
// writes them back into the request object shared with the caller. split_values_dialog allocates
// the state and hands it over at creation; split_proc receives it with WM_INITDIALOG, keeps it in
// the window's DWLP_USER slot and deletes it at WM_NCDESTROY. The result leaves through the done
// callback.
constexpr DialogItem split_items[] = {
    {-1, "Static", "Split by (one separator per line):", 7, 7, 219, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {split_separators_edit, "Edit", "", 7, 18, 219, 86,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN},
    {split_lines_check, "Button", "Also split at line breaks", 7, 109, 219, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDOK, "Button", "OK", 122, 125, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 176, 125, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate split_template{
    .id = split_values_dialog_id,
    .cx = 233,
    .cy = 146,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = "Split values",
    .items = split_items,
};

// Only the address counts: it gives this file a handle value that no other object shares.
int tag;

HINSTANCE split_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    // A function-local static, so the template is registered once, on the first call, before a
    // dialog is created from it.
    static const bool registered = register_dialog(handle, &split_template) != FALSE;
    (void)registered;
    return handle;
}

struct split_dialog {
    std::shared_ptr<split_settings> request;
    std::function<void(int)> done;
};

INT_PTR split_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(hwnd, DWLP_USER, lparam);
        modeless_dialog_registry::set_registered(detail::to_handle(hwnd), true);
        // The controls start from the stored settings, not from what the request holds.
        const split_settings stored = split_settings::load();
        SetDlgItemText(hwnd, split_separators_edit, stored.separators.c_str());
        SendDlgItemMessage(hwnd, split_lines_check, BM_SETCHECK, stored.splitLines ? BST_CHECKED : 0, 0);
        // The template has no WS_VISIBLE, so the window appears only here, with its controls
        // already filled.
        ShowWindow(hwnd, SW_SHOW);
        return TRUE;
    }
    auto* self = reinterpret_cast<split_dialog*>(GetWindowLongPtr(hwnd, DWLP_USER));
    // The slot is zero before WM_INITDIALOG and after WM_NCDESTROY; messages at those times get
    // default handling.
    if (!self) return FALSE;
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            // The request is filled and stored before dialog_finish, so code run through done
            // finds the new values in place.
            self->request->splitLines =
                SendDlgItemMessage(hwnd, split_lines_check, BM_GETCHECK, 0, 0) == BST_CHECKED;
            self->request->separators = get_dlg_item_text(hwnd, split_separators_edit);
            self->request->store();
            dialog_finish(hwnd, self->done, 1);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            dialog_finish(hwnd, self->done, 2);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        modeless_dialog_registry::set_registered(detail::to_handle(hwnd), false);
        return FALSE;
    case WM_NCDESTROY:
        // Cleared before the delete, so a later message finds null instead of a dangling pointer.
        SetWindowLongPtr(hwnd, DWLP_USER, 0);
        delete self;
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

HWND split_values_dialog(HWND parent, std::shared_ptr<split_settings> request,
                         std::function<void(int)> done) {
    auto* dialog = new split_dialog{std::move(request), std::move(done)};
    return dialog_create_owned(split_module(), split_values_dialog_id, parent, &split_proc, dialog);
}

} // namespace MultiProperties
