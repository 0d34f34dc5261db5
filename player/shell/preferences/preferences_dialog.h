// The Preferences dialog (template 695): at most one per process, modeless,
// owned by the main window. It shows the page tree, keeps each visited
// page's live instance until it closes, and applies, resets and remembers
// through preferences_host. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/zcl/guid.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace tlyn_shell {

// The Display page, shown when nothing else is asked for or remembered.
inline constexpr GUID display_preferences_page = {
    0x6AAA67B6, 0x732F, 0x4967, {0x89, 0x9A, 0x18, 0xC5, 0xF8, 0xC7, 0x00, 0x17}};
// The branch shown when neither the asked nor the remembered page exists.
inline constexpr GUID invalid_component_branch = {
    0x2E8E9647, 0x4174, 0x41B2, {0x9E, 0xC4, 0x91, 0x0B, 0xE1, 0x28, 0x08, 0x2E}};
// The posted state update: one per burst of page notices.
inline constexpr ui::UINT preferences_state_message = ui::WM_APP + 412;

// Opens the dialog, or brings the open one to the front; a non-null page is
// then selected. A failure to create it is shown as a popup message.
void preferences_dialog_open(const GUID& page);
// The open dialog's window, or null.
ui::HWND preferences_dialog_window();
// The GUID of the shown page, or null when none is shown or no dialog is
// open.
GUID preferences_dialog_shown_page();

// Whether the open dialog is dark: the user interface is, and the shown page
// (if any) draws correctly in dark mode.
bool preferences_dialog_dark();

// What the dialog asks of the rest of the program when it applies. Tests
// replace it. Main thread.
class preferences_program {
public:
    virtual ~preferences_program() = default;
    // The exit checks, the modal slot, the restart question (owned by
    // dialog) and the core's acceptance of an exit with restart (mode 1).
    virtual bool confirm_restart(ui::HWND dialog);
    virtual void acquire_transaction();
    // Commits; may throw.
    virtual void release_transaction();
    virtual bool is_exiting();
    virtual void restart_playback();
    virtual void save_configuration();
    virtual void refresh_library();

private:
    struct scope_holder;
    std::shared_ptr<scope_holder> m_scope;
};
// The program in use; null restores the real one.
void set_preferences_program(preferences_program* program);

// How the dialog's window is made from its template: CreateDialogParam
// unless a test makes it through its driver. Null restores CreateDialogParam.
using preferences_dialog_creator = std::function<ui::HWND(
    ui::HINSTANCE module, int template_id, ui::HWND owner, ui::DLGPROC proc, ui::LPARAM param)>;
void set_preferences_dialog_creator(preferences_dialog_creator creator);

// "preferences.branch.<GUID text>.open" and "preferences.lastOpenPage".
std::string preferences_branch_key(const GUID& guid);
inline constexpr const char* preferences_last_page_key = "preferences.lastOpenPage";

} // namespace tlyn_shell
