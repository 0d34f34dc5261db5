// The modal text prompt of the options pages: a caption, one edit box with a
// cue text while it is empty, OK and Cancel. Laid out right to left when the
// plug-in's language is written that way. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"

namespace options {

// Shows the prompt centred on owner with the current text; the edited text
// on OK, none on Cancel or when the dialog cannot be made.
std::optional<std::string> StringDlg(ui::HWND owner, const std::string& caption, const std::string& cue,
                                     const std::string& current);

// A callable that shows the prompt over owner for the string it is given.
using StringCallback = std::function<std::optional<std::string>(const std::string&)>;
StringCallback CreateStringCallbackUi(ui::HWND owner, std::string caption, std::string cue);

} // namespace options
