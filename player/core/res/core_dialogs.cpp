// Template 687 in dialog units.
#include "player/core/res/core_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/tree_view.h"

namespace tlyn_core::res {

namespace {

using namespace ui;

// The page adds TVS_CHECKBOXES itself when it starts.
constexpr DialogItem advanced_items[] = {
    {-1, "Static", "Filter:", 0, 6, 30, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {advanced_filter, "Edit", "", 31, 4, 300, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {advanced_tree, WC_TREEVIEW, "", 0, 20, 332, 268,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS},
};

constexpr DialogTemplate advanced_template = child_page_template(advanced_page_dialog, 332, 288, advanced_items);

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &advanced_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_core::res
