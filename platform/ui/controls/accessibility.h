// The standard controls' answers to accessibility clients (roles, names,
// states, values, and the items of list and tree views), registered with
// the controls' classes. Owner thread of the control.
#pragma once

#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/types.h"

namespace ui {

// The child id under which the tree view's accessible object shows the
// item; CHILDID_SELF when the item is not shown (a closed branch).
LONG tree_item_child_id(HWND tree, HTREEITEM item);

namespace detail {
// Registers the answers once per process; register_controls calls it.
void register_accessibility();
} // namespace detail

} // namespace ui
