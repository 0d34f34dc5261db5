// The label edit is a plain edit with a subclass that takes Enter and
// Escape before the dialog manager does and ends the edit on them or on the
// loss of the focus. The state lives by control, so the control's own
// handlers may end, reopen or destroy it from inside the done call.
#include "platform/ui/controls/views/label_edit.h"

#include <map>
#include <utility>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace ui::detail {

namespace {

struct open_edit {
    HWND edit = nullptr;
    label_edit_done done;
};

thread_local std::map<HWND, open_edit> edits; // by control

// Takes the edit out of the table first, so that whatever done does (a new
// edit, a destroyed control) meets a control with no edit open.
void finish(HWND control, bool cancel) {
    auto it = edits.find(control);
    if (it == edits.end()) return;
    open_edit e = std::move(it->second);
    edits.erase(it);
    std::optional<std::string> text;
    if (!cancel && IsWindow(e.edit)) text = get_window_text(e.edit);
    if (IsWindow(e.edit)) DestroyWindow(e.edit);
    if (e.done) e.done(std::move(text));
}

LRESULT edit_subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR ref) {
    const auto control = reinterpret_cast<HWND>(ref);
    switch (msg) {
    case WM_GETDLGCODE:
        return DefSubclassProc(hwnd, msg, wparam, lparam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
            finish(control, wparam == VK_ESCAPE);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wparam == '\r' || wparam == 0x1B) return 0;
        break;
    case WM_KILLFOCUS: {
        const LRESULT r = DefSubclassProc(hwnd, msg, wparam, lparam);
        auto it = edits.find(control);
        if (it != edits.end() && it->second.edit == hwnd) finish(control, false);
        return r;
    }
    case WM_NCDESTROY: {
        // Gone with its control, or destroyed from outside: nothing to keep.
        auto it = edits.find(control);
        if (it != edits.end() && it->second.edit == hwnd) edits.erase(it);
        break;
    }
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace

HWND open_label_edit(HWND control, const RECT& label, const std::string& text, HFONT font, label_edit_done done) {
    if (edits.count(control)) finish(control, false);
    if (!IsWindow(control)) return nullptr;
    HWND edit = CreateWindowEx(0, "Edit", text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                               label.left, label.top, label.right - label.left, label.bottom - label.top, control,
                               nullptr, nullptr, nullptr);
    if (!edit) return nullptr;
    if (font) SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A reader hears which label is being edited: the edit has no label of
    // its own before it.
    com_ptr<IAccPropServices> props;
    if (create_acc_prop_services(props.put()) == S_OK)
        props->SetHwndPropStr(edit, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, text.c_str());
    SendMessage(edit, EM_SETSEL, 0, -1);
    edits[control] = open_edit{edit, std::move(done)};
    SetWindowSubclass(edit, edit_subclass, 0, reinterpret_cast<DWORD_PTR>(control));
    SetFocus(edit);
    return edit;
}

HWND label_edit_of(HWND control) {
    auto it = edits.find(control);
    return it == edits.end() ? nullptr : it->second.edit;
}

BOOL end_label_edit(HWND control, bool cancel) {
    if (!edits.count(control)) return FALSE;
    finish(control, cancel);
    return TRUE;
}

} // namespace ui::detail
