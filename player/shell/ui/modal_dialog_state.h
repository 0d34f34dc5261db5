// The modal dialogs the shell runs, and those other modules enter through
// the registry service, as modal_dialog_state reports them: a modal message
// box counts from the moment it is shown until its run ends.
// Main thread.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell {

class message_box;

// Marks the box as a running modal dialog for the scope's life.
class modal_box_scope {
public:
    explicit modal_box_scope(message_box& box);
    ~modal_box_scope();
    modal_box_scope(const modal_box_scope&) = delete;
    modal_box_scope& operator=(const modal_box_scope&) = delete;

private:
    message_box& m_box;
};

// Marks a dialog of the shell's own as running modal for the scope's life.
class modal_dialog_scope {
public:
    explicit modal_dialog_scope(ui::HWND dialog);
    ~modal_dialog_scope();
    modal_dialog_scope(const modal_dialog_scope&) = delete;
    modal_dialog_scope& operator=(const modal_dialog_scope&) = delete;

private:
    ui::HWND m_dialog;
};

} // namespace tlyn_shell
