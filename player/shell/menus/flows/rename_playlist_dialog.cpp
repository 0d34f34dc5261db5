/*
 * Asks for a new name in a modal dialog and applies it to the active playlist. The state lives on
 * the caller's stack; its address travels through the dialog's init parameter into the window's
 * user slot, where the dialog procedure finds it for later messages. OK writes the edited text
 * back into that state, and the rename itself waits until the dialog has closed.
 */
#include "player/shell/menus/flows/rename_playlist_dialog.h"

#include <memory>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/shell/menus/flows/file_flows.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/ui/modal_dialog_state.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/modal_dialog.h"

namespace tlyn_shell {

namespace {

// Carries data both ways: the name enters as the preset and leaves as the edited text. The scope
// object is created at WM_INITDIALOG and released once the dialog has returned.
struct dialog_state {
    std::string name;
    std::unique_ptr<modal_dialog_scope> modal;
};

ui::INT_PTR dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    using namespace ui;
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        auto* state = reinterpret_cast<dialog_state*>(lparam);
        state->modal = std::make_unique<modal_dialog_scope>(dialog);
        SetWindowText(dialog, ("Rename playlist: \"" + state->name + "\"").c_str());
        SetDlgItemText(dialog, res::rename_playlist_edit, state->name.c_str());
        // The whole name selected in the focused box: typing replaces it.
        HWND edit = GetDlgItem(dialog, res::rename_playlist_edit);
        SetFocus(edit);
        SendMessage(edit, EM_SETSEL, 0, -1);
        // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the
        // default control.
        return FALSE;
    }
    auto* state = reinterpret_cast<dialog_state*>(GetWindowLongPtr(dialog, DWLP_USER));
    // Some messages arrive before WM_INITDIALOG has filled the slot, and they get the default
    // handling.
    if (!state) return FALSE;
    switch (msg) {
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK: {
            const int length = GetWindowTextLength(GetDlgItem(dialog, res::rename_playlist_edit));
            // The length leaves out the terminating null, so a length of 5 needs a buffer of 6. An
            // empty box gives a buffer of 1 and an empty name.
            std::vector<char> text(static_cast<std::size_t>(length) + 1);
            GetDlgItemText(dialog, res::rename_playlist_edit, text.data(), length + 1);
            state->name = text.data();
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

std::optional<std::string> rename_playlist_dialog(ui::HWND owner, const std::string& name) {
    dialog_state state{name, nullptr};
    const ui::INT_PTR result = ui::DialogBoxParam(res::module(), res::rename_playlist_dialog, owner,
                                                  dialog_proc, reinterpret_cast<ui::LPARAM>(&state));
    // If the dialog never opened, the pointer is still null and the reset does nothing.
    state.modal.reset();
    if (result != ui::IDOK) return std::nullopt;
    return state.name;
}

namespace file_flows {

void rename_active_playlist() {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return;
    }
    auto manager = playlist_manager::get();
    const std::size_t active = manager->get_active_playlist();
    zcl::stringLite name;
    // SIZE_MAX means that no playlist is active; there is then nothing to rename and no dialog
    // opens.
    if (active == SIZE_MAX || !manager->playlist_get_name(active, name)) return;
    const std::optional<std::string> renamed = rename_playlist_dialog(nullptr, name.c_str());
    // The dialog ran a nested loop: the active playlist may have changed.
    if (renamed && manager->get_active_playlist() == active)
        manager->playlist_rename(active, renamed->c_str(), renamed->size());
}

} // namespace file_flows

} // namespace tlyn_shell
