// The Sort-by dialog (template 120): a title-formatting pattern with its
// drop-down history, applied to an edit context on OK. Modeless, owned by
// the main window. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "sdk/service/service.h"

class ui_edit_context;

namespace tlyn_shell {

// Opens the dialog for the context (sorting only its selection when
// selection_only); a failure to create it is shown as a popup message.
void sort_by_dialog_open(service_ptr_t<ui_edit_context> context, bool selection_only);

// How the dialog's window is made: CreateDialogParam unless a test makes
// it through its driver. Null restores CreateDialogParam.
using sort_by_dialog_creator = std::function<ui::HWND(ui::HINSTANCE module, int template_id, ui::HWND owner,
                                                      ui::DLGPROC proc, ui::LPARAM param)>;
void set_sort_by_dialog_creator(sort_by_dialog_creator creator);

// The history, newest first.
std::vector<std::string> sort_by_history();

} // namespace tlyn_shell
