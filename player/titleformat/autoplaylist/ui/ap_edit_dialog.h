// The autoplaylist properties dialog: the query provider's editor, in which
// the user changes the query, the sort pattern and the keep-sorted flag. It
// works on a state shared with the provider and reports only through a code:
// 1 after OK with a valid query, 0 for any other end. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "sdk/threads/main_thread_calls.h"

namespace autoplaylist {

// What the provider and its editor share.
struct query_editor_state {
    std::string query;
    std::string sort;
    bool keep_sorted = false;
};

// Opens the dialog (250), owned by owner, and returns its window at once.
// Throws std::runtime_error when the window cannot be made.
ui::HWND show_query_editor(ui::HWND owner, std::shared_ptr<query_editor_state> state,
                           completion_notify::ptr notify);

} // namespace autoplaylist
