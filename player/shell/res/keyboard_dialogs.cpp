// Templates 685 and 672 in dialog units.
#include "player/shell/res/keyboard_dialogs.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/tree_view.h"
#include "player/shell/res/dialogs.h"

namespace tlyn_shell::res {

namespace {

using namespace ui;

constexpr DialogItem keyboard_items[] = {
    {keyboard_assigned_caption, "tamberlyne:separator", "Assigned shortcuts", 0, 0, 332, 12, WS_CHILD | WS_VISIBLE},
    {keyboard_list, "SysListView32", "", 4, 16, 324, 98,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
    {keyboard_conflicts, "Static", "", 8, 121, 220, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {keyboard_add, "Button", "Add", 228, 116, 48, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {keyboard_remove, "Button", "Remove", 280, 116, 48, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {keyboard_action_caption, "tamberlyne:separator", "Action", 0, 132, 332, 12, WS_CHILD | WS_VISIBLE},
    {keyboard_filter_label, "Static", "Filter list by:", 4, 150, 51, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {keyboard_filter, "Edit", "", 57, 148, 271, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {keyboard_tree, "SysTreeView32", "", 4, 164, 324, 72,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
         TVS_SHOWSELALWAYS},
    {keyboard_description, "Static", "", 8, 240, 316, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {keyboard_key_caption, "tamberlyne:separator", "Key", 0, 256, 332, 12, WS_CHILD | WS_VISIBLE},
    {keyboard_key, "Edit", "", 4, 272, 88, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {keyboard_global, "Button", "Global hotkey", 180, 274, 74, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
};

constexpr DialogTemplate keyboard_template = child_page_template(keyboard_page_dialog, 332, 288, keyboard_items);

constexpr DialogItem contextmenu_items[] = {
    {contextmenu_tree, "SysTreeView32", "", 0, 0, 332, 260,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
         TVS_SHOWSELALWAYS},
    {contextmenu_description, "Static", "", 0, 264, 332, 20, WS_CHILD | WS_VISIBLE | SS_LEFT},
};

constexpr DialogTemplate contextmenu_template = child_page_template(contextmenu_page_dialog, 332, 288, contextmenu_items);

} // namespace

HINSTANCE keyboard_module() {
    HINSTANCE handle = module();
    static const bool registered = [handle] {
        register_dialog(handle, &keyboard_template);
        register_dialog(handle, &contextmenu_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_shell::res
