// Templates 256, 292, 224 and 185 in dialog units, and accelerator table 295.
#include "player/shell/res/dialogs.h"

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/list_view.h"
#include "player/shell/res/strings.h"

namespace tlyn_shell::res {

namespace {

using namespace ui;

constexpr DWORD push = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON;

// Every button and the check box start hidden: the box shows the ones its
// query offers and lays them out in one row.
constexpr DialogItem message_box_items[] = {
    {IDRETRY, "Button", "&Retry", 233, 157, 50, 14, push | WS_GROUP},
    {IDABORT, "Button", "&Abort", 233, 157, 50, 14, push},
    {IDIGNORE, "Button", "&Ignore", 233, 157, 50, 14, push},
    {IDNO, "Button", "&No", 233, 157, 50, 14, push},
    {IDYES, "Button", "&Yes", 233, 157, 50, 14, push},
    {IDOK, "Button", "&OK", 233, 157, 50, 14, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "&Cancel", 287, 157, 50, 14, push},
    {box_check, "Button", "&Don't ask again", 10, 160, 100, 10,
     WS_CHILD | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX},
    {box_message, "Static", "", 40, 10, 294, 135, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {box_icon, "Static", "", 10, 10, 21, 20, WS_CHILD | SS_ICON},
};

constexpr DialogTemplate message_box_template{
    .id = message_box_dialog,
    .cx = 344,
    .cy = 178,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = "",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = message_box_items,
};

constexpr DialogItem popup_items[] = {
    {popup_text, "Edit", "", 0, 0, 316, 183,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY},
};

constexpr DialogTemplate popup_template{
    .id = popup_dialog,
    .cx = 316,
    .cy = 183,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
    .caption = "",
    .font = "Courier New",
    .point_size = 8,
    .items = popup_items,
};

constexpr DialogItem ui_module_items[] = {
    {-1, "Static", ui_choice_prompt, 7, 3, 254, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {ui_module_list, WC_LISTVIEW, "", 7, 13, 254, 46,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
    {-1, "Static", ui_choice_note, 7, 60, 254, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {IDOK, "Button", "OK", 157, 69, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 211, 69, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate ui_module_template{
    .id = ui_module_dialog,
    .cx = 268,
    .cy = 85,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = ui_choice_title,
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = ui_module_items,
};

constexpr DialogItem rename_playlist_items[] = {
    {rename_playlist_edit, "Edit", "", 7, 7, 226, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {IDOK, "Button", "OK", 129, 27, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 183, 27, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

// The caption is set when the dialog opens.
constexpr DialogTemplate rename_playlist_template{
    .id = rename_playlist_dialog,
    .cx = 240,
    .cy = 48,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = "",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = rename_playlist_items,
};

constexpr ACCEL message_box_keys[] = {
    {FVIRTKEY | FCONTROL, 'C', box_copy_command},
    {FVIRTKEY, 'A', IDABORT},
    {FVIRTKEY, 'Y', IDYES},
    {FVIRTKEY, 'N', IDNO},
    {FVIRTKEY, 'R', IDRETRY},
};

constexpr AcceleratorTable message_box_table{message_box_accelerators, message_box_keys};

int tag;

} // namespace

ui::HINSTANCE module() {
    ui::HINSTANCE handle = reinterpret_cast<ui::HINSTANCE>(&tag);
    static const bool registered = [handle] {
        register_dialog(handle, &message_box_template);
        register_dialog(handle, &popup_template);
        register_dialog(handle, &ui_module_template);
        register_dialog(handle, &rename_playlist_template);
        register_accelerators(handle, &message_box_table);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_shell::res
