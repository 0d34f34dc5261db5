// The question asked when user-interface modules appear that this profile
// never saw (dialog 224): one row per installed module in natural name
// order, the stored module's row selected. Choosing a row stores its module
// in cfg_ui_module. Without a display the same rows are asked on the
// terminal: a number chooses, the end of input cancels. Main thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "sdk/ui/user_interface.h"

namespace tlyn_shell {

struct ui_module_row {
    std::string name;
    GUID module;
};

// Every installed module, sorted by name in natural order (digit runs as
// numbers, accents folded, case folded first, then with case, then bytes).
std::vector<ui_module_row> ui_module_rows();

// Asks the user the way the session allows: the dialog owned by owner (none
// at start-up) once the session shows windows, else the terminal (standard
// input and error). 1 when a module was chosen, 2 when the user cancelled.
int ask_ui_module(ui::HWND owner);
// The dialog, modal.
int ui_module_dialog(ui::HWND owner);
// The terminal's form.
int ui_module_terminal(std::istream& in, std::ostream& out);

// How ask_ui_module asks: automatic is the dialog when the program's windows
// are shown on a desktop, the terminal otherwise.
enum class ui_module_question { automatic, dialog, terminal };
void set_ui_module_question(ui_module_question how);

} // namespace tlyn_shell
