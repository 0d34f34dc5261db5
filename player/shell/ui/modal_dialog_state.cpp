/*
 * Keeps one list of running modal dialogs, innermost last, and answers from it whether a new one
 * may open. The shell's scopes add an entry on construction and remove it on destruction, while
 * outside modules use enter and leave on the same list. The state service allows a new dialog when
 * the list is empty, and otherwise can focus the last entry.
 */
#include "player/shell/ui/modal_dialog_state.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/ui/core/input.h"
#include "player/shell/ui/message_box.h"
#include "sdk/ui/modal_dialog.h"

namespace tlyn_shell {

namespace {

// A running modal dialog: a message box (whose window may come later) or a
// dialog window.
struct running_dialog {
    message_box* box = nullptr;
    ui::HWND dialog = nullptr;

    // Read afresh at each call, since a box is entered before its dialog exists; null until then,
    // and poke_existing does nothing.
    ui::HWND window() const { return box ? box->dialog() : dialog; }
    bool operator==(const running_dialog&) const = default;
};

// Innermost last. Main thread only, so no lock.
std::vector<running_dialog>& running() {
    static std::vector<running_dialog> dialogs;
    return dialogs;
}

void remove_running(const running_dialog& entry) {
    auto& dialogs = running();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), entry), dialogs.end());
}

class modal_dialog_state_impl : public modal_dialog_state {
public:
    bool can_create_new() override { return running().empty(); }
    void poke_existing() override {
        if (running().empty()) return;
        if (ui::HWND dialog = running().back().window()) ui::SetFocus(dialog);
    }
};

service_factory_single_t<modal_dialog_state_impl> g_modal_dialog_state;

// The entries of dialogs outside the shell, in the same list as its own.
class modal_dialog_registry_impl : public modal_dialog_registry {
public:
    void enter(ui::HWND dialog) override { running().push_back({nullptr, dialog}); }
    void leave(ui::HWND dialog) override {
        auto& dialogs = running();
        const running_dialog entry{nullptr, dialog};
        // Searches from the innermost end and removes one match, so nested enters of the same
        // dialog pair with their leaves: A, B, A becomes A, B. A leave without an entry changes
        // nothing.
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            if (*it == entry) {
                // A reverse iterator's base is one past its element, hence the step with next
                // before taking it.
                dialogs.erase(std::next(it).base());
                return;
            }
        }
    }
};

service_factory_single_t<modal_dialog_registry_impl> g_modal_dialog_registry;

} // namespace

modal_box_scope::modal_box_scope(message_box& box) : m_box(box) {
    running().push_back({&box, nullptr});
}

modal_box_scope::~modal_box_scope() {
    remove_running({&m_box, nullptr});
}

modal_dialog_scope::modal_dialog_scope(ui::HWND dialog) : m_dialog(dialog) {
    running().push_back({nullptr, dialog});
}

modal_dialog_scope::~modal_dialog_scope() {
    remove_running({nullptr, m_dialog});
}

} // namespace tlyn_shell
