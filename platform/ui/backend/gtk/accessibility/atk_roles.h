// How the accessibility model's roles and states read on the desktop's
// accessibility bus: ATK roles and ATK states. No display needed.
#pragma once

#include <atk/atk.h>

#include <vector>

#include "platform/ui/core/types.h"

namespace ui::gtk::a11y {

// The ATK role of a model role. Roles without a counterpart of their own
// take the nearest generic one: a window is a window, a grip is a
// separator, anything unknown is unknown.
AtkRole atk_role_for(LONG role);

// The ATK states of a model state. defunct: the object's window is gone,
// and then it is only that. editable: an edit that takes typing.
std::vector<AtkStateType> atk_states_for(DWORD state, LONG role, bool editable, bool defunct);

// Which of ATK's interfaces an object of the role offers.
enum interface_bits : unsigned {
    has_action = 1u << 0,
    has_text = 1u << 1,
    has_editable_text = 1u << 2,
    has_value = 1u << 3,
    has_selection = 1u << 4,
    has_table = 1u << 5,      // a report list view: rows under column headers
    has_table_cell = 1u << 6, // one cell of such a row, under its column's header
};
unsigned interfaces_for(LONG role, bool has_default_action, bool editable);

} // namespace ui::gtk::a11y
