// Templates 256, 292, 224, 695, 686, 699, 129, 254, 120 and 185 in dialog
// units, and accelerator tables 295 and 234.
#include "player/shell/res/dialogs.h"

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/views/tree_view.h"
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

constexpr DialogItem preferences_items[] = {
    {preferences_tree, WC_TREEVIEW, "", 4, 4, 146, 308,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS},
    {preferences_page_area, "Static", "", 156, 4, 332, 288, WS_CHILD},
    {preferences_reset_all, "Button", "Reset all", 156, 296, 48, 16, push | WS_VISIBLE},
    {preferences_reset_page, "Button", "Reset page", 208, 296, 48, 16, push | WS_VISIBLE | WS_DISABLED},
    {IDOK, "Button", "OK", 336, 296, 48, 16, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 388, 296, 48, 16, push | WS_VISIBLE},
    {preferences_apply, "Button", "Apply", 440, 296, 48, 16, push | WS_VISIBLE},
};

constexpr DialogTemplate preferences_template{
    .id = preferences_dialog,
    .cx = 492,
    .cy = 316,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = preferences_title,
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = preferences_items,
};

constexpr DialogItem branch_page_items[] = {
    {-1, "Static", preferences_select_subpage, 0, 60, 150, 12, WS_CHILD | WS_VISIBLE | SS_CENTER},
};

constexpr DialogTemplate branch_page_template{
    .id = preferences_branch_page,
    .cx = 150,
    .cy = 134,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
    .ex_style = WS_EX_CONTROLPARENT,
    .caption = "",
    .font = "MS Shell Dlg",
    .point_size = 16,
    .items = branch_page_items,
};

constexpr DialogItem error_page_items[] = {
    {preferences_error_text, "Static", preferences_error_placeholder, 0, 60, 150, 12,
     WS_CHILD | WS_VISIBLE | SS_CENTER},
};

constexpr DialogTemplate error_page_template{
    .id = preferences_error_page,
    .cx = 150,
    .cy = 134,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
    .ex_style = WS_EX_CONTROLPARENT,
    .caption = "",
    .font = "MS Shell Dlg",
    .point_size = 16,
    .items = error_page_items,
};

constexpr DialogItem display_items[] = {
    {display_ui_caption, "tamberlyne:separator", display_ui_module_caption, 0, 0, 332, 12, WS_CHILD | WS_VISIBLE},
    {display_ui_module, "ComboBox", "", 4, 16, 324, 92,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT},
    {display_viewers_caption, "tamberlyne:separator", display_viewers_caption_text, 0, 52, 332, 12,
     WS_CHILD | WS_VISIBLE},
    {display_prefer_selection, "Button", display_prefer_selection_text, 4, 68, 122, 10,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {display_prefer_playing, "Button", display_prefer_playing_text, 4, 82, 129, 10,
     WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON},
    {display_album_art_caption, "tamberlyne:separator", display_album_art_caption_text, 0, 104, 332, 12,
     WS_CHILD | WS_VISIBLE},
    {display_album_art_tabs, WC_TABCONTROL, "", 4, 120, 324, 168, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP},
};

constexpr DialogTemplate display_template = child_page_template(display_page_dialog, 332, 288, display_items);

constexpr DialogItem album_art_items[] = {
    {-1, "Static", album_art_patterns_caption, 4, 3, 55, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {album_art_patterns, "Edit", "", 4, 12, 280, 48,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN},
    {album_art_stub_caption, "Static", album_art_stub_caption_text, 4, 61, 280, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {album_art_stub, "Edit", "", 4, 72, 280, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
};

constexpr DialogTemplate album_art_template{
    .id = album_art_dialog,
    .cx = 288,
    .cy = 88,
    .style = WS_CHILD | DS_CONTROL | DS_SETFONT,
    .ex_style = WS_EX_CONTROLPARENT,
    .caption = "",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = album_art_items,
};

constexpr ACCEL display_keys[] = {
    {FVIRTKEY | FCONTROL, VK_TAB, command_next_tab},
    {FVIRTKEY | FCONTROL, VK_NEXT, command_next_tab},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_TAB, command_previous_tab},
    {FVIRTKEY | FCONTROL, VK_PRIOR, command_previous_tab},
};

constexpr AcceleratorTable display_table{display_page_accelerators, display_keys};

constexpr DialogItem sort_by_items[] = {
    {-1, "Static", sort_by_prompt, 7, 7, 266, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {sort_by_pattern, "ComboBox", "", 7, 18, 266, 120,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {sort_by_help, WC_LINK, sort_by_help_text, 7, 40, 150, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
    {IDOK, "Button", "OK", 169, 56, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 223, 56, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate sort_by_template{
    .id = sort_by_dialog,
    .cx = 280,
    .cy = 77,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .caption = sort_by_title,
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = sort_by_items,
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
        register_dialog(handle, &preferences_template);
        register_dialog(handle, &branch_page_template);
        register_dialog(handle, &error_page_template);
        register_dialog(handle, &rename_playlist_template);
        register_accelerators(handle, &message_box_table);
        register_dialog(handle, &display_template);
        register_dialog(handle, &album_art_template);
        register_accelerators(handle, &display_table);
        register_dialog(handle, &sort_by_template);
        return true;
    }();
    (void)registered;
    return handle;
}

} // namespace tlyn_shell::res
